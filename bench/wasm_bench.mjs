// Throughput of the WebAssembly build under node on the benchmark corpus,
// through the page's road: the plug-in object's "Disasm" on the hex text.
// Run bench/prepare_corpus.sh and web/build_wasm.sh first.
//
//   node bench/wasm_bench.mjs [REPS]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { loadNemrik } = await import(path.join(root, 'web', 'nemrik.js'));
const runtime = await loadNemrik(fs.readFileSync(path.join(root, 'build', 'wasm', 'nemrik.wasm')));
const plugin = runtime.createPlugin();

const hex = fs.readFileSync(path.join(root, 'bench', 'corpus', 'libc_text.hex'), 'latin1');
const bytes = hex.length / 2;
const reps = Number(process.argv[2] || 7);
plugin.Disasm(hex);  // warm up
const rates = [];
let out = 0;
for (let r = 0; r < reps; ++r) {
  let passes = 0;
  const start = process.hrtime.bigint();
  let seconds = 0;
  while (seconds < 1) {
    out = plugin.Disasm(hex).length;
    ++passes;
    seconds = Number(process.hrtime.bigint() - start) / 1e9;
  }
  rates.push((bytes * passes) / seconds / 1e6);
}
rates.sort((a, b) => a - b);
console.log(`wasm (node ${process.version}, plug-in Disasm): ${rates[reps >> 1].toFixed(2)} MB/s ` +
  `median of ${reps}, ${out} characters of listing per pass`);
