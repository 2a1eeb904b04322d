// The page: takes hex, has the worker run "Disasm" on it, and shows the
// records in a table that renders only the rows in view, so that listings
// of any length scroll smoothly. Branch targets inside the listing link to
// their row; the input is kept in the address so that a listing can be
// shared.
import { loadNemrik } from './wasm/nemrik.js';
import { cleanHex } from './hexinput.js';

const kRowHeight = 24; // --row in style.css
const kOverscan = 6;
// Longer inputs are not kept in the address; browsers cut long URLs.
const kHashLimit = 1 << 17;
// The raw listing box shows at most this much; Copy and Download give all.
const kRawLimit = 4 << 20;
// Browsers cap the height of an element; taller listings scroll scaled.
const kMaxSpacer = 8e6;

const kExample =
  '55 8B EC 53 56 8B 75 08 33 DB 85 F6 74 10 8A 06 84 C0 74 0A 3C 20 75 01 43 46 ' +
  'EB F2 0F 0B 8B C3 5E 5B 5D C3 E8 D7 FF FF FF F3 A4 0F 30 66 0F 6F C1 ' +
  'C7 C8 78 56 34 12 FF FF F0 90';

const $ = (id) => document.getElementById(id);
const ui = {
  input: $('input'),
  run: $('run'),
  example: $('example'),
  status: $('status'),
  output: $('output'),
  summary: $('summary'),
  share: $('share'),
  copy: $('copy'),
  download: $('download'),
  head: document.querySelector('.row.head'),
  scroller: $('scroller'),
  spacer: $('spacer'),
  rows: $('rows'),
  raw: $('raw'),
  rawtext: $('rawtext'),
  rawnote: $('rawnote'),
};

// The listing on show.
const view = {
  listing: '',
  count: 0,
  starts: new Uint32Array(1),
  addresses: new Uint32Array(0),
  end: 0, // the address after the last instruction
  scale: 1,
  target: -1, // the row a branch link went to
  downloadUrl: '',
};

let jobId = 0;
let jobStart = 0;
let jobBytes = 0; // whole pairs of digits in the job's text
let lastHash = '';

function setStatus(text, isError = false) {
  ui.status.textContent = text;
  ui.status.classList.toggle('error', isError);
}

// The page's script gets its own plug-in object too: window.nemrikPlugin
// has "Disasm" and "test_var" as the module's scriptable object has them.
async function startPagePlugin() {
  const runtime = await loadNemrik();
  window.nemrik = runtime;
  window.nemrikPlugin = runtime.createPlugin();
}

const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
worker.onerror = (e) => setStatus(`The disassembler failed to start: ${e.message}`, true);
worker.onmessage = (event) => {
  const d = event.data;
  if (d.id === 0) {
    if (d.error) return setStatus(`The disassembler failed to start: ${d.error}`, true);
    ui.run.disabled = false;
    setStatus('Ready.');
    loadFromHash();
    return;
  }
  if (d.id !== jobId) return; // a newer job is under way
  if (d.error) return setStatus(d.error, true);
  show(d);
};
// Loads the module in the worker before the first job.
worker.postMessage({ id: 0, hex: '' });

function run() {
  if (ui.run.disabled) return;
  const hex = cleanHex(ui.input.value);
  jobStart = performance.now();
  jobBytes = Math.floor(hex.length / 2);
  jobId += 1;
  setStatus('Disassembling…');
  document.body.dataset.state = 'working';
  worker.postMessage({ id: jobId, hex });
  keepInAddress(hex);
}

function keepInAddress(hex) {
  if (hex.length <= kHashLimit) {
    lastHash = hex ? `#hex=${encodeURIComponent(hex)}` : '';
    history.replaceState(null, '', lastHash || location.pathname + location.search);
    ui.share.textContent = hex ? 'The address now links to this listing.' : '';
  } else {
    lastHash = '';
    history.replaceState(null, '', location.pathname + location.search);
    ui.share.textContent = 'Too long to keep in the address.';
  }
}

function loadFromHash() {
  const h = location.hash;
  if (!h.startsWith('#hex=') || h === lastHash) return;
  try {
    ui.input.value = decodeURIComponent(h.slice(5));
  } catch {
    return setStatus('The address holds no readable input.', true);
  }
  run();
}

function show(d) {
  view.listing = d.listing;
  view.count = d.count;
  view.starts = d.starts;
  view.addresses = d.addresses;
  view.target = -1;
  const last = d.count - 1;
  view.end = last >= 0 ? view.addresses[last] + Number(field(last, 3)) : 0;
  const total = d.count * kRowHeight;
  view.scale = total > kMaxSpacer ? total / kMaxSpacer : 1;
  ui.spacer.style.height = `${Math.round(total / view.scale)}px`;
  ui.output.hidden = false;
  ui.scroller.scrollTop = 0;

  const bytes = jobBytes;
  const n = (x) => x.toLocaleString('en');
  ui.summary.textContent = `${n(d.count)} instructions, ${n(bytes)} bytes`;
  ui.output.dataset.count = String(d.count);
  ui.output.dataset.bytes = String(bytes);

  if (view.downloadUrl) URL.revokeObjectURL(view.downloadUrl);
  view.downloadUrl = URL.createObjectURL(new Blob([d.listing], { type: 'text/plain' }));
  ui.download.href = view.downloadUrl;
  if (ui.raw.open) fillRaw();
  else ui.rawtext.value = '';

  const renderStart = performance.now();
  render();
  const now = performance.now();
  window.nemrikTimings = {
    totalMs: now - jobStart,
    disasmMs: d.disasmMs,
    indexMs: d.indexMs,
    renderMs: now - renderStart,
  };
  setStatus(`Done in ${Math.round(now - jobStart)} ms.`);
  document.body.dataset.state = 'done';
}

// The fields of record i: address, bytes, instruction, length, remark.
function fields(i) {
  const rec = view.listing.slice(view.starts[i], view.starts[i + 1] - 1);
  const f = rec.split('|');
  if (f.length === 5) return f;
  return [f[0], f[1], f.slice(2, -2).join('|'), f[f.length - 2], f[f.length - 1]];
}
function field(i, k) {
  return fields(i)[k];
}

// The row whose instruction covers the address, or -1.
function rowOf(address) {
  if (!view.count || address < view.addresses[0] || address >= view.end) return -1;
  let lo = 0;
  let hi = view.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (view.addresses[mid] <= address) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

const kBranch = /^(.*\b(?:j[a-z]+|call|loop[a-z]*) )([0-9A-F]{8})$/;
const kBad = /Invalid|Illegal|Unknown|\?\?\?/;

const kEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

function escapeHtml(s) {
  return s.replace(/[&<>"]/g, (c) => kEntities[c]);
}

function instructionHtml(asm) {
  const m = kBranch.exec(asm);
  if (m) {
    const k = rowOf(parseInt(m[2], 16));
    if (k >= 0) {
      const exact = view.addresses[k] === parseInt(m[2], 16);
      const title = exact ? `Go to ${m[2]}` : `Go to the instruction that holds ${m[2]}`;
      return `${escapeHtml(m[1])}<a href="#" data-row="${k}" title="${title}">${m[2]}</a>`;
    }
  }
  return escapeHtml(asm);
}

function render() {
  const height = ui.scroller.clientHeight || 600;
  const pos = ui.scroller.scrollTop * view.scale;
  const first = Math.max(0, Math.floor(pos / kRowHeight) - kOverscan);
  const last = Math.min(view.count, Math.ceil((pos + height) / kRowHeight) + kOverscan);
  let html = '';
  for (let i = first; i < last; ++i) {
    const [addr, bytes, asm, len, remark] = fields(i);
    const bad = kBad.test(remark) || asm.includes('???');
    const cls = `row${bad ? ' bad' : ''}${i === view.target ? ' target' : ''}`;
    const rcls = remark ? (kBad.test(remark) ? 'remark bad' : 'remark note') : 'remark';
    html +=
      `<div class="${cls}" role="row" data-index="${i}" data-addr="${addr}">` +
      `<span role="cell" class="addr">${addr}</span>` +
      `<span role="cell" class="bytes" title="${escapeHtml(bytes)}">${escapeHtml(bytes)}</span>` +
      `<span role="cell" class="insn" title="${escapeHtml(asm)}">${instructionHtml(asm)}</span>` +
      `<span role="cell" class="num">${len}</span>` +
      `<span role="cell" class="${rcls}" title="${escapeHtml(remark)}">` +
      `${remark ? `<span>${escapeHtml(remark)}</span>` : ''}</span></div>`;
  }
  ui.rows.innerHTML = html;
  // The header's columns line up with the rows beside the scroll bar.
  const bar = ui.scroller.offsetWidth - ui.scroller.clientWidth;
  ui.head.style.paddingRight = `${10 + bar}px`;
  // Rows sit where the scaled scroll position puts them.
  const top = ui.scroller.scrollTop - (pos - first * kRowHeight);
  ui.rows.style.transform = `translateY(${top}px)`;
}

function goToRow(k) {
  view.target = k;
  const y = k * kRowHeight - ui.scroller.clientHeight / 3;
  ui.scroller.scrollTop = Math.max(0, y / view.scale);
  render();
  const row = ui.rows.querySelector(`[data-index="${k}"]`);
  if (row) row.querySelector('a')?.focus({ preventScroll: true });
}

function fillRaw() {
  const long = view.listing.length > kRawLimit;
  ui.rawtext.value = long ? view.listing.slice(0, kRawLimit) : view.listing;
  ui.rawnote.textContent = long
    ? `The first ${kRawLimit >> 20} MB of ${(view.listing.length / 1048576).toFixed(1)} MB; ` +
      'Copy or Download give all of it.'
    : '';
}

let renderQueued = false;
ui.scroller.addEventListener('scroll', () => {
  if (renderQueued) return;
  renderQueued = true;
  requestAnimationFrame(() => {
    renderQueued = false;
    render();
  });
});
window.addEventListener('resize', () => view.count && render());

ui.rows.addEventListener('click', (e) => {
  const a = e.target.closest('a[data-row]');
  if (!a) return;
  e.preventDefault();
  goToRow(Number(a.dataset.row));
});

ui.run.addEventListener('click', run);
ui.example.addEventListener('click', () => {
  ui.input.value = kExample;
  run();
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
  }
});
window.addEventListener('hashchange', loadFromHash);

ui.raw.addEventListener('toggle', () => {
  if (ui.raw.open) fillRaw();
});
ui.copy.addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText(view.listing);
    setStatus('The raw listing is on the clipboard.');
  } catch {
    ui.raw.open = true;
    fillRaw();
    ui.rawtext.select();
    setStatus('Copying was refused; the raw listing is selected below.');
  }
});

startPagePlugin().catch((e) => setStatus(`The plug-in failed to start: ${e.message}`, true));
