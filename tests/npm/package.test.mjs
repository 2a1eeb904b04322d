// The npm package as its users get it: the tarball installed into an empty
// project (NEMRIK_NPM_PROJECT, made by tests/npm/run.sh), imported there as
// 'nemrik', compared with the native tool (NEMRIK_NATIVE), bundled into a
// page for Chromium, and type-checked.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import {
  launchBrowser, mapLimit, nativeListing, random, randomBytes, root, vectorInputs,
} from '../browser/harness.mjs';

const project = process.env.NEMRIK_NPM_PROJECT;
const tarball = process.env.NEMRIK_NPM_TARBALL;
const tool = process.env.NEMRIK_NATIVE;
if (!project || !tarball || !tool) {
  throw new Error('run through tests/npm/run.sh (NEMRIK_NPM_PROJECT, NEMRIK_NPM_TARBALL and ' +
    'NEMRIK_NATIVE are unset)');
}
const installed = path.join(project, 'node_modules', 'nemrik');

// What the native tool prints for these arguments, the text on its input.
const native = (args, text) => nativeListing(tool, text, { args });

// The package as node resolves 'nemrik' from inside the project.
async function importNemrik() {
  const entry = path.join(project, 'entry.mjs');
  fs.writeFileSync(entry, "export * from 'nemrik';\n");
  return import(pathToFileURL(entry).href);
}

let pkg;
let nemrik;
before(async () => {
  pkg = await importNemrik();
  nemrik = await pkg.loadNemrik();
});

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();

// The native records: the five fields of the tool's JSON, the address as a
// number.
async function nativeRecords(text, address) {
  const args = ['--exact', '--json', '--base', address.toString(16), '-'];
  return JSON.parse(await native(args, text)).map(({ address: a, bytes, text: t, length, remark }) =>
    ({ address: parseInt(a, 16), bytes, text: t, length, remark }));
}

// Random code of assorted lengths, and the addresses to list it at.
function randomCases(count, seed) {
  const next = random(seed);
  const addresses = [0x401000, 0, 0x7fffffff, 0xfffffff0, 0xffffffff];
  return Array.from({ length: count }, (_, k) => ({
    code: randomBytes(k === 0 ? 1 << 16 : next() % 300, next()),
    address: addresses[k % addresses.length],
  }));
}

test('the tarball holds the module, its types, README and LICENSE, at the library\'s version', () => {
  const files = execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' }).trim().split('\n')
    .sort();
  assert.deepEqual(files, ['LICENSE', 'README.md', 'core.js', 'index.d.ts', 'nemrik.js',
    'nemrik.wasm', 'node.js', 'package.json'].map((f) => `package/${f}`));
  const header = fs.readFileSync(path.join(root, 'include', 'nemrik', 'nemrik.h'), 'utf8');
  const part = (name) => new RegExp(`#define NEMRIK_VERSION_${name} (\\d+)`).exec(header)[1];
  const version = `${part('MAJOR')}.${part('MINOR')}.${part('PATCH')}`;
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.equal(manifest.version, version);
  assert.equal(path.basename(tarball), `nemrik-${version}.tgz`);
  assert.equal(nemrik.version, version, 'the .wasm is the library of that version');
  assert.deepEqual(Object.keys(manifest.dependencies ?? {}), []);
});

test('the test vectors give the native listings', async () => {
  const inputs = vectorInputs();
  assert.ok(inputs.length > 0, 'no test vectors found in tests/data');
  const mismatches = [];
  await mapLimit(inputs, 8, async ({ name, text }) => {
    const expected = await nativeListing(tool, text);
    if (nemrik.disasm(text) !== expected) mismatches.push(name);
  });
  assert.deepEqual(mismatches, []);
});

test('random code gives the native listings and records, at any address', async () => {
  await mapLimit(randomCases(60, 0x5eed), 8, async ({ code, address }, k) => {
    const text = hex(code);
    const listing = await native(['--exact', '--raw', '--base', address.toString(16), '-'], text);
    const what = `case ${k}: ${code.length} bytes at ${address.toString(16)}`;
    assert.equal(nemrik.disasm(text, { address }), listing, `${what}, disasm`);
    assert.equal(nemrik.disasmBytes(code, { address }), listing, `${what}, disasmBytes`);
    const records = await nativeRecords(text, address);
    assert.deepEqual(nemrik.records(code, { address }), records, `${what}, records of bytes`);
    assert.deepEqual(nemrik.records(text, { address }), records, `${what}, records of hex`);
  });
});

test('texts are read as Disasm reads them: odd digits, blanks, characters outside ASCII', async () => {
  const plugin = nemrik.createPlugin();
  for (const text of ['', '9', '90C', ' 1-1G0x', '90é90', '€C3', 'ÿÿ', '55\u000090']) {
    const listing = nemrik.disasm(text);
    assert.equal(listing, await nativeListing(tool, text), JSON.stringify(text));
    assert.equal(listing, plugin.Disasm(text), `${JSON.stringify(text)} through the plug-in`);
  }
  assert.equal(nemrik.disasmBytes(new Uint8Array(0)), '');
  assert.deepEqual(nemrik.records(''), []);
  // A Buffer is a Uint8Array; a view into the middle of a buffer reads its own bytes.
  const whole = Uint8Array.from([0xcc, 0x55, 0x8b, 0xec, 0xcc]);
  assert.equal(nemrik.disasmBytes(whole.subarray(1, 4)), nemrik.disasm('558BEC'));
  assert.equal(nemrik.disasmBytes(Buffer.from('C3', 'hex')), nemrik.disasm('C3'));
  nemrik.destroyPlugin(plugin);
});

test('the plug-in object: Disasm, and test_var shared by the objects of a module', async () => {
  const a = nemrik.createPlugin();
  const b = nemrik.createPlugin();
  assert.equal(a.Disasm('558BEC'), nemrik.disasm('558BEC'));
  assert.equal(a.test_var, 4);
  a.test_var = 9;
  assert.equal(b.test_var, 9);
  const other = await pkg.loadNemrik();
  assert.equal(other.createPlugin().test_var, 4, 'another module has its own state');
  assert.throws(() => a.Disasm(5), /refused the call Disasm\(integer\)/);
  nemrik.destroyPlugin(b);
  assert.throws(() => b.Disasm('90'), /destroyed/);
  assert.throws(() => other.destroyPlugin(a), TypeError);
  assert.equal(a.Disasm('90'), '00401000|90|nop|1|#');
  a.test_var = 4;
});

test('a wrong argument is a TypeError or RangeError that names what was expected', () => {
  const cases = [
    [() => nemrik.disasm(0x90), TypeError, /disasm expects a string of hex digits, got an integer/],
    [() => nemrik.disasm(), TypeError, /disasm expects a string of hex digits, got undefined/],
    [() => nemrik.disasm(new Uint8Array(1)), TypeError, /string of hex digits, got a Uint8Array/],
    [() => nemrik.disasmBytes('90'), TypeError, /disasmBytes expects the code as a Uint8Array, got a string/],
    [() => nemrik.disasmBytes([0x90]), TypeError, /as a Uint8Array, got an array/],
    [() => nemrik.disasmBytes(new Uint16Array(1)), TypeError, /as a Uint8Array, got a Uint16Array/],
    [() => nemrik.disasmBytes(new ArrayBuffer(1)), TypeError, /as a Uint8Array, got an ArrayBuffer/],
    [() => nemrik.records(null), TypeError, /records expects a string of hex digits or a Uint8Array, got null/],
    [() => nemrik.disasm('90', 0x1000), TypeError, /options as an object such as \{ address: 0x401000 \}, got an integer/],
    [() => nemrik.disasm('90', null), TypeError, /options as an object/],
    [() => nemrik.disasm('90', { address: '401000' }), TypeError, /the address must be a number, got a string/],
    [() => nemrik.disasm('90', { address: 0x401000n }), TypeError, /the address must be a number, got a bigint/],
    [() => nemrik.disasm('90', { address: -1 }), RangeError, /integer from 0 to 0xFFFFFFFF, got -1/],
    [() => nemrik.disasmBytes(new Uint8Array(1), { address: 2 ** 32 }), RangeError, /got 4294967296/],
    [() => nemrik.records('90', { address: 1.5 }), RangeError, /records: the address must be an integer/],
    [() => nemrik.disasm('90', { address: NaN }), RangeError, /got NaN/],
    [() => nemrik.invokeOn({}, 'Disasm', '90'), TypeError, /invokeOn expects an object from this module's createPlugin/],
  ];
  for (const [call, type, message] of cases) {
    assert.throws(call, (err) => err instanceof type && message.test(err.message),
      `${call} throws a ${type.name} matching ${message}`);
  }
  assert.equal(nemrik.disasm('90', { address: 0xffffffff }), 'FFFFFFFF|90|nop|1|#');
  assert.equal(nemrik.disasm('90', {}), '00401000|90|nop|1|#');
});

test('loadNemrik takes the bytes, a URL, a path or a Response', async (t) => {
  const wasmPath = path.join(installed, 'nemrik.wasm');
  const bytes = fs.readFileSync(wasmPath);
  const server = http.createServer((req, res) => {
    if (req.url !== '/nemrik.wasm') return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': 'application/wasm' }).end(bytes);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const base = `http://127.0.0.1:${server.address().port}`;
  const sources = [
    ['a Buffer', bytes],
    ['an ArrayBuffer', bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)],
    ['a file: URL', pathToFileURL(wasmPath)],
    ['a file: URL as a string', pathToFileURL(wasmPath).href],
    ['a path', wasmPath],
    ['an http: URL', new URL('/nemrik.wasm', base)],
    ['a Response', new Response(bytes)],
    ['a promise of a Response', fetch(`${base}/nemrik.wasm`)],
  ];
  for (const [what, source] of sources) {
    const n = await pkg.loadNemrik(source);
    assert.equal(n.disasm('C3'), '00401000|C3|ret|1|Pop IP#', what);
  }
  await assert.rejects(pkg.loadNemrik(`${base}/missing.wasm`),
    new RegExp(`cannot load ${base}/missing.wasm: 404 Not Found`));
  await assert.rejects(pkg.loadNemrik(42), { name: 'TypeError',
    message: /expects the \.wasm as an ArrayBuffer or Uint8Array, a URL or a Response, got an integer/ });
  await assert.rejects(pkg.loadNemrik(new Uint8Array([1, 2, 3])), WebAssembly.CompileError);
});

test('repeated large calls leave the memory where it was', () => {
  const n = nemrik;
  const code = randomBytes(4 << 20, 11);
  const text = hex(randomBytes(2 << 20, 12)); // 4 MB of hex text
  const plugin = n.createPlugin();
  const round = () => [n.disasm(text).length, n.disasmBytes(code).length,
    plugin.Disasm(text).length];
  const first = round();
  const settled = n.memorySize;
  for (let i = 1; i < 50; ++i) assert.deepEqual(round(), first);
  assert.equal(n.memorySize, settled, 'the module\'s memory grew over the calls');
  n.destroyPlugin(plugin);
});

describe('running out of memory', () => {
  // A module of its own: its memory stays grown.
  let big;
  before(async () => {
    big = await pkg.loadNemrik();
  });

  const cases = [
    // The copy that the listing call makes of 1.2 GB does not fit in 2 GiB.
    ['1.2 GB of code', () => big.disasmBytes(new Uint8Array(1.2e9)),
      /not enough memory for the listing of 1200000000 bytes/],
    // 1.9 GB of listing: the listing does not fit.
    ['100 million bytes of ret', () => big.disasm('C3'.repeat(1e8)),
      /not enough memory for the listing of 200000000 characters/],
    // A listing of 630 million characters fits in the module but is longer
    // than a JavaScript string can be.
    ['30 million bytes of zeros', () => big.disasm('00'.repeat(3e7)),
      /the listing of 60000000 characters \(630000000 characters\) is longer than a JavaScript string/],
  ];
  for (const [what, call, message] of cases) {
    test(`${what}: a RangeError, and the module stays usable`, () => {
      assert.throws(call, (err) => err instanceof RangeError && message.test(err.message));
      assert.equal(big.disasm('558BEC'), nemrik.disasm('558BEC'));
      assert.equal(big.createPlugin().Disasm('90'), '00401000|90|nop|1|#');
    });
  }
});

describe('instructions as data', () => {
  // Random code over several pieces of the module's work (64 KiB), runs of
  // prefixes across a piece's end, the vectors, code cut short.
  function cases() {
    const prefixes = new Uint8Array(70000).fill(0x90);
    prefixes.fill(0xf3, 65500, 65560);
    prefixes.fill(0x66, 65560, 65600);
    const list = [
      { code: randomBytes(200000, 21), address: 0x401000 },
      { code: randomBytes(5000, 22), address: 0xfffff000 },
      { code: prefixes, address: 0 },
      { code: Uint8Array.from([0xe8, 0x01]), address: 0x401000 },
      { code: new Uint8Array(0), address: 0 },
    ];
    for (const { text } of vectorInputs()) {
      if (/^([0-9A-F]{2})+$/i.test(text)) list.push({ code: Buffer.from(text, 'hex'), address: 0x401000 });
    }
    return list;
  }

  test('instructions(), decodeColumns() and iterRecords() walk as records() does', () => {
    for (const [k, { code, address }] of cases().entries()) {
      const records = nemrik.records(code, { address });
      const what = `case ${k}: ${code.length} bytes`;
      const insns = [...nemrik.instructions(code, { address })];
      assert.equal(insns.length, records.length, what);
      for (let i = 0; i < insns.length; ++i) {
        if (insns[i].address !== records[i].address) assert.fail(`${what}, instruction ${i}`);
      }
      assert.deepEqual(insns.map((i) => i.record), records, `${what}: the records`);
      assert.deepEqual([...nemrik.iterRecords(code, { address })], records, `${what}: iterRecords`);
      const cols = nemrik.decodeColumns(code, { address, text: true });
      assert.equal(cols.count, records.length, what);
      assert.deepEqual([...cols.address], records.map((r) => r.address), `${what}: addresses`);
      assert.deepEqual([...cols.length], records.map((r) => r.length), `${what}: lengths`);
      assert.deepEqual(cols.text, records.map((r) => r.text), `${what}: texts`);
      assert.deepEqual([...cols.mnemonic], insns.map((i) => i.mnemonicId), `${what}: mnemonics`);
      assert.deepEqual([...cols.flow], insns.map((i) => i.flowId), `${what}: flows`);
      assert.deepEqual([...cols.target], insns.map((i) => i.target ?? 0), `${what}: targets`);
      assert.deepEqual([...cols.status], insns.map((i) => i.status), `${what}: status`);
    }
  });

  test('two iterators at once, and calls in between, each give their own walk', () => {
    const a = randomBytes(150000, 31);
    const b = randomBytes(150000, 32);
    const ia = nemrik.instructions(a);
    const ib = nemrik.instructions(b, { address: 0 });
    const got = [[], []];
    for (let k = 0; ; ++k) {
      const x = ia.next();
      const y = ib.next();
      if (x.done && y.done) break;
      if (!x.done) got[0].push(x.value.length);
      if (!y.done) got[1].push(y.value.length);
      if (k % 5000 === 0) nemrik.decodeColumns(randomBytes(100, k));
    }
    assert.deepEqual(got[0], nemrik.records(a).map((r) => r.length));
    assert.deepEqual(got[1], nemrik.records(b).map((r) => r.length));
  });

  test('the fields of chosen forms', () => {
    const first = (hex, address) => [...nemrik.instructions(Buffer.from(hex, 'hex'), { address })][0];
    const cases = [
      // hex, mnemonic, flow, target, status, operands
      ['55', 'push', 'next', null, 0, [{ kind: 'register', size: 4, reg: 'ebp' }]],
      ['8D0485FCFFFFFF', 'lea', 'next', null, 0, [{ kind: 'register', size: 4, reg: 'eax' },
        { kind: 'memory', size: 4, mem: { segment: 'ds', base: null, index: 'eax', scale: 4,
          displacement: -4, displacementSize: 4, addressSize: 4 } }]],
      ['6AFB', 'push', 'next', null, 0, [{ kind: 'immediate', size: 1, imm: -5 }]],
      ['E8FBFFFFFF', 'call', 'call', 0x401000, 0, [{ kind: 'target', size: 0, imm: 0x401000 }]],
      ['7403', 'jz', 'branch', 0x401005, 0, [{ kind: 'target', size: 0, imm: 0x401005 }]],
      ['EA785634120800', 'jmp', 'jump_indirect', null, 0,
        [{ kind: 'far', size: 6, selector: 8, offset: 0x12345678 }]],
      ['C3', 'ret', 'return', null, 0, []],
      ['0FFF', '???', 'stop', null, pkg.STATUS.invalid, []],
    ];
    for (const [hex, mnemonic, flow, target, status, operands] of cases) {
      const i = first(hex, 0x401000);
      assert.deepEqual([i.mnemonic, i.flow, i.flowId, i.target, i.status, i.operands, i.isa],
        [mnemonic, flow, pkg.FLOW[flow], target, status, operands, 'classic'], hex);
      assert.equal(nemrik.mnemonics[i.mnemonicId], mnemonic);
    }
    const [rep, movs] = nemrik.instructions(Buffer.from('F3F3A4', 'hex'));
    assert.deepEqual([rep.status, [...rep.prefixes], movs.mnemonic, movs.prefixCount, movs.hex],
      [pkg.STATUS.prefix, [0xf3], 'movs', 1, 'F3:A4']);
    const cut = first('8B', 0);
    assert.ok(cut.status & pkg.STATUS.truncated);
    assert.deepEqual([...cut.bytes], [0x8b, ...new Array(cut.length - 1).fill(0)]);
    assert.equal(nemrik.mnemonics[0], '???');
    assert.equal(nemrik.registers[0], '');
    // The types' list of names is the module's.
    const types = fs.readFileSync(path.join(installed, 'index.d.ts'), 'utf8');
    const union = (name) => [...new RegExp(`export type ${name} =([^;]*);`).exec(types)[1]
      .matchAll(/'([^']*)'/g)].map((m) => m[1]);
    assert.deepEqual(union('Mnemonic'), nemrik.mnemonics);
    assert.deepEqual(union('Register'), nemrik.registers.slice(1));
    assert.deepEqual(union('Flow'), Object.keys(pkg.FLOW));
  });

  test('the task on the C library: every call\'s target (as Capstone finds them), counts by mnemonic, every ret', () => {
    const libc = fs.readFileSync('/lib32/libc.so.6');
    const text = nemrik.openFile(libc).codeSections.find((s) => s.name === '.text');
    const cols = nemrik.decodeColumns(text.bytes, { address: text.address });
    const calls = [];
    const rets = [];
    const counts = new Uint32Array(nemrik.mnemonics.length);
    for (let k = 0; k < cols.count; ++k) {
      ++counts[cols.mnemonic[k]];
      if (cols.flow[k] === pkg.FLOW.call) calls.push(`${cols.address[k]} ${cols.target[k]}`);
      const m = nemrik.mnemonics[cols.mnemonic[k]];
      if (m === 'ret' || m === 'retf') rets.push(cols.address[k]);
    }
    // The tool's own listing of the section: its direct calls and its rets.
    const listing = execFileSync(tool, ['--raw', '--section', '.text', '-f', '/lib32/libc.so.6'],
      { encoding: 'utf8', maxBuffer: 1 << 30 });
    const listed = listing.split('#').slice(0, -1).map((r) => r.split('|'));
    assert.deepEqual(calls, listed.filter((r) => /^call [0-9A-F]{8}$/.test(r[2]))
      .map((r) => `${parseInt(r[0], 16)} ${parseInt(r[2].slice(5), 16)}`));
    assert.deepEqual(rets, listed.filter((r) => /^ret(f)?( |$)/.test(r[2]))
      .map((r) => parseInt(r[0], 16)));
    assert.ok(calls.length > 10000 && rets.length > 1000);
    // The calls' targets as Capstone finds them (Debian's python3-capstone).
    const capstone = `
import capstone, sys
code = sys.stdin.buffer.read()
md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
md.detail = True
md.skipdata = True
for i in md.disasm(code, ${text.address}):
    if i.id and i.group(capstone.CS_GRP_CALL) and i.operands[0].type == capstone.x86.X86_OP_IMM:
        print(i.address, i.operands[0].imm & 0xFFFFFFFF)
`;
    let theirs;
    try {
      theirs = execFileSync('/usr/bin/python3', ['-c', capstone], { input: text.bytes,
        encoding: 'utf8', maxBuffer: 1 << 28 }).trim().split('\n');
    } catch (err) {
      assert.fail(`Capstone's calls (apt-get install python3-capstone): ${err.stderr ?? err}`);
    }
    assert.deepEqual(calls, theirs, 'the calls\' targets as Capstone finds them');
    assert.equal(counts.reduce((a, b) => a + b, 0), listed.length);
    assert.equal(nemrik.mnemonics[counts.indexOf(Math.max(...counts))], 'mov');
  });

  test('wrong arguments name what was expected', () => {
    const cases = [
      [() => nemrik.instructions('90'), TypeError, /instructions expects the code as a Uint8Array, got a string \(records\(\) reads hex text\)/],
      [() => nemrik.decodeColumns([0x90]), TypeError, /decodeColumns expects the code as a Uint8Array, got an array/],
      [() => nemrik.instructions(new Uint8Array(1), { isa: 'modern' }), RangeError, /isa must be 'classic' \(the instruction sets of this version\), got 'modern'/],
      [() => nemrik.decodeColumns(new Uint8Array(1), { isa: 1 }), RangeError, /isa must be 'classic'.*got an integer/],
      [() => nemrik.decodeColumns(new Uint8Array(1), { text: 1 }), TypeError, /text must be a boolean, got an integer/],
      [() => nemrik.instructions(new Uint8Array(1), { address: -1 }), RangeError, /instructions: the address must be an integer/],
      [() => nemrik.iterRecords(5), TypeError, /iterRecords expects a string of hex digits or a Uint8Array, got an integer/],
    ];
    for (const [call, type, message] of cases) {
      assert.throws(call, (err) => err instanceof type && message.test(err.message), `${call}`);
    }
  });
});

describe('executable files, as the tool lists them with -f', () => {
  // The real files of tests/containers/executables.sh, the committed small
  // ones, and a few that are not ELF or PE files.
  let dir;
  let files;
  before(() => {
    dir = fs.mkdtempSync(path.join(project, 'executables-'));
    execFileSync('bash', [path.join(root, 'tests', 'containers', 'executables.sh'), dir]);
    const seeds = path.join(root, 'fuzz', 'corpus', 'containers');
    for (const seed of fs.readdirSync(seeds).filter((f) => !/^[0-9a-f]{40}$/.test(f))) {
      fs.copyFileSync(path.join(seeds, seed), path.join(dir, seed));
    }
    fs.writeFileSync(path.join(dir, 'plain.bin'), Uint8Array.from([0x55, 0x8b, 0xec, 0xc3]));
    fs.writeFileSync(path.join(dir, 'empty'), new Uint8Array(0));
    files = fs.readdirSync(dir).sort();
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  // The tool on a file: its output, or its error without "nemrik: ".
  function runTool(...args) {
    try {
      return { out: execFileSync(tool, args, { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 30,
        stdio: ['ignore', 'pipe', 'pipe'] }) };
    } catch (err) {
      return { error: err.stderr.replace(/^nemrik: /, '').trimEnd() };
    }
  }
  const addressOf = (a) => (typeof a === 'number' ? a : parseInt(a, 16));

  test('the sections, the listing and the labels equal the tool\'s', () => {
    for (const name of files) {
      const bytes = fs.readFileSync(path.join(dir, name));
      const file = nemrik.listFile(bytes, { name });
      const table = runTool('--list-sections', '--json', '-f', name);
      if (file.status !== 'executable') {
        const listed = runTool('-f', name);
        assert.equal(file.status, listed.error ? 'refused' : 'bytes', name);
        assert.equal(file.error, listed.error ?? '', name);
        assert.deepEqual([file.sections, file.codeSections, file.symbols, file.kind],
          [[], [], [], ''], name);
        continue;
      }
      assert.equal(file.error, '', name);
      assert.deepEqual(file.sections.map((s) => ({ name: s.name, address: s.address,
        size: s.size, offset: s.offset, file_size: s.fileSize, flags: s.flags, code: s.code })),
      JSON.parse(table.out).map(({ name: n, address, size, offset, file_size: fileSize, flags,
        code }) => ({ name: n, address: addressOf(address), size, offset, file_size: fileSize,
        flags, code })), name);
      assert.equal(file.codeSections.map((s) => s.listing).join(''),
        runTool('--raw', '-f', name).out, `${name}: the listing`);
      const records = JSON.parse(runTool('--json', '-f', name).out);
      const starts = new Set(records.map((r) => `${r.section} ${addressOf(r.address)}`));
      const labels = records.filter((r) => r.symbol !== undefined)
        .map((r) => `${r.section} ${addressOf(r.address)} ${r.symbol}`);
      assert.deepEqual(file.symbols.map((y) => `${y.section} ${y.address} ${y.name}`)
        .filter((l) => starts.has(l.split(' ', 2).join(' '))), labels, `${name}: the labels`);
      for (const s of file.sections) {
        assert.equal(s.bytes.buffer, bytes.buffer, `${name} ${s.name}: a view, no copy`);
        assert.equal(s.bytes.length, s.fileSize);
        if (s.fileSize) assert.equal(s.bytes.byteOffset - bytes.byteOffset, s.offset);
      }
      assert.ok(file.codeSections.every((s) => file.sections.includes(s) && s.code), name);
    }
  });

  test('kinds, entry points, symbol sizes and the refusals in the tool\'s words', () => {
    const open = (name, options) => nemrik.openFile(fs.readFileSync(path.join(dir, name)),
      options);
    assert.deepEqual(['prog', 'prog_fixed', 'libfoo.so', 'prog.o', 'prog.exe', 'foo.dll']
      .map((f) => open(f).kind), ['ELF position-independent executable', 'ELF executable',
      'ELF shared object', 'ELF relocatable object', 'PE32 executable', 'PE32 DLL']);
    assert.equal(open('elf_exec').entry, 0x08048084);
    const add = open('libfoo.so').symbols.find((y) => y.name === 'lib_add');
    assert.ok(add.size > 0 && add.section === '.text', JSON.stringify(add));
    assert.equal(open('stripped.exe').symbols.map((y) => y.name).join(), 'entry');
    assert.equal(open('prog64').error, 'the file is an x86-64 ELF file; Nemrik lists 32-bit ' +
      'x86 code; use --binary to list its bytes anyway');
    assert.equal(open('prog64', { name: 'a.out' }).error.split(' ', 3).join(' '), 'a.out is an');
    assert.equal(nemrik.listFile(new Uint8Array(0)).status, 'bytes');
    assert.deepEqual(nemrik.listFile(fs.readFileSync(path.join(dir, 'plain.bin'))).sections, []);
  });

  test('wrong arguments name what was expected; large files leave the memory as it was', () => {
    const cases = [
      [() => nemrik.openFile('ELF'), TypeError, /openFile expects the file's bytes as a Uint8Array, got a string/],
      [() => nemrik.listFile([0x7f]), TypeError, /listFile expects the file's bytes as a Uint8Array, got an array/],
      [() => nemrik.openFile(new Uint8Array(0), 'prog'), TypeError, /options as an object such as \{ name: 'prog.exe' \}, got a string/],
      [() => nemrik.openFile(new Uint8Array(0), { name: 5 }), TypeError, /openFile: the name must be a string, got an integer/],
    ];
    for (const [call, type, message] of cases) {
      assert.throws(call, (err) => err instanceof type && message.test(err.message), `${call}`);
    }
    const libc = fs.readFileSync(path.join(dir, 'libc.so.6'));
    const first = nemrik.listFile(libc).codeSections.map((s) => s.listing.length);
    const settled = nemrik.memorySize;
    for (let i = 0; i < 5; ++i) {
      assert.deepEqual(nemrik.listFile(libc).codeSections.map((s) => s.listing.length), first);
    }
    assert.equal(nemrik.memorySize, settled);
  });
});

test('a consumer in TypeScript type-checks against index.d.ts', () => {
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  for (const resolution of [['--module', 'nodenext'], ['--module', 'esnext', '--moduleResolution',
    'bundler']]) {
    try {
      execFileSync(process.execPath, [tsc, '--strict', '--noEmit', '--target', 'es2022', '--lib',
        'es2022,dom', ...resolution, 'consumer.ts'], { cwd: project, encoding: 'utf8' });
    } catch (err) {
      assert.fail(`tsc ${resolution.join(' ')}:\n${err.stdout}${err.stderr}`);
    }
  }
});

describe('a page bundled with esbuild, in Chromium', () => {
  let server;
  let browser;
  let bundle;
  const dist = path.join(project, 'dist');

  before(async () => {
    const esbuild = await import('esbuild');
    fs.rmSync(dist, { recursive: true, force: true });
    const result = await esbuild.build({
      absWorkingDir: project,
      entryPoints: ['page.js'],
      bundle: true,
      format: 'esm',
      platform: 'browser',
      outdir: 'dist',
      metafile: true,
      logLevel: 'silent',
    });
    bundle = Object.keys(result.metafile.inputs);
    // What a page that uses esbuild does: the .wasm goes next to the bundle.
    fs.copyFileSync(path.join(installed, 'nemrik.wasm'), path.join(dist, 'nemrik.wasm'));
    fs.writeFileSync(path.join(dist, 'index.html'), '<!doctype html><meta charset="utf-8">' +
      '<title>nemrik in a bundle</title><link rel="icon" href="data:,"><script type="module" src="page.js"></script>' +
      '<p id="state">loading</p>\n');
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
    server = http.createServer((req, res) => {
      const name = req.url === '/' ? 'index.html' : req.url.slice(1);
      const file = path.join(dist, name);
      if (!/^[\w.-]+$/.test(name) || !fs.existsSync(file)) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': types[path.extname(name)] }).end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    server?.close();
  });

  test('the browser road of the exports map: no node built-in in the bundle', () => {
    assert.ok(bundle.includes('node_modules/nemrik/nemrik.js'), bundle.join(', '));
    assert.ok(!bundle.includes('node_modules/nemrik/node.js'), bundle.join(', '));
  });

  test('the records equal the native listing; nothing from another host; no console error', async () => {
    const page = await browser.context.newPage();
    const origin = `http://127.0.0.1:${server.address().port}`;
    const requests = [];
    const problems = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(String(e)));
    await page.goto(`${origin}/`);
    await page.getByText('ready').waitFor();

    const cases = randomCases(20, 0xb0b).map(({ code, address }) => ({ text: hex(code), address }));
    cases.push(...vectorInputs().filter((_, i) => i % 10 === 0)
      .map(({ text }) => ({ text, address: 0x401000 })));
    const got = await page.evaluate((list) => list.map(({ text, address }) => window.listAll(text,
      address)), cases);
    await mapLimit(cases, 8, async ({ text, address }, k) => {
      const records = await nativeRecords(text, address);
      assert.deepEqual(got[k].records, records, `case ${k}: records`);
      assert.deepEqual(got[k].ofBytes, records, `case ${k}: records of the bytes`);
      assert.equal(got[k].listing, await native(['--exact', '--raw', '--base',
        address.toString(16), '-'], text), `case ${k}: listing`);
    });
    assert.deepEqual(problems, []);
    assert.ok(requests.some((u) => u === `${origin}/nemrik.wasm`), requests.join('\n'));
    assert.deepEqual(requests.filter((u) => !u.startsWith(`${origin}/`)), []);
    await page.close();
  });
});
