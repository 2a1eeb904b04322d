// The table of pasted forms (tests/data/pasted/forms.txt), read for the
// tests of the script front ends: each case's text as bytes, with what the
// reader must make of it. Its format is described at the top of the table.
import fs from 'node:fs';
import path from 'node:path';

import { root } from './harness.mjs';

export const pastedDir = path.join(root, 'tests', 'data', 'pasted');
const kKeys = new Set(['form', 'problem', 'bytes', 'lines', 'offset', 'message', 'file', 'json',
  'text']);

function items(list) {
  const hex = list.split(/\s+/).filter(Boolean).map((item) => item.startsWith('@')
    ? fs.readFileSync(path.join(pastedDir, item.slice(1)), 'utf8').replace(/[^0-9A-Fa-f]/g, '')
    : item).join('');
  return Uint8Array.from(Buffer.from(hex, 'hex'));
}

// [{ where, name, form, problem, bytes, lines?, offset?, message?, text }],
// text a Buffer; offset counts the text's bytes. A malformed case throws.
export function loadPastedForms(file = path.join(pastedDir, 'forms.txt')) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const cases = [];
  let i = 0;
  while (i < lines.length) {
    const head = lines[i++];
    if (!head.startsWith('== ')) {
      if (head.trim() && !head.startsWith('#')) {
        throw new Error(`forms.txt:${i}: a line outside a case: ${JSON.stringify(head)}`);
      }
      continue;
    }
    const c = { where: `forms.txt:${i}`, name: head.slice(3) };
    while (i < lines.length && c.text === undefined) {
      const line = lines[i++];
      if (line.startsWith('#') || !line.trim()) continue;
      const m = /^(\w+):(?: (.*))?$/.exec(line);
      if (!m || !kKeys.has(m[1])) {
        throw new Error(`forms.txt:${i}: not a field of a case: ${JSON.stringify(line)}`);
      }
      const [, key, value = ''] = m;
      if (key === 'file') {
        c.text = fs.readFileSync(path.join(pastedDir, value));
      } else if (key === 'json') {
        c.text = Buffer.from(JSON.parse(value), 'utf8');
      } else if (key === 'text') {
        const body = [];
        while (i < lines.length && !lines[i].startsWith('== ')) body.push(lines[i++]);
        while (body.length && !body[body.length - 1].trim()) body.pop();
        c.text = Buffer.from(body.join('\n'), 'utf8');
      } else if (key === 'bytes') {
        c.bytes = items(value);
      } else if (key === 'lines' || key === 'offset') {
        c[key] = Number(value);
      } else {
        c[key] = value;
      }
    }
    for (const key of ['form', 'problem', 'bytes', 'text']) {
      if (c[key] === undefined) throw new Error(`${c.where}: the case "${c.name}" has no ${key}`);
    }
    cases.push(c);
  }
  return cases;
}
