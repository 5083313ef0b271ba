// Figures of the browser build, run by hand (tests/web/run sets the variables; then
// `node tests/web/measure.js`): the compressed bytes the page loads, the time from navigation
// to the first frame on loopback, and the frame intervals while a seed travels in headless
// chromium. Prints one line per figure.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const g = require("./game-page.js");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

(async () => {
  const pageDir = process.env.BRIMVALE_WEB_PAGE;
  let total = 0;
  for (const name of ["index.html", "brimvale.js", "brimvale.wasm", "brimvale.data"]) {
    const plain = fs.statSync(path.join(pageDir, name)).size;
    const packed = fs.statSync(path.join(pageDir, name + ".gz")).size;
    total += packed;
    console.log(`${name}: ${plain} bytes, ${packed} gzip-compressed`);
  }
  console.log(`everything the page loads, compressed: ${total} bytes`);

  const browser = await g.launchBrowser();
  const server = await g.startServer();
  const firsts = [];
  for (let i = 0; i < 7; ++i) {
    const page = await g.newPage(browser, { width: 390, height: 844, phone: true });
    await g.openGame(page, server.url);
    firsts.push(await page.evaluate(() => Module.firstFrameMs));
    await page.context().close();
  }
  console.log(`first frame after navigation (ms, 7 loads): median ${median(firsts).toFixed(0)}, ` +
              `min ${Math.min(...firsts).toFixed(0)}, max ${Math.max(...firsts).toFixed(0)}`);

  const page = await g.newPage(browser, { width: 390, height: 844, phone: true });
  await g.openGame(page, server.url);
  await g.enterName(page, "Ada");
  await g.press(page, "QuickPlayButtonPressed");
  await g.press(page, "BeginnerButtonPressed");
  await g.press(page, "WhiteSeedButtonPressed");
  await g.press(page, "SubmitSeedType");
  await g.waitFor(page, "the player's turn", g.myTurn);
  const intervals = [];
  for (let move = 0; move < 3; ++move) {
    await g.waitFor(page, "the player's turn", g.myTurn, 60);
    await page.evaluate(() => {
      window.frameStamps = [];
      const record = (t) => { window.frameStamps.push(t); if (window.frameStamps.length < 90) requestAnimationFrame(record); };
      requestAnimationFrame(record);
    });
    await g.playMove(page, g.seededRandom(3 + move));
    await g.sleep(1600);
    const stamps = await page.evaluate(() => window.frameStamps);
    for (let i = 1; i < stamps.length; ++i) intervals.push(stamps[i] - stamps[i - 1]);
  }
  console.log(`frame interval during a travel (ms, ${intervals.length} frames): median ` +
              `${median(intervals).toFixed(1)}, 95th percentile ${quantile(intervals, 0.95).toFixed(1)}, ` +
              `max ${Math.max(...intervals).toFixed(1)}`);
  await browser.close();
  server.stop();
})();
