// Online matches from the page through a real brimvale-rooms on a free port of 127.0.0.1: two
// pages paired at random, and a page hosting a private match that a native script device joins
// by typing the code. Each match is played to its end, white's win, and both boards must agree
// after every move and at the end.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);
const { phone, desktop } = g;

// Both sides over, on the same board: white (the first) won.
function assertEnded(views) {
  assert.deepEqual(views[1].board, views[0].board, "both boards equal at the end");
  assert.deepEqual(views.map((v) => v.game.gameState), ["win", "gameOver"]);
}

const inRoom = (s) => s.online.room && s.online.room.players;

test("two pages paired at random play a match to its end with both boards equal", { timeout: 600000 }, async () => {
  const a = await g.newPage(shared.browser, phone);
  const b = await g.newPage(shared.browser, desktop);
  await Promise.all([g.openGame(a, shared.server.url), g.openGame(b, shared.server.url)]);
  await Promise.all([g.enterName(a, "Ada"), g.enterName(b, "Bo")]);
  await Promise.all([g.press(a, "OnlineButtonPressed"), g.press(b, "OnlineButtonPressed")]);
  // A searches first and, finding nobody, opens a room of its own, which B's search finds.
  await g.press(a, "RandomMatchButtonPressed");
  await g.waitFor(a, "A's own random room", (s) => inRoom(s) === 1);
  await g.press(b, "RandomMatchButtonPressed");
  await Promise.all([g.press(a, "WhiteSeedButtonPressed"), g.press(b, "BlackSeedButtonPressed")]);
  await g.screenshot(a, "online-colour-390x844.png");
  await Promise.all([g.press(a, "SubmitSeedType"), g.press(b, "SubmitSeedType")]);

  const views = await g.playMatch([g.pagePlayer(a, "A"), g.pagePlayer(b, "B")], g.WHITE_WINS_IN_NINE);
  assertEnded(views);
  await g.screenshot(a, "online-result-390x844.png");
  await g.screenshot(b, "online-result-1280x800.png");
  await a.context().close();
  await b.context().close();
});

test("a page hosts a private match that a native device joins by its code, played to its end",
     { timeout: 600000 }, async () => {
  const device = new g.ScriptDevice(shared.server.port);
  try {
    const page = await g.newPage(shared.browser, phone);
    await g.openGame(page, shared.server.url);
    await g.hostForDevice(page, device, () => g.screenshot(page, "host-code-390x844.png"));
    const views = await g.playMatch([g.pagePlayer(page, "the page"), g.devicePlayer(device, "the device")],
                                    g.WHITE_WINS_IN_NINE);
    assertEnded(views);
    await page.context().close();
  } finally {
    await device.stop();
  }
});
