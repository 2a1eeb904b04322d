// The graph view: the listing's basic blocks (cut by the disassembler's
// worker) laid out by the layout worker and drawn as SVG. Only the blocks
// and edges near the visible part of the graph are in the document, so that
// thousands of blocks scroll as smoothly as a few. Blocks take the focus;
// Enter or a click opens the listing at the block.
import { escapeHtml } from './tokens.js';

const kMaxBlocks = 2500;
const kCharWidth = 7.9; // 13px monospace
const kLineHeight = 17;
const kPad = 8;
const kMargin = 600; // px drawn beyond the visible part
const kEdgeNames = { taken: 'taken', fall: 'falls through', jump: 'jmp' };

const instructions = (b) => (b.rows === 1 ? '1 instruction' : `${b.rows} instructions`);
const blockTitle = (b) => `${b.address} · ${instructions(b)}`;

export class GraphView {
  constructor({ svg, box, status, requestBlocks, openRow, fromRow, done }) {
    Object.assign(this, { svg, box, status, requestBlocks, openRow, fromRow, done });
    this.visible = false;
    this.worker = null;
    this.reset();
    let queued = false;
    box.addEventListener('scroll', () => {
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        this.draw();
      });
    });
    svg.addEventListener('click', (e) => {
      const g = e.target.closest('[data-block]');
      if (g) this.open(Number(g.dataset.block));
    });
    svg.addEventListener('keydown', (e) => {
      const g = e.target.closest?.('[data-block]');
      if (g && (e.key === 'Enter' || e.key === ' ')) {
        e.preventDefault();
        this.open(Number(g.dataset.block));
      }
    });
    svg.addEventListener('focusin', (e) => {
      const g = e.target.closest?.('[data-block]');
      if (g) this.focused = Number(g.dataset.block);
    });
  }

  reset() {
    this.key = null;
    this.layout = null;
    this.graph = null;
    this.focused = -1;
    this.job = (this.job ?? 0) + 1;
    this.svg.innerHTML = '';
    this.svg.removeAttribute('width');
    this.svg.removeAttribute('height');
    this.status.textContent = '';
  }

  open(k) {
    const b = this.graph?.blocks[k];
    if (b) this.openRow(b.row);
  }

  // Lays out the graph from the block of the selected row, once per
  // listing and starting point.
  request() {
    if (!this.done()) {
      this.status.textContent = 'The graph is drawn when the listing is complete.';
      return;
    }
    const from = this.fromRow();
    if (this.key !== null && this.graph && from >= this.graph.blocks[0].row &&
        from < this.graph.end) {
      if (this.layout) {
        this.draw();
        document.body.dataset.graph = 'done';
      }
      return;
    }
    this.reset();
    this.key = from;
    const job = this.job;
    this.status.textContent = 'Finding the blocks…';
    document.body.dataset.graph = 'working';
    this.requestBlocks(from, kMaxBlocks, (graph) => {
      if (job !== this.job) return;
      const last = graph.blocks[graph.blocks.length - 1];
      graph.end = last ? last.row + last.rows : 0;
      this.graph = graph;
      this.status.textContent = `Laying out ${graph.blocks.length.toLocaleString('en')} blocks…`;
      const sizes = graph.blocks.map((b) => {
        const chars = Math.max(blockTitle(b).length + 1, ...b.lines.map((l) => l.length));
        return [Math.ceil(chars * kCharWidth + 2 * kPad), (b.lines.length + 1) * kLineHeight + 2 * kPad];
      });
      this.worker ??= new Worker(new URL('graph_worker.js', import.meta.url), { type: 'module' });
      this.worker.onerror = () => {
        this.status.textContent = 'The layout could not start: the server has no layout ' +
          'library (run npm ci where the page is served from).';
        this.worker = null;
      };
      this.worker.onmessage = (e) => {
        const d = e.data;
        if (d.id !== this.job) return;
        if (d.error) {
          this.status.textContent = `The layout failed: ${d.error}`;
          return;
        }
        this.layout = { ...d, sizes };
        this.showStatus();
        this.svg.setAttribute('width', String(Math.ceil(d.width)));
        this.svg.setAttribute('height', String(Math.ceil(d.height)));
        this.svg.setAttribute('viewBox', `0 0 ${Math.ceil(d.width)} ${Math.ceil(d.height)}`);
        // The block of the selected row in the middle.
        let k = graph.blocks.findIndex((b) => from >= b.row && from < b.row + b.rows);
        if (k < 0) k = 0;
        const [x, y] = d.corners[k];
        this.box.scrollLeft = Math.max(0, x + sizes[k][0] / 2 - this.box.clientWidth / 2);
        this.box.scrollTop = Math.max(0, y + sizes[k][1] / 2 - this.box.clientHeight / 2);
        this.draw();
        document.body.dataset.graph = 'done';
      };
      this.worker.postMessage({ id: job, sizes, edges: graph.edges.map((e) => [e.from, e.to]) });
    });
  }

  showStatus() {
    const g = this.graph;
    const n = g.blocks.length.toLocaleString('en');
    const loops = g.edges.filter((e) => e.back).length;
    const e = g.edges.length;
    this.status.textContent = `${n} ${g.blocks.length === 1 ? 'block' : 'blocks'}, ` +
      `${e.toLocaleString('en')} ${e === 1 ? 'edge' : 'edges'}` +
      `${loops ? `, ${loops} back ${loops === 1 ? 'edge' : 'edges'}` : ''}` +
      `${g.blocks.length < g.total
        ? `: ${n} of the listing's ${g.total.toLocaleString('en')}, from the selected row's block on`
        : ''}.`;
  }

  // Draws what lies near the visible part.
  draw() {
    const L = this.layout;
    if (!L || !this.visible) return;
    const x0 = this.box.scrollLeft - kMargin;
    const y0 = this.box.scrollTop - kMargin;
    const x1 = this.box.scrollLeft + this.box.clientWidth + kMargin;
    const y1 = this.box.scrollTop + this.box.clientHeight + kMargin;
    const near = (ax, ay, bx, by) => bx >= x0 && ax <= x1 && by >= y0 && ay <= y1;
    let html = '<defs>' + ['taken', 'fall', 'jump'].map((k) =>
      `<marker id="head-${k}" class="head ${k}" viewBox="0 0 10 10" refX="9" refY="5" ` +
      'markerWidth="7" markerHeight="7" orient="auto-start-reverse">' +
      '<path d="M0 0L10 5L0 10Z"/></marker>').join('') + '</defs><g class="edges">';
    const { blocks, edges } = this.graph;
    edges.forEach((e, k) => {
      const pts = L.points[k];
      let ax = Infinity;
      let ay = Infinity;
      let bx = -Infinity;
      let by = -Infinity;
      for (const [x, y] of pts) {
        ax = Math.min(ax, x);
        ay = Math.min(ay, y);
        bx = Math.max(bx, x);
        by = Math.max(by, y);
      }
      if (!near(ax, ay, bx, by)) return;
      const d = pts.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)} ${y.toFixed(1)}`).join('');
      const name = `${e.back ? 'back edge, ' : ''}${kEdgeNames[e.kind]} from ` +
        `${blocks[e.from].address} to ${blocks[e.to].address}`;
      html += `<path class="edge ${e.kind}${e.back ? ' back' : ''}" d="${d}" ` +
        `marker-end="url(#head-${e.kind})"><title>${name}</title></path>`;
    });
    html += '</g><g class="blocks">';
    blocks.forEach((b, k) => {
      const [x, y] = L.corners[k];
      const [w, h] = L.sizes[k];
      if (!near(x, y, x + w, y + h)) return;
      const n = instructions(b);
      // A block is named by its instructions, first to last, as it shows
      // them; its title line says how many there are.
      html += `<g class="block" data-block="${k}" tabindex="0" role="button" ` +
        `aria-description="block of ${n}" ` +
        `transform="translate(${x.toFixed(1)} ${y.toFixed(1)})">` +
        `<rect width="${w}" height="${h}" rx="5"/>` +
        `<text class="title" aria-hidden="true" x="${kPad}" y="${kPad + 12}">${b.address}` +
        `<tspan class="count"> · ${n}</tspan></text>`;
      b.lines.forEach((line, i) => {
        html += `<text x="${kPad}" y="${kPad + 12 + (i + 1) * kLineHeight}">${escapeHtml(line)}</text>`;
      });
      html += '</g>';
    });
    html += '</g>';
    const focused = this.focused;
    const hadFocus = this.svg.contains(document.activeElement);
    this.svg.innerHTML = html;
    if (hadFocus && focused >= 0) {
      this.svg.querySelector(`[data-block="${focused}"]`)?.focus({ preventScroll: true });
    }
  }
}
