// The disassembler's worker: lists the page's input off the page's thread.
//
// The input becomes bytes (a file's as they are, a text's as "Disasm" reads
// its pairs), which go to the page once, and the listing is made as facts
// per record (lister.js): where it starts, what it does to the flow of
// control, its target. The page lists the text of the rows in view again
// from the bytes; nothing keeps the text of a whole listing.
//
// A large input is cut into parts that helper workers list side by side.
// A part's records start at the part's first byte, which need not be where
// the listing of the input enters it; the parts are joined in order where
// their decodings meet: the listing so far ends at an offset, and from the
// record of the next part that starts there on the records are the same.
// Where they do not meet (a run of 00 bytes keeps two decodings apart), this
// worker lists the part again from where the listing so far ends. The
// result is the listing of the whole input, record for record.
//
// The first part is small, so that the first rows reach the page at once; a
// long job reports its progress and can be cancelled between parts. When
// the listing is whole, the page gets the row each branch goes to and, for
// each row, the rows that branch to it. The worker keeps the last finished
// listing for what the page asks about it afterwards: finding text,
// exports and the control-flow graph.
import { loadNemrik } from './wasm/nemrik.js';
import { asDisasmReadsIt, cleanHex, lineAndColumn, pairBytes, strayCharacters } from './hexinput.js';
import { hasTarget } from './branches.js';
import { exportText } from './exports.js';
import { buildGraph } from './blocks.js';
import { indexOf, listRange, recordsText } from './lister.js';

const kFirstPart = 1 << 15;
const kPart = 1 << 20; // bytes per part of a large input
const kRoom = 64; // bytes past a part that its last record may reach
const kReadChunk = 1 << 22;
const kTextChunk = 4096; // rows listed again at once for their text

let nemrik = null;
async function getNemrik() {
  nemrik ??= await loadNemrik();
  return nemrik;
}

let latest = 0; // the newest job; older ones stop at their next part
let cancelled = 0;
let current = null; // the last finished listing
let helperCount = Math.min(8, self.navigator?.hardwareConcurrency || 1);
let helpers = [];

const yieldNow = () => new Promise((r) => setTimeout(r, 0));

// Posts a message with copies of the arrays, handed over rather than
// cloned: the copies are made here, and the page's thread receives them at
// no cost.
function post(message, arrays) {
  const copies = {};
  for (const [k, a] of Object.entries(arrays)) copies[k] = a.slice();
  self.postMessage({ ...message, ...copies }, Object.values(copies).map((a) => a.buffer));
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

// The helpers, started once; each lists one part at a time. Their answers
// are matched to the part they answer by job and part.
const waiting = new Map();
function startHelpers() {
  while (helpers.length < helperCount) {
    const w = new Worker(new URL('list_worker.js', import.meta.url), { type: 'module' });
    w.onmessage = (e) => {
      const key = `${e.data.job}:${e.data.part}`;
      waiting.get(key)?.(e.data);
      waiting.delete(key);
    };
    helpers.push(w);
  }
  for (const w of helpers.splice(helperCount)) w.terminate();
}

function listOnHelper(w, job, part, from, stop) {
  const copy = job.bytes.slice(from, Math.min(job.bytes.length, stop + kRoom));
  return new Promise((resolve) => {
    waiting.set(`${job.id}:${part}`, resolve);
    w.postMessage({ job: job.id, part, bytes: copy, from, stop, base: job.base }, [copy.buffer]);
  });
}

// The parts of the input, each with a promise of its listing: the first
// listed here, the others on the helpers, a part per helper at a time, in
// order.
function listParts(job) {
  const { bytes, listed } = job;
  const bounds = [0, Math.min(listed, kFirstPart)];
  while (bounds[bounds.length - 1] < listed) {
    bounds.push(Math.min(listed, bounds[bounds.length - 1] + kPart));
  }
  const parts = [];
  for (let k = 0; k + 1 < bounds.length; ++k) {
    const p = { from: bounds[k], stop: bounds[k + 1] };
    p.result = new Promise((resolve) => { p.resolve = resolve; });
    parts.push(p);
  }
  const local = (p) =>
    listRange(nemrik, bytes, p.from, Math.min(bytes.length, p.stop + kRoom), p.stop, job.base);
  if (helperCount <= 1 || parts.length <= 2) {
    // Small inputs, or one processor: listed here, a part when it is due.
    for (const p of parts) p.result = { then: (f) => f(local(p)) };
    return parts;
  }
  startHelpers();
  parts[0].resolve(local(parts[0]));
  let next = 1;
  const feed = (w) => {
    if (next >= parts.length || latest !== job.id || job.stopped) return;
    const k = next++;
    listOnHelper(w, job, k, parts[k].from, parts[k].stop).then((r) => {
      parts[k].resolve(r);
      feed(w);
    });
  };
  for (const w of helpers) feed(w);
  return parts;
}

// An ELF or PE file of 32-bit x86 code is listed a code section at a time,
// from the address it loads at (the section `section`, else the one that
// holds the entry point, else the first); the page gets the sections and
// their functions first. A file of another machine, or a broken one, gets
// the tool's message, and is listed only when the page asks for its bytes.
function openExecutable(id, bytes, { name, section }) {
  const f = nemrik.openFile(bytes, { name });
  if (f.status === 'refused') {
    self.postMessage({ type: 'refused', id, error: f.error });
    return null;
  }
  if (f.status !== 'executable') return { bytes };
  const sections = f.codeSections.map((s) => ({
    name: s.name, address: s.address, size: s.size, fileSize: s.fileSize, flags: s.flags,
    symbols: s.symbols.map((y) => ({ name: y.name, address: y.address })),
  }));
  const holds = (s, a) => a >= s.address && a < s.address + s.fileSize;
  let k = section ?? sections.findIndex((s) => holds(s, f.entry));
  if (!(k >= 0 && k < sections.length)) k = 0;
  self.postMessage({ type: 'file', id, name, kind: f.kind, entry: f.entry, sections, section: k });
  if (!sections.length) {
    self.postMessage({ type: 'nothing', id, noCode: true });
    return null;
  }
  return { bytes: f.codeSections[k].bytes.slice(), base: sections[k].address };
}

// A long text's head, read as the whole text's start reads: the text up to
// a separator (cleaning starts afresh after one), or a head without a
// backslash (nothing else reaches across a cut); its bytes, or null.
const kHeadFrom = 1 << 20; // texts from this long have their head listed first
const kHead = 1 << 18;
function textHead(text) {
  if (text.length < kHeadFrom) return null;
  let p = kHead;
  while (p > kHead / 2 && !/[ \t\n\r\v\f,]/.test(text[p])) --p;
  if (p <= kHead / 2) {
    p = kHead;
    if (text.lastIndexOf('\\', p) >= 0) return null;
  }
  const hex = asDisasmReadsIt(cleanHex(text.slice(0, p)));
  if (hex.length < 2 * (kFirstPart + kRoom) || !/^[0-9A-Fa-f]/.test(hex)) return null;
  return pairBytes(hex.slice(0, hex.length & ~1));
}

async function run({ id, text, file, base, name, binary, section }) {
  await getNemrik();
  // The page shows the new listing from its first part on; the old one
  // goes now rather than at the end.
  current = null;
  const t0 = performance.now();
  let bytes;
  let listed;
  let early = null; // the first part, listed from a long text's head
  if (file) {
    bytes = await readFile(id, file);
    if (!bytes) return self.postMessage({ type: 'cancelled', id });
    if (!binary) {
      const opened = openExecutable(id, bytes, { name, section });
      if (!opened) return undefined;
      bytes = opened.bytes;
      base = opened.base ?? base;
    }
    listed = bytes.length;
  } else {
    // The first rows come from the text's head while the rest is read.
    const head = textHead(text);
    if (head) {
      post({ type: 'start', id, base, size: text.length >> 1 }, { bytes: head });
      early = listRange(nemrik, head, 0, head.length, kFirstPart, base);
      const n = early.count;
      const end = n ? early.offsets[n - 1] + early.lengths[n - 1] : 0;
      postPiece(id, early, true, end, end, text.length >> 1, t0);
      await yieldNow();
      if (latest !== id) return undefined;
    }
    const strays = strayCharacters(text);
    const where = strays.count ? lineAndColumn(text, strays.at[0]) : {};
    const firstChar = strays.count ? text[strays.at[0]] : '';
    self.postMessage({ type: 'strays', id, ...strays, ...where, firstChar });
    const hex = asDisasmReadsIt(cleanHex(text));
    if (!/[0-9A-Fa-f]/.test(hex)) {
      // Nothing to list: said so, rather than listed as bytes of nothing.
      const empty = !/[^ \t\n\r\v\f,]/.test(text);
      return self.postMessage({ type: 'nothing', id, empty });
    }
    if (hex.length % 2) self.postMessage({ type: 'odd', id, digit: hex[hex.length - 1] });
    bytes = pairBytes(hex);
    // A last lone digit is a byte too, but no instruction starts at it.
    listed = hex.length >> 1;
  }
  if (early) post({ type: 'bytes', id, size: listed }, { bytes });
  else post({ type: 'start', id, base, size: listed }, { bytes });
  const job = { id, base, bytes, listed, count: 0, end: 0, pieces: [] };
  const parts = listParts(job);
  let stopped = false;
  for (let k = 0; k < parts.length; ++k) {
    const p = parts[k];
    let r = k === 0 && early ? early : await p.result;
    if (latest !== id) return undefined;
    if (r.error) throw new Error(r.error);
    if (job.end >= p.stop) continue; // a record of the part before covers it all
    // Where the listing so far ends is where this part's records join it.
    let at = indexOf(r.offsets, job.end);
    if (at < 0) {
      r = listRange(nemrik, bytes, job.end, Math.min(bytes.length, p.stop + kRoom), p.stop, base);
      at = 0;
    }
    const piece = {};
    for (const key of ['offsets', 'lengths', 'kinds', 'targets']) piece[key] = r[key].subarray(at);
    const n = r.count - at;
    if (n) job.end = piece.offsets[n - 1] + piece.lengths[n - 1];
    job.pieces.push(piece);
    job.count += n;
    const last = k === parts.length - 1;
    if (!(k === 0 && early)) postPiece(id, piece, k === 0, job.end, last ? listed : job.end, listed, t0);
    if (last) break;
    if (k === 0 || (k & 3) === 0) await yieldNow();
    if (latest !== id) return undefined;
    if (cancelled === id) {
      stopped = job.stopped = true;
      break;
    }
  }
  // A cancelled job keeps what it listed so far.
  linkRows(job);
  job.listed = stopped ? job.end : listed;
  if (stopped) job.bytes = bytes.subarray(0, job.end);
  current = job;
  const { refStart, refs } = job;
  delete job.refStart;
  delete job.refs;
  self.postMessage({
    type: 'done', id, cancelled: stopped, of: listed, count: job.count, end: job.end,
    bytes: job.listed, zeros: zeroBytes(job), ms: performance.now() - t0, workers: helperCount,
    targetRow: job.targetRow.slice(), refStart, refs,
  }, [refStart.buffer, refs.buffer]);
}

// A part's records to the page, with where the listing so far ends and its
// progress (done of size).
function postPiece(id, piece, first, end, done, size, t0) {
  post({
    type: 'slice', id, first, count: piece.offsets.length, end, size, done,
    ms: performance.now() - t0,
  }, { offsets: piece.offsets, kinds: piece.kinds, targets: piece.targets });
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
  for (const p of job.pieces) {
    offsets.set(p.offsets, at);
    kinds.set(p.kinds, at);
    targets.set(p.targets, at);
    at += p.offsets.length;
  }
  job.pieces = null;
  const end = job.end;
  const targetRow = new Int32Array(count).fill(-1);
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
    targetRow[i] = offsets[lo] === off ? lo : -2 - lo;
  }
  Object.assign(job, { offsets, kinds, targetRow }, referrers(targetRow));
}

// For each row, the rows that branch to it: refs[refStart[r], refStart[r + 1]).
function referrers(targetRow) {
  const count = targetRow.length;
  const refStart = new Uint32Array(count + 1);
  for (let i = 0; i < count; ++i) if (targetRow[i] >= 0) ++refStart[targetRow[i] + 1];
  for (let i = 0; i < count; ++i) refStart[i + 1] += refStart[i];
  const refs = new Uint32Array(refStart[count]);
  const fill = refStart.slice(0, count);
  for (let i = 0; i < count; ++i) {
    const t = targetRow[i];
    if (t >= 0) refs[fill[t]++] = i;
  }
  return { refStart, refs };
}

const hex8 = (v) => (v >>> 0).toString(16).toUpperCase().padStart(8, '0');

// The text of rows [i0, i1) of a finished listing, listed again.
function rowsText(job, i0, i1) {
  return recordsText(nemrik, job.bytes, job.base, job.offsets, job.count, i0, i1);
}

// The listing's text a chunk of rows at a time.
function* chunks(job) {
  for (let i = 0; i < job.count; i += kTextChunk) {
    yield [i, rowsText(job, i, Math.min(job.count, i + kTextChunk))];
  }
}

function zeroBytes(job) {
  const b = job.bytes.subarray(0, job.listed);
  let n = 0;
  for (let i = 0; i < b.length; ++i) n += b[i] === 0;
  return n;
}

// What the "Reached from" column shows for row r.
function fromText(job, refStart, refs, r) {
  const a = refStart[r];
  const b = refStart[r + 1];
  if (a === b) return '';
  const shown = [];
  for (let k = a; k < b && k < a + 2; ++k) shown.push(hex8(job.base + job.offsets[refs[k]]));
  return `from ${shown.join(', ')}${b - a > 2 ? ` and ${b - a - 2} more` : ''}`;
}

// The rows whose record or "Reached from" text holds the query, case aside.
function find(query) {
  if (!current || !query) return new Uint32Array(0);
  const job = current;
  const q = query.toUpperCase();
  const { refStart, refs } = referrers(job.targetRow);
  const hit = new Uint8Array(job.count);
  for (const [row0, s] of chunks(job)) {
    const text = s.toUpperCase();
    let r = 0;
    let at = 0; // where record row0 + r starts
    for (let p = text.indexOf(q); p !== -1; p = text.indexOf(q, p + 1)) {
      for (let e = text.indexOf('#', at); e !== -1 && e < p; e = text.indexOf('#', at)) {
        at = e + 1;
        ++r;
      }
      hit[row0 + r] = 1;
    }
  }
  for (let r = 0; r < job.count; ++r) {
    if (!hit[r] && refStart[r] !== refStart[r + 1] && fromText(job, refStart, refs, r).toUpperCase().includes(q)) {
      hit[r] = 1;
    }
  }
  const rows = [];
  for (let r = 0; r < job.count; ++r) if (hit[r]) rows.push(r);
  return Uint32Array.from(rows);
}

// Record i of a finished listing, as text without its '#'; rows are listed
// a block at a time and the last block kept.
let cache = { job: null, i0: 0, records: [] };
function recordAt(job, i) {
  if (cache.job !== job || i < cache.i0 || i >= cache.i0 + cache.records.length) {
    const i0 = Math.max(0, i - 64);
    const s = rowsText(job, i0, Math.min(job.count, i0 + 512));
    cache = { job, i0, records: s.split('#').slice(0, -1) };
  }
  return cache.records[i - cache.i0];
}

self.onmessage = async (event) => {
  const m = event.data;
  try {
    switch (m.type) {
      case 'init':
        if (m.workers) helperCount = Math.max(1, Math.min(8, m.workers));
        await getNemrik();
        return self.postMessage({ type: 'ready', workers: helperCount });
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
        const job = current;
        const parts = m.format === 'raw'
          ? [...chunks(job)].map(([, s]) => s)
          : [exportText(m.format, [...chunks(job)].map(([, s]) => s).join(''),
            () => job.bytes.subarray(0, job.listed))];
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
