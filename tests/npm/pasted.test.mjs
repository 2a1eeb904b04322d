// readText, the reader of pasted text, through the installed package: the
// table of pasted forms as strings and as bytes, offsets as string indices,
// and the arguments it refuses.
import assert from 'node:assert/strict';
import path from 'node:path';
import { before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { loadPastedForms } from '../browser/pasted_forms.mjs';

const project = process.env.NEMRIK_NPM_PROJECT;
if (!project) throw new Error('run through tests/npm/run.sh (NEMRIK_NPM_PROJECT is unset)');

let nemrik;
before(async () => {
  const entry = pathToFileURL(path.join(project, 'entry.mjs')).href;
  nemrik = await (await import(entry)).loadNemrik();
});

const hex = (bytes) => Buffer.from(bytes).toString('hex');

test('the table of pasted forms, as a string and as its bytes', () => {
  const cases = loadPastedForms();
  assert.ok(cases.length > 0);
  for (const c of cases) {
    for (const text of [c.text.toString('utf8'), new Uint8Array(c.text)]) {
      const r = nemrik.readText(text);
      const what = `${c.where} ${c.name} (${typeof text})`;
      assert.deepEqual([r.form, r.problem, hex(r.bytes)], [c.form, c.problem, hex(c.bytes)], what);
      assert.ok(r.bytes instanceof Uint8Array, what);
      assert.equal(r.listable, c.form !== 'none', what);
      assert.equal(r.problem === 'ok', r.problemName === '', what);
      assert.equal(r.problem === 'ok', r.problems === 0, what);
      assert.equal(r.form === 'none', r.formName === '', what);
      if (c.lines !== undefined) assert.equal(r.lines, c.lines, what);
      // The table's offsets count bytes; its texts with an offset are ASCII.
      if (c.offset !== undefined) assert.equal(r.offset, c.offset, what);
      if (c.message !== undefined) assert.equal(r.message, c.message, what);
    }
  }
});

test('the offsets of a string are its indices, of bytes byte offsets', () => {
  // Two-, three- and four-byte characters (one and two UTF-16 units) before
  // and inside the stray piece.
  const text = '{ 0x55, /* é € 😀 */ 0x89, z😀z }';
  const r = nemrik.readText(text);
  assert.deepEqual([r.form, r.problem, hex(r.bytes)], ['array', 'stray', '5589']);
  assert.equal(text.slice(r.offset, r.offset + r.length), 'z😀z');
  const b = nemrik.readText(new TextEncoder().encode(text));
  assert.deepEqual([b.offset, b.length], [Buffer.byteLength(text.slice(0, r.offset)), 6]);
  assert.equal(b.message, r.message);
  assert.match(r.message, /"z😀z"/);
});

test('bytes that are not UTF-8 are quoted in the message without failing', () => {
  const r = nemrik.readText(new Uint8Array([0x35, 0x35, 0x20, 0xff, 0xfe, 0x20, 0x38, 0x39]));
  assert.deepEqual([r.problem, hex(r.bytes), r.offset, r.length], ['stray', '5589', 3, 2]);
  assert.match(r.message, /\uFFFD/);
});

test('a large text is read whole, and the module\'s memory is reused', () => {
  const text = '0x55, 0x89, 0xe5,\n'.repeat(100000);
  const r = nemrik.readText(text);
  assert.deepEqual([r.form, r.problem, r.lines, r.bytes.length], ['hex', 'ok', 100000, 300000]);
  const size = nemrik.memorySize;
  for (let k = 0; k < 5; ++k) nemrik.readText(text);
  assert.equal(nemrik.memorySize, size);
});

test('what is neither a string nor a Uint8Array is refused by name', () => {
  for (const bad of [undefined, 85, ['55'], new Uint16Array(2)]) {
    assert.throws(() => nemrik.readText(bad), {
      name: 'TypeError',
      message: /^Nemrik: readText expects the text as a string or a Uint8Array, got /,
    });
  }
});
