// The branch arrows of the listing's gutter, for the rows in view: an
// arrow for every jump whose target starts an instruction of the listing,
// each an image with a name ("conditional jump from 0040100C to 0040101E,
// forward"). The listing L gives what they need: count, gutter (its width),
// selected, rowHeight, kindOf(row), targetOf(row) ({ row, exact } or null),
// addressOf(row), targetAddress(row) and sourcesOf(row) (the rows that
// branch to it).
import { Kind } from './branches.js';

// Jumps whose source lies this many rows away from the rows in view are
// drawn when they cross them; longer ones show at their ends.
const kArrowReach = 4000;
const kLaneStep = 7;

const isJump = (k) => k === Kind.Conditional || k === Kind.Jump;

// The arrows of the jumps that touch rows [first, last), as SVG by the row
// whose gutter holds them: lanes by span, the shortest nearest the code;
// an end out of view runs to the edge. A target outside the listing or
// inside an instruction gets a mark on its source row instead.
export function arrowsFor(first, last, L) {
  const byRow = new Map();
  const add = (row, svg) => byRow.set(row, (byRow.get(row) ?? '') + svg);
  const jumps = new Map(); // source row -> target row
  const lo = Math.max(0, first - kArrowReach);
  const hi = Math.min(L.count, last + kArrowReach);
  for (let i = lo; i < hi; ++i) {
    if (!isJump(L.kindOf(i))) continue;
    const t = L.targetOf(i);
    if (i >= first && i < last && (!t || !t.exact)) {
      add(i, markSvg(L, i, t));
      continue;
    }
    if (!t || !t.exact) continue;
    if (Math.max(i, t.row) >= first && Math.min(i, t.row) < last) jumps.set(i, t.row);
  }
  // Jumps from farther away into the rows in view.
  for (let v = first; v < last; ++v) {
    for (const src of L.sourcesOf(v)) {
      if (isJump(L.kindOf(src))) jumps.set(src, v);
    }
  }
  const list = [...jumps].map(([src, dst]) => ({
    src, dst, a: Math.max(first, Math.min(src, dst)), b: Math.min(last - 1, Math.max(src, dst)),
  }));
  list.sort((x, y) => Math.abs(x.dst - x.src) - Math.abs(y.dst - y.src) || x.src - y.src);
  const lanes = Math.max(1, Math.floor((L.gutter - 12) / kLaneStep));
  const use = new Int32Array(last - first);
  for (const j of list) {
    let lane = 0;
    for (let r = j.a; r <= j.b; ++r) lane = Math.max(lane, use[r - first]);
    j.lane = Math.min(lane, lanes - 1);
    for (let r = j.a; r <= j.b; ++r) use[r - first] = lane + 1;
    const host = j.src >= first && j.src < last ? j.src : j.dst >= first && j.dst < last ? j.dst : j.a;
    add(host, arrowSvg(L, j, host, first, last));
  }
  return byRow;
}

const jumpWord = (L, row) => (L.kindOf(row) === Kind.Conditional ? 'conditional jump' : 'jump');

function arrowName(L, src, dst) {
  const what = jumpWord(L, src);
  return `${what} from ${L.addressOf(src)} to ${L.addressOf(dst)}, ${dst > src ? 'forward' : 'backward'}`;
}

function arrowSvg(L, j, host, first, last) {
  const H = L.rowHeight;
  const right = L.gutter - 3;
  const x = right - 8 - j.lane * kLaneStep;
  // Coordinates from the top of the host row.
  const yOf = (row) => (row - host) * H + H / 2;
  const top = (first - host) * H;
  const bottom = (last - host) * H;
  const srcIn = j.src >= first && j.src < last;
  const dstIn = j.dst >= first && j.dst < last;
  // An end out of view sits at the edge it lies beyond.
  const yAt = (row, inView) => (inView ? yOf(row) : row < first ? top : bottom);
  const ys = yAt(j.src, srcIn);
  const yt = yAt(j.dst, dstIn);
  // The svg is the host row's gutter cell; the path leaves it (overflow).
  let d = srcIn ? `M${right} ${ys}H${x}` : `M${x} ${ys}`;
  d += `V${yt}`;
  if (dstIn) d += `H${right - 1}`;
  const head = dstIn
    ? `<path class="head" d="M${right - 5} ${yt - 4}L${right} ${yt}L${right - 5} ${yt + 4}Z"/>`
    : '';
  const cls = [
    'arrow',
    L.kindOf(j.src) === Kind.Conditional ? 'cond' : 'jmp',
    j.dst > j.src ? 'fwd' : 'backward',
    j.src === L.selected || j.dst === L.selected ? 'selected' : '',
  ].join(' ');
  return `<svg class="${cls}" role="img" aria-label="${arrowName(L, j.src, j.dst)}" ` +
    `width="${L.gutter}" height="${H}">` +
    `<path class="line" d="${d}"/>${head}</svg>`;
}

function markSvg(L, i, t) {
  const what = jumpWord(L, i);
  const where = t ? `inside the instruction at ${L.addressOf(t.row)}` : 'outside the listing';
  const name = `${what} from ${L.addressOf(i)} to ${L.targetAddress(i)}, ${where}`;
  const right = L.gutter - 3;
  const cls = `mark ${t ? 'inside' : 'outside'}`;
  const glyph = t
    ? `<circle cx="${right - 14}" cy="12" r="3.5"/>`
    : `<path d="M${right - 18} 8l7 8M${right - 11} 8l-7 8"/>`;
  return `<svg class="${cls}" role="img" aria-label="${name}" ` +
    `width="${L.gutter}" height="${L.rowHeight}"><title>${name}</title>` +
    `<path class="line" d="M${right} 12H${right - 9}"/>${glyph}</svg>`;
}
