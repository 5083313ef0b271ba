// Drives the game's browser page in Debian's chromium: the page's state (the same fields as a
// script dump), touches on the shown targets, and the room server and script devices the page
// plays with. Every wait is bounded, so a fault fails a test instead of hanging it.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const readline = require("node:readline");
const { chromium } = require("playwright-core");

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (tests/web/run sets it)`);
  return value;
};

function chromiumPath() {
  if (process.env.BRIMVALE_CHROMIUM) return process.env.BRIMVALE_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
}

// Chromium on a machine with no network beyond loopback: nothing of its own goes out.
const chromiumArgs = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync"];

async function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), args: chromiumArgs });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A brimvale-rooms process on a free port of 127.0.0.1 serving the page.
async function startServer() {
  const child = spawn(env("BRIMVALE_ROOMS"),
                      ["--host", "127.0.0.1", "--port", "0", "--web-root", env("BRIMVALE_WEB_PAGE")],
                      { stdio: ["ignore", "pipe", "pipe"] });
  const lines = [];
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("brimvale-rooms did not listen")), 15000);
    readline.createInterface({ input: child.stderr }).on("line", (line) => {
      lines.push(line);
      const m = line.match(/listening on ws:\/\/127\.0\.0\.1:(\d+)/);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    child.on("exit", () => reject(new Error("brimvale-rooms ended: " + lines.join("\n"))));
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return { port, url: `http://127.0.0.1:${port}/`, lines, ended, stop: () => child.kill("SIGTERM"),
           kill: () => child.kill("SIGKILL") };
}

// The screen sizes the tests play at: a phone's, touched, and a desktop's, clicked.
const phone = { width: 390, height: 844, phone: true };
const desktop = { width: 1280, height: 800, phone: false };

// One browser and one room server for the tests of a file, started before them and stopped
// after them (node:test's hooks); their fields are there once the tests run.
function sharedBrowserAndServer(test) {
  const shared = {};
  test.before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startServer();
  });
  test.after(async () => {
    await shared.browser.close();
    shared.server.stop();
  });
  return shared;
}

async function state(page) {
  return JSON.parse(await page.evaluate(() => Module.ccall("brimvale_state", "string")));
}

// Polls the page's state until `test` holds; answers that state.
async function waitFor(page, what, test, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < until) {
    last = await state(page);
    if (test(last)) return last;
    await sleep(100);
  }
  const board = last && last.board && last.board.board;
  throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(last).slice(0, 2000)}` +
                  (board ? `\nits board:\n${diagram(board)}\nmarks: ${JSON.stringify({ ...last.board, board: undefined })}` : "") +
                  `\nits log:\n${(page.consoleLines || []).join("\n")}`);
}

// Opens the page and waits until the game runs.
async function openGame(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.Module && Module.firstFrameMs, null, { timeout: 30000 });
}

const shown = (s, operation) => s.targets.some((t) => t.operation === operation);

// Where a target is on the page: the state gives canvas pixels, the page wants CSS pixels.
async function pointOf(page, target, s) {
  const box = await page.locator("#canvas").boundingBox();
  return { x: box.x + target.x * box.width / s.output[0],
           y: box.y + target.y * box.height / s.output[1] };
}

// Pages of a phone take touches; the others the mouse.
const touchPages = new WeakSet();

async function newPage(browser, { width, height, phone }) {
  const context = await browser.newContext({ viewport: { width, height }, hasTouch: phone, isMobile: phone });
  return watched(await context.newPage(), phone);
}

// Another tab beside `page`, in its browser context: the same storage, another session.
async function anotherTab(page) {
  return watched(await page.context().newPage(), touchPages.has(page));
}

function watched(page, phone) {
  if (phone) touchPages.add(page);
  page.on("pageerror", (e) => console.log("page error:", e.message));
  // The game's log lines, for a failing test to show.
  page.consoleLines = [];
  page.on("console", (m) => page.consoleLines.push(m.text()));
  return page;
}

async function touch(page, target, s) {
  const p = await pointOf(page, target, s);
  if (touchPages.has(page)) await page.touchscreen.tap(p.x, p.y);
  else await page.mouse.click(p.x, p.y);
}

// Touches the topmost shown target bound to `operation`, waiting for it to show and to stand
// still (screens slide in).
async function press(page, operation, seconds = 30) {
  const topmost = (st) => st.targets.filter((t) => t.operation === operation).pop();
  let before = null;
  const s = await waitFor(page, operation, (st) => {
    const t = topmost(st);
    const still = t && before && t.x === before.x && t.y === before.y;
    before = t;
    return still;
  }, seconds);
  await touch(page, topmost(s), s);
}

// Where grid point (x, y) is: its highlight cell, which never moves. A touch there reaches what
// a person's would, the seed standing on the point (whatever its name: seeds keep the names
// of the points they started on) or else the cell.
function pointTarget(s, x, y) {
  return s.targets.find((t) => t.node === `Cell${x}${y}`);
}

async function enterName(page, name) {
  await waitFor(page, "the name entry", (s) => shown(s, "PlayerNameSubmitted"));
  await page.keyboard.type(name);
  await waitFor(page, "the typed name", (s) => s.field === name, 10);
  await press(page, "PlayerNameSubmitted");
  await waitFor(page, "the menu", (s) => s.screenState === "menu" && shown(s, "QuickPlayButtonPressed"));
}

// From the main menu to the player's first turn of quick play as white; answers that state.
async function startQuickPlay(page) {
  for (const operation of ["QuickPlayButtonPressed", "BeginnerButtonPressed", "WhiteSeedButtonPressed",
                           "SubmitSeedType"])
    await press(page, operation);
  return waitFor(page, "the player's turn", myTurn);
}

// From the main menu to a hosted private match; answers its code.
async function hostMatch(page) {
  for (const operation of ["OnlineButtonPressed", "PrivateMatchButtonPressed", "HostMatchButtonPressed"])
    await press(page, operation);
  const hosting = await waitFor(page, "the match code", (s) => /\d{4}$/.test(s.online.lobby.hostCode || ""));
  return hosting.online.lobby.hostCode;
}

const isOver = (s) => s.game && (s.game.gameState === "win" || s.game.gameState === "gameOver");
const myTurn = (s) => s.game && s.game.gameState === "playerPlaying" && s.game.canInteractWithSeed;

// The seeds of `type` on a board dump, as grid points.
function seedsOf(board, type) {
  const out = [];
  (board || []).forEach((column, x) => column.forEach((cell, y) => {
    if (cell && cell.type === type) out.push([x, y]);
  }));
  return out;
}

// The items in a random order.
function shuffled(items, random) {
  const out = [...items];
  for (let i = out.length - 1; i > 0; --i) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// One move of the page's player: its seeds in a random order until one shows somewhere to go,
// then a random one of the places shown. False when no seed could move.
async function playMove(page, random) {
  const s = await state(page);
  for (const [x, y] of shuffled(seedsOf(s.board.board, s.game.playerSeedType), random)) {
    const target = pointTarget(await state(page), x, y);
    if (!target) continue;
    await touch(page, target, await state(page));
    const picked = (st) => st.board.current.some(([cx, cy]) => cx === x && cy === y);
    const chosen = await waitFor(page, `the seed at ${x} ${y} picked`, picked, 5);
    if (!chosen.board.targets.length) {
      // Nowhere to go: a second touch lets it go, so that the next touch picks another.
      await touch(page, target, chosen);
      await waitFor(page, `the seed at ${x} ${y} let go`, (st) => !st.board.current.length, 5);
      continue;
    }
    const [tx, ty] = chosen.board.targets[Math.floor(random() * chosen.board.targets.length)];
    await touch(page, pointTarget(chosen, tx, ty), chosen);
    return true;
  }
  return false;
}

// The page's player moves the seed at `from` to `to`, touching both points as a person would.
async function playMoveBetween(page, [fx, fy], [tx, ty]) {
  const s = await state(page);
  await touch(page, pointTarget(s, fx, fy), s);
  const picked = await waitFor(page, `the seed at ${fx} ${fy} picked, with ${tx} ${ty} to go to`,
                               (st) => st.board.targets.some(([x, y]) => x === tx && y === ty), 10);
  await touch(page, pointTarget(picked, tx, ty), picked);
}

// A board dump as six rows, top first, for failure messages: "w2" a white seed of height 2.
function diagram(board) {
  if (!board) return "(no board)";
  const rows = [];
  for (let y = 5; y >= 0; --y)
    rows.push(board.map((column) => (column[y] ? column[y].type[0] + column[y].height : ". ")).join(" "));
  return rows.join("\n");
}

// The two sides of a match, a page or a script device, as the match's test sees them: the
// match state and the board's seeds, and a move of its own from one point to another.
function pagePlayer(page, name) {
  return {
    name,
    view: async () => {
      const s = await state(page);
      return { game: s.game, board: (s.board && s.board.board) || null };
    },
    move: (from, to) => playMoveBetween(page, from, to),
    log: () => page.consoleLines.join("\n"),
  };
}

function devicePlayer(device, name) {
  return {
    name,
    view: async () => ({ game: device.last.game, board: device.last.board }),
    move: (from, to) => device.playMoveBetween(from, to),
    log: () => device.log(),
  };
}

async function waitForAll(players, what, test, seconds) {
  const until = Date.now() + seconds * 1000;
  let views = [];
  while (Date.now() < until) {
    views = await Promise.all(players.map((p) => p.view()));
    if (test(views)) return views;
    await sleep(100);
  }
  const told = (v) => v.game ? `${v.game.gameState}, ${v.game.canInteractWithSeed ? "can" : "cannot"} touch, ` +
                                 `${v.game.playerSeedType}\n${diagram(v.board)}` : "(no match)";
  throw new Error(`timed out waiting for ${what}; last:` +
                  players.map((p, i) => `\n${p.name}: ${told(views[i])}`).join("") +
                  players.map((p) => `\n${p.name}'s log:\n${p.log()}`).join(""));
}

// A whole match from the start position, white moving first, in nine moves: white's fifth
// ends it with a win for white (the moves of the script driver's private-match journey).
// Each is [from, to].
const WHITE_WINS_IN_NINE = [
  [[2, 5], [5, 4]], [[2, 2], [0, 2]], [[5, 0], [0, 1]], [[3, 5], [3, 1]], [[5, 4], [0, 1]],
  [[2, 0], [5, 1]], [[4, 3], [4, 5]], [[2, 4], [1, 1]], [[0, 3], [2, 3]],
];

// Plays `moves` in turn, the first player (white, the room's creator) first. After every move,
// once the turn has passed on the mover's side (which happens when both boards have finished
// the move), both boards must hold the same seeds. Answers the views at the end.
async function playMatch(players, moves) {
  const sameBoards = (vs) => vs.every((v) => JSON.stringify(v.board) === JSON.stringify(vs[0].board));
  let views = await waitForAll(players, "the first turn", (vs) => myTurn(vs[0]), 30);
  for (const [i, [from, to]] of moves.entries()) {
    const mover = i % 2;
    const before = JSON.stringify(views[mover].board);
    await players[mover].move(from, to);
    views = await waitForAll(players, `move ${i + 1} (${from} to ${to}) of ${players[mover].name} on both boards`,
                             (vs) => vs[mover].game.gameState !== "playerPlaying" &&
                                     JSON.stringify(vs[mover].board) !== before && sameBoards(vs), 40);
    if (i + 1 < moves.length)
      views = await waitForAll(players, `the turn of ${players[1 - mover].name}`, (vs) => myTurn(vs[1 - mover]), 30);
  }
  return waitForAll(players, "the end of the match on both", (vs) => vs.every(isOver), 30);
}

// The page hosts a private match that the native script device joins by typing its code (in
// upper case: codes are found whatever their case); the page plays white, the device black.
// `shown(code)` runs while the page shows its code. Answers once both have confirmed colours.
async function hostForDevice(page, device, shown = async () => {}) {
  await enterName(page, "Ada");
  await press(page, "OnlineButtonPressed");
  await press(page, "PrivateMatchButtonPressed");
  await press(page, "HostMatchButtonPressed");
  const hosting = await waitFor(page, "the match code", (s) => /^Ada\d{4}$/.test(s.online.lobby.hostCode));
  const code = hosting.online.lobby.hostCode;
  await shown(code);
  await device.waitFor("the name entry", (d) => d.buttons.includes("PlayerNameSubmitted"));
  await device.send("type Bo");
  await device.press("PlayerNameSubmitted");
  await device.press("OnlineButtonPressed");
  await device.press("PrivateMatchButtonPressed");
  await device.press("JoinMatchButtonPressed");
  await device.send(`type ${code.toUpperCase()}`);
  await device.press("StartJoinMatchButtonPressed");
  await waitFor(page, "the opponent's name", (s) => s.online.lobby.hostOpponent.text.includes("Bo"));
  await press(page, "StartHostedMatchButtonPressed");
  await Promise.all([press(page, "WhiteSeedButtonPressed"), device.press("BlackSeedButtonPressed")]);
  await Promise.all([press(page, "SubmitSeedType"), device.press("SubmitSeedType")]);
  return code;
}

// Holds the page's animation frames to `fps` a second, as a slow phone draws them: the browser
// offers a frame at its own rate, and the page gets one only once 1/fps s has passed since the
// last it got. A frame given is given to every callback waiting for it, so that no caller of
// requestAnimationFrame starves another. The page counts the frames it got in
// window.framesGiven. Before the page loads.
async function paceFrames(page, fps) {
  await page.addInitScript((fps) => {
    const browserFrame = window.requestAnimationFrame.bind(window);
    const interval = 1000 / fps;
    let next = 0;
    let given = -1;  // the time of the last frame given
    window.framesGiven = 0;
    window.requestAnimationFrame = (callback) => browserFrame(function frame(t) {
      if (t !== given) {
        // A few ms early is on time: the browser's frames do not fall on the interval exactly.
        if (t < next - 4) return browserFrame(frame);
        next = t - next > interval ? t + interval : next + interval;
        given = t;
        ++window.framesGiven;
      }
      return callback(t);
    });
  }, fps);
}

// A repeatable random source, so that a failing run can be replayed.
function seededRandom(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

// Pixels of a screenshot: how many distinct colours, and how many light ones (text); given a
// second screenshot of the same size, also how many of its pixels differ (-1 for another size).
async function pictureStats(page, png, other) {
  return page.evaluate(async ([b64, otherB64]) => {
    const pixels = async (data) => {
      const img = new Image();
      img.src = "data:image/png;base64," + data;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width; c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, c.width, c.height).data;
    };
    const d = await pixels(b64);
    const colours = new Set();
    let light = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) ++light;
    }
    if (!otherB64) return { colours: colours.size, light };
    const e = await pixels(otherB64);
    let differing = 0;
    if (e.length !== d.length) differing = -1;
    else
      for (let i = 0; i < d.length; i += 4)
        if (d[i] !== e[i] || d[i + 1] !== e[i + 1] || d[i + 2] !== e[i + 2]) ++differing;
    return { colours: colours.size, light, differing };
  }, [png.toString("base64"), other ? other.toString("base64") : null]);
}

async function screenshot(page, name) {
  const dir = process.env.BRIMVALE_ARTIFACTS || path.join(__dirname, "..", "..", "build", "web", "artifacts");
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  const png = await page.screenshot({ path: file });
  return { file, png };
}

// A native script device (brimvale-script on the headless host) talking to the same room
// server, driven line by line through its standard input. Only frames move its connection
// along, and over the network its clock keeps pace with the wall clock: a pump sends a tenth
// of a second of frames and a dump, and sends the next only once that dump came back, so the
// device never falls behind a pile of queued waits and its latest state is at most one round
// old. Commands go out between two rounds.
class ScriptDevice {
  constructor(serverPort) {
    this.child = spawn(env("BRIMVALE_SCRIPT"), ["--room-server", `ws://127.0.0.1:${serverPort}`],
                       { stdio: ["pipe", "pipe", "pipe"] });
    this.rounds = 0;
    this.last = null;
    this.queued = [];
    this.errors = [];
    this.logLines = [];
    this.ended = null;
    this.child.on("exit", (code, signal) => { this.ended = `ended (${code ?? signal})`; });
    readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
      if (!line.startsWith("{")) return;
      this.last = JSON.parse(line).A;
      this.logLines.push(...(this.last.log || []));
      ++this.rounds;
    });
    readline.createInterface({ input: this.child.stderr }).on("line", (line) => this.errors.push(line));
    this.pumping = this.pump();
  }
  async pump() {
    while (!this.stopped && !this.ended) {
      const before = this.rounds;
      this.child.stdin.write([...this.queued.splice(0), "wait 0.1", "dump"].join("\n") + "\n");
      const until = Date.now() + 15000;
      while (this.rounds === before && !this.ended && !this.stopped && Date.now() < until) await sleep(10);
      if (this.rounds === before && !this.stopped) {
        this.ended = this.ended || "no dump for 15 s";
        return;
      }
    }
  }
  log() {
    return `script device ${this.ended || "running"}; its log:\n${this.logLines.join("\n")}\n` +
           `its errors:\n${this.errors.join("\n")}`;
  }
  // Sends the commands; answers the first state dumped after them.
  async send(...lines) {
    this.queued.push(...lines);
    const after = this.rounds + 1;
    return this.waitFor(lines.join("; "), () => this.rounds > after, 15);
  }
  async waitFor(what, test, seconds = 30) {
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until && !this.ended) {
      if (this.last && test(this.last)) return this.last;
      await sleep(20);
    }
    throw new Error(`script device: timed out waiting for ${what}; last: ` +
                    `${JSON.stringify(this.last).slice(0, 2000)}; ${this.log()}`);
  }
  // Presses the button bound to `operation` once the device shows it.
  async press(operation) {
    await this.waitFor(operation, (d) => d.buttons.includes(operation));
    return this.send(`press ${operation}`);
  }
  // The device's player moves the seed at `from` to `to`.
  async playMoveBetween([fx, fy], [tx, ty]) {
    const picked = await this.send(`seed ${fx} ${fy}`);
    if (!picked.targets.some(([x, y]) => x === tx && y === ty))
      throw new Error(`the seed at ${fx} ${fy} cannot go to ${tx} ${ty}: ${JSON.stringify(picked.targets)}`);
    await this.send(`${picked.board[tx][ty] ? "seed" : "cell"} ${tx} ${ty}`);
  }
  async stop() {
    this.stopped = true;
    await this.pumping;
    this.child.stdin.end();
    this.child.kill("SIGTERM");
  }
}

module.exports = {
  phone, desktop, sharedBrowserAndServer, launchBrowser, chromiumPath, chromiumArgs, newPage, anotherTab, startServer, state, waitFor, openGame, shown, press, touch, pointTarget,
  enterName, startQuickPlay, hostMatch, hostForDevice, paceFrames, isOver, shuffled, myTurn, seedsOf, playMove, seededRandom, pictureStats, screenshot,
  ScriptDevice, pagePlayer, devicePlayer, WHITE_WINS_IN_NINE, playMatch, waitForAll, sleep,
};
