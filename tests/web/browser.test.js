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
