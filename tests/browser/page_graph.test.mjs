// The graph view in Chromium: basic blocks and their edges for small
// programs, the keyboard and the mouse, and a graph of 2,000 blocks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { disassemble, env, openPage, selectedBecomes, usePage } from './page_helpers.mjs';

usePage();

async function showGraph(page) {
  await page.evaluate(() => { document.body.dataset.graph = ''; });
  await page.getByRole('button', { name: 'Graph' }).click();
  await page.waitForSelector('body[data-graph=done]');
}

// A block of the graph: a button named by its instructions, the first one
// at addr first.
const block = (page, addr) => page.getByRole('button', { name: new RegExp(`^${addr} `) });

// The blocks as "Block address, instructions" (from their title lines), and
// the edges as their titles.
async function drawn(page) {
  const blocks = await page.$$eval('#graph .block .title', (ts) => ts.map((t) => {
    const [addr, n] = t.textContent.split(' · ');
    return `Block ${addr}, ${n}`;
  }));
  const edges = await page.$$eval('#graph path.edge title', (ts) => ts.map((t) => t.textContent));
  return { blocks: blocks.sort(), edges: edges.sort() };
}

const kCases = [
  {
    // ud2 and hlt end their blocks, with no edge to the next.
    name: 'ud2 and hlt',
    hex: '40 0F0B 40 F4 40 C3',
    blocks: ['Block 00401000, 2 instructions', 'Block 00401003, 2 instructions',
      'Block 00401005, 2 instructions'],
    edges: [],
    status: '3 blocks, 0 edges.',
  },
  {
    name: 'one edge',
    hex: 'EB00 C3',
    blocks: ['Block 00401000, 1 instruction', 'Block 00401002, 1 instruction'],
    edges: ['jmp from 00401000 to 00401002'],
    status: '2 blocks, 1 edge.',
  },
  {
    name: 'if/else',
    hex: '85C07407B801000000EB05B802000000C3',
    blocks: ['Block 00401000, 2 instructions', 'Block 00401004, 2 instructions',
      'Block 0040100B, 1 instruction', 'Block 00401010, 1 instruction'],
    edges: ['falls through from 00401000 to 00401004', 'falls through from 0040100B to 00401010',
      'jmp from 00401004 to 00401010', 'taken from 00401000 to 0040100B'],
  },
  {
    name: 'loop',
    hex: 'B90500000049 75FD C3',
    blocks: ['Block 00401000, 1 instruction', 'Block 00401005, 2 instructions',
      'Block 00401008, 1 instruction'],
    edges: ['back edge, taken from 00401005 to 00401005', 'falls through from 00401000 to 00401005',
      'falls through from 00401005 to 00401008'],
  },
  {
    name: 'switch-like chain',
    hex: '83F801740B83F802740883F8037405C340C348C390C3',
    blocks: ['Block 00401000, 2 instructions', 'Block 00401005, 2 instructions',
      'Block 0040100A, 2 instructions', 'Block 0040100F, 1 instruction',
      'Block 00401010, 2 instructions', 'Block 00401012, 2 instructions',
      'Block 00401014, 2 instructions'],
    edges: ['falls through from 00401000 to 00401005', 'falls through from 00401005 to 0040100A',
      'falls through from 0040100A to 0040100F', 'taken from 00401000 to 00401010',
      'taken from 00401005 to 00401012', 'taken from 0040100A to 00401014'],
  },
  {
    // A call does not end a block; a jump out of the listing ends one
    // without an edge, a jump into an instruction too.
    name: 'calls and strange targets',
    hex: 'E800000000 40 7440 EB01 B890909090 C3',
    blocks: ['Block 00401000, 3 instructions', 'Block 00401008, 1 instruction',
      'Block 0040100A, 2 instructions'],
    edges: ['falls through from 00401000 to 00401008'],
  },
];

test('the graph: blocks, taken, fall-through and jmp edges, back edges', async () => {
  const { page, problems, requests } = await openPage();
  for (const c of kCases) {
    if (await page.locator('#output').isVisible()) {
      await page.getByRole('button', { name: 'Listing' }).click();
    }
    await disassemble(page, c.hex);
    await showGraph(page);
    assert.deepEqual(await drawn(page), { blocks: c.blocks, edges: c.edges }, c.name);
    if (c.status) assert.equal(await page.textContent('#graph-status'), c.status, c.name);
  }
  // Each block lists its instructions under its address.
  const b = block(page, '0040100A');
  assert.deepEqual(await b.locator('text').allTextContents(), [
    '0040100A · 2 instructions', '0040100A  mov eax, 90909090', '0040100F  ret',
  ]);
  assert.ok(requests.some((u) => u.endsWith('/vendor/dagre.js')), 'the layout library was loaded');
  assert.deepEqual(requests.filter((u) => !u.startsWith(env.server.url)), []);
  await page.close();
  assert.deepEqual(problems, []);
});

test('the three kinds of edge and the back edges are drawn differently', async () => {
  const { page } = await openPage();
  // A loop whose body holds an if/else.
  await disassemble(page, '85C0 7403 40 EB01 48 49 75F5 C3');
  await showGraph(page);
  const look = await page.$$eval('#graph path.edge', (ps) => ps.map((p) => {
    const s = getComputedStyle(p);
    return { kind: p.getAttribute('class'), look: `${s.stroke} ${s.strokeDasharray} ${s.strokeWidth}` };
  }));
  const byKind = new Map(look.map((l) => [l.kind, l.look]));
  assert.deepEqual([...byKind.keys()].sort(), ['edge fall', 'edge jump', 'edge taken back', 'edge taken']
    .sort());
  assert.equal(new Set(byKind.values()).size, 4, JSON.stringify(look));
  await page.close();
});

test('blocks are reached with Tab; Enter or a click opens the listing at the block', async () => {
  const { page, problems } = await openPage();
  await disassemble(page, '85C07407B801000000EB05B802000000C3');
  await showGraph(page);
  const selected = () => page.getByRole('row', { selected: true }).locator('.addr').textContent();
  // From the Find box, Tab reaches the first block (past the scrolling box
  // that holds the graph), then the next.
  await page.getByLabel('Find').focus();
  const focused = () => page.evaluate(() =>
    document.activeElement.closest('.block')?.querySelector('.title').textContent ?? null);
  for (let k = 0; k < 3 && !(await focused()); ++k) await page.keyboard.press('Tab');
  assert.equal(await focused(), '00401000 · 2 instructions');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), '00401004 · 2 instructions');
  await page.keyboard.press('Enter');
  assert.equal(await page.getByRole('grid', { name: 'Listing' }).isVisible(), true);
  assert.equal(await page.locator('#graph-view').isVisible(), false);
  assert.equal(await selected(), '00401004');

  await showGraph(page);
  await block(page, '00401010').click();
  assert.equal(await selected(), '00401010');
  // And back to where the listing was.
  await page.keyboard.press('Alt+ArrowLeft');
  assert.equal(await selectedBecomes(page, '00401004'), '00401004');
  await page.close();
  assert.deepEqual(problems, []);
});

test('2,000 blocks are laid out off the page thread and drawn', async (t) => {
  const { page, problems } = await openPage();
  // 1,000 times: test, jz over two incs; then a ret.
  await disassemble(page, `${'85C074024040'.repeat(1000)}C3`);
  await page.evaluate(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
    }).observe({ type: 'longtask' });
  });
  const start = Date.now();
  await showGraph(page);
  const wall = Date.now() - start;
  assert.match(await page.textContent('#graph-status'), /^2,001 blocks, 3,000 edges\.$/);
  await block(page, '00401000').waitFor();
  // Only the blocks near the visible part are in the document.
  const inDocument = await page.locator('#graph .block').count();
  assert.ok(inDocument > 0 && inDocument < 2001, String(inDocument));
  // Scrolled to the end, the last block is drawn.
  await page.evaluate(() => {
    const box = document.getElementById('graphbox');
    box.scrollTop = box.scrollHeight;
  });
  await block(page, '00402770').waitFor();
  t.diagnostic(`2,001 blocks laid out and drawn in ${wall} ms; longest busy stretch of the ` +
    `page's thread ${(await page.evaluate(() => window.longestTask)).toFixed(0)} ms`);
  await page.close();
  assert.deepEqual(problems, []);
});

test('a listing of more blocks than the graph holds shows those from the selected row on', async () => {
  const { page, problems } = await openPage();
  // 2,601 blocks; the 21st group starts at 00401000 + 20 * 6.
  await disassemble(page, `${'85C074024040'.repeat(1300)}C3`);
  const goTo = page.getByLabel('Go to address');
  await goTo.fill('0040107A'); // the jz of that group
  await goTo.press('Enter');
  await showGraph(page);
  assert.match(await page.textContent('#graph-status'), new RegExp('^2,500 blocks, [\\d,]+ edges: ' +
    "2,500 of the listing's 2,601, from the selected row's block on\\.$"));
  // The graph opens on the selected row's block, the first one it holds.
  await block(page, '00401078').waitFor();
  assert.equal(await block(page, '00401072').count(), 0);
  await page.close();
  assert.deepEqual(problems, []);
});
