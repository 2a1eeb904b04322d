// Big listings in Chromium: 4.8 million rows (a 16 MB file) reach and show
// their last row by End, the wheel, the scroll bar and Go to, with no page
// error at any position; an input listed in parts on several workers is the
// listing of one, whatever falls on the parts' seams; a file past 64 MB is
// listed when the user says so, whole or a range of it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { randomBytes } from './harness.mjs';
import {
  env, openPage, rawListing, records, runNative, tableRecords, usePage, waitListed,
} from './page_helpers.mjs';

usePage();

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-big-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The 16 MB file, its native listing's last records and count.
const big = { file: path.join(dir, 'random16.bin') };
before(async () => {
  fs.writeFileSync(big.file, randomBytes(16 << 20, 4242));
  const listing = await runNative(['--raw', '--binary', '-f', big.file]);
  big.count = listing.split('#').length - 1;
  big.tail = records(listing.slice(listing.length - 4000)).slice(-40);
  big.last = big.tail[big.tail.length - 1];
});

// The row the view shows at its bottom edge, and whether it is whole.
const bottomRow = (page) => page.evaluate(() => {
  const s = document.getElementById('scroller').getBoundingClientRect();
  const rows = [...document.querySelectorAll('#rows .row')]
    .filter((r) => r.getBoundingClientRect().bottom <= s.bottom + 0.5);
  return rows.length ? rows[rows.length - 1].dataset.addr : null;
});

test('4.8 million rows: End, the wheel, the scroll bar and Go to show the last row', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#file', big.file);
  await waitListed(page);
  assert.equal(Number(await page.getAttribute('#output', 'data-count')), big.count);
  assert.ok(big.count > 4_000_000, String(big.count));
  const lastAddr = big.last.slice(0, 8);
  const rows = page.getByRole('grid', { name: 'Listing' });
  const selected = () => page.getByRole('row', { selected: true }).locator('.addr').textContent();
  const showsLast = async (how) => {
    assert.equal(await bottomRow(page), lastAddr, how);
    const shown = await tableRecords(page);
    assert.deepEqual(shown.slice(-5), big.tail.slice(-5), how);
  };

  // End.
  await rows.focus();
  await page.keyboard.press('End');
  assert.equal(await selected(), lastAddr);
  await showsLast('End');
  // The arrows at every kind of position, then up a page and down again.
  for (const key of ['ArrowUp', 'PageUp', 'PageUp', 'ArrowDown', 'PageDown', 'PageDown', 'End']) {
    await page.keyboard.press(key);
  }
  await showsLast('End again');

  // The scroll bar dragged to the top, the middle and the bottom.
  for (const where of [0, 0.5, 0.999, 1]) {
    await page.evaluate((f) => {
      const s = document.getElementById('scroller');
      s.scrollTop = f * (s.scrollHeight - s.clientHeight);
    }, where);
    await page.waitForFunction(() => {
      const s = document.getElementById('scroller');
      const r = document.getElementById('rows');
      return r.dataset.top === String(s.scrollTop);
    });
    const shown = await tableRecords(page);
    assert.ok(shown.length > 10, `${where}: ${shown.length} rows`);
  }
  await showsLast('the scroll bar at the bottom');

  // The wheel from 200 rows above the end, down past it.
  await page.keyboard.press('Home');
  await page.getByLabel('Go to address').fill(big.tail[0].slice(0, 8));
  await page.getByLabel('Go to address').press('Enter');
  assert.equal(await selected(), big.tail[0].slice(0, 8));
  const box = await page.locator('#scroller').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let k = 0; k < 20; ++k) await page.mouse.wheel(0, 400);
  await page.waitForFunction((a) => {
    const s = document.getElementById('scroller').getBoundingClientRect();
    const row = document.querySelector(`#rows .row[data-addr="${a}"]`);
    return row && row.getBoundingClientRect().bottom <= s.bottom + 0.5;
  }, lastAddr);
  await showsLast('the wheel');

  // Go to the last address from the top.
  await page.keyboard.press('Home');
  await page.getByLabel('Go to address').fill(lastAddr);
  await page.getByLabel('Go to address').press('Enter');
  assert.equal(await selected(), lastAddr);
  const shown = await tableRecords(page);
  assert.ok(shown.includes(big.last), 'the last record is drawn');
  // Rows are drawn only in view.
  assert.ok(shown.length < 80, String(shown.length));
  await page.close();
  assert.deepEqual(problems, []);
});

test('a file larger than 64 MB asks first, and lists a range or nothing', async () => {
  const file = path.join(dir, 'large.bin');
  // 65 MB: random code in the first megabyte, then zeros.
  fs.writeFileSync(file, randomBytes(1 << 20, 77));
  fs.truncateSync(file, 65 << 20);
  const { page, problems } = await openPage();
  await page.setInputFiles('#file', file);
  const dialog = page.getByRole('dialog', { name: 'A large file' });
  await dialog.waitFor();
  assert.match(await dialog.textContent(),
    /large\.bin holds 68,157,440 bytes \(65 MB\)\. Listing it whole takes about \d+ s and [\d,]+ MB of memory/);
  // Nothing is listed while the dialog is open, and Cancel lists nothing.
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await page.locator('#output').isVisible(), false);

  // A bad range is refused with a message; a good one is listed.
  await page.setInputFiles('#file', file);
  await dialog.waitFor();
  await page.getByLabel('Start offset (hex)').fill('5000000');
  await dialog.getByRole('button', { name: 'List the range' }).click();
  await dialog.getByText('The start offset is past the end of the file (4100000 bytes).').waitFor();
  await page.getByLabel('Start offset (hex)').fill('1000');
  await page.getByLabel('Length (hex)').fill('2000');
  await dialog.getByRole('button', { name: 'List the range' }).click();
  await waitListed(page);
  assert.equal(await dialog.isVisible(), false);
  const part = path.join(dir, 'part.bin');
  fs.writeFileSync(part, fs.readFileSync(file).subarray(0x1000, 0x3000));
  const expected = records(await runNative(['--raw', '--binary', '--base', '402000', '-f', part]));
  assert.equal(Number(await page.getAttribute('#output', 'data-count')), expected.length);
  assert.deepEqual((await tableRecords(page)).slice(0, 20), expected.slice(0, 20));
  assert.match(await page.textContent('#share'), /^large\.bin, 8,192 bytes from offset 1000: raw bytes from 00402000;/);
  await page.close();
  assert.deepEqual(problems, []);
});

test('parts listed on several workers join exactly, whatever lies on their seams', async () => {
  // Random code with, where the parts meet (32 KB, then every megabyte on),
  // runs of prefixes and of 00, and a run of 00 entered at an odd offset
  // that covers a seam: decodings from the seam and from the listing's own
  // path stay apart until it ends.
  const bytes = randomBytes(3 << 20, 31337);
  const seams = [1 << 15];
  while (seams[seams.length - 1] + (1 << 20) < bytes.length) seams.push(seams[seams.length - 1] + (1 << 20));
  seams.forEach((at, k) => bytes.fill([0x66, 0xF3, 0xF0, 0x00][k % 4], at - 40, at + 40));
  bytes.fill(0, 2_000_001, 2_600_000);
  bytes[2_000_000] = 0x90;
  const file = path.join(dir, 'seams.bin');
  fs.writeFileSync(file, bytes);
  const expected = await runNative(['--raw', '--binary', '-f', file]);
  for (const workers of [8, 3]) {
    const page = await env.browser.context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(`${env.server.url}?workers=${workers}`);
    await page.waitForSelector('#run:not([disabled])');
    await page.setInputFiles('#file', file);
    await waitListed(page);
    const listing = await rawListing(page);
    assert.equal(listing.length, expected.length, `${workers} workers`);
    assert.ok(listing === expected, `${workers} workers: the listing differs from the tool's`);
    assert.equal(Number(await page.getAttribute('#output', 'data-count')),
      expected.split('#').length - 1);
    await page.close();
    assert.deepEqual(problems, []);
  }
});
