// Runs "Disasm" off the page's thread, on a plug-in object of its own.
//
// A job's bytes are listed a slice at a time, so that the first rows reach
// the page at once, a long job reports its progress and can be cancelled
// between slices. Each slice goes to the page as the UTF-8 bytes of its
// records, with where each record starts, its offset from the base, what it
// does to the flow of control and its target. The base address is applied
// here: a slice is listed from 00401000 like every "Disasm" call, and its
// addresses and branch targets (which all move with the instruction's
// address) are rewritten in place, eight digits for eight digits. When the
// whole listing is in, the page gets the row each branch goes to and, for
// each row, the rows that branch to it.
//
// The worker keeps the last finished listing for what the page asks about
// it afterwards: finding text, exports and the control-flow graph.
import { loadNemrik } from './wasm/nemrik.js';
import {
  asDisasmReadsIt, cleanHex, hexOfBytes, lineAndColumn, pairBytes, strayCharacters,
} from './hexinput.js';
import { classify, hasTarget, textRange } from './branches.js';
import { exportText } from './exports.js';
import { buildGraph } from './blocks.js';

const kSlice = 1 << 19; // bytes listed per "Disasm" call
const kFirstSlice = 1 << 15;
const kOverlap = 32; // more than the longest instruction
const kOrigin = 0x401000; // where every "Disasm" listing starts
const kReadChunk = 1 << 22;

let plugin = null;
async function getPlugin() {
  if (!plugin) plugin = (await loadNemrik()).createPlugin();
  return plugin;
}

let latest = 0; // the newest job; older ones stop at their next slice
let cancelled = 0;
let current = null; // the last finished listing
const encoder = new TextEncoder();
const latin1 = new TextDecoder('latin1');

const yieldNow = () => new Promise((r) => setTimeout(r, 0));

function writeHex8(bytes, at, v) {
  for (let k = 7; k >= 0; --k) {
    const d = v & 15;
    bytes[at + k] = d < 10 ? 0x30 + d : 0x37 + d;
    v >>>= 4;
  }
}

// Posts a message with copies of the worker's arrays, handed over rather
// than cloned: the copies are made here, and the page's thread receives
// them at no cost.
function post(message, arrays) {
  const copies = {};
  for (const [k, a] of Object.entries(arrays)) copies[k] = a.slice();
  self.postMessage({ ...message, ...copies }, Object.values(copies).map((a) => a.buffer));
}

// The records of one "Disasm" listing s of the slice at byte offset pos,
// up to the first record at or past `stop` (slice-relative): their bytes
// with the base applied, and what the page indexes them by.
function takeSlice(s, pos, stop, base) {
  const delta = (base + pos - kOrigin) >>> 0;
  const ends = [];
  let keep = s.length;
  for (let r = 0; r < s.length; ) {
    const rel = (parseInt(s.substr(r, 8), 16) - kOrigin) >>> 0;
    if (rel >= stop) {
      keep = r;
      break;
    }
    const e = s.indexOf('#', r);
    ends.push(r, e);
    r = e + 1;
  }
  const n = ends.length >> 1;
  const text = s.slice(0, keep);
  const bytes = encoder.encode(text);
  const starts = new Uint32Array(n + 1);
  const offsets = new Uint32Array(n);
  const kinds = new Uint8Array(n);
  const targets = new Uint32Array(n);
  for (let i = 0; i < n; ++i) {
    const r = ends[2 * i];
    const e = ends[2 * i + 1];
    starts[i] = r;
    const address = parseInt(s.substr(r, 8), 16);
    offsets[i] = pos + ((address - kOrigin) >>> 0);
    const [a, b] = textRange(s, r, e);
    const kind = classify(s, a, b);
    kinds[i] = kind;
    if (hasTarget(kind)) targets[i] = (parseInt(s.substr(b - 8, 8), 16) + delta) >>> 0;
    if (delta) {
      writeHex8(bytes, r, address + delta);
      if (hasTarget(kind)) writeHex8(bytes, b - 8, targets[i]);
    }
  }
  starts[n] = bytes.length;
  if (bytes.length !== text.length) throw new Error('the listing holds characters outside ASCII');
  return { bytes, starts, offsets, kinds, targets, count: n };
}

// Where each branch goes, as a row: the row itself when the target starts
// an instruction, -2 - row when it falls inside one, -1 outside the
// listing. And for each row the rows that branch to it (refStart, refs).
function linkRows(job) {
  const { count, base } = job;
  const offsets = new Uint32Array(count);
  const kinds = new Uint8Array(count);
  const targets = new Uint32Array(count);
  let at = 0;
  for (const s of job.slices) {
    offsets.set(s.offsets, at);
    kinds.set(s.kinds, at);
    targets.set(s.targets, at);
    at += s.count;
  }
  const end = job.end;
  const targetRow = new Int32Array(count).fill(-1);
  const refCount = new Uint32Array(count + 1);
  for (let i = 0; i < count; ++i) {
    if (!hasTarget(kinds[i])) continue;
    const off = (targets[i] - base) >>> 0;
    if (off >= end) continue;
    let lo = 0;
    let hi = count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (offsets[mid] <= off) lo = mid;
      else hi = mid - 1;
    }
    if (offsets[lo] === off) {
      targetRow[i] = lo;
      ++refCount[lo];
    } else {
      targetRow[i] = -2 - lo;
    }
  }
  const refStart = new Uint32Array(count + 1);
  for (let i = 0; i < count; ++i) refStart[i + 1] = refStart[i] + refCount[i];
  const refs = new Uint32Array(refStart[count]);
  const fill = refStart.slice(0, count);
  for (let i = 0; i < count; ++i) {
    const t = targetRow[i];
    if (t >= 0) refs[fill[t]++] = i;
  }
  Object.assign(job, { offsets, kinds, targets, targetRow, refStart, refs });
}

async function readFile(id, file) {
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let at = 0;
  let reported = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes.set(value, at);
    at += value.length;
    if (at - reported >= kReadChunk) {
      reported = at;
      self.postMessage({ type: 'progress', id, phase: 'Reading', done: at, total: file.size });
      await yieldNow();
      if (latest !== id || cancelled === id) {
        reader.cancel();
        return null;
      }
    }
  }
  return bytes;
}

async function run({ id, text, file, base }) {
  const p = await getPlugin();
  // The page shows the new listing from its first slice on; the old one
  // goes now rather than at the end.
  current = null;
  const t0 = performance.now();
  let hex = null;
  let bytes = null;
  let size;
  if (file) {
    bytes = await readFile(id, file);
    if (!bytes) return self.postMessage({ type: 'cancelled', id });
    size = bytes.length;
  } else {
    const strays = strayCharacters(text);
    const where = strays.count ? lineAndColumn(text, strays.at[0]) : {};
    const firstChar = strays.count ? text[strays.at[0]] : '';
    self.postMessage({ type: 'strays', id, ...strays, ...where, firstChar });
    hex = asDisasmReadsIt(cleanHex(text));
    size = (hex.length + 1) >> 1;
  }
  // The number of bytes "Disasm" turns the text into: a last lone digit
  // is one too, but no instruction starts at it.
  const listed = hex ? hex.length >> 1 : size;
  const job = { id, base, size, hex, bytes, slices: [], count: 0, end: 0, zeros: -1 };
  let pos = 0;
  let first = true;
  while (pos < size) {
    // A small first slice, so that the first rows show at once.
    const stop = Math.min(size, pos + (first ? kFirstSlice : kSlice));
    const last = stop === size;
    const to = last ? size : Math.min(size, stop + kOverlap);
    const part = hex ? hex.slice(2 * pos, last ? hex.length : 2 * to) : hexOfBytes(bytes, pos, to);
    const s = p.Disasm(part);
    const slice = takeSlice(s, pos, last ? Infinity : stop - pos, base);
    if (!slice.count) break;
    const lastRel = slice.offsets[slice.count - 1];
    const lastLen = Number(/\|(\d+)\|[^|]*$/.exec(s.slice(slice.starts[slice.count - 1],
      slice.starts[slice.count] - 1))[1]);
    job.slices.push(slice);
    const row0 = job.count;
    job.count += slice.count;
    job.end = lastRel + lastLen;
    const { bytes: b, starts, offsets, kinds, targets, count } = slice;
    post({
      type: 'slice', id, row0, first, base, size, done: last ? size : job.end, count,
      ms: performance.now() - t0,
    }, { bytes: b, starts, offsets, kinds, targets });
    first = false;
    if (last) break;
    pos = job.end;
    await yieldNow();
    if (latest !== id) return undefined;
    if (cancelled === id) break;
  }
  // A cancelled job keeps what it listed so far.
  const stopped = job.end < listed;
  linkRows(job);
  job.listed = stopped ? job.end : listed;
  if (stopped && job.bytes) job.bytes = job.bytes.subarray(0, job.end);
  if (stopped && job.hex) job.hex = job.hex.slice(0, 2 * job.end);
  current = job;
  post({
    type: 'done', id, cancelled: stopped, of: listed, count: job.count, end: job.end,
    bytes: job.listed, zeros: zeroBytes(job), ms: performance.now() - t0,
  }, { targetRow: job.targetRow, refStart: job.refStart, refs: job.refs });
}

// The bytes "Disasm" read, made once per listing.
function inputBytes(job) {
  if (!job.bytes) {
    job.bytes = pairBytes(job.hex).subarray(0, job.listed);
    job.hex = null;
  }
  return job.bytes;
}

function zeroBytes(job) {
  const b = inputBytes(job);
  let n = 0;
  for (let i = 0; i < b.length; ++i) n += b[i] === 0;
  return n;
}

// The rows whose record holds the text, case aside.
function find(query) {
  if (!current || !query) return new Uint32Array(0);
  const q = query.toUpperCase();
  const rows = [];
  let row = 0;
  for (const s of current.slices) {
    const text = latin1.decode(s.bytes).toUpperCase();
    let last = -1;
    for (let p = text.indexOf(q); p !== -1; p = text.indexOf(q, p + 1)) {
      // The record that holds p: starts are sorted.
      let lo = 0;
      let hi = s.count - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (s.starts[mid] <= p) lo = mid;
        else hi = mid - 1;
      }
      if (lo !== last) rows.push(row + lo);
      last = lo;
    }
    row += s.count;
  }
  return Uint32Array.from(rows);
}

function listingText(job) {
  return job.slices.map((s) => latin1.decode(s.bytes)).join('');
}

self.onmessage = async (event) => {
  const m = event.data;
  try {
    switch (m.type) {
      case 'init':
        await getPlugin();
        return self.postMessage({ type: 'ready' });
      case 'run':
        latest = m.id;
        return await run(m);
      case 'cancel':
        cancelled = m.id;
        return undefined;
      case 'find': {
        const rows = find(m.query);
        return self.postMessage({ type: 'found', id: m.id, query: m.query, rows }, [rows.buffer]);
      }
      case 'export': {
        if (!current) throw new Error('nothing is listed');
        // A blob: the page's thread gets a handle, not a copy of the text.
        // The raw listing is the slices' bytes as they are.
        const parts = m.format === 'raw'
          ? current.slices.map((s) => s.bytes)
          : [exportText(m.format, listingText(current), () => inputBytes(current))];
        const blob = new Blob(parts, { type: 'text/plain' });
        return self.postMessage({ type: 'exported', id: m.id, format: m.format, blob });
      }
      case 'graph': {
        if (!current) throw new Error('nothing is listed');
        const graph = buildGraph(current, m.fromRow, m.maxBlocks, (i) => recordAt(current, i));
        return self.postMessage({ type: 'graph', id: m.id, graph });
      }
      default:
        throw new Error(`unknown request ${m.type}`);
    }
  } catch (err) {
    self.postMessage({ type: 'error', id: m.id, error: String(err && err.message ? err.message : err) });
  }
};

// Record i of a finished listing, as text without its '#'.
function recordAt(job, i) {
  let k = 0;
  let row = i;
  while (row >= job.slices[k].count) row -= job.slices[k++].count;
  const s = job.slices[k];
  return latin1.decode(s.bytes.subarray(s.starts[row], s.starts[row + 1] - 1));
}

