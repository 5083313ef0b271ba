// Figures of the browser build, run by hand (tests/web/run sets the variables; then
// `node tests/web/measure.js`): the compressed bytes the page loads, the time from navigation
// to the first frame on loopback (with the steps it goes through), and the frames while a seed
// travels in headless chromium (a phone at device scales 3 and 1, a desktop). Prints one line
// per figure. `node tests/web/measure.js frames [ROUNDS]` measures only the frames, ROUNDS
// times (default 2) each of: the page as it is, the page with its GL canvas shown directly
// (as where the GL is a GPU's), and the floor, a page that only shows the same pictures at the
// same size (the game's board as it stood, and its seed moved over it as far and as long),
// in the cheapest way this browser has; side by side in one browser, so that the machine's
// load falls on all alike.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const g = require("./game-page.js");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

// The sizes the frames are measured at.
const sizes = [
  ["phone 390x844 at scale 3", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 }],
  ["phone 390x844 at scale 1", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 1 }],
  ["desktop 1280x800 at scale 1", { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 }]];

// Frames a second over the intervals (their count over their time), and the intervals' spread.
function describe(intervals) {
  const sum = intervals.reduce((a, b) => a + b, 0);
  return `${(1000 * intervals.length / sum).toFixed(1)} a second (${(1000 / median(intervals)).toFixed(1)} ` +
         `at the median interval); interval median ${median(intervals).toFixed(1)} ms, 95th percentile ` +
         `${quantile(intervals, 0.95).toFixed(1)}, max ${Math.max(...intervals).toFixed(1)}`;
}

// Records the page's next 90 animation frames' times in window.frameStamps.
async function recordFrames(page) {
  await page.evaluate(() => {
    window.frameStamps = [];
    const record = (t) => { window.frameStamps.push(t); if (window.frameStamps.length < 90) requestAnimationFrame(record); };
    requestAnimationFrame(record);
  });
}

async function recordedIntervals(page) {
  const stamps = await page.evaluate(() => window.frameStamps);
  return stamps.slice(1).map((t, i) => t - stamps[i]);
}

// The frame intervals of three moves of quick play, each from just before its first touch to
// 1.6 s after its last (90 frames at most); `direct`: the GL canvas shown as it is, as where GL
// runs on a GPU (the page is told of no software renderer). Answers them with a screenshot of
// the board before the last move and where that move's seed stood and went, in the
// screenshot's pixels, for the floor.
async function gameFrames(browser, server, options, { direct = false }) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  if (direct)
    await page.addInitScript(() => {
      const extension = WebGLRenderingContext.prototype.getExtension;
      WebGLRenderingContext.prototype.getExtension = function (name) {
        return name === "WEBGL_debug_renderer_info" ? null : extension.call(this, name);
      };
    });
  await g.openGame(page, server.url);
  await g.enterName(page, "Ada");
  await g.startQuickPlay(page);
  const intervals = [];
  const random = g.seededRandom(3);
  let picture = null;
  for (let move = 0; move < 3; ++move) {
    const before = await g.waitFor(page, "the player's turn", g.myTurn, 60);
    await g.sleep(300);  // every fade at rest, for the screenshot
    const board = move === 2 ? await page.screenshot() : null;
    await recordFrames(page);
    await g.playMove(page, random);
    await g.sleep(1600);
    intervals.push(...await recordedIntervals(page));
    const after = await g.waitFor(page, "the computer's turn", (s) => s.game.gameState !== "playerPlaying", 30);
    if (board) {
      // The seed that went: from a point of the player's whose seed changed, to another that
      // changed and holds one of the player's after (two points over when the board says
      // nothing plainer).
      const points = [];
      before.board.board.forEach((column, x) => column.forEach((cell, y) => {
        const now = after.board.board[x][y];
        if (JSON.stringify(cell) !== JSON.stringify(now)) points.push({ x, y, was: cell, now });
      }));
      const type = before.game.playerSeedType;
      const from = points.find((p) => p.was && p.was.type === type) ||
                   { x: g.seedsOf(before.board.board, type)[0][0], y: g.seedsOf(before.board.board, type)[0][1] };
      const to = points.find((p) => p !== from && p.now && p.now.type === type) ||
                 { x: from.x < 3 ? from.x + 2 : from.x - 2, y: from.y };
      const scale = options.deviceScaleFactor * options.viewport.width / before.output[0];
      const box = ({ x, y }) => {
        const t = g.pointTarget(before, x, y);
        return { x: (t.x - t.w / 2) * scale, y: (t.y - t.h / 2) * scale, w: t.w * scale, h: t.h * scale };
      };
      picture = { board: board.toString("base64"), from: box(from), to: box(to) };
    }
  }
  await context.close();
  return { intervals, picture };
}

// The floor: a page with a canvas of the game's size showing the game's screenshot, over which
// the seed's own pixels move from where it stood to where it went, in a second, each frame
// drawing only the squares it left and entered (a plain canvas: the cheapest this browser
// shows). Its frame intervals, measured as the game's.
const floorPage = `<!doctype html><html><head><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html, body { margin: 0; height: 100%; background: #000; } canvas { display: block; width: 100vw; height: 100vh; }</style>
</head><body><canvas></canvas><script>
window.travel = async (png, from, to) => {
  const board = new Image();
  board.src = "data:image/png;base64," + png;
  await board.decode();
  const canvas = document.querySelector("canvas");
  canvas.width = board.width;
  canvas.height = board.height;
  const view = canvas.getContext("2d", { alpha: false });
  view.drawImage(board, 0, 0);
  let last = null, start = null;
  const step = (t) => {
    start = start ?? t;
    const k = Math.min(1, (t - start) / 1000);
    const at = { x: Math.round(from.x + (to.x - from.x) * k), y: Math.round(from.y + (to.y - from.y) * k) };
    if (last) view.drawImage(board, last.x, last.y, from.w, from.h, last.x, last.y, from.w, from.h);
    view.drawImage(board, from.x, from.y, from.w, from.h, at.x, at.y, from.w, from.h);
    last = at;
    if (window.frameStamps.length < 90) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
};
</script></body></html>`;

async function floorFrames(browser, server, options, picture) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  await page.route("**/floor.html", (route) => route.fulfill({ contentType: "text/html", body: floorPage }));
  await page.goto(server.url + "floor.html");
  const intervals = [];
  for (let move = 0; move < 3; ++move) {
    await recordFrames(page);
    await page.evaluate(([png, from, to]) => window.travel(png, from, to), [picture.board, picture.from, picture.to]);
    await g.sleep(1800);
    intervals.push(...await recordedIntervals(page));
  }
  await context.close();
  return intervals;
}

async function measureFrames(rounds) {
  const browser = await g.launchBrowser();
  const server = await g.startServer();
  const all = {};
  for (let round = 0; round < rounds; ++round)
    for (const [label, options] of sizes) {
      const game = await gameFrames(browser, server, options, {});
      const direct = await gameFrames(browser, server, options, { direct: true });
      const floor = await floorFrames(browser, server, options, game.picture);
      for (const [what, intervals] of [["the page", game.intervals], ["its GL canvas shown directly", direct.intervals],
                                       ["the floor", floor]]) {
        console.log(`round ${round + 1}, ${label}, ${what} (${intervals.length} frames): ${describe(intervals)}`);
        (all[`${label}, ${what}`] ||= []).push(...intervals);
      }
    }
  for (const [what, intervals] of Object.entries(all)) console.log(`all rounds, ${what}: ${describe(intervals)}`);
  await browser.close();
  server.stop();
}

(async () => {
  if (process.argv[2] === "frames") return measureFrames(Number(process.argv[3] || 2));
  const pageDir = process.env.BRIMVALE_WEB_PAGE;
  let total = 0;
  // The build names its files after their content; the page's index names them.
  const index = fs.readFileSync(path.join(pageDir, "index.html"), "utf8");
  const hashed = (ext) => index.match(new RegExp(`brimvale\\.[0-9a-f]+\\.${ext}`))[0];
  for (const name of ["index.html", hashed("js"), hashed("wasm"), hashed("data")]) {
    const plain = fs.statSync(path.join(pageDir, name)).size;
    const packed = fs.statSync(path.join(pageDir, name + ".gz")).size;
    total += packed;
    console.log(`${name}: ${plain} bytes, ${packed} gzip-compressed`);
  }
  console.log(`everything the page loads, compressed: ${total} bytes`);

  const browser = await g.launchBrowser();
  const server = await g.startServer();
  // Where the time to the first frame goes, on the page's clock from navigation: the files
  // fetched (the browser's resource timings), the WebAssembly compiled and instantiated, the
  // runtime ready (main starts), the first frame drawn.
  const steps = { "page fetched": [], "wasm fetched": [], "data fetched": [], "wasm instantiated": [],
                  "runtime ready": [], "first frame": [] };
  for (let i = 0; i < 7; ++i) {
    const page = await g.newPage(browser, { width: 390, height: 844, phone: true });
    await page.addInitScript(() => {
      window.startTimes = {};
      const streaming = WebAssembly.instantiateStreaming;
      WebAssembly.instantiateStreaming = async (...args) => {
        const result = await streaming.apply(WebAssembly, args);
        window.startTimes.instantiated = performance.now();
        return result;
      };
      let module;
      Object.defineProperty(window, "Module", { configurable: true, get: () => module, set: (m) => {
        module = m;
        const ready = m.onRuntimeInitialized;
        m.onRuntimeInitialized = () => { window.startTimes.ready = performance.now(); if (ready) ready(); };
      } });
    });
    await g.openGame(page, server.url);
    const t = await page.evaluate(() => {
      const end = (ext) => performance.getEntriesByType("resource").find((e) => e.name.endsWith(ext)).responseEnd;
      return { "page fetched": performance.getEntriesByType("navigation")[0].responseEnd,
               "wasm fetched": end(".wasm"), "data fetched": end(".data"),
               "wasm instantiated": window.startTimes.instantiated, "runtime ready": window.startTimes.ready,
               "first frame": Module.firstFrameMs };
    });
    for (const [step, ms] of Object.entries(t)) steps[step].push(ms);
    await page.context().close();
  }
  for (const [step, times] of Object.entries(steps))
    console.log(`${step} (ms after navigation, 7 loads): median ${median(times).toFixed(0)}, ` +
                `min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)}`);

  for (const [label, options] of sizes) {
    const f = await gameFrames(browser, server, options, {});
    console.log(`frames during a travel, ${label} (${f.intervals.length} frames): ${describe(f.intervals)}`);
  }
  await browser.close();
  server.stop();
})();
