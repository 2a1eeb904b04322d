// The page's history in Chromium: followed jumps, Go to and listings are
// entries of the browser's history, walked by its Back and Forward, by
// Alt+Left and Alt+Right, by the mouse's buttons and by the page's own
// buttons; an opened file's listing comes back with its entry.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  disassemble, nativeAt, openPage, records, selectedBecomes, tableRecords, usePage, waitListed,
} from './page_helpers.mjs';

usePage();

// jmp, jmp, jmp, ret: each jump over two nops to the next.
const kChain = 'EB029090EB029090EB029090C3';
const link = (page, from, to) =>
  page.locator(`#rows .row[data-addr="${from}"]`).getByRole('link', { name: to });

test('three followed jumps: Back returns along them and Forward again', async () => {
  const { page, problems } = await openPage();
  await disassemble(page, kChain);
  const path3 = ['00401000', '00401004', '00401008', '0040100C'];
  for (let k = 0; k < 3; ++k) {
    await link(page, path3[k], path3[k + 1]).click();
    assert.equal(await selectedBecomes(page, path3[k + 1]), path3[k + 1]);
  }
  // The address keeps the selected row.
  assert.ok(page.url().endsWith(`#hex=${kChain}&at=0040100C`), page.url());
  // The browser's Back: each return point is the row whose link was followed.
  for (const want of ['00401008', '00401004', '00401000']) {
    await page.goBack();
    assert.equal(await selectedBecomes(page, want), want);
  }
  assert.equal(await page.getByRole('button', { name: 'Back' }).isDisabled(), true);
  await page.goForward();
  assert.equal(await selectedBecomes(page, '00401004'), '00401004');
  // The page's buttons, Alt+Right and Alt+Left, the mouse's buttons.
  await page.getByRole('button', { name: 'Forward' }).click();
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  await page.getByRole('grid', { name: 'Listing' }).focus();
  await page.keyboard.press('Alt+ArrowRight');
  assert.equal(await selectedBecomes(page, '0040100C'), '0040100C');
  assert.equal(await page.getByRole('button', { name: 'Forward' }).isDisabled(), true);
  await page.keyboard.press('Alt+ArrowLeft');
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  const mouseButton = (button) => page.evaluate((b) => {
    const target = document.getElementById('scroller');
    for (const type of ['mousedown', 'mouseup']) {
      target.dispatchEvent(new MouseEvent(type, { button: b, bubbles: true, cancelable: true }));
    }
  }, button);
  await mouseButton(3);
  assert.equal(await selectedBecomes(page, '00401004'), '00401004');
  await mouseButton(4);
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  await page.getByRole('button', { name: 'Back' }).click();
  assert.equal(await selectedBecomes(page, '00401004'), '00401004');
  await page.close();
  assert.deepEqual(problems, []);
});

test('an opened file\'s listing comes back with Back, and the next with Forward', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-history-'));
  const file = path.join(dir, 'chain.bin');
  fs.writeFileSync(file, Buffer.from(kChain, 'hex'));
  const { page, problems } = await openPage();
  await page.setInputFiles('#file', file);
  await waitListed(page);
  const fromFile = await tableRecords(page);
  assert.deepEqual(fromFile, records(await nativeAt(kChain)));
  // A jump in the file's listing, then a listing of a text.
  await link(page, '00401004', '00401008').click();
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  await disassemble(page, '90 90 C3');
  const fromText = await tableRecords(page);
  assert.equal(fromText.length, 3);

  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.goBack();
  await waitListed(page);
  assert.deepEqual(await tableRecords(page), fromFile);
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  assert.match(await page.textContent('#share'), /^chain\.bin: raw bytes from 00401000;/);
  await page.goBack();
  assert.equal(await selectedBecomes(page, '00401004'), '00401004');
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.goForward();
  await page.goForward();
  await waitListed(page);
  assert.deepEqual(await tableRecords(page), fromText);
  fs.rmSync(dir, { recursive: true, force: true });
  await page.close();
  assert.deepEqual(problems, []);
});
