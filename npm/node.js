// Nemrik for node: the same module as nemrik.js, reading the .wasm from
// disk (the packaged one by default, or a path or file: URL) and turning
// texts into strings with node's Buffer, which copies ASCII, as listings
// are, three times faster than TextDecoder.
import * as buffer from 'node:buffer';
import { readFile } from 'node:fs/promises';

import { DEFAULT_ADDRESS, FLOW, STATUS, fetchBytes, load } from './core.js';

export { DEFAULT_ADDRESS, FLOW, STATUS };

// A scheme of two letters or more: "C:\..." is a path.
const kUrl = /^[a-z][a-z\d+.-]+:/i;
// Node 18.15 and later; before, every text is decoded as UTF-8.
const isAscii = buffer.isAscii ?? (() => false);

const host = {
  read(source) {
    const url = typeof source === 'string' && kUrl.test(source) ? new URL(source) : source;
    if (typeof url === 'string' || url.protocol === 'file:') return readFile(url);
    return fetchBytes(url);
  },
  text(memory, offset, length) {
    const bytes = buffer.Buffer.from(memory, offset, length);
    return bytes.toString(isAscii(bytes) ? 'latin1' : 'utf8');
  },
  ascii: (memory, offset, length) => buffer.Buffer.from(memory, offset, length).toString('latin1'),
};

export function loadNemrik(source) {
  return load(source === undefined ? new URL('./nemrik.wasm', import.meta.url) : source, host);
}
