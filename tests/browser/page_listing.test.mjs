// The listing page in Chromium, as a user meets it: the base address, files
// (opened, dropped, large and cancelled), stray characters, the colours and
// links of the table, the branch arrows, navigation and the exports. Each
// listing is checked against the native tool.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { randomBytes } from './harness.mjs';
import {
  disassemble, env, nativeAt, openPage, records, runNative, selectedBecomes, tableRecords, usePage,
  waitListed,
} from './page_helpers.mjs';

usePage();

// Small programs whose control flow the tests look at.
const kFixtures = {
  loop: 'B9 05000000 49 75FD C3', // mov ecx,5; dec ecx; jnz back; ret
  ifElse: '85C0 7407 B801000000 EB05 B802000000 C3',
  chain: '83F801 740B 83F802 7408 83F803 7405 C3 40C3 48C3 90C3', // a switch as jz's
  // jmp and jz out of the listing, jmp into the middle of the mov.
  strange: 'E900100000 7440 EB01 B890909090 C3',
};
const compact = (hex) => hex.replace(/ /g, '');

function tempFile(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-page-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The text of what the Download button gives for the chosen format.
async function download(page, format) {
  await page.getByLabel('Export').selectOption(format);
  const [dl] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download', exact: true }).click(),
  ]);
  return { name: dl.suggestedFilename(), text: fs.readFileSync(await dl.path(), 'utf8') };
}

test('the base address sets the first address, travels in the link and is checked', async () => {
  const { page, problems } = await openPage();
  const hex = compact(kFixtures.ifElse);
  // Targets move with the base, also across the top of the address space.
  for (const base of ['0x00500000', 'fffffffc', '0']) {
    await disassemble(page, hex, { base });
    assert.deepEqual(await tableRecords(page), records(await nativeAt(hex, base)), base);
  }
  await disassemble(page, hex, { base: '0x00500000' });
  const url = page.url();
  assert.ok(url.endsWith(`#base=00500000&hex=${hex}`), url);

  // A value that is not a 32-bit hex number: a message, and nothing runs.
  for (const bad of ['xyz', '123456789', '0x', '']) {
    await page.getByLabel('Base address').fill(bad);
    await page.evaluate(() => { document.body.dataset.state = 'before'; });
    await page.getByRole('button', { name: 'Disassemble' }).click();
    await page.getByText('is not a base address: give a 32-bit hex number').waitFor();
    assert.equal(await page.getAttribute('#base', 'aria-invalid'), 'true', bad);
    assert.equal(await page.evaluate(() => document.body.dataset.state), 'before', bad);
  }
  await page.close();

  const { page: shared } = await openPage(url.slice(url.indexOf('#')));
  await waitListed(shared);
  assert.equal(await shared.getByLabel('Base address').inputValue(), '00500000');
  assert.deepEqual(await tableRecords(shared), records(await nativeAt(hex, '500000')));
  await shared.close();
  assert.deepEqual(problems, []);
});

// The page lists any file's bytes as they are, as the tool's --binary does.
test('"Open file" and a dropped file list the bytes of the file', async () => {
  const bytes = Buffer.from(compact(kFixtures.chain), 'hex');
  const file = tempFile('chain.bin', bytes);
  const expected = records(await runNative(['--raw', '--binary', '-f', file]));
  const { page, problems } = await openPage();

  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: 'Open file' }).click(),
  ]);
  await chooser.setFiles(file);
  await waitListed(page);
  assert.deepEqual(await tableRecords(page), expected);
  assert.match(await page.textContent('#summary'), /^13 instructions, 22 bytes/);

  // A drop anywhere on the page.
  await page.evaluate(() => { document.body.dataset.state = ''; });
  const transfer = await page.evaluateHandle((hex) => {
    const dt = new DataTransfer();
    const b = new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16)));
    dt.items.add(new File([b], 'loop.bin'));
    return dt;
  }, compact(kFixtures.loop));
  await page.dispatchEvent('main', 'dragenter', { dataTransfer: transfer });
  await page.getByText('Drop the file to list its bytes').waitFor();
  await page.dispatchEvent('main', 'drop', { dataTransfer: transfer });
  await waitListed(page);
  assert.deepEqual(await tableRecords(page), records(await nativeAt(compact(kFixtures.loop))));
  assert.equal(await page.getByText('Drop the file to list its bytes').isVisible(), false);
  await page.close();
  assert.deepEqual(problems, []);
});

test('a file listed in slices at another base equals the native listing', async () => {
  // Larger than a slice of the worker, so that slices are joined.
  const bytes = randomBytes(1_300_000, 777);
  const file = tempFile('random.bin', bytes);
  const expected = await runNative(['--raw', '--binary', '--base', '7FFFFFF0', '-f', file]);
  const { page } = await openPage();
  await page.getByLabel('Base address').fill('7ffffff0');
  await page.setInputFiles('#file', file);
  await waitListed(page);
  const raw = await download(page, 'raw');
  assert.equal(raw.name, 'listing.txt');
  assert.ok(raw.text === expected, 'the downloaded raw listing is the native one');

  // A hex text, with characters that are not digits (one outside ASCII)
  // on both sides of a slice's end.
  let text = randomBytes(600_000, 4242).toString('hex');
  for (const at of [1001, 1_048_571, 1_048_580]) text = `${text.slice(0, at)}é z${text.slice(at)}`;
  await page.evaluate((t) => { document.getElementById('input').value = t; }, text);
  await page.getByLabel('Base address').fill('0');
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.getByRole('button', { name: 'Disassemble' }).click();
  await waitListed(page);
  const fromText = await download(page, 'raw');
  assert.ok(fromText.text === await nativeAt(text, '0'), 'the listing of the text is the native one');
  await page.close();
});

test('a large input shows its progress and can be cancelled', async () => {
  const file = tempFile('large.bin', randomBytes(16 << 20, 99));
  const { page, problems } = await openPage();
  const bar = page.getByRole('progressbar', { name: 'Progress' });
  // Cancel is pressed in the page the moment the first part is listed, so
  // that a fast machine cannot finish the listing before the driver's click.
  await page.evaluate(() => { window.cancelPressed = new Promise((resolve) => {
    const text = document.getElementById('progresstext');
    const watch = new MutationObserver(() => {
      if (!/^Listing: [1-9]\d*% of 16,777,216 bytes$/.test(text.textContent)) return;
      watch.disconnect();
      [...document.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click();
      resolve(text.textContent);
    });
    watch.observe(text, { childList: true, characterData: true, subtree: true });
  }); });
  await page.setInputFiles('#file', file);
  await bar.waitFor();
  assert.match(await page.evaluate(() => window.cancelPressed), /^Listing: /);
  await page.waitForSelector('body[data-state=cancelled]');
  assert.equal(await bar.isVisible(), false);
  const status = await page.textContent('#status');
  assert.match(status, /^Cancelled: the listing holds the first [\d,]+ of 16,777,216 bytes\.$/);
  // What was listed is there, and is the start of the file's listing.
  const listed = Number(await page.getAttribute('#output', 'data-bytes'));
  assert.ok(listed > 0 && listed < 16 << 20, String(listed));
  const shown = await tableRecords(page);
  const head = await runNative(['--raw', '--binary', '-f',
    tempFile('head.bin', randomBytes(4096, 99))]);
  assert.deepEqual(shown.slice(0, 10), records(head).slice(0, 10));
  await page.close();
  assert.deepEqual(problems, []);
});

test('stray characters: an alert says how many, where and how they are read', async () => {
  const { page, problems } = await openPage();
  const alert = page.getByRole('alert');
  const status = page.getByRole('status');
  const cases = [
    // text, alert (null: none), marked characters, status when nothing is listed
    ['55 8B EC\n90 zz G1 5D C3', /^3 characters are not hex digits: the first, "z", is at line 2, column 4\./, ['z', 'z', 'G']],
    ['0x55,0x8B \\x90 C3', null, []],
    ['9-1', /^1 character is not a hex digit: the first, "-", is at line 1, column 2\./, ['-']],
    // No hex digit, or nothing at all: nothing is listed, and the status
    // says why.
    ['zz', /^2 characters are not hex digits: the first, "z", is at line 1, column 1\./, ['z', 'z'],
      'Nothing was listed: the text holds no hex digits.'],
    ['0x, \\x', null, [], 'Nothing was listed: the text holds no hex digits.'],
    ['', null, [], 'There is nothing to list: the box is empty.'],
    [' \n, ', null, [], 'There is nothing to list: the box is empty.'],
  ];
  for (const [text, message, marked, nothing] of cases) {
    await disassemble(page, text);
    if (nothing) {
      assert.equal(await status.textContent(), nothing, text);
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'empty', text);
      assert.equal(await page.getByRole('grid', { name: 'Listing' }).isVisible(), false, text);
    } else {
      // The listing is shown as Disasm reads the text.
      assert.deepEqual(await tableRecords(page), records(await nativeAt(text)), text);
      assert.match(await status.textContent(), /^Done in \d+ ms\./, text);
    }
    if (message) {
      assert.match(await alert.textContent(), message);
      assert.match(await alert.textContent(), /1G reads 01, G1 and GG read 00, -1 reads FF/);
    } else {
      assert.equal(await alert.isVisible(), false, text);
    }
    assert.deepEqual(await page.$$eval('#marks mark', (m) => m.map((x) => x.textContent)), marked);
  }
  await page.close();
  assert.deepEqual(problems, []);
});

test('an odd number of digits is reported, and a cut-off last instruction is marked', async () => {
  const { page, problems } = await openPage();
  const status = page.getByRole('status');
  // A lone digit: an empty listing, reported.
  await disassemble(page, '5');
  assert.deepEqual(await tableRecords(page), []);
  assert.match(await status.textContent(),
    /^Done in \d+ ms\. The text has an odd number of hex digits: the last, "5", is read as the byte 05,/);
  // mov eax, imm32 whose last byte is the lone digit; then one cut after
  // two of its bytes: the rows equal the tool's, with the page's note.
  for (const [hex, note] of [['B81122334', 'cut off: the input holds 4 of its 5 bytes'],
    ['90B811', 'cut off: the input holds 2 of its 5 bytes'], ['90C3', null]]) {
    await disassemble(page, hex);
    assert.deepEqual(await tableRecords(page), records(await nativeAt(hex)), hex);
    const last = page.locator('#rows .row').last().locator('.remark .cutoff');
    if (note) assert.equal(await last.textContent(), note, hex);
    else assert.equal(await last.count(), 0, hex);
  }
  await page.close();
  assert.deepEqual(problems, []);
});

test('the table colours the parts of an instruction, marks remarks and says who jumps here', async () => {
  const { page, problems } = await openPage();
  await disassemble(page, '8B7508 3C20 0F0B EBFA');
  const row = (addr) => page.locator(`#rows .row[data-addr="${addr}"]`);
  const parts = (addr, cls) => row(addr).locator(`.insn .${cls}`).allTextContents();
  assert.deepEqual(await parts('00401000', 'mn'), ['mov']);
  assert.deepEqual(await parts('00401000', 'reg'), ['esi']);
  assert.deepEqual(await parts('00401000', 'mem'), ['Dword ptr SS:[ebp+08h]']);
  assert.deepEqual(await parts('00401003', 'num'), ['20']);
  assert.deepEqual(await parts('00401005', 'mn'), ['ud2']);
  // ret's remark stands out; the jmp's target says where it is reached from.
  await disassemble(page, compact(kFixtures.loop));
  assert.equal(await row('00401008').locator('.remark.note .text').textContent(), 'Pop IP');
  assert.equal(await row('00401005').locator('.from').textContent(), 'from 00401006');
  assert.equal(await row('00401006').locator('.from').textContent(), '');

  // The target link's tooltip shows the target's instruction, on hover and
  // on focus.
  const link = row('00401006').getByRole('link', { name: '00401005' });
  const tooltip = page.getByRole('tooltip');
  await link.hover();
  assert.equal(await tooltip.textContent(), '00401005  dec ecx');
  await page.mouse.move(0, 0);
  assert.equal(await tooltip.isVisible(), false);
  await link.focus();
  assert.equal(await tooltip.textContent(), '00401005  dec ecx');
  assert.equal(await link.getAttribute('aria-describedby'), 'tooltip');
  // A "from" link shows the instruction that comes here.
  await row('00401005').getByRole('link', { name: '00401006' }).hover();
  assert.equal(await tooltip.textContent(), '00401006  jnz 00401005');
  await page.close();
  assert.deepEqual(problems, []);
});

test('branch arrows: one per jump in the listing, in lanes, each named', async () => {
  const { page, problems } = await openPage();
  const arrow = (name) => page.getByRole('img', { name, exact: true });

  await disassemble(page, compact(kFixtures.loop));
  await arrow('conditional jump from 00401006 to 00401005, backward').waitFor();

  await disassemble(page, compact(kFixtures.ifElse));
  const cond = arrow('conditional jump from 00401002 to 0040100B, forward');
  const jmp = arrow('jump from 00401009 to 00401010, forward');
  const style = (loc) => loc.locator('.line').evaluate((p) => getComputedStyle(p).strokeDasharray);
  assert.notEqual(await style(cond), await style(jmp), 'conditional and unconditional differ');
  // The spans overlap: the shorter one is nearer the code (to the right).
  const laneX = (loc) => loc.locator('.line').evaluate((p) => p.getBBox().x);
  assert.ok(await laneX(jmp) > await laneX(cond));
  // Only jumps get arrows: no call, no ret.
  assert.equal(await page.locator('#rows svg.arrow').count(), 2);

  // Selecting the branch's row makes its arrow bold.
  const width = (loc) => loc.locator('.line').evaluate((p) => parseFloat(getComputedStyle(p).strokeWidth));
  const before = await width(cond);
  await page.locator('#rows .row[data-addr="00401002"] .addr').click();
  assert.ok(await width(cond) > before);

  await disassemble(page, compact(kFixtures.chain));
  for (const [from, to] of [['00401003', '00401010'], ['00401008', '00401012'], ['0040100D', '00401014']]) {
    await arrow(`conditional jump from ${from} to ${to}, forward`).waitFor();
  }
  // Three nested spans take three lanes.
  const xs = await page.$$eval('#rows svg.arrow .line', (ps) => ps.map((p) => p.getBBox().x));
  assert.equal(new Set(xs).size, 3);

  // Targets outside the listing or inside an instruction are marked, not drawn.
  await disassemble(page, compact(kFixtures.strange));
  await arrow('jump from 00401000 to 00402005, outside the listing').waitFor();
  await arrow('conditional jump from 00401005 to 00401047, outside the listing').waitFor();
  await arrow('jump from 00401007 to 0040100A, inside the instruction at 00401009').waitFor();
  assert.equal(await page.locator('#rows svg.arrow').count(), 0);
  await page.close();
  assert.deepEqual(problems, []);
});

test('an arrow whose target is out of view runs to the edge of the rows', async () => {
  const { page } = await openPage();
  // jmp over 3000 nops.
  await disassemble(page, `E9B80B0000${'90'.repeat(3000)}C3`);
  const a = page.getByRole('img', { name: 'jump from 00401000 to 00401BBD, forward' });
  const bottom = await a.locator('.line').evaluate((p) => p.getBoundingClientRect().bottom);
  const scroller = await page.locator('#scroller').boundingBox();
  assert.ok(bottom >= scroller.y + scroller.height, `${bottom} against ${scroller.y + scroller.height}`);
  // Scrolled to the target, the arrow comes in from the top.
  await page.evaluate(() => { document.getElementById('scroller').scrollTop = 2990 * 24; });
  await page.locator('#rows .row[data-addr="00401BBD"]').waitFor();
  const top = await a.locator('.line').evaluate((p) => p.getBoundingClientRect().top);
  assert.ok(top <= scroller.y, `${top} against ${scroller.y}`);
  // In between, it crosses the rows in view from edge to edge.
  await page.evaluate(() => { document.getElementById('scroller').scrollTop = 1500 * 24; });
  await page.locator('#rows .row[data-addr="004015E1"]').waitFor();
  const [from, to] = await a.locator('.line').evaluate((p) => {
    const r = p.getBoundingClientRect();
    return [r.top, r.bottom];
  });
  assert.ok(from <= scroller.y && to >= scroller.y + scroller.height, `${from}..${to}`);
  await page.close();
});

test('navigation: go to an address, find, move with the keys, follow a link and come back', async () => {
  const { page, problems } = await openPage();
  await disassemble(page, compact(kFixtures.chain));
  const selected = () => page.getByRole('row', { selected: true }).locator('.addr').textContent();

  await page.keyboard.press('Control+g');
  const goTo = page.getByLabel('Go to address');
  assert.equal(await goTo.evaluate((e) => e === document.activeElement), true);
  await goTo.fill('0x401012');
  await goTo.press('Enter');
  assert.equal(await selected(), '00401012');
  await goTo.fill('00402000');
  await goTo.press('Enter');
  await page.getByText('00402000 is not in the listing.').waitFor();
  // An address inside an instruction goes to that instruction.
  await goTo.fill('401004');
  await goTo.press('Enter');
  assert.equal(await selected(), '00401003');

  const find = page.getByLabel('Find');
  await find.fill('ret');
  await find.press('Enter');
  const count = page.locator('#findcount');
  await page.waitForFunction(() => /of/.test(document.getElementById('findcount').textContent));
  assert.equal(await count.textContent(), '1 of 4');
  assert.equal(await selected(), '0040100F');
  await find.press('Enter');
  assert.equal(await count.textContent(), '2 of 4');
  assert.equal(await selected(), '00401011');
  await find.press('Shift+Enter');
  assert.equal(await count.textContent(), '1 of 4');
  // An address or bytes are found as well.
  await find.fill('00401014');
  await find.press('Enter');
  await page.waitForFunction(() => /of/.test(document.getElementById('findcount').textContent));
  // The jz that goes there, and the nop: the first from the selected row on.
  assert.equal(await count.textContent(), '2 of 2');
  // The "Reached from" column is found too.
  await find.fill('from 00401003');
  await find.press('Enter');
  await page.waitForFunction(() => /of/.test(document.getElementById('findcount').textContent));
  assert.equal(await count.textContent(), '1 of 1');
  assert.equal(await selected(), '00401010');
  await find.fill('no such text');
  await find.press('Enter');
  await page.getByText('no match').waitFor();

  // Keys move the selection.
  await page.getByRole('grid', { name: 'Listing' }).focus();
  await page.keyboard.press('Home');
  assert.equal(await selected(), '00401000');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), '00401005');
  await page.keyboard.press('ArrowUp');
  assert.equal(await selected(), '00401003');
  await page.keyboard.press('End');
  assert.equal(await selected(), '00401015');
  await page.keyboard.press('PageUp');
  assert.equal(await selected(), '00401000'); // fewer rows than a page

  // Following a link selects the target; Alt+Left returns to the row of
  // the link, and Back goes on through the entries of Go to.
  await page.locator('#rows .row[data-addr="00401008"]').getByRole('link', { name: '00401012' }).click();
  assert.equal(await selected(), '00401012');
  await page.keyboard.press('Alt+ArrowLeft');
  assert.equal(await selectedBecomes(page, '00401008'), '00401008');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter'); // the selected jz
  assert.equal(await selected(), '00401014');
  const back = page.getByRole('button', { name: 'Back' });
  await back.click();
  assert.equal(await selectedBecomes(page, '0040100D'), '0040100D');
  // "Go to address" went forward too: Back returns through it.
  await back.click();
  assert.equal(await selectedBecomes(page, '00401012'), '00401012');
  await back.click();
  await page.waitForFunction(() => !document.querySelector('#rows .row.selected'));
  assert.equal(await back.isDisabled(), true);
  await page.close();
  assert.deepEqual(problems, []);
});

test('PageDown moves the selection by a page in a long listing', async () => {
  const { page } = await openPage();
  await disassemble(page, '90'.repeat(500));
  await page.getByRole('grid', { name: 'Listing' }).focus();
  await page.keyboard.press('ArrowDown');
  const sel = async () => parseInt(
    await page.getByRole('row', { selected: true }).locator('.addr').textContent(), 16) - 0x401000;
  const start = await sel();
  await page.keyboard.press('PageDown');
  const moved = (await sel()) - start;
  const perPage = await page.evaluate(() => Math.floor(document.getElementById('scroller').clientHeight / 24));
  assert.ok(moved >= perPage - 2 && moved <= perPage, `${moved} rows for ${perPage} in view`);
  // The selected row stays in view.
  assert.ok(await page.getByRole('row', { selected: true }).isVisible());
  await page.close();
});

test('exports: raw, JSON, CSV, C array and "\\x" string, and the summary', async () => {
  const hex = 'B800000000 C3 0F0B E8FFFFFFFF 90';
  const { page, problems } = await openPage();
  await disassemble(page, hex, { base: '10000' });
  assert.equal(await page.textContent('#summary'), '5 instructions, 14 bytes, 4 zero bytes (00)');

  const raw = await nativeAt(compact(hex), '10000');
  // The page's JSON holds the listing's five fields, the tool's version 1.
  const json = await runNative(['--json=1', '--base', '10000', compact(hex)]);
  const csv = 'address,bytes,text,length,remark\r\n' + records(raw).map((r) =>
    r.slice(0, -1).split('|').map((f) => (/[",]/.test(f) ? `"${f.replace(/"/g, '""')}"` : f))
      .join(',') + '\r\n').join('');
  const expected = {
    raw: ['listing.txt', raw],
    json: ['listing.json', json],
    csv: ['listing.csv', csv],
    c: ['code.c', 'unsigned char code[14] = {\n' +
      '  0xB8, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x0F, 0x0B, 0xE8, 0xFF, 0xFF, 0xFF,\n' +
      '  0xFF, 0x90\n};\n'],
    x: ['code.txt', '\\xB8\\x00\\x00\\x00\\x00\\xC3\\x0F\\x0B\\xE8\\xFF\\xFF\\xFF\\xFF\\x90'],
  };
  for (const [format, [name, text]] of Object.entries(expected)) {
    assert.deepEqual(await download(page, format), { name, text }, format);
  }
  // Copy puts the chosen form on the clipboard.
  await env.browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  for (const format of ['raw', 'x']) {
    await page.getByLabel('Export').selectOption(format);
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    await page.getByText('on the clipboard').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected[format][1]);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  }
  await page.close();
  assert.deepEqual(problems, []);
});

test('a shared link lists what the text listed, whatever notation it used', async () => {
  const { page } = await openPage();
  // Blanks and prefixes that a bare copy of the digits would read otherwise.
  for (const text of ['55 0x8B EC', '0 x5 C3', '90,0x90 \\x0F\\x0B', '1 2 3']) {
    await disassemble(page, text);
    const listing = await tableRecords(page);
    assert.deepEqual(listing, records(await nativeAt(text)), text);
    const url = page.url();
    const { page: shared } = await openPage(url.slice(url.indexOf('#')));
    await waitListed(shared);
    assert.deepEqual(await tableRecords(shared), listing, `${text} -> ${url}`);
    await shared.close();
  }
  await page.close();
});
