// Throughput of the WebAssembly build under node on the benchmark corpus,
// through the npm package: its disasm (the C interface) and the plug-in
// object's Disasm, both from the hex text to a JavaScript string. When the
// native benchmark is built (bench/run.sh builds build/bench), its listing
// builder road runs between the repetitions, and the ratio of the medians
// is printed. Run bench/prepare_corpus.sh and web/build_wasm.sh first.
//
//   node bench/wasm_bench.mjs [REPS] [--native PATH_TO_NEMRIK_BENCH]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const at = args.indexOf('--native');
const nativeBench = at >= 0 ? args.splice(at, 2)[1]
  : path.join(root, 'build', 'bench', 'bench', 'nemrik_bench');
const reps = Number(args[0] || 7);

const { loadNemrik } = await import(path.join(root, 'npm', 'node.js'));
const nemrik = await loadNemrik(fs.readFileSync(path.join(root, 'build', 'wasm', 'nemrik.wasm')));
const plugin = nemrik.createPlugin();
const corpus = path.join(root, 'bench', 'corpus');
const hex = fs.readFileSync(path.join(corpus, 'libc_text.hex'), 'latin1');
const bytes = hex.length / 2;

// MB/s of code over passes of at least a second.
function rate(pass) {
  let passes = 0;
  const start = process.hrtime.bigint();
  let seconds = 0;
  while (seconds < 1) {
    pass();
    ++passes;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  }
  return (bytes * passes) / seconds / 1e6;
}

// One repetition of the native listing builder road, in MB/s.
function nativeRate() {
  const out = execFileSync(nativeBench, ['--corpus', corpus, '--only', 'hex text', '--reps', '1',
    '--min-time', '1'], { encoding: 'utf8' });
  const m = /^nemrik \(hex text, BuildListing\)\s+([\d.]+)/m.exec(out);
  if (!m) throw new Error(`no figure in the output of ${nativeBench}:\n${out}`);
  return Number(m[1]);
}

const roads = [
  { name: 'npm disasm', pass: () => nemrik.disasm(hex).length, rates: [] },
  { name: 'plug-in Disasm', pass: () => plugin.Disasm(hex).length, rates: [] },
];
const withNative = fs.existsSync(nativeBench);
if (withNative) roads.push({ name: 'native builder', native: true, rates: [] });
const out = roads[0].pass(); // warm up
if (roads[1].pass() !== out) throw new Error('the two roads give different listings');
for (let r = 0; r < reps; ++r) {
  for (const road of roads) road.rates.push(road.native ? nativeRate() : rate(road.pass));
}
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
const nativeMedian = withNative ? median(roads[2].rates) : 0;
console.log(`node ${process.version}, ${bytes} bytes of code, ${out} characters of listing, ` +
  `median of ${reps} repetitions:`);
for (const road of roads) {
  const m = median(road.rates);
  const ratio = withNative && !road.native ? `, ${(nativeMedian / m).toFixed(2)}x the native time`
    : '';
  console.log(`  ${road.name.padEnd(15)} ${m.toFixed(2)} MB/s${ratio}`);
}
if (!withNative) console.log(`  (no native figure: ${nativeBench} is not built; bench/run.sh)`);
