// Nemrik for node: the same module as nemrik.js, reading the .wasm from
// disk (the packaged one by default, or a path or file: URL) and turning
// listings into strings with node's Buffer, which copies ASCII faster than
// TextDecoder.
import { Buffer } from 'node:buffer';
import { readFile } from 'node:fs/promises';

import { DEFAULT_ADDRESS, fetchBytes, load } from './core.js';

export { DEFAULT_ADDRESS };

// A scheme of two letters or more: "C:\..." is a path.
const kUrl = /^[a-z][a-z\d+.-]+:/i;

const host = {
  read(source) {
    const url = typeof source === 'string' && kUrl.test(source) ? new URL(source) : source;
    if (typeof url === 'string' || url.protocol === 'file:') return readFile(url);
    return fetchBytes(url);
  },
  text: (buffer, offset, length) => Buffer.from(buffer, offset, length).toString('latin1'),
};

export function loadNemrik(source) {
  return load(source === undefined ? new URL('./nemrik.wasm', import.meta.url) : source, host);
}
