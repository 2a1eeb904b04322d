// The facts of a listing that the page keeps for every row: where each
// record starts, its length, what it does to the flow of control and its
// target. The record texts themselves are not kept; a row's text is listed
// again from its bytes when it is shown (a record starts where the listing
// reached it, and the records from there on are the same).
import { classify, hasTarget, textRange } from './branches.js';

// The records of bytes[from, to) that start before stop (offsets from the
// start of bytes), listed at base + from: typed arrays of their offsets,
// lengths, kinds and targets.
export function listRange(nemrik, bytes, from, to, stop, base) {
  const s = nemrik.disasmBytes(bytes.subarray(from, to), { address: (base + from) >>> 0 });
  const cap = Math.min(s.length >> 3, stop - from) + 1;
  let offsets = new Uint32Array(cap);
  let lengths = new Uint8Array(cap);
  let kinds = new Uint8Array(cap);
  let targets = new Uint32Array(cap);
  let n = 0;
  for (let r = 0; r < s.length; ) {
    const e = s.indexOf('#', r);
    const off = from + ((parseInt(s.substr(r, 8), 16) - base - from) >>> 0);
    if (off >= stop) break;
    const [a, b] = textRange(s, r, e);
    const kind = classify(s, a, b);
    offsets[n] = off;
    lengths[n] = Number(s.slice(s.lastIndexOf('|', s.lastIndexOf('|', e - 1) - 1) + 1,
      s.lastIndexOf('|', e - 1)));
    kinds[n] = kind;
    if (hasTarget(kind)) targets[n] = parseInt(s.substr(b - 8, 8), 16) >>> 0;
    ++n;
    r = e + 1;
  }
  offsets = offsets.slice(0, n);
  lengths = lengths.slice(0, n);
  kinds = kinds.slice(0, n);
  targets = targets.slice(0, n);
  return { offsets, lengths, kinds, targets, count: n };
}

// Bytes past the end of a run of records that their decoding may look at
// (a prefix is told from the instruction it starts by what follows it):
// more than the longest record.
export const kLookAhead = 32;

// The first n records of a listing s.
export function firstRecords(s, n) {
  let e = -1;
  for (let k = 0; k < n; ++k) {
    e = s.indexOf('#', e + 1);
    if (e < 0) return s;
  }
  return s.slice(0, e + 1);
}

// The text of the records [i0, i1) of a listing of bytes from base, whose
// records start at offsets (count of them in all): listed again from the
// first one's offset, with the bytes after the last that its decoding may
// look at.
export function recordsText(nemrik, bytes, base, offsets, count, i0, i1) {
  if (i0 >= i1) return '';
  const from = offsets[i0];
  const to = i1 < count ? offsets[i1] : bytes.length;
  const s = nemrik.disasmBytes(bytes.subarray(from, Math.min(bytes.length, to + kLookAhead)), {
    address: (base + from) >>> 0,
  });
  return firstRecords(s, i1 - i0);
}

// The index of v in the sorted array a, or -1.
export function indexOf(a, v) {
  let lo = 0;
  let hi = a.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >>> 1;
    if (a[mid] < v) lo = mid + 1;
    else if (a[mid] > v) hi = mid - 1;
    else return mid;
  }
  return -1;
}
