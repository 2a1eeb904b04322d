// How the page does with large inputs, in Chromium: from the click to the
// first rows and to the whole listing for a 16 MB hex text and a 16 MB file
// (and both again on 1, 2, 4 and 8 workers),
// the longest stretch the page's thread was busy while listing, scrolling
// and laying out a graph of 2,000 blocks, and the page's memory after a
// large listing and after the next, small one. Run web/build_wasm.sh and
// npm ci first.
//
//   node bench/page_bench.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser, randomBytes, startServer } from '../tests/browser/harness.mjs';

const server = await startServer();
const browser = await launchBrowser();
const page = await browser.context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
const cdp = await browser.context.newCDPSession(page);
await cdp.send('Performance.enable');

const mb = (n) => `${(n / 1048576).toFixed(0)} MB`;

async function open() {
  await page.goto(server.url);
  await page.waitForSelector('#run:not([disabled])');
}

// Watches the page's long tasks from now on; resolves to a function that
// reads the longest so far.
async function watchTasks() {
  await page.evaluate(() => {
    window.longestTask = 0;
    window.taskObserver?.disconnect();
    window.taskObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longestTask = Math.max(window.longestTask, e.duration);
    });
    window.taskObserver.observe({ type: 'longtask' });
  });
  return () => page.evaluate(() => window.longestTask);
}

// The memory of the browser's processes (the page's and its workers'
// arrays live outside the JS heap), after a garbage collection of the page;
// and the page's JS heap.
function descendants(pid) {
  const parents = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = fs.readFileSync(`/proc/${p}/status`, 'utf8');
      parents.set(Number(p), Number(/PPid:\s+(\d+)/.exec(status)[1]));
    } catch {}
  }
  const out = [];
  const walk = (q) => {
    for (const [c, pp] of parents) {
      if (pp === q) {
        out.push(c);
        walk(c);
      }
    }
  };
  walk(pid);
  return out;
}
async function memory() {
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(500);
  const { metrics } = await cdp.send('Performance.getMetrics');
  // Proportional set sizes, so that shared pages count once.
  let pss = 0;
  for (const p of descendants(process.pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
  }
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value / 1048576;
  return `${(pss / 1024).toFixed(0)} MB (page's JS heap ${heap.toFixed(0)} MB)`;
}

async function listed() {
  await page.waitForSelector('body[data-state=done]', { timeout: 600_000 });
  return page.evaluate(() => window.nemrikTimings);
}

const report = [];
await open();
const heapEmpty = await memory();

// A 16 MB hex text, typed in before the clock starts.
const text = randomBytes(8 << 20, 2024).toString('hex').toUpperCase();
await page.evaluate((t) => {
  document.getElementById('input').value = t;
  document.body.dataset.state = '';
}, text);
const heapText = await memory();
let longest = await watchTasks();
const t0 = Date.now();
await page.click('#run');
await page.waitForSelector('#rows .row');
const firstRowsDriver = Date.now() - t0;
let timings = await listed();
report.push(`${mb(text.length)} hex text (${mb(text.length / 2)} of code): first rows ` +
  `${timings.firstRowsMs.toFixed(0)} ms after the click (${firstRowsDriver} ms by the driver), ` +
  `whole listing ${timings.totalMs.toFixed(0)} ms; longest task while listing ` +
  `${(await longest()).toFixed(0)} ms`);
const heapLarge = await memory();

// Scrolling, a frame apart: steady steps, then jumps across the listing.
longest = await watchTasks();
const scroll = (jumps) => page.evaluate(async (far) => {
  const s = document.getElementById('scroller');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  for (let k = 0; k < 120; ++k) {
    if (far) s.scrollTop = (((k * 7919) % 100) / 100) * s.scrollHeight;
    else s.scrollTop += 240;
    await frame();
  }
}, jumps);
await scroll(false);
report.push(`scrolling by 10 rows a frame (120 frames): longest task ${(await longest()).toFixed(0)} ms`);
longest = await watchTasks();
await scroll(true);
report.push(`jumping across the listing (120 frames): longest task ${(await longest()).toFixed(0)} ms`);

// Find over the whole listing.
longest = await watchTasks();
const tf = Date.now();
await page.fill('#find', 'jmp');
await page.press('#find', 'Enter');
await page.waitForFunction(() => /of/.test(document.getElementById('findcount').textContent),
  null, { timeout: 120_000 });
report.push(`find "jmp" (${await page.textContent('#findcount')}): ${Date.now() - tf} ms; ` +
  `longest task ${(await longest()).toFixed(0)} ms`);

// A small run, and the memory once the workers have collected their
// garbage (in their own time).
const smallRun = async () => {
  await page.evaluate(() => {
    document.getElementById('input').value = '90 C3';
    document.body.dataset.state = '';
  });
  await page.click('#run');
  await listed();
  await page.waitForTimeout(3000);
  return memory();
};

// The next, small run gives the memory back.
const heapAfter = await smallRun();
report.push(`memory: ${heapEmpty} empty; ${heapText} with the 16 MB text in the box; ` +
  `${heapLarge} with its listing; ${heapAfter} after the next, small listing`);

// A 16 MB file.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-bench-'));
const file = path.join(dir, 'code.bin');
fs.writeFileSync(file, randomBytes(16 << 20, 77));
await page.evaluate(() => { document.body.dataset.state = ''; });
longest = await watchTasks();
const t1 = Date.now();
await page.setInputFiles('#file', file);
await page.waitForFunction(() => window.nemrikTimings?.firstRowsMs !== undefined &&
  document.body.dataset.state !== 'done', null, { timeout: 60_000 }).catch(() => {});
timings = await listed();
report.push(`16 MB file: first rows ${timings.firstRowsMs.toFixed(0)} ms, whole listing ` +
  `${timings.totalMs.toFixed(0)} ms (${Date.now() - t1} ms by the driver); longest task ` +
  `${(await longest()).toFixed(0)} ms`);

// Memory over runs: the 16 MB file, then a small text, twice over.
const levels = [await smallRun()];
for (let k = 0; k < 2; ++k) {
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.setInputFiles('#file', file);
  await listed();
  levels.push(await memory(), await smallRun());
}
report.push(`memory over runs (small, 16 MB file, small, 16 MB file, small): ${levels.join('; ')}`);
fs.rmSync(dir, { recursive: true, force: true });

// A graph of 2,001 blocks.
await page.evaluate(() => {
  document.getElementById('input').value = `${'85C074024040'.repeat(1000)}C3`;
  document.body.dataset.state = '';
});
await page.click('#run');
await listed();
longest = await watchTasks();
const t2 = Date.now();
await page.evaluate(() => { document.body.dataset.graph = ''; });
await page.click('#show-graph');
await page.waitForSelector('body[data-graph=done]', { timeout: 300_000 }).catch(async (e) => {
  console.log(`the graph did not finish: "${await page.textContent('#graph-status')}", ` +
    `status "${await page.textContent('#status')}"`);
  throw e;
});
const layoutMs = Date.now() - t2;
await page.evaluate(async () => {
  const box = document.getElementById('graphbox');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  for (let k = 0; k < 120; ++k) {
    box.scrollTop += 400;
    await frame();
  }
});
report.push(`graph of 2,001 blocks: laid out and drawn in ${layoutMs} ms; longest task during ` +
  `the layout and 120 frames of scrolling ${(await longest()).toFixed(0)} ms`);

// The same 16 MB text and file on 1, 2, 4 and 8 workers (?workers=N), and
// the memory a record of the file's listing takes (the browser's processes
// with the listing, less the same page with a small one).
const dir2 = fs.mkdtempSync(path.join(os.tmpdir(), 'nemrik-bench-'));
const file2 = path.join(dir2, 'code.bin');
fs.writeFileSync(file2, randomBytes(16 << 20, 77));
const pssOf = (m) => Number(/^(\d+) MB/.exec(m)[1]);
for (const workers of [1, 2, 4, 8]) {
  await page.goto(`${server.url}?workers=${workers}`);
  await page.waitForSelector('#run:not([disabled])');
  await page.evaluate((t) => {
    document.getElementById('input').value = t;
    document.body.dataset.state = '';
  }, text);
  await page.click('#run');
  const onText = await listed();
  const small = pssOf(await smallRun());
  await page.evaluate(() => { document.body.dataset.state = ''; });
  await page.setInputFiles('#file', file2);
  const onFile = await listed();
  const count = Number(await page.getAttribute('#output', 'data-count'));
  const withFile = pssOf(await memory());
  report.push(`${workers} worker${workers === 1 ? '' : 's'}: 16 MB hex text done in ` +
    `${onText.totalMs.toFixed(0)} ms (first rows ${onText.firstRowsMs.toFixed(0)} ms); 16 MB file ` +
    `done in ${onFile.totalMs.toFixed(0)} ms; the file's listing of ${count.toLocaleString('en')} ` +
    `records takes ${(((withFile - small) * 1048576) / count).toFixed(1)} bytes a record`);
}
fs.rmSync(dir2, { recursive: true, force: true });

await browser.close();
await server.stop();
console.log(report.join('\n'));
