// The WebAssembly build without a browser: the same text must give byte
// for byte the same listing through the module's "Disasm" in WebAssembly as
// through the native tool, and the bridge must give back what it allocates.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';

import { cleanHex } from '../../web/hexinput.js';
import {
  loadRuntime, mapLimit, nativeListing, nativeTools, random, randomBytes, vectorInputs,
} from './harness.mjs';

let plugin;
before(async () => {
  plugin = (await loadRuntime()).createPlugin();
});

// Texts that exercise the conversion as well as the decoders: prefix runs,
// odd lengths, and characters that the conversion reads by its own rules.
function randomInputs(count, seed) {
  const next = random(seed);
  const digits = '0123456789ABCDEFabcdef';
  const prefixes = ['66', '67', 'F0', 'F2', 'F3', '2E', '36', '3E', '26', '64', '65', '0F', 'D8',
    'DF', 'C7', '8F'];
  const odd = [' ', '-', '+', 'G', 'x', 'z', '\t', '0x'];
  const inputs = [];
  for (let k = 0; k < count; ++k) {
    const n = next() % 80;
    let text = '';
    for (let i = 0; i < n; ++i) {
      const r = next();
      if (r % 5 === 0) text += prefixes[(r >>> 8) % prefixes.length];
      else if (r % 23 === 1) text += odd[(r >>> 8) % odd.length];
      else text += digits[(r >>> 8) % 22] + digits[(r >>> 16) % 22];
    }
    if (k % 3 === 0) text += digits[next() % 16]; // a last single digit
    inputs.push({ name: `random #${k}: ${JSON.stringify(text)}`, text });
  }
  return inputs;
}

function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && a[i] === b[i]) ++i;
  return `at ${i}: wasm …${JSON.stringify(a.slice(Math.max(0, i - 30), i + 40))}, ` +
    `native …${JSON.stringify(b.slice(Math.max(0, i - 30), i + 40))}`;
}

async function assertSameListings(tool, inputs, options) {
  const mismatches = [];
  await mapLimit(inputs, 8, async (input) => {
    const wasm = plugin.Disasm(options?.clean ? cleanHex(input.text) : input.text);
    const native = await nativeListing(tool, input.text, options);
    if (wasm !== native) mismatches.push(`${input.name}\n  ${firstDifference(wasm, native)}`);
  });
  assert.equal(mismatches.length, 0, `${mismatches.length} listings differ:\n` +
    mismatches.slice(0, 10).join('\n'));
}

for (const tool of nativeTools()) {
  describe(`WebAssembly and ${tool}`, () => {
    test('the test vectors give the same listings', async () => {
      const inputs = vectorInputs();
      assert.ok(inputs.length > 0, 'no test vectors found in tests/data');
      await assertSameListings(tool, inputs);
    });

    test('random texts give the same listings', async () => {
      await assertSameListings(tool, randomInputs(600, 0x9e3779b9));
    });

    test('long inputs give the same listings', async () => {
      // Enough to make the module's memory grow several times over.
      await assertSameListings(tool, [
        { name: '256 KB of random code', text: randomBytes(1 << 18, 7).toString('hex') },
        { name: '64 KB of zeros', text: '00'.repeat(1 << 16) },
        { name: 'prefixes only', text: 'F3'.repeat(5000) },
      ]);
    });

    test('characters outside ASCII reach the conversion as their UTF-8 bytes', async () => {
      await assertSameListings(tool, [
        { name: 'é', text: '90é90' },
        { name: 'ÿ', text: 'ÿÿ' },
        { name: '€', text: '€C3' },
      ]);
    });

    test("the page's cleaning of pasted hex agrees with the tool's", async () => {
      const pasted = [
        '55 8B EC',
        '0x55, 0x8B, 0xEC\n0x5D 0xC3',
        '\\x55\\x8b\\xec\\x5d\\xc3',
        '0x5 0xC3',
        '\t66 0F 6F C1\r\n F3 A4 ,, ,',
        '0X0F0B 90',
        '100x55',
      ];
      await assertSameListings(tool, pasted.map((text) => ({ name: JSON.stringify(text), text })),
        { exact: false, clean: true });
    });
  });
}

test('cleaning pasted hex', () => {
  const cases = [
    ['55 8B EC', '558BEC'],
    ['55\n8b\r\nec\t', '558bec'],
    ['0x55,0x8B, 0xEC', '558BEC'],
    ['\\x55\\x8B\\xEC', '558BEC'],
    ['0x5 0xC', '050C'], // one digit after a prefix is a whole byte
    ['0x123', '0123'],
    ['100x55', '100x55'], // 0x only counts at the start of a token
    ['90 x 1G', '90x1G'], // the rest is for "Disasm" to read
    ['', ''],
    [' , \n', ''],
  ];
  for (const [input, expected] of cases) {
    assert.equal(cleanHex(input), expected, `cleanHex(${JSON.stringify(input)})`);
  }
});

test('repeated calls give back the memory of their arguments and results', async () => {
  const runtime = await loadRuntime();
  const p = runtime.createPlugin();
  const text = randomBytes(1 << 15, 3).toString('hex'); // a listing of about 500 KB
  p.Disasm(text);
  const settled = runtime.memorySize;
  // A result or an argument copy kept per call would take 100 MB or more.
  for (let i = 0; i < 200; ++i) {
    p.Disasm(text);
    p.test_var = i;
    assert.equal(p.test_var, i);
    assert.throws(() => p.Disasm(i), /refused/);
  }
  const grown = runtime.memorySize - settled;
  assert.ok(grown < 16 << 20, `the module's memory grew by ${grown} bytes`);
});
