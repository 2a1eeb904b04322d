// A seeded fuzz loop over the page's reading of pasted text (web/hexinput.js):
// texts drawn from the notations people paste (blanks, line breaks, commas,
// 0x and \x prefixes, one-digit bytes) mixed with stray characters (signs,
// letters past F, non-ASCII, NUL). For each text:
//  - the stray-character report counts exactly the characters of the
//    cleaned text that are not hex digits, and points at such characters of
//    the pasted text, in order;
//  - the bytes the page reads from the cleaned text (pairBytes) list as the
//    module lists the cleaned text itself;
//  - a sample goes through the native tool, whose own cleaning must give
//    the listing the module gives for the page's cleaned text.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';

import {
  asDisasmReadsIt, cleanHex, hexOfBytes, pairBytes, strayCharacters,
} from '../../web/hexinput.js';
import { loadRuntime, mapLimit, nativeListing, nativeTools, random } from './harness.mjs';

const kCases = 4000;
const kNativeSample = 300;

let plugin;
before(async () => {
  plugin = (await loadRuntime()).createPlugin();
});

const kPieces = [
  ' ', '  ', '\t', '\n', '\r\n', ',', ', ', '0x', '0X', '\\x', '\\X', 'x', '0', '00', '5', 'F',
  'a', 'ff', 'C3', '90', '66', '0F', 'E8', '-', '+', 'g', 'G', 'z', 'é', '€', '\0', '0x0x', '\\',
];
const kDigits = '0123456789ABCDEFabcdef';

function randomText(next) {
  const n = next() % 40;
  let s = '';
  for (let i = 0; i < n; ++i) {
    const r = next();
    s += r % 3 ? kDigits[(r >>> 4) % 22] + kDigits[(r >>> 12) % 22] : kPieces[(r >>> 4) % kPieces.length];
  }
  return s;
}

const isHexDigit = (c) => /[0-9A-Fa-f]/.test(c);

function checkText(text) {
  const cleaned = cleanHex(text);
  const problems = [];
  const strays = [...cleaned].filter((c) => !isHexDigit(c)).length;
  const report = strayCharacters(text);
  if (report.count !== strays) problems.push(`count ${report.count}, cleaned text has ${strays}`);
  let last = -1;
  for (const at of report.at) {
    if (at <= last || at >= text.length || isHexDigit(text[at]) || /[ \t\n\r\v\f,]/.test(text[at])) {
      problems.push(`offset ${at} is no stray character`);
      break;
    }
    last = at;
  }
  const read = asDisasmReadsIt(cleaned);
  if (read.length % 2 === 0) {
    const listing = plugin.Disasm(cleaned);
    const fromBytes = plugin.Disasm(hexOfBytes(pairBytes(read)));
    if (listing !== fromBytes) problems.push(`bytes list as ${fromBytes}, text as ${listing}`);
  }
  return problems;
}

test('the stray-character report and the page\'s bytes agree with the cleaned text', () => {
  const next = random(90210);
  const failures = [];
  for (let k = 0; k < kCases && failures.length < 10; ++k) {
    const text = randomText(next);
    const problems = checkText(text);
    if (problems.length) failures.push(`${JSON.stringify(text)}: ${problems.join('; ')}`);
  }
  assert.deepEqual(failures, []);
});

for (const tool of nativeTools()) {
  test(`the page cleans pasted text as ${tool} does`, async () => {
    const next = random(4711);
    const texts = Array.from({ length: kNativeSample }, () => randomText(next));
    const failures = [];
    await mapLimit(texts, 8, async (text) => {
      let native;
      try {
        native = await nativeListing(tool, text, { exact: false });
      } catch (e) {
        // The tool lists nothing, and says so, for a text without a hex
        // digit; the page says so too before it would list anything.
        if (!/[0-9A-Fa-f]/.test(text) && /exited with 2: nemrik: /.test(e.message)) return;
        throw e;
      }
      const page = plugin.Disasm(cleanHex(text));
      if (native !== page) failures.push(`${JSON.stringify(text)}: page ${page}, tool ${native}`);
    });
    assert.deepEqual(failures.slice(0, 10), []);
  });
}
