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
