// The page as a web app, in Debian's chromium against real brimvale-rooms processes: what it
// says when a file fails or nothing runs, that chromium finds it installable, that it starts and
// plays with its server gone, what a second visit costs, links that carry a match code, the
// browser's own controls (no Rate, no Close, targets a finger can hit), storage that is refused,
// and two tabs that share their settings.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);
const { phone, desktop } = g;
const small = { width: 360, height: 640, phone: true };

// The text the page shows outside the game (its loading line, failure and notices).
const pageText = (page) => page.evaluate(() => document.body.innerText);

async function waitForText(page, what, pattern, seconds = 20) {
  const until = Date.now() + seconds * 1000;
  let text = "";
  while (Date.now() < until) {
    text = await pageText(page);
    if (pattern.test(text)) return text;
    await g.sleep(100);
  }
  throw new Error(`timed out waiting for ${what}; the page says: ${text}`);
}

// The names of the page's own files, as its index names them.
async function pageFiles(url) {
  const html = await (await fetch(url)).text();
  const name = (ext) => html.match(new RegExp(`brimvale\\.[0-9a-f]+\\.${ext}`))[0];
  return { js: name("js"), wasm: name("wasm"), data: name("data") };
}

test("a page whose script cannot run, or whose file fails to load, says so and offers Retry",
     { timeout: 180000 }, async () => {
  const off = await shared.browser.newContext({ javaScriptEnabled: false });
  const quiet = await off.newPage();
  await quiet.goto(shared.server.url);
  assert.match(await pageText(quiet), /Turn on JavaScript/);
  await off.close();

  const files = await pageFiles(shared.server.url);
  // Each file answered 404, then (Retry) served again: the game starts.
  for (const kind of ["js", "wasm", "data"]) {
    const page = await g.newPage(shared.browser, phone);
    const missing = `**/${files[kind]}`;
    await page.route(missing, (route) => route.fulfill({ status: 404, body: "Not found" }));
    await page.goto(shared.server.url);
    const text = await waitForText(page, `the failure of ${files[kind]}`, /could not load/);
    assert.ok(text.includes(files[kind]) && text.includes("404"), `names the file and the answer: ${text}`);
    assert.ok(!/ASSERTIONS|this browser/.test(text), `no developer text, no blaming the browser: ${text}`);
    await page.unroute(missing);
    await page.click("#retry");
    await page.waitForFunction(() => window.Module && Module.firstFrameMs, null, { timeout: 30000 });
    await page.context().close();
  }
});

test("chromium finds the page installable, with its manifest, icons and worker",
     { timeout: 120000 }, async () => {
  // A profile of its own: chromium installs nothing from a private window.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brimvale-23-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: g.chromiumPath(), viewport: { width: 1280, height: 800 }, args: g.chromiumArgs,
  });
  const page = context.pages()[0] || await context.newPage();
  await g.openGame(page, shared.server.url);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const cdp = await page.context().newCDPSession(page);
  const manifest = await cdp.send("Page.getAppManifest");
  assert.deepEqual(manifest.errors, [], "the manifest parses");
  const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
  assert.deepEqual(installabilityErrors, []);
  for (const [icon, size] of [["icon-192.png", 192], ["icon-512.png", 512], ["icon-maskable-512.png", 512]]) {
    const drawn = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, icon);
    assert.deepEqual(drawn, [size, size], icon);
  }
  const favicon = await fetch(shared.server.url + "favicon.ico");
  assert.equal(favicon.status, 200);
  const ico = Buffer.from(await favicon.arrayBuffer());
  assert.deepEqual([...ico.subarray(0, 4)], [0, 0, 1, 0], "an icon file");
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Forwards a port to the server and counts the bytes that come back.
async function countingProxy(port) {
  const counter = { bytes: 0 };
  const proxy = net.createServer((client) => {
    const upstream = net.connect(port, "127.0.0.1");
    upstream.on("data", (d) => { counter.bytes += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
    const end = () => { client.destroy(); upstream.destroy(); };
    client.on("error", end);
    upstream.on("error", end);
    client.on("close", end);
    upstream.on("close", end);
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  counter.url = `http://127.0.0.1:${proxy.address().port}/`;
  counter.close = () => proxy.close();
  return counter;
}

test("with its server gone the page starts again and plays quick play; a second visit is cheap",
     { timeout: 240000 }, async () => {
  const server = await g.startServer();
  const proxy = await countingProxy(server.port);
  try {
    const context = await shared.browser.newContext({ viewport: { width: 390, height: 844 } });
    const first = await context.newPage();
    await g.openGame(first, proxy.url);
    await first.evaluate(() => navigator.serviceWorker.ready);
    await first.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 20000 });
    const firstBytes = proxy.bytes;
    await g.enterName(first, "Ada");
    await first.close();

    proxy.bytes = 0;
    const second = await context.newPage();
    await g.openGame(second, proxy.url);
    await g.sleep(1000);  // anything the page asks for after its first frame
    console.log(`first visit: ${firstBytes} bytes; second: ${proxy.bytes} bytes`);
    assert.ok(proxy.bytes <= 10 * 1024, `a second visit transfers at most 10 KB, not ${proxy.bytes}`);
    await second.close();

    server.kill();
    await server.ended;
    const offline = await context.newPage();
    offline.consoleLines = [];
    offline.on("console", (m) => offline.consoleLines.push(m.text()));
    await g.openGame(offline, proxy.url);
    await g.waitFor(offline, "the menu, the name kept", (s) => g.shown(s, "QuickPlayButtonPressed"));
    const before = await g.startQuickPlay(offline);
    assert.ok(await g.playMove(offline, g.seededRandom(3)), "a seed could move");
    const after = await g.waitFor(offline, "the computer's turn", (s) => s.game.gameState !== "playerPlaying");
    assert.notDeepEqual(after.board.board, before.board.board, "the move changed the board");
    await g.waitFor(offline, "the computer's move and the player's turn again", g.myTurn, 30);
    await context.close();
  } finally {
    proxy.close();
    server.stop();
  }
});

test("a shared link carries a friend with no name yet into the hosted match; a stale one says Match Not Found",
     { timeout: 180000 }, async () => {
  const host = await g.newPage(shared.browser, desktop);
  await g.openGame(host, shared.server.url);
  await g.enterName(host, "Noé Müller");
  const code = await g.hostMatch(host);
  assert.match(code, /^Noé Müller\d{4}$/);
  await g.press(host, "ShareMatchHostCode");
  const shared_ = await g.waitFor(host, "the shared text", (s) => s.shared);
  const link = shared_.shared.split("\n").find((line) => line.startsWith("http"));
  assert.ok(shared_.shared.startsWith(code), `the code itself first: ${shared_.shared}`);
  assert.equal(link, `${shared.server.url}#join=${encodeURIComponent(code)}`);

  // The name first, then straight on to the join (no main menu on the way).
  const enterNameOnly = async (page, name) => {
    await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
    await page.keyboard.type(name);
    await g.waitFor(page, "the typed name", (s) => s.field === name, 10);
    await g.press(page, "PlayerNameSubmitted");
  };
  const friend = await g.newPage(shared.browser, phone);
  await g.openGame(friend, link);
  await enterNameOnly(friend, "Bo");
  await g.waitFor(host, "the friend in the room", (s) => s.online.lobby.hostOpponent.text.includes("Bo"));
  const joined = await g.waitFor(friend, "the friend's join", (s) => s.online.lobby.currentScreen === "joinMatch" &&
                                 s.online.room && s.online.room.players === 2);
  assert.equal(joined.online.lobby.matchCode, code);
  assert.equal(await friend.evaluate(() => window.location.hash), "", "the link is taken off the address");

  const late = await g.newPage(shared.browser, phone);
  await g.openGame(late, `${shared.server.url}#join=${encodeURIComponent("Nobody0000")}`);
  await enterNameOnly(late, "Cy");
  const refused = await g.waitFor(late, "Match Not Found", (s) => s.online.lobby.joinStatus.shown);
  assert.equal(refused.online.lobby.joinStatus.text, "Match Not Found");
  for (const p of [host, friend, late]) await p.context().close();
});

// The shown targets of a state in CSS pixels of the page.
async function cssTargets(page, s) {
  const box = await page.locator("#canvas").boundingBox();
  const scale = box.width / s.output[0];
  return s.targets.map((t) => ({ ...t, cx: t.x * scale, cy: t.y * scale, cw: t.w * scale, ch: t.h * scale }));
}

test("in a browser the board offers no Rate and no Close, and its top bar fits a finger",
     { timeout: 180000 }, async () => {
  for (const size of [small, phone]) {
    const page = await g.newPage(shared.browser, size);
    await g.openGame(page, shared.server.url);
    await g.enterName(page, "Ada");
    const s = await g.startQuickPlay(page);
    assert.ok(!g.shown(s, "RateUsButtonPressed") && !g.shown(s, "CloseButtonPressed"),
              `no Rate, no Close: ${s.targets.map((t) => t.operation)}`);
    const bar = (await cssTargets(page, s)).filter((t) =>
      ["MainMenuButtonPressed", "RestartButtonPressed", "BackButtonPressed"].includes(t.operation));
    assert.equal(bar.length, 3);
    bar.sort((a, b) => a.cx - b.cx);
    for (const t of bar)
      assert.ok(t.cw >= 44 && t.ch >= 44, `${t.operation} is ${t.cw.toFixed(1)}x${t.ch.toFixed(1)} at ${size.width}`);
    for (let i = 1; i < bar.length; ++i) {
      const gap = (bar[i].cx - bar[i].cw / 2) - (bar[i - 1].cx + bar[i - 1].cw / 2);
      assert.ok(gap >= 8, `${gap.toFixed(1)} px between ${bar[i - 1].operation} and ${bar[i].operation}`);
    }
    await page.context().close();
  }
});

// What the page drew wrong: a text outside the page, over another text, or over a button it
// is not the caption of. The same line drawn again a few pixels off is a shadow.
function textFaults(s) {
  const faults = [];
  const over = (a, b) => a.x + 1 < b.x + b.w && b.x + 1 < a.x + a.w && a.y + 1 < b.y + b.h && b.y + 1 < a.y + a.h;
  const [W, H] = s.output;
  const texts = s.texts.filter((t) => t.interface)
    .map((t) => ({ text: t.text, button: t.button, x: t.box[0], y: t.box[1], w: t.box[2], h: t.box[3] }));
  texts.forEach((t, i) => {
    if (t.x < -1 || t.y < -1 || t.x + t.w > W + 1 || t.y + t.h > H + 1) faults.push(`"${t.text}" leaves the page`);
    for (const u of texts.slice(i + 1)) {
      const shadow = u.text === t.text && Math.abs(u.x - t.x) <= 4 && Math.abs(u.y - t.y) <= 4;
      if (!shadow && over(t, u)) faults.push(`"${t.text}" overlaps "${u.text}"`);
    }
    for (const b of s.targets) {
      const box = { x: b.x - b.w / 2, y: b.y - b.h / 2, w: b.w, h: b.h };
      if (b.node !== t.button && b.w < W * 0.9 && over(t, box)) faults.push(`"${t.text}" overlaps the button ${b.node}`);
    }
  });
  return faults;
}

// Targets a finger misses: under 44 by 44 CSS pixels, or less than 8 apart. The board's points
// tile the board and are held to their size only.
async function targetFaults(page, s) {
  const faults = [];
  const onBoard = (t) => /^(Cell\d\d|SeedButton)$/.test(t.node);
  const targets = await cssTargets(page, s);
  targets.forEach((a, i) => {
    if (a.cw < 44 || a.ch < 44) faults.push(`${a.node} is ${a.cw.toFixed(1)}x${a.ch.toFixed(1)}`);
    for (const b of targets.slice(i + 1)) {
      if (onBoard(a) && onBoard(b)) continue;
      const gap = Math.max(Math.abs(a.cx - b.cx) - (a.cw + b.cw) / 2, Math.abs(a.cy - b.cy) - (a.ch + b.ch) / 2);
      if (gap < 8) faults.push(`${a.node} and ${b.node} ${gap.toFixed(1)} px apart`);
    }
  });
  return faults;
}

// Wider than tall, a phone on its side and a desktop: the menus put their heading beside their
// buttons, the board stands on the left with its controls beside it, every target fits a
// finger and no text overlaps.
test("on a phone on its side and a desktop the board sits beside its panels; targets fit a finger, no text overlaps",
     { timeout: 240000 }, async () => {
  for (const size of [{ width: 844, height: 390, phone: true }, desktop]) {
    const page = await g.newPage(shared.browser, size);
    await g.openGame(page, shared.server.url);
    await g.enterName(page, "Noé Müller Ålund");
    const where = `${size.width}x${size.height}`;
    const check = async (screen) => {
      await g.sleep(700);  // the screen's entrance
      const s = await g.state(page);
      assert.deepEqual(textFaults(s), [], `the ${screen}'s texts at ${where}`);
      assert.deepEqual(await targetFaults(page, s), [], `the ${screen}'s targets at ${where}`);
      await g.screenshot(page, `wide-${screen}-${where}.png`);
      return s;
    };
    const menu = await check("menu");
    const [tx, , tw] = menu.texts.find((t) => t.text === "Brimvale").box;
    const first = menu.targets.find((t) => t.operation === "QuickPlayButtonPressed");
    assert.ok(tx + tw < first.x - first.w / 2, `the title beside the buttons at ${where}`);
    await g.press(page, "SettingsButtonPressed");
    await check("settings");
    await g.press(page, "RevertActiveScreen");
    await g.startQuickPlay(page);
    const board = await check("board");
    const cells = board.targets.filter((t) => /^Cell\d\d$/.test(t.node));
    const others = board.targets.filter((t) => !/^(Cell\d\d|SeedButton)$/.test(t.node));
    const boardRight = Math.max(...cells.map((t) => t.x + t.w / 2));
    for (const t of others)
      assert.ok(t.x - t.w / 2 > boardRight, `${t.operation} beside the board at ${where}, not over it`);
    await page.context().close();
  }
});

test("storage the browser refuses is said once; two tabs keep each other's settings",
     { timeout: 180000 }, async () => {
  const refusing = await g.newPage(shared.browser, phone);
  await refusing.addInitScript(() => {
    Storage.prototype.setItem = () => { throw new DOMException("full", "QuotaExceededError"); };
  });
  await g.openGame(refusing, shared.server.url);
  const told = await waitForText(refusing, "the storage notice", /will not be kept/);
  assert.equal(told.match(/will not be kept/g).length, 1);
  await g.enterName(refusing, "Ada");  // a refused write of the name, said no second time
  assert.equal((await pageText(refusing)).match(/will not be kept/g).length, 1);
  await refusing.context().close();

  // Two tabs of one browser; only the tab in front draws frames, as a person sees it.
  const context = await shared.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const a = await context.newPage();
  await g.openGame(a, shared.server.url);
  await g.enterName(a, "Lin");
  const b = await context.newPage();
  await g.openGame(b, shared.server.url);
  await g.waitFor(b, "b's menu", (s) => g.shown(s, "SettingsButtonPressed"));
  // Both show their settings; a turns the music off, b the sound effects, each then leaves.
  await g.press(b, "SettingsButtonPressed");
  await a.bringToFront();
  await g.press(a, "SettingsButtonPressed");
  await g.press(a, "OffMusicTogglePressed");
  await g.press(a, "RevertActiveScreen");
  await g.waitFor(b, "a's change in b's store", (s) => s.preferences.musicVolume === -80);
  await b.bringToFront();
  await g.press(b, "OffSfxTogglePressed");
  await g.press(b, "RevertActiveScreen");
  const both = (s) => s.preferences.musicVolume === -80 && s.preferences.sfxVolume === -80;
  await g.waitFor(b, "both changes in b's store", both);
  await a.bringToFront();
  await g.waitFor(a, "both changes in a's store", both);
  const stored = JSON.parse(await a.evaluate(() => localStorage.getItem("brimvale.preferences")));
  assert.ok(JSON.stringify(stored).includes("-80"), JSON.stringify(stored));
  await context.close();
});

// Browser zoom shrinks the page's CSS pixels and raises their density: at 200 % a 1280x800
// window is a 640x400 page at 2 device pixels each. The game keeps a small phone's size at
// least, so it is drawn larger (the page scrolls), and at the screen's own resolution.
test("pinch and browser zoom work: at 200 % and 300 % the game is drawn larger and sharp",
     { timeout: 120000 }, async () => {
  const viewport = await g.newPage(shared.browser, phone);
  await viewport.goto(shared.server.url);
  const meta = await viewport.getAttribute("meta[name=viewport]", "content");
  assert.ok(!/user-scalable\s*=\s*no|maximum-scale/.test(meta), `the page lets fingers zoom: ${meta}`);
  await viewport.context().close();

  // What a person sees grow: the name entry's button, in device pixels.
  let drawnAt100 = 0;
  for (const [zoom, width, height] of [[1, 1280, 800], [2, 640, 400], [3, 427, 267]]) {
    const context = await shared.browser.newContext({ viewport: { width, height }, deviceScaleFactor: zoom });
    const page = await context.newPage();
    await g.openGame(page, shared.server.url);
    const s = await g.waitFor(page, "the name entry", (st) => g.shown(st, "PlayerNameSubmitted"));
    const box = await page.locator("#canvas").boundingBox();
    assert.ok(Math.abs(s.output[0] - box.width * zoom) <= zoom && Math.abs(s.output[1] - box.height * zoom) <= zoom,
              `drawn at ${zoom} device pixels a CSS pixel: ${s.output} for ${box.width}x${box.height}`);
    const button = s.targets.find((t) => t.operation === "PlayerNameSubmitted").h;
    if (zoom === 1) drawnAt100 = button;
    else assert.ok(button > drawnAt100 * 1.2, `larger at ${zoom * 100} %: ${button} device pixels high, not ${drawnAt100}`);
    await context.close();
  }
});

// The point a player names: columns a to f from the left, rows 1 to 6 from the bottom.
const pointName = ([x, y]) => "abcdef"[x] + (y + 1);

// The points a move took from and gave to, read from two board dumps.
function moveBetween(before, after) {
  let from = null, to = null;
  for (let x = 0; x < 6; ++x)
    for (let y = 0; y < 6; ++y) {
      const a = before[x][y] ? before[x][y].height : 0, b = after[x][y] ? after[x][y].height : 0;
      if (b < a) from = [x, y];
      if (b > a) to = [x, y];
    }
  return [from, to];
}

test("the live region tells a screen reader each move, whose turn it is and the screen; the canvas has a label",
     { timeout: 180000 }, async () => {
  const page = await g.newPage(shared.browser, phone);
  await g.openGame(page, shared.server.url);
  assert.ok((await page.getAttribute("#canvas", "aria-label")).length > 0, "the canvas is named");
  assert.equal(await page.getAttribute("#live", "aria-live"), "polite");
  await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
  assert.match(await page.getAttribute("#keyboard", "aria-label"), /name/i, "the field says what it asks for");
  await g.enterName(page, "Ada");
  const live = () => page.evaluate(() => document.getElementById("live").innerText);
  assert.match(await live(), /Main menu\./);
  const before = await g.startQuickPlay(page);
  assert.match(await live(), /Your turn, you play white\./);
  assert.ok(await g.playMove(page, g.seededRandom(11)), "a seed could move");
  const moved = await g.waitFor(page, "the computer's turn", (s) => s.game.gameState !== "playerPlaying");
  const [from, to] = moveBetween(before.board.board, moved.board.board);
  const mine = new RegExp(`White ${pointName(from)} to ${pointName(to)}, (now height \\d|the whole seed moves)\\.`);
  const said = await live();
  assert.match(said, mine);
  assert.match(said, /The opponent's turn\./);
  const back = await g.waitFor(page, "the computer's move", g.myTurn, 30);
  const [bf, bt] = moveBetween(moved.board.board, back.board.board);
  const theirs = await live();
  assert.ok(theirs.includes(`Black ${pointName(bf)} to ${pointName(bt)}`), theirs);
  assert.ok(theirs.trim().endsWith("Your turn, you play white."), theirs);
  await page.context().close();
});

// axe-core's rules on the page as a player meets it: the name entry, the menu and the board.
test("axe-core finds no serious or critical violation on the name entry, the menu and the board",
     { timeout: 180000 }, async () => {
  const { default: AxeBuilder } = require("@axe-core/playwright");
  const page = await g.newPage(shared.browser, phone);
  await g.openGame(page, shared.server.url);
  const check = async (where) => {
    const { violations } = await new AxeBuilder({ page }).analyze();
    const bad = violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    assert.deepEqual(bad.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(", ")})`), [],
                     `on ${where}`);
  };
  await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
  await check("the name entry");
  await g.enterName(page, "Ada");
  await check("the menu");
  await g.startQuickPlay(page);
  await check("the board");
  await page.context().close();
});

// The live region's lines, the oldest first.
const liveLines = (page) => page.evaluate(() => [...document.querySelectorAll("#live p")].map((p) => p.textContent));

// Waits for a line of the live region that `test` accepts; answers it.
async function waitForLine(page, what, test, seconds = 5) {
  const until = Date.now() + seconds * 1000;
  let lines = [];
  while (Date.now() < until) {
    lines = await liveLines(page);
    const line = lines.find(test);
    if (line) return line;
    await g.sleep(50);
  }
  throw new Error(`the live region never said ${what}: ${JSON.stringify(lines)}`);
}

// Tab until the keyboard's focus is on what `wanted` accepts (a node's name); answers the state.
async function tabTo(page, what, wanted) {
  for (let i = 0; i < 40; ++i) {
    const s = await g.state(page);
    if (s.focus && wanted(s.focus, s)) return s;
    await page.keyboard.press("Tab");
    await g.sleep(30);
  }
  throw new Error(`Tab never reached ${what}; last focus: ${(await g.state(page)).focus}`);
}

// Tab to the shown button bound to `operation` and press it with Enter.
async function pressByKeys(page, operation) {
  await g.waitFor(page, operation, (s) => g.shown(s, operation));
  await g.sleep(400);  // screens slide in; the focus stops only where a finger could touch
  await tabTo(page, operation, (focus, s) => s.targets.some((t) => t.node === focus && t.operation === operation));
  await page.keyboard.press("Enter");
}

// The board's cursor to point (x, y) with the arrows, then Enter.
async function pointByKeys(page, [x, y]) {
  const s = await tabTo(page, "the board", (focus) => /^Cell\d\d$/.test(focus));
  let [cx, cy] = [Number(s.focus[4]), Number(s.focus[5])];
  for (; cx < x; ++cx) await page.keyboard.press("ArrowRight");
  for (; cx > x; --cx) await page.keyboard.press("ArrowLeft");
  for (; cy < y; ++cy) await page.keyboard.press("ArrowUp");
  for (; cy > y; --cy) await page.keyboard.press("ArrowDown");
  await g.waitFor(page, `the cursor on ${x} ${y}`, (st) => st.focus === `Cell${x}${y}`, 5);
  await page.keyboard.press("Enter");
}

// The rules, enough for a player to choose: a board dump's columns of cells ({type, height} or
// null), a seed's dominance in its row and column, where it can go, and the board after a move.
const heightAt = (b, x, y) => (b[x][y] ? b[x][y].height : 0);
function dominant(b, x, y) {
  const own = b[x][y].type;
  const line = (cells) => {
    let mine = 0, theirs = 0;
    for (const c of cells) if (c) c.type === own ? (mine = Math.max(mine, c.height)) : (theirs = Math.max(theirs, c.height));
    return mine >= theirs;
  };
  return line(b[x]) && line(b.map((column) => column[y]));
}
function targetsOf(b, x, y) {
  const seed = b[x][y], out = [];
  for (let tx = 0; tx < 6; ++tx)
    for (let ty = 0; ty < 6; ++ty) {
      const there = b[tx][ty];
      if (tx === x && ty === y) continue;
      if (there ? there.type === seed.type && there.height === seed.height && seed.height <= 5
                : seed.height >= 2 && ((tx + ty) % 2 === 0 ? "black" : "white") === seed.type)
        out.push([tx, ty]);
    }
  return out;
}
const mayMove = (b, x, y) => dominant(b, x, y) && targetsOf(b, x, y).length > 0;
function after(b, [fx, fy], [tx, ty]) {
  const out = b.map((column) => column.map((c) => (c ? { ...c } : null)));
  if (out[tx][ty]) {
    out[tx][ty].height += 1;
    out[fx][fy].height -= 1;
    if (!out[fx][fy].height) out[fx][fy] = null;
  } else {
    out[tx][ty] = out[fx][fy];
    out[fx][fy] = null;
  }
  return out;
}
// The moves of `colour`, best first for a player who wants the other colour stuck.
function blockingMoves(b, colour, random) {
  const other = colour === "white" ? "black" : "white";
  const scored = [];
  for (const [x, y] of g.seedsOf(b, colour)) {
    if (!mayMove(b, x, y)) continue;
    for (const to of targetsOf(b, x, y)) {
      const next = after(b, [x, y], to);
      const six = heightAt(next, to[0], to[1]) === 6;
      const free = g.seedsOf(next, other).filter(([ox, oy]) => mayMove(next, ox, oy)).length;
      scored.push({ move: [[x, y], to], score: six ? -1 : free, tie: random() });
    }
  }
  return scored.sort((a, c) => a.score - c.score || a.tie - c.tie).map((m) => m.move);
}

// Waits for `test` on a page whose clock the test runs ahead, so that the computer's waits (2 to
// 3 s before it picks a seed and again before it moves it) pass in a moment: each step jumps a
// quarter of a second, which the page takes in one frame (of at most 16 game steps, so the
// game's own clock keeps up).
async function waitAhead(page, what, test, seconds = 120) {
  const until = Date.now() + seconds * 1000;
  let last = null;
  while (Date.now() < until) {
    last = await g.state(page);
    if (test(last)) return last;
    await page.clock.fastForward(250);
  }
  throw new Error(`timed out waiting for ${what}; last state: ${JSON.stringify(last).slice(0, 1500)}`);
}

// A whole match against the computer, from the name entry to the result, every step by key,
// with what the live region says checked on the way. The computer takes 4 to 6 s a move, ten
// minutes a match on the wall clock: the page's own clock (timers, frames and performance.now,
// which the game's clock reads) is installed by the test and run ahead while the computer thinks.
test("the keyboard alone plays a whole match against the computer, and the live region says it",
     { timeout: 600000 }, async () => {
  const page = await g.newPage(shared.browser, desktop);
  await page.clock.install();
  await g.openGame(page, shared.server.url);
  await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
  await page.keyboard.type("Kay");
  await page.keyboard.press("Enter");
  await g.waitFor(page, "the menu", (s) => g.shown(s, "QuickPlayButtonPressed"));
  // The live region says the button the focus is on, by its caption.
  const captions = { QuickPlayButtonPressed: "Quick play", BeginnerButtonPressed: "Beginner",
                     WhiteSeedButtonPressed: "White", SubmitSeedType: "Play" };
  for (const [operation, caption] of Object.entries(captions)) {
    await pressByKeys(page, operation);
    assert.ok((await liveLines(page)).includes(`${caption}, button.`), `the focus on ${caption} is said`);
  }
  const random = g.seededRandom(5);
  let moves = 0;
  for (;;) {
    const s = await waitAhead(page, "the player's turn or the end", (st) => g.isOver(st) || g.myTurn(st));
    if (g.isOver(s)) break;
    let moved = false;
    // A player who shuts the other colour in, so that the match ends soon: each turn the move
    // after which the fewest black seeds may move, a seed of 6 first of all.
    for (const [point, to] of blockingMoves(s.board.board, "white", random)) {
      await pointByKeys(page, point);
      const picked = await g.waitFor(page, `the seed at ${point} picked`,
                                     (st) => st.board.current.some(([x, y]) => x === point[0] && y === point[1]), 5);
      // The seed under the cursor is said with where it can go: the points the board marks.
      const places = picked.board.targets.map(pointName).sort();
      const line = await waitForLine(page, `the seed at ${pointName(point)} said`,
                                     (l) => l.startsWith(`${pointName(point)}: white seed, height `) && l.includes("picked"));
      const said = (line.match(/can go to (.*)\.$/) || [null, ""])[1].split(", ").filter(Boolean).sort();
      assert.deepEqual(said, places, line);
      assert.ok(places.includes(pointName(to)), `the board lets ${pointName(point)} go to ${pointName(to)}: ${places}`);
      await pointByKeys(page, to);
      await waitAhead(page, "the move made", (st) => st.game.gameState !== "playerPlaying" || g.isOver(st), 20);
      moved = true;
      ++moves;
      break;
    }
    assert.ok(moved, "some seed could move");
  }
  // The result, said with its reason, as the result panel shows it.
  const end = await g.state(page);
  const won = end.game.gameState === "win";
  const result = await waitForLine(page, "the result", (l) => /^You (won|lost)/.test(l));
  assert.equal(result, `You ${won ? "won" : "lost"}${end.game.resultReason ? ": " + end.game.resultReason : ""}.`);
  console.log(`whole match by key: ${moves} moves of the player's, ${won ? "won" : "lost"}`);
  await g.screenshot(page, "keyboard-1280x800.png");
  await page.context().close();
});

