// Two tabs of one browser (one storage, two sessions) against a native script device through a
// real brimvale-rooms: a second tab opened while the first plays a match leaves that match
// alone (it counts nothing, and the first tab's mark of its match stays for a real quit), and
// so does a copy of the first tab that carries its session and seat; the first tab plays on,
// and once it is closed mid-match its loss is counted once, by the next tab to start.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);

// The marks of live matches that the tabs keep in the storage they share.
const marks = (page) => page.evaluate(() => {
  const all = JSON.parse(window.localStorage.getItem("brimvale.preferences") || "{}").values || {};
  return Object.entries(all).filter(([k, v]) => k.startsWith("liveOnlineMatch") && v.string)
    .map(([k]) => k);
});
const played = (s) => (s.preferences && s.preferences.matchesPlayed) || 0;

test("a second tab leaves the first tab's live match alone; a closed tab's match counts once",
     { timeout: 300000 }, async () => {
  const device = new g.ScriptDevice(shared.server.port);
  try {
    const first = await g.newPage(shared.browser, g.desktop);
    await g.openGame(first, shared.server.url);
    await g.hostForDevice(first, device);
    const players = [g.pagePlayer(first, "the first tab"), g.devicePlayer(device, "the device")];
    const moves = g.WHITE_WINS_IN_NINE;
    const same = (vs) => JSON.stringify(vs[0].board) === JSON.stringify(vs[1].board);
    await g.waitFor(first, "the first tab's turn", (s) => s.game && s.game.gameState === "playerPlaying");
    await players[0].move(...moves[0]);
    await device.waitFor("the device's turn", (d) => d.game && d.game.gameState === "playerPlaying");
    const live = await marks(first);
    assert.equal(live.length, 1, "the first tab marks its live match");

    const second = await g.anotherTab(first);
    await g.openGame(second, shared.server.url);
    const menu = await g.waitFor(second, "the second tab's menu",
                                 (s) => s.screenState === "menu" && g.shown(s, "QuickPlayButtonPressed"));
    assert.equal(played(menu), 0, "the second tab counted the first tab's live match");
    assert.deepEqual(await marks(second), live, "the first tab's mark after the second tab started");

    // A copy of the first tab (the browser's duplicate, its session and seat copied with it)
    // finds the first tab's number held: it takes a number of its own and leaves the seat alone.
    const session = await first.evaluate(() => JSON.stringify(Object.assign({}, window.sessionStorage)));
    const copy = await g.anotherTab(first);
    await copy.addInitScript((kept) => {
      if (window.sessionStorage.length === 0)
        for (const [k, v] of Object.entries(JSON.parse(kept))) window.sessionStorage.setItem(k, v);
    }, session);
    await g.openGame(copy, shared.server.url);
    const copied = await g.waitFor(copy, "the copied tab's menu",
                                   (s) => s.screenState === "menu" && g.shown(s, "QuickPlayButtonPressed"));
    assert.equal(played(copied), 0, "the copied tab counted the first tab's live match");
    assert.deepEqual(await marks(copy), live, "the first tab's mark after the copied tab started");
    await copy.close();

    // The first tab's match goes on.
    await players[1].move(...moves[1]);
    await g.waitForAll(players, "the device's move on both boards",
                       (vs) => same(vs) && vs[0].game.gameState === "playerPlaying", 40);
    assert.equal(played(await g.state(first)), 0, "a loss counted on the first tab");

    // Closed mid-match: the next tab to start counts the loss, and no tab after it again.
    await first.close();
    await second.reload();
    await second.waitForFunction(() => window.Module && Module.firstFrameMs, null, { timeout: 30000 });
    const counted = await g.waitFor(second, "the closed tab's match counted",
                                    (s) => s.screenState === "menu" && played(s) === 1);
    assert.equal(played(counted), 1);
    assert.deepEqual(await marks(second), [], "a mark left after the loss was counted");
    const third = await g.anotherTab(second);
    await g.openGame(third, shared.server.url);
    const after = await g.waitFor(third, "the third tab's menu",
                                  (s) => s.screenState === "menu" && g.shown(s, "QuickPlayButtonPressed"));
    assert.equal(played(after), 1, "the closed tab's match counted twice");
    assert.equal(played(await g.state(second)), 1, "the second tab's count");
    await second.context().close();
  } finally {
    await device.stop();
  }
});
