// A page in the background during an online match, against a native script device through a
// real brimvale-rooms. The page is told that it is hidden the way a tab switch tells it (its
// document reads hidden and gets visibilitychange; a headless browser cannot hide a tab of its
// own): for 20 s, a wait the turn limit and the rejoin window both allow, neither player sees a
// panel, the hidden page's title says "Your turn" when the device's move gives it the turn, and
// once shown again the page plays on with both boards equal.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);

async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => h });
    Object.defineProperty(document, "visibilityState", { configurable: true,
                                                          get: () => (h ? "hidden" : "visible") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
}

test("a hidden page keeps its match: no panel for 20 s, its title says \"Your turn\", and it plays on",
     { timeout: 300000 }, async () => {
  const device = new g.ScriptDevice(shared.server.port);
  try {
    const page = await g.newPage(shared.browser, g.phone);
    await g.openGame(page, shared.server.url);
    await g.hostForDevice(page, device);
    const players = [g.pagePlayer(page, "the page"), g.devicePlayer(device, "the device")];
    const moves = g.WHITE_WINS_IN_NINE;

    await g.waitFor(page, "the page's first turn", (s) => s.game && s.game.gameState === "playerPlaying");
    await players[0].move(...moves[0]);
    await device.waitFor("the device's turn", (d) => d.game && d.game.gameState === "playerPlaying");
    assert.equal(await page.title(), "Brimvale");

    await setHidden(page, true);
    const hiddenAt = Date.now();
    await players[1].move(...moves[1]);
    await g.waitFor(page, "the turn back on the hidden page", (s) => s.game.gameState === "playerPlaying");
    for (let i = 0; i < 50 && (await page.title()) !== "Your turn · Brimvale"; ++i) await g.sleep(100);
    assert.equal(await page.title(), "Your turn · Brimvale");
    while (Date.now() - hiddenAt < 20000) {
      const s = await g.state(page);
      assert.equal(s.online.reconnectPanel, false, "the hidden page shows its reconnect panel");
      assert.equal(device.last.opponentPanel, false, "the device shows its opponent panel");
      assert.equal(s.online.network.multiplayerMatchEnded, false);
      await g.sleep(500);
    }
    await setHidden(page, false);
    for (let i = 0; i < 50 && (await page.title()) !== "Brimvale"; ++i) await g.sleep(100);
    assert.equal(await page.title(), "Brimvale");
    const s = await g.state(page);
    assert.equal(s.online.reconnectPanel, false);
    assert.equal(s.game.canInteractWithSeed, true);
    await players[0].move(...moves[2]);
    let views = [];
    for (let i = 0; i < 400; ++i) {
      views = await Promise.all(players.map((p) => p.view()));
      if (views[1].game.gameState === "playerPlaying" &&
          JSON.stringify(views[0].board) === JSON.stringify(views[1].board)) break;
      await g.sleep(100);
    }
    assert.equal(views[1].game.gameState, "playerPlaying", "the third move gave the device its turn");
    assert.deepEqual(views[1].board, views[0].board);
    await page.context().close();
  } finally {
    await device.stop();
  }
});
