// The game's page in Debian's chromium, served by a real brimvale-rooms: it draws, takes a
// name and touches, plays a quick-play move and keeps its preferences across a reload.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const g = require("./game-page.js");

const shared = g.sharedBrowserAndServer(test);
const { phone, desktop } = g;

test("a phone's page draws the name entry, takes a name by touch and keys, and plays a quick-play move",
     { timeout: 120000 }, async () => {
  const page = await g.newPage(shared.browser, phone);
  await g.openGame(page, shared.server.url);
  await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
  await g.sleep(500);  // the entry's fade-in
  const entry = await g.screenshot(page, "name-entry-390x844.png");
  const picture = await g.pictureStats(page, entry.png);
  assert.ok(picture.colours > 20, `a drawn screen, not a blank one: ${JSON.stringify(picture)}`);
  assert.ok(picture.light > 200, `its text is drawn: ${JSON.stringify(picture)}`);

  await g.enterName(page, "Ada");
  await g.press(page, "QuickPlayButtonPressed");
  await g.press(page, "BeginnerButtonPressed");
  await g.press(page, "WhiteSeedButtonPressed");
  await g.press(page, "SubmitSeedType");
  const before = await g.waitFor(page, "the player's turn", g.myTurn);
  assert.ok(await g.playMove(page, g.seededRandom(7)), "a seed could move");
  const after = await g.waitFor(page, "the computer's turn", (s) => s.game.gameState !== "playerPlaying");
  assert.notDeepEqual(after.board.board, before.board.board, "the move changed the board");
  await g.screenshot(page, "quick-play-390x844.png");
  await page.context().close();
});

test("a reload keeps the name and the settings", { timeout: 120000 }, async () => {
  const page = await g.newPage(shared.browser, desktop);
  await g.openGame(page, shared.server.url);
  await g.enterName(page, "Lin");
  await g.press(page, "SettingsButtonPressed");
  for (const toggle of ["OffMusicTogglePressed", "OffSfxTogglePressed", "OffVibrationWeight"])
    await g.press(page, toggle);
  const set = await g.waitFor(page, "the settings stored", (s) => Object.keys(s.preferences).length > 1);
  await g.screenshot(page, "settings-1280x800.png");

  await page.reload();
  await g.openGame(page, shared.server.url);
  // Straight to the menu: no name entry for a known player.
  const again = await g.waitFor(page, "the menu after the reload", (s) => g.shown(s, "QuickPlayButtonPressed"));
  assert.ok(!g.shown(again, "PlayerNameSubmitted"), "no name entry after the reload");
  assert.deepEqual(again.preferences, set.preferences);
  assert.ok(JSON.stringify(again.preferences).includes("Lin"));
  await g.screenshot(page, "menu-after-reload-1280x800.png");
  await page.context().close();
});

// A replay shared as a link opens in the page: after the name entry of a first visit, the
// replay screen shows the match from its start, steps to its end with the result line, and
// shares a link of its own; the link is taken off the address and nothing is stored.
test("a shared replay's link opens the replay in the page", { timeout: 120000 }, async () => {
  const line = "BV1 2027-01-01T00:00:00Z quick beginner white win nomove " +
               "a2a4c5b2a6b1b2c5a4b1f6e5a4b3c5b2c4b5e5f6b3b5f6e5b1b5a3b6b3c2e3d2b1c2f4c3b1c6a1b4f1d1d4e1c6d1";
  const page = await g.newPage(shared.browser, phone);
  await g.openGame(page, `${shared.server.url}#replay=${encodeURIComponent(line)}`);
  await g.waitFor(page, "the name entry", (s) => g.shown(s, "PlayerNameSubmitted"));
  await page.keyboard.type("Rue");
  await g.waitFor(page, "the typed name", (s) => s.field === "Rue", 10);
  await g.press(page, "PlayerNameSubmitted");
  const opened = await g.waitFor(page, "the replay", (s) => s.screenState === "replay" && s.replay);
  assert.equal(opened.replay.step, 0);
  assert.equal(opened.replay.steps, 23);
  assert.equal(await page.evaluate(() => window.location.hash), "", "the link is taken off the address");
  await g.press(page, "ReplayNextPressed");
  const first = await g.waitFor(page, "the first move", (s) => s.replay && s.replay.step === 1);
  assert.deepEqual(first.replay.lastMove, { from: [0, 1], to: [0, 3] });
  await g.press(page, "ReplayLastPressed");
  const end = await g.waitFor(page, "the end", (s) => s.replay && s.replay.step === 23);
  assert.equal(end.replay.turn, "Won: No black seed can move");
  await g.screenshot(page, "replay-end-390x844.png");
  await g.press(page, "ReplaySharePressed");
  const sent = await g.waitFor(page, "the shared replay", (s) => s.shared && s.shared.includes("#replay="));
  assert.ok(sent.shared.includes(line), `the replay's line is shared: ${sent.shared}`);
  assert.ok(!JSON.stringify(end.preferences).includes("matchHistory"), "a shared replay is not stored");
  await page.context().close();
});
