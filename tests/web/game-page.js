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
async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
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
  return { port, url: `http://127.0.0.1:${port}/`, lines, stop: () => child.kill("SIGTERM") };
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
  throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(last).slice(0, 2000)}`);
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
  const page = await context.newPage();
  if (phone) touchPages.add(page);
  page.on("pageerror", (e) => console.log("page error:", e.message));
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

// The topmost target at grid point (x, y): the seed there, else its highlight cell.
function pointTarget(s, x, y) {
  const at = s.targets.filter((t) => t.parent === `Seed${x}${y}` || t.node === `Cell${x}${y}`);
  return at[at.length - 1];
}

async function enterName(page, name) {
  await waitFor(page, "the name entry", (s) => shown(s, "PlayerNameSubmitted"));
  await page.keyboard.type(name);
  await waitFor(page, "the typed name", (s) => s.field === name, 10);
  await press(page, "PlayerNameSubmitted");
  await waitFor(page, "the menu", (s) => s.screenState === "menu" && shown(s, "QuickPlayButtonPressed"));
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

// One move of the page's player: a random seed of its own with somewhere to go, then a random
// one of the places shown. False when no seed could move.
async function playMove(page, random) {
  const s = await state(page);
  const mine = seedsOf(s.board.board, s.game.playerSeedType);
  for (let tries = 0; tries < mine.length * 2; ++tries) {
    const [x, y] = mine[Math.floor(random() * mine.length)];
    const target = pointTarget(await state(page), x, y);
    if (!target) continue;
    await touch(page, target, await state(page));
    let chosen;
    try {
      chosen = await waitFor(page, "the places to go", (st) => st.board.targets && st.board.targets.length, 2);
    } catch (e) {
      continue;  // this seed has nowhere to go
    }
    const [tx, ty] = chosen.board.targets[Math.floor(random() * chosen.board.targets.length)];
    await touch(page, pointTarget(chosen, tx, ty), chosen);
    return true;
  }
  return false;
}

// A repeatable random source, so that a failing run can be replayed.
function seededRandom(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    return x / 4294967296;
  };
}

// Pixels of a screenshot: how many distinct colours, and how many light ones (text).
async function pictureStats(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let light = 0;
    for (let i = 0; i < d.length; i += 4) {
      colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) ++light;
    }
    return { colours: colours.size, light };
  }, png.toString("base64"));
}

async function screenshot(page, name) {
  const dir = process.env.BRIMVALE_ARTIFACTS || path.join(__dirname, "..", "..", "build", "web", "artifacts");
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  const png = await page.screenshot({ path: file });
  return { file, png };
}

// A native script device (brimvale-script on the headless host) talking to the same room
// server, driven line by line through its standard input.
class ScriptDevice {
  constructor(serverPort) {
    this.child = spawn(env("BRIMVALE_SCRIPT"), ["--room-server", `ws://127.0.0.1:${serverPort}`],
                       { stdio: ["pipe", "pipe", "pipe"] });
    this.dumps = [];
    this.errors = [];
    readline.createInterface({ input: this.child.stdout }).on("line", (line) => {
      if (line.startsWith("{")) this.dumps.push(JSON.parse(line));
    });
    readline.createInterface({ input: this.child.stderr }).on("line", (line) => this.errors.push(line));
  }
  send(...lines) { this.child.stdin.write(lines.join("\n") + "\n"); }
  // Only frames move the device's connection along: from now on its clock runs on, in step
  // with the wall clock, between the commands sent.
  tick() {
    if (!this.ticker) this.ticker = setInterval(() => this.send("wait 0.1"), 100);
  }
  // A dump of device A (the only one).
  async dump() {
    const before = this.dumps.length;
    this.send("dump");
    const until = Date.now() + 15000;
    while (this.dumps.length === before && Date.now() < until) await sleep(20);
    if (this.dumps.length === before) throw new Error("no dump: " + this.errors.join("\n"));
    return this.dumps[this.dumps.length - 1].A;
  }
  async waitFor(what, test, seconds = 30) {
    const until = Date.now() + seconds * 1000;
    let last = null;
    while (Date.now() < until) {
      await sleep(200);
      last = await this.dump();
      if (test(last)) return last;
    }
    throw new Error(`script device: timed out waiting for ${what}; last: ${JSON.stringify(last).slice(0, 2000)}; ` +
                    `errors: ${this.errors.join("\n")}`);
  }
  stop() {
    clearInterval(this.ticker);
    this.child.stdin.end();
    this.child.kill("SIGTERM");
  }
}

module.exports = {
  launchBrowser, newPage, startServer, state, waitFor, openGame, shown, press, touch, pointTarget,
  enterName, isOver, myTurn, seedsOf, playMove, seededRandom, pictureStats, screenshot,
  ScriptDevice, sleep,
};
