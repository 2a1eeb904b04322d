// The page for everyone, everywhere: axe finds no WCAG 2 A or AA violation
// in either theme (empty, with a listing, with the graph), the theme follows
// the system unless chosen and the choice is kept, a phone-sized screen
// needs no sideways scrolling, and after one visit the page works offline.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AxeBuilder } from '@axe-core/playwright';

import { disassemble, env, openPage, records, tableRecords, usePage, nativeAt } from './page_helpers.mjs';

usePage();

const kProgram = '558BEC 85C0 7407 B801000000 EB05 B802000000 0F0B E8EDFFFFFF 5D C3';

async function violations(page) {
  const result = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa']).analyze();
  return result.violations.map((v) =>
    `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
}

test('axe finds no WCAG 2 A/AA violation: empty, listing, graph, in both themes', async () => {
  for (const theme of ['light', 'dark']) {
    const { page } = await openPage();
    await page.getByLabel('Theme').selectOption(theme);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
    assert.deepEqual(await violations(page), [], `${theme}, empty`);
    await disassemble(page, `${kProgram} zz`); // with the stray-character alert
    await page.locator('#rows .row[data-addr="00401005"] .addr').click();
    await page.getByRole('link', { name: '0040100E' }).hover(); // and a tooltip
    assert.deepEqual(await violations(page), [], `${theme}, listing`);
    await page.evaluate(() => { document.body.dataset.graph = ''; });
    await page.getByRole('button', { name: 'Graph' }).click();
    await page.waitForSelector('body[data-graph=done]');
    assert.deepEqual(await violations(page), [], `${theme}, graph`);
    // The dialog of a large file.
    await page.evaluate(() => document.getElementById('large').showModal());
    assert.deepEqual(await violations(page), [], `${theme}, dialog`);
    await page.keyboard.press('Escape');
    await page.getByLabel('Theme').selectOption('system');
    await page.close();
  }
});

test('the selected row is the grid\'s active descendant, read with its text', async () => {
  const { page } = await openPage();
  await disassemble(page, kProgram);
  const rows = page.getByRole('grid', { name: 'Listing' });
  await rows.focus();
  for (let k = 0; k < 4; ++k) await page.keyboard.press('ArrowDown');
  const active = await rows.getAttribute('aria-activedescendant');
  assert.match(active, /^row-\d+$/);
  const row = page.locator(`#${active}`);
  assert.equal(await row.getAttribute('aria-selected'), 'true');
  // What a screen reader reads for it.
  assert.match(await row.ariaSnapshot(), /^- row ".*00401005 7407 jz 0040100E 2" \[selected\]/);
  await page.close();
});

test('every control has a name', async () => {
  const { page } = await openPage();
  await disassemble(page, kProgram);
  const unnamed = await page.evaluate(() => [...document.querySelectorAll(
    'button, input, select, textarea, a[href], [tabindex]')]
    .filter((e) => e.checkVisibility())
    .filter((e) => !(e.labels?.length || e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') ||
      (e.tagName !== 'INPUT' && e.tagName !== 'SELECT' && e.tagName !== 'TEXTAREA' &&
        e.textContent.trim())))
    .map((e) => e.outerHTML.slice(0, 80)));
  assert.deepEqual(unnamed, []);
  await page.close();
});

test('the theme follows the system until one is chosen, and the choice is kept', async () => {
  const { page } = await openPage();
  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.getByLabel('Theme').selectOption('system');
  // The system's change reaches the page as an event.
  const becomes = (t) => page.waitForFunction((v) => document.documentElement.dataset.theme === v, t);
  await page.emulateMedia({ colorScheme: 'dark' });
  await becomes('dark');
  const dark = await background();
  await page.emulateMedia({ colorScheme: 'light' });
  await becomes('light');
  assert.notEqual(await background(), dark);
  assert.equal(await page.getByLabel('Theme').inputValue(), 'system');

  // Chosen dark, it stays dark on a light system, after a reload too.
  await page.getByLabel('Theme').selectOption('dark');
  assert.equal(await theme(), 'dark');
  await page.reload();
  await page.waitForSelector('#run:not([disabled])');
  assert.equal(await theme(), 'dark');
  assert.equal(await page.getByLabel('Theme').inputValue(), 'dark');
  assert.equal(await background(), dark);
  await page.getByLabel('Theme').selectOption('system');
  assert.equal(await theme(), 'light');
  await page.close();
});

test('on a 390x844 screen the page does not scroll sideways', async () => {
  const { page, problems } = await openPage();
  await page.setViewportSize({ width: 390, height: 844 });
  assert.deepEqual(await violations(page), [], 'phone, empty');
  await disassemble(page, kProgram);
  const overflow = () => page.evaluate(() =>
    document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.equal(await overflow(), 0, 'with a listing');
  // The instructions are on the screen without a sideways scroll, and the
  // listing takes the screen.
  const insn = await page.getByRole('gridcell', { name: 'test eax, eax' }).boundingBox();
  assert.ok(insn.x >= 0 && insn.x + 40 <= 390, JSON.stringify(insn));
  assert.equal(await page.locator('#scroller').evaluate((s) => s.scrollWidth - s.clientWidth), 0);
  // The header has the columns the rows show.
  assert.deepEqual(await page.getByRole('columnheader').evaluateAll((hs) =>
    hs.filter((h) => h.checkVisibility() && !h.classList.contains('gutter')).map((h) => h.textContent)),
  ['Address', 'Instruction']);
  assert.deepEqual(await violations(page), [], 'phone, listing');
  // The controls are within the screen's width.
  for (const name of ['Disassemble', 'Open file', 'Copy', 'Download', 'Graph']) {
    const box = await page.getByRole('button', { name, exact: true }).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 390, `${name}: ${JSON.stringify(box)}`);
  }
  // The table scrolls inside its own box, and its rows are all there.
  assert.deepEqual(await tableRecords(page), records(await nativeAt(kProgram.replace(/ /g, ''))));
  await page.evaluate(() => { document.body.dataset.graph = ''; });
  await page.getByRole('button', { name: 'Graph' }).click();
  await page.waitForSelector('body[data-graph=done]');
  assert.equal(await overflow(), 0, 'with the graph');
  // A long listing takes the screen below the page's controls.
  await page.getByRole('button', { name: 'Listing' }).click();
  await disassemble(page, kProgram.repeat(40));
  const rows = await page.getByRole('rowgroup').boundingBox();
  assert.ok(rows.y >= 0 && rows.y < 100 && rows.y + rows.height <= 844 && rows.height > 600,
    JSON.stringify(rows));
  await page.close();
  assert.deepEqual(problems, []);
});

test('after the first visit the page disassembles offline', async () => {
  const { page, requests } = await openPage();
  // The service worker takes charge of the page once it is active.
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
  });
  await page.reload();
  await page.waitForSelector('#run:not([disabled])');
  assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), true);
  await env.browser.context.setOffline(true);
  try {
    await page.reload();
    await page.waitForSelector('#run:not([disabled])');
    await disassemble(page, kProgram);
    assert.equal(await page.getAttribute('#output', 'data-count'), '11');
    await page.evaluate(() => { document.body.dataset.graph = ''; });
    await page.getByRole('button', { name: 'Graph' }).click();
    await page.waitForSelector('body[data-graph=done]');
    assert.equal(await page.locator('#graph .block').count(), 5);
  } finally {
    await env.browser.context.setOffline(false);
  }
  assert.deepEqual(requests.filter((u) => !u.startsWith(env.server.url)), []);
  await page.close();
});
