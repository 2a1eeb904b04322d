// Takes the picture of the page for the README: the example listing, with
// the rows that carry remarks in view. Writes docs/screenshot.png.
//
//   node tests/browser/screenshot.mjs [OUT.png]
import path from 'node:path';

import { launchBrowser, root, startServer } from './harness.mjs';

const out = path.resolve(process.argv[2] ?? path.join(root, 'docs', 'screenshot.png'));
const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1200, height: 940 });
  await page.goto(server.url);
  await page.waitForSelector('#run:not([disabled])');
  await page.click('#example');
  await page.waitForSelector('body[data-state=done]');
  // Down to the rows with remarks.
  await page.evaluate(() => {
    document.getElementById('scroller').scrollTop = 1e6; // the last rows, where the remarks are
  });
  await page.waitForTimeout(100);
  await page.screenshot({ path: out });
  console.log(out);
} finally {
  await browser.close();
  await server.stop();
}
