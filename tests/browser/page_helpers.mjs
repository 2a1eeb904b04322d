// What the page's tests share: one server and one browser per test file,
// pages that record what a user would not see (console errors, uncaught
// exceptions, requests), and the listing as the table shows it.
import fs from 'node:fs';
import { after, before } from 'node:test';

import { launchBrowser, nativeListing, nativeTools, startServer } from './harness.mjs';

export const native = nativeTools()[0];
export const env = {};

// Registers the server and the browser of the calling test file.
export function usePage() {
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
}

export async function openPage(fragment = '') {
  const page = await env.browser.context.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`uncaught: ${e.message}`));
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(env.server.url + fragment);
  await page.waitForSelector('#run:not([disabled])');
  await page.waitForFunction(() => window.nemrikPlugin !== undefined);
  return { page, problems, requests };
}

export async function waitListed(page) {
  await page.waitForSelector(
    'body[data-state=done], body[data-state=cancelled], body[data-state=empty]');
}

// Types the text into the box as a paste would, and runs it.
export async function disassemble(page, text, { base } = {}) {
  await page.fill('#input', '');
  await page.focus('#input');
  await page.keyboard.insertText(text);
  if (base !== undefined) await page.getByLabel('Base address').fill(base);
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.keyboard.press('Control+Enter');
  await waitListed(page);
}

// The records the table shows, put back together as listing records.
export function tableRecords(page) {
  return page.$$eval('#rows .row', (rows) => rows.map((r) => {
    const c = (k) => r.querySelector(`:scope > .${k}`).textContent;
    // The remark as the listing has it, without the page's own notes.
    const remark = r.querySelector(':scope > .remark > .text')?.textContent ?? '';
    return `${c('addr')}|${c('bytes')}|${c('insn')}|${c('num')}|${remark}#`;
  }));
}

export function records(listing) {
  return listing.split('#').slice(0, -1).map((r) => `${r}#`);
}

// The native tool's output for the arguments, with `input` on its standard
// input (for "-").
export function runNative(args, input = '') {
  return nativeListing(native, input, { args });
}

// The native raw listing of a hex text (cleaned as the page cleans it),
// at a base address when one is given.
export function nativeAt(text, base) {
  return runNative([...(base ? ['--base', base] : []), '--raw', '-'], text);
}

// The address of the selected row once it is `addr` (history entries come
// back asynchronously); the one selected then if it does not become so.
export async function selectedBecomes(page, addr) {
  const row = page.getByRole('row', { selected: true });
  try {
    await row.filter({ has: page.getByRole('gridcell', { name: addr, exact: true }) })
      .waitFor({ timeout: 60_000 });
    return addr;
  } catch {
    return (await row.count()) ? row.locator('.addr').textContent() : 'no row selected';
  }
}

// The whole listing on show, as the Download button gives it in the raw
// form.
export async function rawListing(page) {
  await page.getByLabel('Export').selectOption('raw');
  const [dl] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download', exact: true }).click(),
  ]);
  return fs.readFileSync(await dl.path(), 'utf8');
}
