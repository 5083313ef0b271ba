// Figures of the browser build, run by hand (tests/web/run sets the variables; then
// `node tests/web/measure.js`): the compressed bytes the page loads, the time from navigation
// to the first frame on loopback (with the steps it goes through), and the frame intervals
// while a seed travels in headless chromium (a phone at device scales 3 and 1, a desktop).
// Prints one line per figure.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const g = require("./game-page.js");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

(async () => {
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

  // Frames while seeds travel, on a phone at device scales 3 and 1 and on a desktop.
  for (const [label, options] of [
    ["phone 390x844 at scale 3", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 }],
    ["phone 390x844 at scale 1", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 1 }],
    ["desktop 1280x800 at scale 1", { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 }]]) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    await g.openGame(page, server.url);
    await g.enterName(page, "Ada");
    await g.startQuickPlay(page);
    const intervals = [];
    const random = g.seededRandom(3);
    for (let move = 0; move < 3; ++move) {
      await g.waitFor(page, "the player's turn", g.myTurn, 60);
      await page.evaluate(() => {
        window.frameStamps = [];
        const record = (t) => { window.frameStamps.push(t); if (window.frameStamps.length < 90) requestAnimationFrame(record); };
        requestAnimationFrame(record);
      });
      await g.playMove(page, random);
      await g.sleep(1600);
      const stamps = await page.evaluate(() => window.frameStamps);
      for (let i = 1; i < stamps.length; ++i) intervals.push(stamps[i] - stamps[i - 1]);
      await g.waitFor(page, "the computer's turn", (s) => s.game.gameState !== "playerPlaying", 30);
    }
    console.log(`frames during a travel, ${label} (${intervals.length} frames): ` +
                `${(1000 / median(intervals)).toFixed(1)} a second; interval median ` +
                `${median(intervals).toFixed(1)} ms, 95th percentile ${quantile(intervals, 0.95).toFixed(1)}, ` +
                `max ${Math.max(...intervals).toFixed(1)}`);
    await context.close();
  }
  await browser.close();
  server.stop();
})();
