// Long texts whose characters take three bytes in UTF-8, followed by real
// hex: the package copies them into the module whole, so its listing is the
// native tool's, through every road that takes a text.
import assert from 'node:assert/strict';
import path from 'node:path';
import { before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { nativeListing } from '../browser/harness.mjs';

const project = process.env.NEMRIK_NPM_PROJECT;
const tool = process.env.NEMRIK_NATIVE;
if (!project || !tool) {
  throw new Error('run through tests/npm/run.sh (NEMRIK_NPM_PROJECT and NEMRIK_NATIVE are unset)');
}

let nemrik;
before(async () => {
  const entry = pathToFileURL(path.join(project, 'entry.mjs')).href;
  nemrik = await (await import(entry)).loadNemrik();
});

// Three-byte characters (U+20AC, U+4E2D, U+FFFD), a few one- and two-byte
// ones among them, and then code.
// Sixteen nops first: whatever the characters make, the code starts in step.
const code = '90'.repeat(16) + '558BEC83EC10C745F801000000E800000000C9C3';
const texts = [
  '€'.repeat(40000) + code,
  '中文'.repeat(30001) + 'é' + code,
  '\uFFFD'.repeat(70001) + '9' + code,
  ('€€€9' + code).repeat(2000),
];

test('three-byte characters before real hex: listed as the native tool lists them', async () => {
  const plugin = nemrik.createPlugin();
  for (const [k, text] of texts.entries()) {
    const want = await nativeListing(tool, text);
    assert.ok(want.includes('|push ebp|'), `text ${k}: the native listing reaches the code`);
    assert.equal(nemrik.disasm(text), want, `text ${k}: disasm`);
    assert.equal(plugin.Disasm(text), want, `text ${k}: the plug-in's Disasm`);
  }
  nemrik.destroyPlugin(plugin);
});
