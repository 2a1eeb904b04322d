// The node task of a user reading a library's code, with Nemrik and with
// iced-x86's decoder, in one run on the same bytes: the .text of a 32-bit x86
// ELF file (by default Debian's 32-bit C library), every call's target, the
// count of instructions by mnemonic and every ret. Prints the times of each
// road (the median of several runs, the roads taking turns), their ratio to
// iced's, and whether Nemrik finds the calls iced finds. A benchmark, not a
// test: it asserts nothing about time.
//
//   node bench/node_task/task.mjs [FILE] [RUNS]
//
// Needs the npm package's .wasm (build/wasm/nemrik.wasm, made by
// web/build_wasm.sh) and iced-x86, this folder's only devDependency
// (npm ci here installs it).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const { loadNemrik, FLOW } = await import(path.join(root, 'npm', 'node.js'));
const iced = createRequire(import.meta.url)('iced-x86');

const file = process.argv[2] ?? '/lib32/libc.so.6';
const runs = Number(process.argv[3] ?? 7);
const nemrik = await loadNemrik(path.join(root, 'build', 'wasm', 'nemrik.wasm'));
const opened = nemrik.openFile(fs.readFileSync(file), { name: file });
if (opened.status !== 'executable') throw new Error(opened.error || `${file} is not an ELF or PE file`);
const text = opened.codeSections.find((s) => s.name === '.text') ?? opened.codeSections[0];
const { bytes, address } = text;

// Each road gives { calls: [[address, target]...], rets: [address...], counts: Map }.
const roads = {
  'Nemrik decodeColumns': () => {
    const c = nemrik.decodeColumns(bytes, { address });
    const counts = new Uint32Array(nemrik.mnemonics.length);
    const calls = [];
    const rets = [];
    for (let k = 0; k < c.count; ++k) {
      const f = c.flow[k];
      ++counts[c.mnemonic[k]];
      if (f === FLOW.call) calls.push([c.address[k], c.target[k]]);
      else if (f === FLOW.return) rets.push(c.address[k]);
    }
    return { calls, rets, kinds: counts.filter((n) => n).length };
  },
  'Nemrik instructions()': () => {
    const counts = new Map();
    const calls = [];
    const rets = [];
    for (const i of nemrik.instructions(bytes, { address })) {
      counts.set(i.mnemonicId, (counts.get(i.mnemonicId) ?? 0) + 1);
      if (i.flowId === FLOW.call) calls.push([i.address, i.target]);
      else if (i.flowId === FLOW.return) rets.push(i.address);
    }
    return { calls, rets, kinds: counts.size };
  },
  'Nemrik records() + text': () => {
    const counts = new Map();
    const calls = [];
    const rets = [];
    for (const r of nemrik.records(bytes, { address })) {
      const space = r.text.indexOf(' ');
      const m = space < 0 ? r.text : r.text.slice(0, space);
      counts.set(m, (counts.get(m) ?? 0) + 1);
      if (m === 'call' && /^[0-9A-F]{8}$/.test(r.text.slice(5))) {
        calls.push([r.address, parseInt(r.text.slice(5), 16)]);
      } else if (m === 'ret' || m === 'retf' || m === 'iretd' || m === 'iretw') {
        rets.push(r.address);
      }
    }
    return { calls, rets, kinds: counts.size };
  },
  'iced-x86 Decoder': () => {
    const decoder = new iced.Decoder(32, bytes, iced.DecoderOptions.None);
    decoder.ip = BigInt(address);
    const insn = new iced.Instruction();
    const counts = new Uint32Array(4096);
    const calls = [];
    const rets = [];
    while (decoder.canDecode) {
      decoder.decodeOut(insn);
      ++counts[insn.mnemonic];
      const f = insn.flowControl;
      if (f === iced.FlowControl.Call) calls.push([insn.ip32, insn.nearBranch32]);
      else if (f === iced.FlowControl.Return) rets.push(insn.ip32);
    }
    insn.free();
    decoder.free();
    return { calls, rets, kinds: counts.filter((n) => n).length };
  },
};

// The roads take turns, so that a change in the machine's load falls on
// all of them alike.
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const times = Object.fromEntries(Object.keys(roads).map((name) => [name, []]));
const outs = {};
for (let k = 0; k < runs; ++k) {
  for (const [name, road] of Object.entries(roads)) {
    const t = performance.now();
    outs[name] = road();
    times[name].push(performance.now() - t);
  }
}
const results = Object.fromEntries(Object.keys(roads).map((name) =>
  [name, { ms: median(times[name]), ...outs[name] }]));
const base = results['iced-x86 Decoder'];
console.log(`${file} ${text.name}: ${bytes.length} bytes at ${address.toString(16)}, ` +
  `median of ${runs} runs, node ${process.version}`);
for (const [name, r] of Object.entries(results)) {
  console.log(`${name.padEnd(26)} ${r.ms.toFixed(1).padStart(8)} ms  ${(base.ms / r.ms).toFixed(2)}x ` +
    `iced's speed  ${r.calls.length} calls, ${r.rets.length} rets, ${r.kinds} mnemonics`);
}
// The same calls (address and target) and rets, else a word on how they differ.
const key = (calls) => calls.map(([a, t]) => `${a}:${t}`).join(',');
const same = key(results['Nemrik decodeColumns'].calls) === key(base.calls);
console.log(same ? 'calls: the same as iced finds' : 'calls: NOT the same as iced finds');
