// A page reloaded mid-match, against a native script device through a real brimvale-rooms: the
// reloaded page goes straight back into its match after the loading screen, with the board
// rebuilt from the room's replay, both boards equal and the turn where it was; the match then
// goes on. The seat is kept in the tab's own session storage, never in the storage every tab
// of the game shares, and never appears in the page's log.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);

test("a page reloaded mid-match goes back into it with both boards equal, and plays on",
     { timeout: 300000 }, async () => {
  const device = new g.ScriptDevice(shared.server.port);
  try {
    const page = await g.newPage(shared.browser, g.phone);
    await g.openGame(page, shared.server.url);
    await g.hostForDevice(page, device);
    const players = [g.pagePlayer(page, "the page"), g.devicePlayer(device, "the device")];
    const moves = g.WHITE_WINS_IN_NINE;
    const same = (vs) => JSON.stringify(vs[0].board) === JSON.stringify(vs[1].board);

    await g.waitFor(page, "the page's first turn", (s) => s.game && s.game.gameState === "playerPlaying");
    await players[0].move(...moves[0]);
    await device.waitFor("the device's turn", (d) => d.game && d.game.gameState === "playerPlaying");
    await g.waitForAll(players, "the first move on both boards", same, 20);

    const seat = await page.evaluate(() => {
      const tab = window.sessionStorage.getItem("brimvale.preferences.tab") || "";
      const all = window.localStorage.getItem("brimvale.preferences") || "";
      return { tab, shared: all };
    });
    assert.match(seat.tab, /liveOnlineSlot/, "the seat is in the tab's own storage");
    assert.doesNotMatch(seat.shared, /liveOnlineSlot/, "the seat is in the storage all tabs share");
    const token = JSON.parse(seat.tab).values.liveOnlineSlot.string.split(" ")[4];

    // Reloaded while the device is on turn: the device moves while the page loads.
    page.consoleLines.length = 0;
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.firstFrameMs, null, { timeout: 30000 });
    await players[1].move(...moves[1]);
    const back = await g.waitFor(page, "the match after the reload",
                                 (s) => s.screenState === "game" && s.game && s.game.gameState === "playerPlaying", 40);
    assert.equal(back.game.playerSeedType, "white");
    assert.equal(back.online.reconnectPanel, false);
    // The device passes its turn on the page's report of the move's end, which the reloaded
    // page sends once its board is rebuilt: equal boards can come a moment before it.
    await g.waitForAll(players, "equal boards after the reload, the device waiting",
                       (vs) => same(vs) && vs[1].game.gameState === "enemyPlaying", 20);
    assert.equal(device.last.opponentPanel, false, "the device shows its opponent panel");
    assert.equal((back.preferences || {}).matchesPlayed || 0, 0, "a loss counted at the reload");

    await players[0].move(...moves[2]);
    await g.waitForAll(players, "the page's move on both boards after the reload",
                       (vs) => same(vs) && vs[1].game.gameState === "playerPlaying" &&
                               vs[0].game.gameState === "enemyPlaying", 40);
    assert.equal(page.consoleLines.join("\n").includes(token), false, "the seat's secret in the page's log");
    await page.context().close();
  } finally {
    await device.stop();
  }
});
