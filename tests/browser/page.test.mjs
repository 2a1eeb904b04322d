// The page in Chromium: the module in WebAssembly behind the bridge, the
// table, the links, the address that keeps the input, and a large input.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { nativeListing, randomBytes } from './harness.mjs';
import {
  disassemble, env, native, openPage, records, tableRecords, usePage,
} from './page_helpers.mjs';

usePage();

test('the page loads and runs with no console error and no request to another host', async () => {
  const { page, problems, requests } = await openPage();
  await page.click('#example');
  await page.waitForSelector('body[data-state=done]');
  assert.ok(Number(await page.getAttribute('#output', 'data-count')) > 10);
  await page.close();
  assert.deepEqual(problems, []);
  const foreign = requests.filter((u) => !u.startsWith(env.server.url));
  assert.deepEqual(foreign, [], 'requests to other hosts');
  assert.ok(requests.some((u) => u.endsWith('/wasm/nemrik.wasm')), 'the module was loaded');
});

test('pasted hex with blanks, commas and prefixes gives the native records', async () => {
  const pasted = '0x55, 0x8B, 0xEC\n\\x53\\x56 8B 75 08\r\n' +
    '33 DB 85 F6 74 06 0F 0B C7 C8 78 56 34 12 FF FF 66 0F 6F C1 F3 A4\n' +
    'E8 E3 FF FF FF 5E 5B 5D C3 0x5';
  const expected = await nativeListing(native, pasted, { exact: false });
  const { page } = await openPage();
  await disassemble(page, pasted);
  assert.deepEqual(await tableRecords(page), records(expected));
  await page.click('#raw summary');
  // The box is filled when the details open, on their toggle event.
  await page.waitForFunction(() => document.getElementById('rawtext').value !== '');
  assert.equal(await page.inputValue('#rawtext'), expected);
  const count = records(expected).length;
  assert.equal(await page.textContent('#summary'),
    `${count} instructions, 40 bytes, 0 zero bytes (00)`);
  // Remarks of bytes that form no valid instruction stand out.
  const bad = await page.$$eval('#rows .row.bad', (rows) => rows.map((r) => r.dataset.addr));
  const expectBad = records(expected)
    .filter((r) => /Invalid|Illegal|\?\?\?/.test(r))
    .map((r) => r.slice(0, 8));
  assert.ok(expectBad.length >= 2);
  assert.deepEqual(bad, expectBad);
  await page.close();
});

test('the address keeps the input, and a shared address shows the same listing', async () => {
  const { page } = await openPage();
  await disassemble(page, '55 8B EC 5D C3');
  const url = page.url();
  assert.ok(url.endsWith('#hex=558BEC5DC3'), url);
  const listing = await tableRecords(page);
  await page.close();

  const { page: shared } = await openPage(url.slice(url.indexOf('#')));
  await shared.waitForSelector('body[data-state=done]');
  assert.deepEqual(await tableRecords(shared), listing);
  assert.equal(await shared.inputValue('#input'), '558BEC5DC3');
  await shared.close();
});

test('"test_var" starts at 4 and one value is shared by two plug-in objects', async () => {
  const { page } = await openPage();
  const seen = await page.evaluate(() => {
    const first = window.nemrikPlugin;
    const before = first.test_var;
    const second = window.nemrik.createPlugin();
    const initialSecond = second.test_var;
    second.test_var = -7;
    const afterWrite = [first.test_var, second.test_var];
    first.test_var = 123456;
    const afterSecondWrite = second.test_var;
    window.nemrik.destroyPlugin(second);
    return { before, initialSecond, afterWrite, afterSecondWrite, after: first.test_var };
  });
  assert.deepEqual(seen, {
    before: 4, initialSecond: 4, afterWrite: [-7, -7], afterSecondWrite: 123456, after: 123456,
  });
  await page.close();
});

test('calls the object refuses are script errors that say why', async () => {
  const { page, problems } = await openPage();
  const outcome = await page.evaluate(() => {
    const p = window.nemrikPlugin;
    const attempt = (f) => {
      try {
        return { value: f() };
      } catch (e) {
        return { error: `${e.constructor.name}: ${e.message}` };
      }
    };
    return {
      number: attempt(() => p.Disasm(42)),
      noArgument: attempt(() => p.Disasm()),
      wrongCase: attempt(() => window.nemrik.invokeOn(p, 'disasm', '90')),
      badProperty: attempt(() => { p.test_var = 'five'; }),
      unknownProperty: attempt(() => { p.other = 1; }),
      index: attempt(() => { p[0] = 1; }),
      readIndex: p[0],
      stillFour: p.test_var,
      lowerCaseName: [typeof p.disasm, 'disasm' in p, 'Disasm' in p, 'test_var' in p],
      good: attempt(() => p.Disasm('90')),
      empty: attempt(() => p.Disasm('')),
      asFunction: attempt(() => p('anything')),
    };
  });
  assert.match(outcome.number.error,
    /^Error: Nemrik: the plug-in refused the call Disasm\(integer\)/);
  assert.match(outcome.noArgument.error, /refused the call Disasm\(\)/);
  assert.match(outcome.wrongCase.error, /refused the call disasm\(string\)/);
  assert.match(outcome.badProperty.error, /refused to set "test_var"/);
  assert.match(outcome.unknownProperty.error, /refused to set "other"/);
  // An index is an integer identifier, which names nothing.
  assert.match(outcome.index.error, /refused to set "0"/);
  assert.equal(outcome.readIndex, undefined);
  assert.equal(outcome.stillFour, 4);
  assert.deepEqual(outcome.lowerCaseName, ['undefined', false, true, true]);
  assert.deepEqual(outcome.good, { value: '00401000|90|nop|1|#' });
  assert.deepEqual(outcome.empty, { value: '' });
  assert.deepEqual(outcome.asFunction, { value: null });
  await page.close();
  assert.deepEqual(problems, []);
});

test('the bridge lists a long text of 3-byte UTF-8 characters and hex as the tool does', async () => {
  // Most characters take three bytes in UTF-8; the real hex comes after
  // them, at an offset that only the UTF-8 bytes give.
  const cases = [`${'€'.repeat(70_000)}558BEC5DC3`, `${'中文'.repeat(5_001)}X90C3E8FFFFFFFF`,
    `€${'9'.repeat(7)}`];
  const { page, problems } = await openPage();
  for (const text of cases) {
    const got = await page.evaluate((t) => window.nemrikPlugin.Disasm(t), text);
    assert.equal(got, await nativeListing(native, text), `${text.slice(0, 12)}… (${text.length})`);
  }
  await page.close();
  assert.deepEqual(problems, []);
});

test('long texts in any notation: the first rows from the head are those of the whole', async () => {
  // Longer than a megabyte of text, so that the first rows are listed from
  // its head while the rest is read; notations and stray characters fall on
  // the head's end.
  const cases = [
    '0x5, 0x8B, \\x90 0xEC,'.repeat(60_000),
    '\\x55\\x8B\\xEC\\x5'.repeat(80_000),
    `${'8B4508'.repeat(43_690)}€ 0x3 C3 ${'E8FFFFFFFF'.repeat(80_000)}`,
    `${'9'.repeat(262_143)}0x5${'C3'.repeat(500_000)}`,
  ];
  const { page, problems } = await openPage();
  for (const text of cases) {
    const expected = records(await nativeListing(native, text, { exact: false }));
    await page.evaluate((t) => {
      document.getElementById('input').value = t;
      document.body.dataset.state = '';
    }, text);
    await page.click('#run');
    await page.waitForSelector('body[data-state=done]');
    const what = `${text.slice(0, 16)}… (${text.length})`;
    assert.equal(Number(await page.getAttribute('#output', 'data-count')), expected.length, what);
    const shown = await tableRecords(page);
    assert.deepEqual(shown, expected.slice(0, shown.length), what);
    // The rows where the first part, listed from the head, meets the next.
    await page.getByLabel('Go to address or function').fill('00409000');
    await page.getByLabel('Go to address or function').press('Enter');
    const middle = await tableRecords(page);
    const at = expected.indexOf(middle[0]);
    assert.ok(at >= 0, what);
    assert.deepEqual(middle, expected.slice(at, at + middle.length), what);
  }
  await page.close();
  assert.deepEqual(problems, []);
});

test('a branch link scrolls its target row into view', async () => {
  // jmp over 3000 nops to a ret, and at the end a call back to the start.
  const hex = `E9${'B80B0000'}${'90'.repeat(3000)}C3E8${'3DF4FFFF'}`;
  const expected = await nativeListing(native, hex);
  const recs = records(expected);
  assert.match(recs[0], /^00401000\|E9 B80B0000\|jmp 00401BBD\|5\|#$/);
  assert.match(recs[recs.length - 1], /\|call 00401000\|/);
  const { page } = await openPage();
  await disassemble(page, hex);

  const inView = (addr) => page.evaluate((a) => {
    const row = document.querySelector(`#rows .row[data-addr="${a}"]`);
    if (!row) return false;
    const r = row.getBoundingClientRect();
    const s = document.getElementById('scroller').getBoundingClientRect();
    return r.top >= s.top && r.bottom <= s.bottom && row.classList.contains('selected');
  }, addr);

  assert.equal(await inView('00401BBD'), false);
  await page.click('#rows .row[data-addr="00401000"] a.target');
  await page.waitForFunction(() => document.querySelector('#rows .row.selected'));
  assert.equal(await inView('00401BBD'), true);
  // The table shows the native record there.
  const shown = await tableRecords(page);
  assert.ok(shown.includes(recs[3001]), 'the target row shows its record');

  // And back: the call at the end links to the first row.
  await page.evaluate(() => {
    const s = document.getElementById('scroller');
    s.scrollTop = s.scrollHeight;
  });
  await page.waitForSelector(`#rows .row[data-addr="${recs[recs.length - 1].slice(0, 8)}"] a.target`);
  await page.click(`#rows .row[data-addr="${recs[recs.length - 1].slice(0, 8)}"] a.target`);
  await page.waitForFunction(() => document.getElementById('scroller').scrollTop === 0);
  assert.equal(await inView('00401000'), true);
  await page.close();
});

test('1 MB of code: every record in the table, first and last as the native tool has them', async (t) => {
  const bytes = randomBytes(1 << 20, 12345);
  const hex = bytes.toString('hex');
  const expected = await nativeListing(native, hex);
  const recs = records(expected);
  const { page, problems } = await openPage();
  await page.evaluate((text) => {
    document.getElementById('input').value = text;
    // The longest stretch the page's thread was busy from here on.
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        window.longestTask = Math.max(window.longestTask, e.duration);
      }
    }).observe({ type: 'longtask' });
    document.body.dataset.state = '';
  }, hex);
  const start = Date.now();
  await page.click('#run');
  // While the worker disassembles, the page still answers.
  const midway = await page.evaluate(() => document.body.dataset.state);
  // A hang guard, not a speed target.
  await page.waitForSelector('body[data-state=done]');
  const wall = Date.now() - start;
  const timings = await page.evaluate(() => ({
    ...window.nemrikTimings,
    longestTask: window.longestTask,
  }));
  t.diagnostic(`1 MB: ${recs.length} instructions; first rows ${timings.firstRowsMs.toFixed(0)} ms ` +
    `and the whole listing ${timings.totalMs.toFixed(0)} ms after the click by the page's clock, ` +
    `${wall} ms by the driver's (worker ${timings.workerMs.toFixed(0)} ms, ` +
    `last render ${timings.renderMs.toFixed(1)} ms); longest busy stretch of the page's thread ` +
    `${timings.longestTask.toFixed(0)} ms; seen while working: ${midway}`);

  assert.equal(Number(await page.getAttribute('#output', 'data-count')), recs.length);
  assert.equal(Number(await page.getAttribute('#output', 'data-bytes')), 1 << 20);
  assert.deepEqual((await tableRecords(page)).slice(0, 5), recs.slice(0, 5));
  // The last rows are reachable and show the native records.
  await page.evaluate(() => {
    const s = document.getElementById('scroller');
    s.scrollTop = s.scrollHeight;
  });
  const lastAddr = recs[recs.length - 1].slice(0, 8);
  await page.waitForSelector(`#rows .row[data-addr="${lastAddr}"]`);
  const shown = await tableRecords(page);
  assert.deepEqual(shown.slice(-3), recs.slice(-3));
  await page.close();
  assert.deepEqual(problems, []);
});
