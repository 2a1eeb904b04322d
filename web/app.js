// The page: takes hex (typed, pasted, from a shared link) or a file, has the
// worker run "Disasm" on it, and shows the records in a table that renders
// only the rows in view, so that listings of any length scroll smoothly.
// Beside the addresses a gutter draws the jumps between the rows in view;
// branch targets link to their row, with a way back; the graph view draws
// the basic blocks. The input and the base address are kept in the address
// (after the #) so that a listing can be shared.
import { loadNemrik } from './wasm/nemrik.js';
import { cleanHex, strayCharacters } from './hexinput.js';
import { hasTarget } from './branches.js';
import { kFormats, splitRecord } from './exports.js';
import { instructionHtml, escapeHtml } from './tokens.js';
import { GraphView } from './graph.js';
import { arrowsFor } from './arrows.js';
import { recordsText } from './lister.js';

const kRowHeight = 24; // --row in style.css
const kOverscan = 6;
// Longer inputs are not kept in the address; browsers cut long URLs.
const kHashLimit = 1 << 17;
// The raw listing box shows at most this much; Copy and Download give all.
const kRawLimit = 4 << 20;
// Browsers cap the height of an element; taller listings scroll scaled.
const kMaxSpacer = 8e6;
// Inputs from this size on show a progress bar and can be cancelled.
const kProgressFrom = 1 << 20;
// The stray characters of texts up to this size are marked in the box.
const kMarkLimit = 1 << 18;
const kDefaultBase = 0x401000;

const kExample =
  '55 8B EC 53 56 8B 75 08 33 DB 85 F6 74 10 8A 06 84 C0 74 0A 3C 20 75 01 43 46 ' +
  'EB F2 0F 0B 8B C3 5E 5B 5D C3 E8 D7 FF FF FF F3 A4 0F 30 66 0F 6F C1 ' +
  'C7 C8 78 56 34 12 FF FF F0 90';

const $ = (id) => document.getElementById(id);
const ui = Object.fromEntries([
  'input', 'marks', 'stray', 'base', 'base-error', 'run', 'example', 'open', 'file', 'status',
  'progress', 'progressbar', 'progresstext', 'cancel', 'output', 'summary', 'share', 'format',
  'copy', 'download', 'show-listing', 'show-graph', 'goto', 'goto-error', 'find', 'findcount',
  'back', 'listing-view', 'graph-view', 'grid', 'scroller', 'spacer', 'rows', 'raw', 'rawtext',
  'rawnote', 'tooltip', 'dropzone', 'theme', 'graph', 'graphbox', 'graph-status', 'large',
  'large-text', 'range-start', 'range-length', 'range-error', 'list-range', 'list-whole',
  'large-cancel', 'forward', 'refused', 'refused-text', 'list-bytes', 'filebar',
  'section-heading', 'section', 'symbol', 'symbols', 'symbol-error',
].map((id) => [id.replace(/-(\w)/g, (_, c) => c.toUpperCase()), $(id)]));
ui.head = document.querySelector('.row.head');

const hex8 = (v) => (v >>> 0).toString(16).toUpperCase().padStart(8, '0');
const fmt = (x) => x.toLocaleString('en');

// The listing on show: the slices the worker sent, and once it is whole,
// where each branch goes and who branches to each row.
const view = {
  id: 0,
  base: kDefaultBase,
  slices: [],
  count: 0,
  end: 0, // the offset after the last instruction
  done: false,
  targetRow: null,
  refStart: null,
  refs: null,
  bytes: 0,
  zeros: 0,
  bytes: new Uint8Array(0), // what the rows are listed from
  odd: null, // the last digit of a text with an odd number of them
  pos: 0, // the top of the view in the listing, in pixels
  setTop: -1, // the scroll position the page set last
  selected: -1,
  rendered: [0, 0],
  gutter: 68,
};

let jobId = 0;
let queuedExport = null; // Copy or Download asked for while listing
let jobStart = 0;
let jobTextLength = 0;
let ready = false;
let lastHash = '';
const pending = new Map(); // request id -> what to do with the answer

function setStatus(text, isError = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', isError);
}

// The page's script gets its own plug-in object too: window.nemrikPlugin
// has "Disasm" and "test_var" as the module's scriptable object has them.
// The page lists the rows in view with it too.
async function startPagePlugin() {
  const runtime = await loadNemrik();
  window.nemrik = runtime;
  window.nemrikPlugin = runtime.createPlugin();
}
const pageRuntime = startPagePlugin();

const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
worker.onerror = (e) =>
  setStatus(`The disassembler failed to start: ${e.message ?? "one of its files did not load"}`, true);
worker.onmessage = (event) => {
  const d = event.data;
  const handler = kHandlers[d.type];
  if (handler) handler(d);
};
// ?workers=N sets how many helpers list a large input (1 to 8); by default
// one a processor, at most 8.
worker.postMessage({
  type: 'init', workers: Number(new URLSearchParams(location.search).get('workers')) || 0,
});

let requestId = 1 << 30;
function ask(message, then) {
  const id = ++requestId;
  pending.set(id, then);
  worker.postMessage({ ...message, id });
}
function answer(d) {
  const then = pending.get(d.id);
  pending.delete(d.id);
  if (then) then(d);
}

const kHandlers = {
  ready() {
    pageRuntime.then(() => {
      ready = true;
      ui.run.disabled = false;
      setStatus('Ready.');
      loadFromHash();
    }, () => {});
  },
  strays(d) {
    if (d.id === jobId) showStrays(d);
  },
  progress(d) {
    if (d.id === jobId) showProgress(d.phase, d.done, d.total);
  },
  start(d) {
    if (d.id === jobId) startView(d);
  },
  // All the bytes, after a long text's first rows came from its head.
  bytes(d) {
    if (d.id !== jobId) return;
    view.bytes = d.bytes;
    view.size = d.size;
  },
  slice(d) {
    if (d.id === jobId) addSlice(d);
  },
  done(d) {
    if (d.id === jobId) finishView(d);
  },
  nothing(d) {
    if (d.id !== jobId) return;
    hideProgress();
    clearListing();
    const why = d.noCode ? `Nothing was listed: ${exe.name} has no code section.`
      : d.empty ? 'There is nothing to list: the box is empty.'
        : 'Nothing was listed: the text holds no hex digits.';
    setStatus(why, true);
    document.body.dataset.state = 'empty';
  },
  file(d) {
    if (d.id === jobId) showExecutable(d);
  },
  refused(d) {
    if (d.id !== jobId) return;
    hideProgress();
    clearListing();
    ui.refusedText.textContent = `${d.error.replace(/; use --binary to list its bytes anyway$/, '')}.`;
    ui.refused.hidden = false;
    setStatus('Nothing was listed: the file is not one Nemrik reads.', true);
    document.body.dataset.state = 'empty';
  },
  odd(d) {
    if (d.id === jobId) view.odd = d.digit;
  },
  cancelled(d) {
    if (d.id !== jobId) return;
    hideProgress();
    setStatus('Cancelled.');
    document.body.dataset.state = 'cancelled';
  },
  found: answer,
  exported: answer,
  graph: answer,
  error(d) {
    if (pending.has(d.id)) {
      pending.delete(d.id);
      return setStatus(d.error, true);
    }
    if (d.id === jobId) {
      hideProgress();
      setStatus(d.error, true);
      document.body.dataset.state = 'error';
    }
  },
};

// The base address field: hex, 0x allowed, up to 32 bits.
function readBase() {
  const t = ui.base.value.trim();
  const ok = /^(0x)?[0-9a-f]{1,8}$/i.test(t);
  ui.base.setAttribute('aria-invalid', String(!ok));
  ui.baseError.textContent = ok
    ? ''
    : `"${t}" is not a base address: give a 32-bit hex number such as 00401000.`;
  return ok ? parseInt(t.replace(/^0x/i, ''), 16) >>> 0 : null;
}

function startJob(message, size) {
  if (!ready) return false;
  const base = readBase();
  if (base === null) {
    setStatus('Nothing was listed: the base address is not valid.', true);
    // The listing of another input does not stay beside this one.
    worker.postMessage({ type: 'cancel', id: jobId });
    jobId += 1;
    hideProgress();
    clearListing();
    ui.base.focus();
    return false;
  }
  queuedExport = null;
  view.odd = null;
  jobId += 1;
  jobStart = performance.now();
  setStatus('Disassembling…');
  document.body.dataset.state = 'working';
  if (size >= kProgressFrom) showProgress('Listing', 0, size);
  else hideProgress();
  worker.postMessage({ type: 'run', id: jobId, base, ...message });
  return message.base ?? base;
}

function clearListing() {
  ui.output.hidden = true;
  ui.share.textContent = '';
}

function run({ restore = false } = {}) {
  if (ui.run.disabled) return;
  const text = ui.input.value;
  jobTextLength = text.length;
  const base = startJob({ text }, text.length >> 1);
  if (base === false) return;
  ui.refused.hidden = true;
  Object.assign(exe, { file: null, name: '', sections: [], section: -1, labels: new Map() });
  showFileBar();
  const baseText = ui.base.value;
  keepInAddress(text, base);
  if (!restore) {
    newListing(() => {
      ui.input.value = text;
      ui.base.value = baseText;
      markStrays();
      run({ restore: true });
    });
  } else {
    saveEntry(history.state?.row ?? -1);
  }
}

// Files from this size on are listed when the user says so, whole or a
// range of them.
const kAskFrom = 64 << 20;
// What a listing costs, as measured on a few machines: records per byte of
// code, bytes of memory per record and per byte of input (both threads'
// arrays and two copies of the bytes), and bytes listed per second per
// worker.
const kRecordsPerByte = 0.32;
const kMemoryPerRecord = 30;
const kMemoryPerByte = 2;
const kBytesPerSecond = 12e6;

function estimate(size) {
  const workers = Math.min(8, navigator.hardwareConcurrency || 1);
  const seconds = size / (kBytesPerSecond * workers);
  const memory = size * (kRecordsPerByte * kMemoryPerRecord + kMemoryPerByte);
  return `about ${Math.max(1, Math.round(seconds))} s and ${fmt(Math.round(memory / 1048576))} MB ` +
    `of memory for about ${fmt(Math.round(size * kRecordsPerByte))} instructions`;
}

function runFile(file) {
  if (file.size >= kAskFrom) return askRange(file);
  listFile(file, 0, file.size);
}

// The file on show, when it is an executable: its code sections and their
// functions; the section listed.
const exe = { file: null, name: '', kind: '', sections: [], section: -1, labels: new Map() };

// Lists a file: an executable by its code sections (the one given, else
// the one with the entry point), any other file, a range of one and, when
// asked, an executable's file bytes as they are, from the base address.
function listFile(file, start, length, { restore = false, binary = false, section } = {}) {
  ui.stray.hidden = true;
  ui.refused.hidden = true;
  const whole = start === 0 && length === file.size;
  const part = whole ? file : file.slice(start, start + length);
  const base = readBase();
  if (base === null) return startJob({}, 0);
  const first = (base + start) >>> 0;
  const raw = binary || !whole;
  Object.assign(exe, { file, name: file.name, sections: [], section: -1, labels: new Map() });
  showFileBar();
  const message = { file: part, base: first, name: file.name, binary: raw, section };
  if (startJob(message, part.size) === false) return;
  lastHash = '';
  if (!restore) {
    newListing(() => listFile(file, start, length, { restore: true, binary, section }));
  }
  const what = whole ? '' : `, ${fmt(length)} bytes from offset ${start.toString(16).toUpperCase()}`;
  ui.share.textContent = `${file.name}${what}: raw bytes from ${hex8(first)}; ` +
    'a file is not kept in the address.';
}

function showExecutable(d) {
  Object.assign(exe, {
    kind: d.kind, sections: d.sections, section: d.section,
    labels: new Map((d.sections[d.section]?.symbols ?? []).map((y) => [y.address >>> 0, y.name])),
  });
  showFileBar();
  const s = d.sections[d.section];
  if (!s) return;
  ui.share.textContent = `${d.name}: ${d.kind}, ${d.sections.length} code ` +
    `${d.sections.length === 1 ? 'section' : 'sections'}, listed at their load addresses; ` +
    'a file is not kept in the address.';
}

// The bar of an executable: the section's heading as the tool writes it,
// the section picker and the functions of every code section.
function showFileBar() {
  const s = exe.sections[exe.section];
  ui.filebar.hidden = !s;
  ui.grid.classList.toggle('labels', Boolean(s));
  if (!s) return;
  ui.sectionHeading.textContent = `section ${s.name}, ${hex8(s.address)}, ${fmt(s.fileSize)} bytes`;
  ui.section.innerHTML = exe.sections.map((x, k) =>
    `<option value="${k}"${k === exe.section ? ' selected' : ''}>${escapeHtml(x.name)} ` +
    `(${hex8(x.address)}, ${fmt(x.fileSize)} bytes)</option>`).join('');
  ui.symbols.innerHTML = exe.sections.flatMap((x) => x.symbols.map((y) =>
    `<option value="${escapeHtml(y.name)}">${hex8(y.address)} in ${escapeHtml(x.name)}</option>`))
    .join('');
  ui.symbolError.textContent = '';
}

// The function of that name: { section, address }, or null.
function findSymbol(name) {
  for (let k = 0; k < exe.sections.length; ++k) {
    const y = exe.sections[k].symbols.find((x) => x.name === name);
    if (y) return { section: k, address: y.address >>> 0 };
  }
  return null;
}

// Goes to a function, in the section on show or by opening its own.
function goToSymbol(name, errorBox) {
  const y = findSymbol(name);
  if (!y) return false;
  errorBox.textContent = '';
  if (y.section === exe.section) {
    const row = rowOfAddress(y.address);
    if (row >= 0) follow(row);
    ui.grid.focus({ preventScroll: true });
  } else {
    openSection(y.section, y.address);
  }
  return true;
}

function openSection(k, address) {
  const { file } = exe;
  if (!file || k === exe.section) return;
  listFile(file, 0, file.size, { section: k });
  if (address !== undefined) pendingEntry = { at: address };
}

let largeFile = null;
function askRange(file) {
  largeFile = file;
  ui.largeText.textContent = `${file.name} holds ${fmt(file.size)} bytes (` +
    `${(file.size / 1048576).toFixed(0)} MB). Listing it whole takes ${estimate(file.size)}; ` +
    `a range of it takes less (64 MB: ${estimate(64 << 20)}).`;
  ui.rangeStart.value = '0';
  ui.rangeLength.value = (Math.min(file.size, kAskFrom)).toString(16).toUpperCase();
  ui.rangeError.textContent = '';
  ui.large.showModal();
  ui.rangeStart.focus();
}

function readRange() {
  const hex = (t) => (/^(0x)?[0-9a-f]{1,16}$/i.test(t.trim()) ? parseInt(t.trim().replace(/^0x/i, ''), 16) : NaN);
  const start = hex(ui.rangeStart.value);
  const length = hex(ui.rangeLength.value);
  const size = largeFile.size;
  let problem = '';
  if (Number.isNaN(start)) problem = 'The start offset is not a hex number such as 0 or 100000.';
  else if (Number.isNaN(length) || length === 0) problem = 'The length is not a hex number above 0, such as 4000000 (64 MB).';
  else if (start >= size) problem = `The start offset is past the end of the file (${size.toString(16).toUpperCase()} bytes).`;
  ui.rangeError.textContent = problem;
  ui.rangeStart.setAttribute('aria-invalid', String(Number.isNaN(start) || start >= size));
  ui.rangeLength.setAttribute('aria-invalid', String(Number.isNaN(length) || length === 0));
  return problem ? null : [start, Math.min(length, size - start)];
}

// The address keeps the cleaned text when it reads as the text does (it
// nearly always does), else the text itself.
function keepInAddress(text, base) {
  let hex = text;
  if (text.length <= 4 * kHashLimit) {
    const clean = cleanHex(text);
    if (cleanHex(clean) === clean) hex = clean;
  }
  if (hex.length <= kHashLimit) {
    const params = new URLSearchParams();
    if (base !== kDefaultBase) params.set('base', hex8(base));
    if (hex) params.set('hex', hex);
    lastHash = hex ? `#${params.toString()}` : '';
    ui.share.textContent = hex ? 'The address now links to this listing.' : '';
  } else {
    lastHash = '';
    ui.share.textContent = 'Too long to keep in the address.';
  }
}

// ---- History: each listing, followed jump, Go to and opened section is an
// entry of the browser's history, so that its Back and Forward (and
// Alt+Left, Alt+Right, the mouse's buttons, the page's buttons) walk them.
// An entry's state names its listing (the listings of this session are
// kept, to be listed again when an entry of another one comes back), the
// selected row and the scroll position; the address keeps the selected
// address of a listing it holds.
const nav = { key: null, depth: 0, top: 0 };
const sessionListings = new Map(); // key -> a function that lists it again
const sessionTag = Math.random().toString(36).slice(2, 8);
let keySeq = 0;
let pendingEntry = null; // the entry to show once its listing is in

function entryUrl(row) {
  if (!lastHash) return location.pathname + location.search;
  return row >= 0 && row < view.count && view.done ? `${lastHash}&at=${addressOf(row)}` : lastHash;
}

function setTop(top) {
  nav.top = top;
  updateNavButtons();
}

function updateNavButtons() {
  ui.back.disabled = nav.depth <= 0;
  ui.forward.disabled = nav.depth >= nav.top;
}

// The current entry keeps where the listing is now: the selected row, or
// `row` when given (the row whose link was followed).
function saveEntry(row = view.selected) {
  if (!history.state?.nemrik) return;
  history.replaceState({ ...history.state, row, pos: view.pos }, '', entryUrl(row));
}

function pushEntry(state) {
  const depth = nav.depth + 1;
  history.pushState({ nemrik: 1, key: nav.key, depth, ...state }, '', entryUrl(state.row));
  nav.depth = depth;
  setTop(depth);
}

// A new listing: its own entry, after the one of the listing before.
function newListing(relist) {
  const key = `${sessionTag}-${++keySeq}`;
  sessionListings.set(key, relist);
  if (nav.key !== null && history.state?.nemrik) {
    saveEntry();
    nav.key = key;
    pushEntry({ row: -1, pos: 0 });
  } else {
    nav.key = key;
    history.replaceState({ nemrik: 1, key, depth: nav.depth, row: -1, pos: 0 }, '', entryUrl(-1));
    updateNavButtons();
  }
}

function showEntry(st) {
  if (st.row >= 0 && st.row < view.count) {
    view.selected = st.row;
    if (st.pos === null || st.pos === undefined) scrollToRow(st.row, { center: true });
    else setPos(st.pos);
  } else {
    view.selected = -1;
    setPos(st.pos ?? 0);
  }
  render();
}

window.addEventListener('popstate', (e) => {
  const st = e.state;
  if (!st?.nemrik) {
    loadFromHash();
    return;
  }
  nav.depth = st.depth;
  nav.top = Math.max(nav.top, st.depth);
  updateNavButtons();
  if (st.key === nav.key && view.done) {
    showEntry(st);
    return;
  }
  const relist = sessionListings.get(st.key);
  nav.key = st.key;
  pendingEntry = st;
  if (relist) {
    relist();
  } else if (new URLSearchParams(location.hash.slice(1)).has('hex')) {
    // An entry from before the page was loaded again.
    sessionListings.set(st.key, () => relistFromHash());
    relistFromHash();
  } else {
    pendingEntry = null;
    setStatus('The file of this entry was opened before the page was loaded again; open it again.');
  }
});

function relistFromHash() {
  const params = new URLSearchParams(location.hash.slice(1));
  ui.input.value = params.get('hex') ?? '';
  ui.base.value = params.get('base') ?? hex8(kDefaultBase);
  markStrays();
  run({ restore: true });
}

function goBack() {
  if (nav.depth > 0) history.back();
}
function goForward() {
  if (nav.depth < nav.top) history.forward();
}

function loadFromHash() {
  const h = location.hash.replace(/&at=[^&]*$/, '');
  if (!h.startsWith('#') || (h === lastHash && !history.state?.nemrik)) return;
  const params = new URLSearchParams(h.slice(1));
  if (!params.has('hex')) return;
  const at = params.get('at');
  const st = history.state;
  if (st?.nemrik && st.key && !sessionListings.has(st.key)) {
    // The page loaded again: its entry's listing, under its key again.
    nav.key = st.key;
    nav.depth = st.depth;
    nav.top = st.depth;
    sessionListings.set(st.key, () => relistFromHash());
    pendingEntry = st;
    updateNavButtons();
    relistFromHash();
    return;
  }
  ui.input.value = params.get('hex');
  ui.base.value = params.get('base') ?? hex8(kDefaultBase);
  markStrays();
  run();
  // A shared link's selected address.
  if (at && /^[0-9a-f]{1,8}$/i.test(at)) pendingEntry = { at: parseInt(at, 16) };
}

function showProgress(phase, done, total) {
  ui.progress.hidden = false;
  ui.progressbar.max = total || 1;
  ui.progressbar.value = done;
  const pct = total ? Math.floor((100 * done) / total) : 0;
  ui.progresstext.textContent = `${phase}: ${pct}% of ${fmt(total)} bytes`;
}
function hideProgress() {
  ui.progress.hidden = true;
}

// ---- The stray characters: the alert, and marks behind the text box.

function showStrays(d) {
  if (!d.count) {
    ui.stray.hidden = true;
    ui.stray.textContent = '';
    return;
  }
  const ch = JSON.stringify(d.firstChar);
  const many = d.count === 1 ? '1 character is not a hex digit' : `${fmt(d.count)} characters are not hex digits`;
  ui.stray.hidden = false;
  ui.stray.textContent =
    `${many}: the first, ${ch}, is at line ${d.line}, column ${d.column}. ` +
    'The listing reads them as Disasm does: each pair of characters is one byte, read up to ' +
    'its first character that is not a hex digit (1G reads 01, G1 and GG read 00, -1 reads FF).' +
    (jobTextLength <= kMarkLimit ? ' They are marked in the box.' : '');
}

function markStrays() {
  const text = ui.input.value;
  if (text.length > kMarkLimit) {
    ui.marks.textContent = '';
    return;
  }
  const { at } = strayCharacters(text, 5000);
  if (!at.length) {
    ui.marks.textContent = '';
    return;
  }
  let html = '';
  let p = 0;
  for (const i of at) {
    html += `${escapeHtml(text.slice(p, i))}<mark>${escapeHtml(text[i])}</mark>`;
    p = i + 1;
  }
  ui.marks.innerHTML = `${html}${escapeHtml(text.slice(p))}\n`;
  ui.marks.scrollTop = ui.input.scrollTop;
}

// ---- The listing: slices as they come, then the links.

// On a phone the listing takes the screen, and the on-screen keyboard of
// the text box goes.
function toListingOnPhones() {
  if (!window.matchMedia('(max-width: 640px)').matches) return;
  if (document.activeElement === ui.input) ui.grid.focus({ preventScroll: true });
  ui.grid.scrollIntoView({ block: 'start' });
}

function startView(d) {
  Object.assign(view, {
    id: d.id, base: d.base, slices: [], count: 0, end: 0, done: false, targetRow: null,
    refStart: null, refs: null, selected: -1, size: d.size, zeros: 0, bytes: d.bytes,
    pos: 0,
  });
  shown.id = -1;
  ui.output.hidden = false;
  setPos(0);
  toListingOnPhones();
  graph.reset();
  findState.query = null;
  ui.findcount.textContent = '';
  ui.rawtext.value = '';
}

function addSlice(d) {
  view.slices.push({
    row0: view.count, count: d.count, offsets: d.offsets, kinds: d.kinds, targets: d.targets,
  });
  view.count += d.count;
  view.end = d.end;
  layoutSpacer();
  if (ui.progress.hidden === false) showProgress('Listing', d.done, d.size);
  ui.summary.textContent = `${fmt(view.count)} instructions so far…`;
  if (d.first || view.rendered[1] >= view.count - d.count - 1) render();
  if (d.first) {
    window.nemrikTimings = { firstRowsMs: performance.now() - jobStart };
  }
}

function finishView(d) {
  Object.assign(view, {
    done: true, targetRow: d.targetRow, refStart: d.refStart, refs: d.refs, size: d.bytes,
    zeros: d.zeros, end: d.end,
  });
  // The rows know where they go now; their targets are no longer needed.
  for (const s of view.slices) s.targets = null;
  if (d.cancelled) view.bytes = view.bytes.subarray(0, d.end);
  hideProgress();
  layoutSpacer();
  ui.output.hidden = false;
  const zeros = `${fmt(d.zeros)} zero ${d.zeros === 1 ? 'byte' : 'bytes'} (00)`;
  ui.summary.textContent = `${fmt(d.count)} instructions, ${fmt(d.bytes)} bytes, ${zeros}`;
  ui.output.dataset.count = String(d.count);
  ui.output.dataset.bytes = String(d.bytes);
  ui.output.dataset.zeros = String(d.zeros);
  if (ui.raw.open) fillRaw();
  const renderStart = performance.now();
  render();
  const now = performance.now();
  window.nemrikTimings = {
    ...window.nemrikTimings,
    totalMs: now - jobStart,
    workerMs: d.ms,
    renderMs: now - renderStart,
  };
  if (d.cancelled) {
    setStatus(`Cancelled: the listing holds the first ${fmt(d.bytes)} of ${fmt(d.of)} bytes.`);
  } else {
    const odd = view.odd === null ? '' : ` The text has an odd number of hex digits: the last, ` +
      `"${view.odd}", is read as the byte ${/[0-9a-f]/i.test(view.odd) ? `0${view.odd.toUpperCase()}` : '00'}, ` +
      'at which no instruction starts.';
    setStatus(`Done in ${Math.round(now - jobStart)} ms.${odd}`);
  }
  document.body.dataset.state = d.cancelled ? 'cancelled' : 'done';
  toListingOnPhones();
  if (queuedExport && !d.cancelled) exportListing(queuedExport);
  queuedExport = null;
  if (pendingEntry) {
    const entry = pendingEntry;
    pendingEntry = null;
    if (entry.at !== undefined) {
      const row = rowOfAddress(entry.at);
      if (row >= 0) select(row, { center: true });
      saveEntry();
    } else {
      showEntry(entry);
    }
  }
  if (graph.visible) graph.request();
}

function layoutSpacer() {
  const total = view.count * kRowHeight;
  // A short listing gets a box of its own height.
  ui.scroller.style.height = view.done && total < 400 ? `${total + 2}px` : '';
  ui.spacer.style.height = `${Math.min(total, kMaxSpacer)}px`;
  ui.grid.setAttribute('aria-rowcount', String(view.count + 1));
  setPos(view.pos);
}

// The scroll position and the place in the listing: the same below the
// browser's cap on an element's height, else the scroll bar's range stands
// for the listing's, top for top and bottom for bottom.
const scaled = () => view.count * kRowHeight > kMaxSpacer;
function maxPos() {
  return Math.max(0, view.count * kRowHeight - ui.scroller.clientHeight);
}
function maxScroll() {
  return Math.max(0, ui.scroller.scrollHeight - ui.scroller.clientHeight);
}
function setPos(p) {
  const top = maxPos();
  view.pos = Math.max(0, Math.min(top, p));
  const want = scaled() ? Math.round((view.pos / (top || 1)) * maxScroll()) : Math.round(view.pos);
  if (ui.scroller.scrollTop !== want) ui.scroller.scrollTop = want;
  view.setTop = ui.scroller.scrollTop;
  if (!scaled()) view.pos = view.setTop;
}
// A scroll the page did not make (the scroll bar, the keys of the box).
function posFromScroll() {
  const st = ui.scroller.scrollTop;
  if (st === view.setTop) return;
  view.setTop = st;
  view.pos = scaled() ? (st / (maxScroll() || 1)) * maxPos() : st;
}

// The slice that holds row i, and i's place in it.
let sliceHint = 0;
function sliceOf(i) {
  const s = view.slices;
  let k = sliceHint < s.length ? sliceHint : 0;
  if (!(i >= s[k].row0 && i < s[k].row0 + s[k].count)) {
    let lo = 0;
    let hi = s.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (s[mid].row0 <= i) lo = mid;
      else hi = mid - 1;
    }
    k = lo;
    sliceHint = k;
  }
  return [s[k], i - s[k].row0];
}

// The records of rows [first, last), listed again from their bytes; the
// rows last shown are kept.
const shown = { id: -1, first: 0, records: [] };
function recordsOf(first, last) {
  if (shown.id === view.id && first >= shown.first && last <= shown.first + shown.records.length) {
    return shown.records.slice(first - shown.first, last - shown.first);
  }
  // Before the listing is whole, its last row so far ends at view.end.
  const offsets = { [first]: offsetOf(first), [last]: last < view.count ? offsetOf(last) : view.end };
  const s = recordsText(window.nemrik, view.bytes, view.base, offsets,
    view.done ? view.count : Infinity, first, last);
  const records = s.split('#').slice(0, -1);
  Object.assign(shown, { id: view.id, first, records });
  return records.slice();
}
const recordOf = (i) => recordsOf(i, i + 1)[0] ?? '';
const fieldsOf = (i) => splitRecord(recordOf(i));
function kindOf(i) {
  const [s, j] = sliceOf(i);
  return s.kinds[j];
}
function offsetOf(i) {
  const [s, j] = sliceOf(i);
  return s.offsets[j];
}
const addressOf = (i) => hex8(view.base + offsetOf(i));

// The row whose instruction covers the address, or -1.
function rowOfAddress(address) {
  const off = (address - view.base) >>> 0;
  if (!view.count || off >= view.end) return -1;
  let lo = 0;
  let hi = view.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (offsetOf(mid) <= off) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Where row i's branch goes: { row, exact } or null when it has none or the
// target lies outside the listing.
function targetOf(i) {
  const kind = kindOf(i);
  if (!hasTarget(kind)) return null;
  if (view.targetRow) {
    const t = view.targetRow[i];
    if (t === -1) return null;
    return t >= 0 ? { row: t, exact: true } : { row: -2 - t, exact: false };
  }
  const [s, j] = sliceOf(i);
  const row = rowOfAddress(s.targets[j]);
  if (row < 0) return null;
  return { row, exact: offsetOf(row) === ((s.targets[j] - view.base) >>> 0) };
}

// The target of row i's branch, as its text gives it.
const targetAddress = (i) => fieldsOf(i)[2].slice(-8);

// What the gutter's arrows read of the listing.
const listingForArrows = {
  get count() { return view.count; },
  get gutter() { return view.gutter; },
  get selected() { return view.selected; },
  rowHeight: kRowHeight,
  kindOf,
  targetOf,
  addressOf,
  targetAddress,
  *sourcesOf(row) {
    if (!view.refStart) return;
    for (let k = view.refStart[row]; k < view.refStart[row + 1]; ++k) yield view.refs[k];
  },
};

// ---- Rendering the rows in view.

// "<name>:" where a function of the executable starts.
function labelHtml(addr) {
  if (!exe.labels.size) return '';
  const name = exe.labels.get(parseInt(addr, 16) >>> 0);
  return name === undefined ? '' : `&lt;${escapeHtml(name)}&gt;:`;
}

// The note of a last instruction that the input ends inside: its missing
// bytes read as 00 (or as the last lone digit), as the tool reads them.
function cutOff(i, len) {
  if (i !== view.count - 1 || !view.done) return '';
  const have = view.size - offsetOf(i);
  if (!(have < len)) return '';
  return `cut off: the input holds ${have} of its ${len} bytes`;
}

const kBad = /Invalid|Illegal|Unknown|\?\?\?/;

function linkHtml(row, label, extra = '') {
  return `<a href="#" data-row="${row}"${extra}>${label}</a>`;
}

function fromHtml(i) {
  if (!view.refStart) return '';
  const a = view.refStart[i];
  const b = view.refStart[i + 1];
  if (a === b) return '';
  const shown = [];
  for (let k = a; k < b && k < a + 2; ++k) {
    const src = view.refs[k];
    shown.push(linkHtml(src, addressOf(src), ` data-from="1"`));
  }
  const more = b - a > 2 ? ` and ${b - a - 2} more` : '';
  return `from ${shown.join(', ')}${more}`;
}

function render() {
  if (!view.count) {
    ui.rows.innerHTML = '';
    view.rendered = [0, 0];
    return;
  }
  // --gutter in style.css (narrower on small screens).
  view.gutter = ui.head.firstElementChild.offsetWidth || 68;
  const height = ui.scroller.clientHeight || 600;
  const pos = Math.max(0, Math.min(view.pos, maxPos()));
  const first = Math.min(view.count - 1, Math.max(0, Math.floor(pos / kRowHeight) - kOverscan));
  const last = Math.max(first + 1,
    Math.min(view.count, Math.ceil((pos + height) / kRowHeight) + kOverscan));
  view.rendered = [first, last];
  const records = recordsOf(first, last);
  const arrows = arrowsFor(first, last, listingForArrows);
  let html = '';
  for (let i = first; i < last; ++i) {
    const [addr, bytes, asm, len, remark] = splitRecord(records[i - first] ?? '');
    const bad = kBad.test(remark) || asm.includes('???');
    const sel = i === view.selected;
    const cls = `row${bad ? ' bad' : ''}${sel ? ' selected' : ''}`;
    const rcls = remark ? (kBad.test(remark) ? 'remark bad' : 'remark note') : 'remark';
    const cut = cutOff(i, Number(len));
    let link = null;
    const t = targetOf(i);
    if (t) {
      const title = t.exact ? '' : ` data-inside="${addressOf(t.row)}"`;
      link = (label) => linkHtml(t.row, label, `${title} class="target${t.exact ? '' : ' inside'}"`);
    }
    html +=
      `<div class="${cls}" role="row" id="row-${i}" aria-rowindex="${i + 2}"` +
      `${sel ? ' aria-selected="true"' : ''}` +
      ` data-index="${i}" data-addr="${addr}">` +
      `<span role="gridcell" class="gutter">${arrows.get(i) ?? ''}</span>` +
      `<span role="gridcell" class="addr">${addr}</span>` +
      `<span role="gridcell" class="label">${labelHtml(addr)}</span>` +
      `<span role="gridcell" class="bytes" title="${escapeHtml(bytes)}">${escapeHtml(bytes)}</span>` +
      `<span role="gridcell" class="insn">${instructionHtml(asm, link)}</span>` +
      `<span role="gridcell" class="num">${len}</span>` +
      `<span role="gridcell" class="${rcls}" title="${escapeHtml(remark)}">` +
      `${remark ? `<span class="text">${escapeHtml(remark)}</span>` : ''}` +
      `${cut ? `<span class="cutoff">${cut}</span>` : ''}</span>` +
      `<span role="gridcell" class="from">${fromHtml(i)}</span></div>`;
  }
  ui.rows.innerHTML = html;
  // The selected row is the grid's active one, for screen readers.
  if (view.selected >= first && view.selected < last) {
    ui.grid.setAttribute('aria-activedescendant', `row-${view.selected}`);
  } else {
    ui.grid.removeAttribute('aria-activedescendant');
  }
  // The header's columns line up with the rows beside the scroll bar.
  const bar = ui.scroller.offsetWidth - ui.scroller.clientWidth;
  ui.head.style.paddingRight = `${10 + bar}px`;
  // Rows sit where the scaled scroll position puts them.
  const top = ui.scroller.scrollTop - (pos - first * kRowHeight);
  view.setTop = ui.scroller.scrollTop;
  ui.rows.style.transform = `translateY(${top}px)`;
  ui.rows.dataset.top = String(ui.scroller.scrollTop);
}

// ---- Selection and navigation.

function rowsInView() {
  return Math.max(1, Math.floor(ui.scroller.clientHeight / kRowHeight) - 1);
}

function scrollToRow(k, { center = false } = {}) {
  const pos = view.pos;
  const height = ui.scroller.clientHeight;
  const y = k * kRowHeight;
  if (center || y < pos || y + kRowHeight > pos + height) {
    setPos(center ? y - height / 3 : y < pos ? y : y + kRowHeight - height);
  }
}

function select(k, { center = false } = {}) {
  if (!view.count) return;
  view.selected = Math.max(0, Math.min(view.count - 1, k));
  scrollToRow(view.selected, { center });
  render();
}

// Following a link, Go to: a history entry. Back returns to the row
// selected now, or to `from`, the row whose link was followed.
function follow(k, from = view.selected) {
  if (!view.count) return;
  saveEntry(from);
  const row = Math.max(0, Math.min(view.count - 1, k));
  pushEntry({ row, pos: null });
  select(row, { center: true });
}

function goToAddress() {
  const t = ui.goto.value.trim();
  // A function's name first: "add" names a function before it is hex.
  if (goToSymbol(t, ui.gotoError)) return;
  if (!/^(0x)?[0-9a-f]{1,8}$/i.test(t)) {
    ui.gotoError.textContent = exe.sections.length
      ? `"${t}" is neither an address nor a function of ${exe.name}.`
      : `"${t}" is not an address: give a hex number such as 00401000.`;
    return;
  }
  const row = rowOfAddress(parseInt(t.replace(/^0x/i, ''), 16));
  if (row < 0) {
    ui.gotoError.textContent = `${hex8(parseInt(t.replace(/^0x/i, ''), 16))} is not in the listing.`;
    return;
  }
  ui.gotoError.textContent = '';
  follow(row);
  ui.grid.focus({ preventScroll: true });
}

const findState = { query: null, rows: new Uint32Array(0), k: -1 };

function findNext(backward) {
  const q = ui.find.value.trim();
  if (!q) {
    ui.findcount.textContent = '';
    return;
  }
  if (!view.done) {
    ui.findcount.textContent = 'when the listing is complete';
    return;
  }
  const step = () => {
    const rows = findState.rows;
    if (!rows.length) {
      ui.findcount.textContent = 'no match';
      return;
    }
    let k;
    if (findState.k < 0) {
      // The first match from the selected row on.
      const from = Math.max(0, view.selected);
      k = rows.findIndex((r) => r >= from);
      if (k < 0) k = 0;
    } else {
      k = (findState.k + (backward ? rows.length - 1 : 1)) % rows.length;
    }
    findState.k = k;
    ui.findcount.textContent = `${fmt(k + 1)} of ${fmt(rows.length)}`;
    select(rows[k], { center: true });
  };
  if (q === findState.query) return step();
  ask({ type: 'find', query: q }, (d) => {
    findState.query = d.query;
    findState.rows = d.rows;
    findState.k = -1;
    step();
  });
}

// ---- Exports.

function exportListing(action) {
  if (!view.count && !view.done) {
    setStatus('There is no listing to export yet.');
    return;
  }
  if (!view.done) {
    // Given once the listing is complete.
    queuedExport = action;
    setStatus(`${action === 'copy' ? 'Copy' : 'Download'} waits for the listing: it starts when ` +
      'the listing is complete.');
    return;
  }
  const format = ui.format.value;
  const info = kFormats[format];
  ask({ type: 'export', format }, async (d) => {
    if (action === 'download') {
      const url = URL.createObjectURL(new Blob([d.blob], { type: info.type }));
      const a = document.createElement('a');
      a.href = url;
      a.download = info.file;
      document.body.append(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
      setStatus(`${info.label} downloaded as ${info.file}.`);
      return;
    }
    const text = await d.blob.text();
    try {
      await navigator.clipboard.writeText(text);
      setStatus(`${info.label}: on the clipboard.`);
    } catch {
      ui.raw.open = true;
      const long = text.length > kRawLimit;
      ui.rawtext.value = long ? text.slice(0, kRawLimit) : text;
      ui.rawtext.select();
      setStatus(`Copying was refused; the ${info.label} is selected below.`);
    }
  });
}

function fillRaw() {
  if (!view.done) return;
  const id = view.id;
  ask({ type: 'export', format: 'raw' }, async (d) => {
    const text = await d.blob.slice(0, kRawLimit).text();
    if (id !== view.id) return;
    ui.rawtext.value = text;
    ui.rawnote.textContent = d.blob.size > kRawLimit
      ? `The first ${kRawLimit >> 20} MB of ${(d.blob.size / 1048576).toFixed(1)} MB; ` +
        'Copy or Download give all of it.'
      : '';
  });
}

// ---- The tooltip of a target link: the instruction it goes to.

function showTooltip(a) {
  const row = Number(a.dataset.row);
  if (!(row >= 0 && row < view.count)) return;
  const [addr, , text] = fieldsOf(row);
  const inside = a.dataset.inside ? ` (the target lies inside this instruction)` : '';
  ui.tooltip.textContent = `${addr}  ${text || '(no text)'}${inside}`;
  ui.tooltip.hidden = false;
  const r = a.getBoundingClientRect();
  const top = r.bottom + 6 + window.scrollY;
  ui.tooltip.style.top = `${top}px`;
  ui.tooltip.style.left = `${Math.max(4, Math.min(r.left + window.scrollX, document.documentElement.clientWidth - ui.tooltip.offsetWidth - 4))}px`;
  a.setAttribute('aria-describedby', 'tooltip');
}
function hideTooltip(a) {
  ui.tooltip.hidden = true;
  a?.removeAttribute?.('aria-describedby');
}

// ---- The graph view.

const graph = new GraphView({
  svg: ui.graph,
  box: ui.graphbox,
  status: ui.graphStatus,
  requestBlocks: (fromRow, maxBlocks, then) =>
    ask({ type: 'graph', fromRow, maxBlocks }, (d) => then(d.graph)),
  openRow: (row) => {
    showView('listing');
    follow(row);
    ui.grid.focus({ preventScroll: true });
  },
  fromRow: () => Math.max(0, view.selected),
  done: () => view.done,
});

function showView(which) {
  const g = which === 'graph';
  ui.listingView.hidden = g;
  ui.graphView.hidden = !g;
  ui.showListing.setAttribute('aria-pressed', String(!g));
  ui.showGraph.setAttribute('aria-pressed', String(g));
  graph.visible = g;
  if (g) graph.request();
  else render();
}

// ---- Events.

let renderQueued = false;
ui.scroller.addEventListener('scroll', () => {
  posFromScroll();
  hideTooltip(document.activeElement);
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    render();
  });
});
window.addEventListener('resize', () => view.count && render());
// Past the cap, the wheel moves the listing by its own pixels, not the
// scaled scroll bar's.
ui.scroller.addEventListener('wheel', (e) => {
  if (!scaled() || e.ctrlKey || !e.deltaY) return;
  e.preventDefault();
  const unit = [1, kRowHeight, ui.scroller.clientHeight][e.deltaMode] ?? 1;
  setPos(view.pos + e.deltaY * unit);
  render();
}, { passive: false });

ui.rows.addEventListener('click', (e) => {
  const a = e.target.closest('a[data-row]');
  const row = e.target.closest('.row');
  if (a) {
    e.preventDefault();
    hideTooltip(a);
    follow(Number(a.dataset.row), row ? Number(row.dataset.index) : view.selected);
    ui.grid.focus({ preventScroll: true });
  } else if (row) {
    select(Number(row.dataset.index));
  }
});
// Target links show the instruction they go to; "from" links the one that
// comes here.
for (const type of ['mouseover', 'focusin']) {
  ui.rows.addEventListener(type, (e) => {
    const a = e.target.closest?.('a[data-row]');
    if (a) showTooltip(a);
  });
}
for (const type of ['mouseout', 'focusout']) {
  ui.rows.addEventListener(type, (e) => {
    const a = e.target.closest?.('a[data-row]');
    if (a) hideTooltip(a);
  });
}

ui.grid.addEventListener('keydown', (e) => {
  if (e.target !== ui.grid || !view.count) return;
  const sel = view.selected;
  const page = rowsInView();
  // With nothing selected yet, the first key selects the top row in view.
  const cur = sel < 0 ? Math.ceil(view.pos / kRowHeight) : sel;
  const step = sel < 0 ? 0 : 1;
  const moves = {
    ArrowDown: cur + step, ArrowUp: cur - step, PageDown: cur + page, PageUp: cur - page,
    Home: 0, End: view.count - 1,
  };
  if (e.key in moves && !e.altKey) {
    e.preventDefault();
    select(moves[e.key]);
  } else if (e.key === 'Enter' && sel >= 0) {
    const t = targetOf(sel);
    if (t) {
      e.preventDefault();
      follow(t.row);
    }
  }
});

ui.run.addEventListener('click', run);
ui.example.addEventListener('click', () => {
  ui.input.value = kExample;
  markStrays();
  run();
});
ui.open.addEventListener('click', () => ui.file.click());
ui.file.addEventListener('change', () => {
  if (ui.file.files[0]) runFile(ui.file.files[0]);
  ui.file.value = '';
});
ui.cancel.addEventListener('click', () => worker.postMessage({ type: 'cancel', id: jobId }));
ui.listBytes.addEventListener('click', () => {
  ui.refused.hidden = true;
  if (exe.file) listFile(exe.file, 0, exe.file.size, { binary: true });
});
ui.section.addEventListener('change', () => openSection(Number(ui.section.value)));
ui.symbol.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  const name = ui.symbol.value.trim();
  if (!goToSymbol(name, ui.symbolError)) {
    ui.symbolError.textContent = `${exe.name} has no function "${name}".`;
  }
});
ui.symbol.addEventListener('input', (e) => {
  // A choice from the list, not typing.
  if (e.inputType === 'insertReplacementText' || e.inputType === undefined) {
    goToSymbol(ui.symbol.value.trim(), ui.symbolError);
  }
});
ui.listRange.addEventListener('click', () => {
  const range = readRange();
  if (!range) return;
  ui.large.close();
  listFile(largeFile, ...range);
});
ui.listWhole.addEventListener('click', () => {
  ui.large.close();
  listFile(largeFile, 0, largeFile.size);
});
ui.largeCancel.addEventListener('click', () => ui.large.close());
for (const input of [ui.rangeStart, ui.rangeLength]) {
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') ui.listRange.click();
  });
}
ui.base.addEventListener('input', () => readBase());
ui.base.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') run();
});
ui.input.addEventListener('input', () => {
  ui.stray.hidden = true;
  markStrays();
});
ui.input.addEventListener('scroll', () => {
  ui.marks.scrollTop = ui.input.scrollTop;
});

ui.goto.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    goToAddress();
  }
});
ui.find.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    findNext(e.shiftKey);
  }
});
ui.find.addEventListener('input', () => {
  findState.query = null;
  ui.findcount.textContent = '';
});
ui.back.addEventListener('click', goBack);
ui.forward.addEventListener('click', goForward);
// The mouse's back and forward buttons.
for (const type of ['mousedown', 'mouseup']) {
  document.addEventListener(type, (e) => {
    if (e.button !== 3 && e.button !== 4) return;
    if (!(e.button === 3 ? nav.depth > 0 : nav.depth < nav.top)) return;
    e.preventDefault();
    if (type === 'mouseup') (e.button === 3 ? goBack : goForward)();
  });
}
ui.copy.addEventListener('click', () => exportListing('copy'));
ui.download.addEventListener('click', () => exportListing('download'));
ui.showListing.addEventListener('click', () => showView('listing'));
ui.showGraph.addEventListener('click', () => showView('graph'));

document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
  } else if ((e.key === 'g' || e.key === 'G') && (e.ctrlKey || e.metaKey) && !e.altKey) {
    e.preventDefault();
    if (!ui.output.hidden) {
      showView('listing');
      ui.goto.focus();
      ui.goto.select();
    }
  } else if (e.altKey && (e.key === 'ArrowLeft' ? nav.depth > 0
    : e.key === 'ArrowRight' && nav.depth < nav.top)) {
    // The page's entries; the browser's own before them.
    e.preventDefault();
    (e.key === 'ArrowLeft' ? goBack : goForward)();
  } else if (e.key === 'Escape') {
    hideTooltip(document.activeElement);
  }
});
// A new address typed or followed (the page's own entries come back
// through popstate).
window.addEventListener('hashchange', () => {
  if (!history.state?.nemrik) loadFromHash();
});

// Dropping a file anywhere on the page lists its bytes.
let dragDepth = 0;
document.addEventListener('dragenter', (e) => {
  if (![...(e.dataTransfer?.types ?? [])].includes('Files')) return;
  ++dragDepth;
  ui.dropzone.hidden = false;
});
document.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    ui.dropzone.hidden = true;
  }
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  ui.dropzone.hidden = true;
  const file = e.dataTransfer?.files?.[0];
  if (file) runFile(file);
});

ui.raw.addEventListener('toggle', () => {
  if (ui.raw.open && !ui.rawtext.value) fillRaw();
});

// Themes: the system's unless a choice is remembered.
ui.theme.value = window.nemrikTheme.choice();
ui.theme.addEventListener('change', () => window.nemrikTheme.choose(ui.theme.value));

// Offline after the first visit: the service worker keeps the page's files.
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

pageRuntime.catch((e) => setStatus(`The plug-in failed to start: ${e.message}`, true));
