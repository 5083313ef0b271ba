// Game time apart from the frame rate, seen as players meet it: a page that gets only 15
// animation frames a second (a slow phone's) hosts a private match against a native script
// device at 60, through a real brimvale-rooms. The same scripted match, played once with the
// page drawing as fast as the browser lets it (60 a second asked; headless chromium under load
// draws fewer, so at least twice as many as the slow page) and once at 15, takes the same real
// time within 5 %, and both boards agree after every move and at the end. With moves counted
// in frames the slow match took about four times as long.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);

// The scripted match with the page's frames held to `fps`: its real time from white's first
// turn to the result on both sides, and the frames the page drew a second meanwhile.
async function matchAt(fps) {
  const device = new g.ScriptDevice(shared.server.port);
  const page = await g.newPage(shared.browser, g.phone);
  try {
    await g.paceFrames(page, fps);
    await g.openGame(page, shared.server.url);
    await g.hostForDevice(page, device);
    const players = [g.pagePlayer(page, `the page at ${fps} fps`), g.devicePlayer(device, "the device at 60 fps")];
    await g.waitFor(page, "white's first turn", g.myTurn);
    const frames = await page.evaluate(() => window.framesGiven);
    const started = Date.now();
    const views = await g.playMatch(players, g.WHITE_WINS_IN_NINE);
    const seconds = (Date.now() - started) / 1000;
    const drawn = (await page.evaluate(() => window.framesGiven)) - frames;
    assert.deepEqual(views[1].board, views[0].board, `both boards equal at the end (page at ${fps} fps)`);
    assert.deepEqual(views.map((v) => v.game.gameState), ["win", "gameOver"], "white won on both");
    return { seconds, fps: drawn / seconds };
  } finally {
    await page.context().close();
    await device.stop();
  }
}

test("a match against a page at 15 frames a second takes the real time it takes at full rate, boards equal",
     { timeout: 600000 }, async () => {
  const fast = await matchAt(60);
  const slow = await matchAt(15);
  const said = `at 60 fps: ${fast.seconds.toFixed(2)} s (${fast.fps.toFixed(1)} fps drawn); ` +
               `at 15 fps: ${slow.seconds.toFixed(2)} s (${slow.fps.toFixed(1)} fps drawn)`;
  console.log(said);
  // The pacing must have held: else the two runs compare nothing.
  assert.ok(slow.fps > 12 && slow.fps < 16.5, `the page drew about 15 frames a second: ${said}`);
  assert.ok(fast.fps >= 2 * slow.fps, `the page unheld drew at least twice as many frames: ${said}`);
  assert.ok(Math.abs(slow.seconds - fast.seconds) <= 0.05 * fast.seconds, `within 5 %: ${said}`);
});
