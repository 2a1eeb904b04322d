// Takes the pictures of the page for the README: the example listing in the
// light and the dark theme, with the branch arrows and the rows that carry
// remarks in view, an executable by its sections (the gcc -m32 program of
// tests/containers/executables.sh at its main), the graph, and the example
// on a phone. Writes docs/screenshot.png, docs/screenshot-dark.png,
// docs/screenshot-file.png, docs/screenshot-graph.png and
// docs/screenshot-phone.png (or into DIR).
//
//   node tests/browser/screenshot.mjs [DIR]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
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
  // An executable at its main.
  const exes = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-shots-'));
  execFileSync('bash', [path.join(root, 'tests', 'containers', 'executables.sh'), exes]);
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.setInputFiles('#file', path.join(exes, 'prog_fixed'));
  await page.waitForSelector('body[data-state=done]');
  await page.getByLabel('Go to address or function').fill('main');
  await page.getByLabel('Go to address or function').press('Enter');
  await page.locator('#rows .row.selected').waitFor();
  await page.screenshot({ path: path.join(dir, 'screenshot-file.png') });
  console.log(path.join(dir, 'screenshot-file.png'));
  fs.rmSync(exes, { recursive: true, force: true });
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.click('#example');
  await page.waitForSelector('body[data-state=done]');
  await page.evaluate(() => { document.body.dataset.graph = ''; });
  await page.click('#show-graph');
  await page.waitForSelector('body[data-graph=done]');
  await page.evaluate(() => document.getElementById('graphbox').scrollIntoView());
  await page.screenshot({ path: path.join(dir, 'screenshot-graph.png') });
  console.log(path.join(dir, 'screenshot-graph.png'));
  // A phone.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.click('#show-listing');
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.click('#example');
  await page.waitForSelector('body[data-state=done]');
  await page.screenshot({ path: path.join(dir, 'screenshot-phone.png') });
  console.log(path.join(dir, 'screenshot-phone.png'));
  await page.selectOption('#theme', 'system');
} finally {
  await browser.close();
  await server.stop();
}
