// The page redraws only what changed since its last frame (its canvas keeps its pixels), and
// in a browser that draws GL in software (as these tests' does) shows it by copying just those
// areas onto a plain canvas: that is what lets a software rasteriser keep a phone's
// high-density canvas at the display's rate. After moves of both sides, the picture so drawn
// and shown must be the one a whole redraw gives.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);

test("a page that redraws only what changed shows what a whole redraw shows", { timeout: 180000 }, async () => {
  const size = { width: 390, height: 844 };
  const context = await shared.browser.newContext({ viewport: size, hasTouch: true, isMobile: true,
                                                    deviceScaleFactor: 2 });
  const page = await context.newPage();
  await g.openGame(page, shared.server.url);
  const kept = await page.evaluate(() => typeof GLctx !== "undefined" && !!GLctx &&
                                         GLctx.getContextAttributes().preserveDrawingBuffer);
  assert.ok(kept, "the canvas's GL context keeps its drawing buffer");
  const shownThrough = await page.evaluate(() => {
    const shown = document.getElementById("shown");
    return shown && shown.getContext("2d") && getComputedStyle(document.getElementById("canvas")).opacity;
  });
  assert.equal(shownThrough, "0", "the software-drawn GL canvas is shown through a plain canvas");
  await g.enterName(page, "Ada");
  await g.startQuickPlay(page);
  const random = g.seededRandom(11);
  for (let move = 0; move < 2; ++move) {
    assert.ok(await g.playMove(page, random), "a seed could move");
    await g.waitFor(page, "the computer's turn", (s) => s.game.gameState !== "playerPlaying", 30);
    await g.waitFor(page, "the player's turn again", g.myTurn, 60);
  }
  await g.sleep(1000);  // the last travel and every fade at rest
  const partial = await g.screenshot(page, "frames-partial-390x844.png");
  // A change of size draws everything again; back at the first size, once more.
  await page.setViewportSize({ width: size.width + 10, height: size.height });
  await g.sleep(500);
  await page.setViewportSize(size);
  await g.sleep(1000);
  const whole = await g.screenshot(page, "frames-whole-390x844.png");
  assert.equal((await g.pictureStats(page, partial.png, whole.png)).differing, 0,
               `the picture drawn piece by piece differs from a whole redraw (${partial.file}, ${whole.file})`);
  await context.close();
});
