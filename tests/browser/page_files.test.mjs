// Executables on the page, in Chromium, with the real files the tool's
// tests build (gcc -m32 ELF executable and shared object, MinGW PE
// executable and DLL): each code section listed at its load address as
// `nemrik -f FILE` lists it, its functions as "<name>:", the section picker,
// Go to by function; a file of another machine gets the tool's message and
// the choice to list its bytes anyway.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { AxeBuilder } from '@axe-core/playwright';

import { root } from './harness.mjs';
import {
  disassemble, native, openPage, rawListing, records, runNative, selectedBecomes, tableRecords, usePage,
  waitListed,
} from './page_helpers.mjs';

usePage();

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-files-'));
before(() => execFileSync('bash', [path.join(root, 'tests', 'containers', 'executables.sh'), dir]));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The tool's code sections of a file, in its order, with their JSON records.
async function toolSections(file) {
  const json = JSON.parse(await runNative(['--json', '-f', file]));
  const sections = new Map();
  for (const r of json) {
    if (!sections.has(r.section)) sections.set(r.section, []);
    sections.get(r.section).push(r);
  }
  return sections;
}

const asRecord = (r) => `${r.address}|${r.bytes}|${r.text}|${r.length}|${r.remark}#`;

async function open(page, file) {
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.setInputFiles('#file', file);
  await waitListed(page);
}

for (const name of ['prog', 'libfoo.so', 'prog.exe', 'foo.dll']) {
  test(`${name}: every code section as the tool lists it, with its functions`, async () => {
    const file = path.join(dir, name);
    const sections = await toolSections(file);
    const headings = (await runNative(['-f', file])).split('\n').filter((l) => l.startsWith('section '));
    const { page, problems } = await openPage();
    await open(page, file);
    const picker = page.getByLabel('Section');
    const names = await picker.locator('option').allTextContents();
    assert.deepEqual(names.map((n) => n.split(' (')[0]), [...sections.keys()]);
    for (const [section, recs] of sections) {
      const k = [...sections.keys()].indexOf(section);
      if ((await picker.inputValue()) !== String(k)) {
        await page.evaluate(() => { document.body.dataset.state = ''; });
        await picker.selectOption(String(k));
        await waitListed(page);
      }
      // The heading as the tool writes it (the page with digit groups).
      assert.equal((await page.getByRole('heading', { level: 2 }).textContent()).replace(/,(?=\d{3}\b)/g, ''),
        headings[k]);
      const listing = await rawListing(page);
      assert.equal(listing, recs.map(asRecord).join(''), `${name} ${section}`);
      // The rows in view, with "<name>:" where a function starts.
      const shown = await tableRecords(page);
      assert.deepEqual(shown, recs.slice(0, shown.length).map(asRecord), `${name} ${section}`);
      for (const r of recs.slice(0, shown.length)) {
        const label = await page.locator(`#rows .row[data-addr="${r.address}"] .label`).textContent();
        assert.equal(label, r.symbol ? `<${r.symbol}>:` : '', `${name} ${r.address}`);
      }
    }
    await page.close();
    assert.deepEqual(problems, []);
  });
}

test('Go to a function by name, from the box and from the list of functions', async () => {
  const file = path.join(dir, 'prog');
  const json = JSON.parse(await runNative(['--json', '-f', file]));
  const at = (symbol) => json.find((r) => r.symbol === symbol);
  const { page, problems } = await openPage();
  await open(page, file);
  const goTo = page.getByLabel('Go to address or function');
  await goTo.fill('main');
  await goTo.press('Enter');
  assert.equal(await selectedBecomes(page, at('main').address), at('main').address);
  await page.getByLabel('Function', { exact: true }).fill('helper');
  await page.getByLabel('Function', { exact: true }).press('Enter');
  assert.equal(await selectedBecomes(page, at('helper').address), at('helper').address);
  // One in another section opens it.
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await goTo.fill('_init');
  await goTo.press('Enter');
  await waitListed(page);
  assert.equal(await selectedBecomes(page, at('_init').address), at('_init').address);
  assert.match(await page.getByRole('heading', { level: 2 }).textContent(), /^section \.init, /);
  // Back returns to the section before.
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.goBack();
  await waitListed(page);
  assert.equal(await selectedBecomes(page, at('helper').address), at('helper').address);
  await goTo.fill('no_such_function');
  await goTo.press('Enter');
  await page.getByText('"no_such_function" is neither an address nor a function of prog.').waitFor();
  // No WCAG 2 A/AA violation with the sections and functions, in both themes.
  for (const theme of ['light', 'dark']) {
    await page.getByLabel('Theme').selectOption(theme);
    const result = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa']).analyze();
    assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.help}`), [], theme);
  }
  await page.getByLabel('Theme').selectOption('system');
  const options = await page.locator('#symbols option').evaluateAll((os) => os.map((o) => o.value));
  assert.ok(options.includes('main') && options.includes('_init'), options.join(' '));
  // A text listed next has no sections or functions.
  await disassemble(page, '90 C3');
  assert.equal(await page.getByLabel('Section').isVisible(), false);
  assert.equal(await page.getByRole('columnheader', { name: 'Function' }).isVisible(), false);
  await page.close();
  assert.deepEqual(problems, []);
});

test('a file of another machine gets the tool\'s message and its bytes on request', async () => {
  const file = path.join(dir, 'prog64');
  let message = '';
  try {
    execFileSync(native, ['-f', file], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    message = String(e.stderr);
  }
  assert.match(message, /is an x86-64 ELF file/);
  const { page, problems } = await openPage();
  await open(page, file);
  const alert = page.getByRole('alert');
  assert.equal(await alert.locator('#refused-text').textContent(),
    `${message.replace(/^nemrik: .*\/prog64/, 'prog64').replace(/; use --binary.*\n$/, '')}.`);
  assert.equal(await page.getByRole('grid', { name: 'Listing' }).isVisible(), false);
  const result = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa']).analyze();
  assert.deepEqual(result.violations.map((v) => `${v.id}: ${v.help}`), []);
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await alert.getByRole('button', { name: 'List its bytes anyway' }).click();
  await waitListed(page);
  const expected = records(await runNative(['--raw', '--binary', '-f', file]));
  assert.deepEqual(await tableRecords(page), expected.slice(0, (await tableRecords(page)).length));
  assert.match(await page.textContent('#share'), /^prog64: raw bytes from 00401000;/);
  await page.close();
  assert.deepEqual(problems, []);
});

test('the 32-bit C library: its .text as the tool lists it, to the last row', async () => {
  const file = path.join(dir, 'libc.so.6');
  const expected = await runNative(['--raw', '--section', '.text', '-f', file]);
  const { page, problems } = await openPage();
  await open(page, file);
  const picker = page.getByLabel('Section');
  const options = await picker.locator('option').allTextContents();
  const k = options.findIndex((o) => o.startsWith('.text '));
  if ((await picker.inputValue()) !== String(k)) {
    await page.evaluate(() => { document.body.dataset.state = ''; });
    await picker.selectOption(String(k));
    await waitListed(page);
  }
  assert.equal(await rawListing(page), expected);
  const last = records(expected.slice(expected.length - 400)).pop();
  await page.getByRole('grid', { name: 'Listing' }).focus();
  await page.keyboard.press('End');
  assert.equal(await selectedBecomes(page, last.slice(0, 8)), last.slice(0, 8));
  assert.equal((await tableRecords(page)).pop(), last);
  await page.close();
  assert.deepEqual(problems, []);
});
