// The texts of the game's page in Debian's chromium, at a small phone's size, a tall phone's
// (touched, at device scale 3) and a desktop's, with a name as long as names get (16
// characters, with spaces and accents): on the main menu, the hosted match with its code made
// from that name, and the board with the name on its plate, every line the page drew lies
// inside the canvas and clear of every other line, and the code is drawn whole on one line.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);
const NAME = "Émile Noé Müller";

// Two pages, each measured at its sizes: a phone's (touched, at device scale 3) turned from
// the small size to the tall one, and a desktop's.
const pages = [
  { phone: true, sizes: [[360, 640], [390, 844]] },
  { phone: false, sizes: [[1280, 800]] },
];

// What is wrong with the texts of a state: lines outside the canvas, and pairs that overlap
// (by more than a pixel, as antialiased edges may touch).
function textFaults(s) {
  const [w, h] = s.output;
  const faults = [];
  const inside = ([x, y, bw, bh]) => x >= -1 && y >= -1 && x + bw <= w + 1 && y + bh <= h + 1;
  const overlap = (a, b) => a[0] + 1 < b[0] + b[2] && b[0] + 1 < a[0] + a[2] &&
                            a[1] + 1 < b[1] + b[3] && b[1] + 1 < a[1] + a[3];
  s.texts.forEach((t, i) => {
    if (!inside(t.box)) faults.push(`"${t.text}" at ${t.box} leaves the ${w}x${h} canvas`);
    for (const u of s.texts.slice(i + 1))
      if (overlap(t.box, u.box)) faults.push(`"${t.text}" at ${t.box} overlaps "${u.text}" at ${u.box}`);
  });
  return faults;
}

// The state once the screen has stood still for a moment (screens slide and fade in).
async function settled(page) {
  let before = "";
  for (;;) {
    await g.sleep(300);
    const s = await g.state(page);
    const now = JSON.stringify(s.texts);
    if (now === before) return s;
    before = now;
  }
}

for (const kind of pages) {
  const names = kind.sizes.map(([w, h]) => `${w}x${h}`).join(" and ");
  test(`texts stay apart and inside the page at ${names} with a long name`,
       { timeout: 120000 }, async () => {
    const [w0, h0] = kind.sizes[0];
    const page = await g.newPage(shared.browser, { width: w0, height: h0, phone: kind.phone });
    await g.openGame(page, shared.server.url);
    await g.enterName(page, NAME);
    const faults = [];
    // Measures the screen at each size; answers its state at the first.
    const check = async (what) => {
      let first = null;
      for (const [width, height] of [...kind.sizes].reverse()) {
        await page.setViewportSize({ width, height });
        const s = await settled(page);
        assert.ok(Math.abs(s.output[0] / s.output[1] - width / height) < 0.02,
                  `${what}: the canvas (${s.output}) took the page's ${width}x${height}`);
        assert.ok(s.texts.length > 0, `${what} at ${width}x${height}: the page drew no text`);
        for (const f of textFaults(s)) faults.push(`${what} at ${width}x${height}: ${f}`);
        first = s;
      }
      return first;
    };
    await check("main menu");
    const code = await g.hostMatch(page);
    assert.ok(code.startsWith(NAME), `a code made from the name, got ${code}`);
    const hosting = await check("hosted match");
    assert.ok(hosting.texts.some((t) => t.text === code), `the code ${code} drawn on one line: ` +
              JSON.stringify(hosting.texts.map((t) => t.text)));
    await g.press(page, "CancelHostMatchScreenButtonPressed");
    await g.press(page, "CancelPrivateMatchScreenButtonPressed");
    await g.press(page, "RevertActiveScreen");
    await g.waitFor(page, "the menu", (s) => s.screenState === "menu" && g.shown(s, "QuickPlayButtonPressed"));
    await g.startQuickPlay(page);
    const board = await check("board");
    assert.ok(board.texts.some((t) => NAME.startsWith(t.text.split(" ")[0])), "the name on its plate");
    await g.screenshot(page, `texts-board-${w0}x${h0}.png`);
    assert.deepEqual(faults, []);
    await page.context().close();
  });
}
