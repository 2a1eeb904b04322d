// Takes the pictures of the page for the README: the example listing in the
// light and the dark theme, with the branch arrows and the rows that carry
// remarks in view, and its graph. Writes docs/screenshot.png,
// docs/screenshot-dark.png and docs/screenshot-graph.png (or into DIR).
//
//   node tests/browser/screenshot.mjs [DIR]
import path from 'node:path';

import { launchBrowser, root, startServer } from './harness.mjs';

const dir = path.resolve(process.argv[2] ?? path.join(root, 'docs'));
const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 1000 });
  for (const theme of ['light', 'dark']) {
    await page.goto(server.url);
    await page.waitForSelector('#run:not([disabled])');
    await page.selectOption('#theme', theme);
    await page.evaluate(() => { document.body.dataset.state = ''; });
    await page.click('#example');
    await page.waitForSelector('body[data-state=done]');
    // The loop's jz selected, its target link's tooltip shown.
    await page.click('#rows .row[data-addr="00401012"] .addr');
    await page.hover('#rows .row[data-addr="0040101A"] a.target');
    await page.getByRole('tooltip').waitFor();
    const name = theme === 'light' ? 'screenshot.png' : 'screenshot-dark.png';
    await page.screenshot({ path: path.join(dir, name) });
    console.log(path.join(dir, name));
  }
  await page.selectOption('#theme', 'light');
  await page.evaluate(() => { document.body.dataset.graph = ''; });
  await page.click('#show-graph');
  await page.waitForSelector('body[data-graph=done]');
  await page.evaluate(() => document.getElementById('graphbox').scrollIntoView());
  await page.screenshot({ path: path.join(dir, 'screenshot-graph.png') });
  console.log(path.join(dir, 'screenshot-graph.png'));
  await page.selectOption('#theme', 'system');
} finally {
  await browser.close();
  await server.stop();
}
