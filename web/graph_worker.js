// Lays out the control-flow graph off the page's thread, with dagre: ranks
// from top to bottom, edges routed around the blocks. Gets the blocks'
// sizes (in address order) and the edges; gives back each block's top left
// corner and each edge's points.
//
// dagre's work grows faster than the graph and its ordering recurses once
// per rank, so a large graph is laid out in parts of consecutive blocks,
// stacked from top to bottom; an edge between two parts runs down a lane of
// its own in the margin on the right.
import dagre from './vendor/dagre.js';

const kPart = 400; // blocks laid out at once
const kGap = 40; // between parts
const kLane = 8;
const kLanes = 16;

function layoutPart(sizes, edges, first, last) {
  const g = new dagre.graphlib.Graph({ multigraph: true });
  g.setGraph({ rankdir: 'TB', nodesep: 28, ranksep: 44, edgesep: 14, marginx: 20, marginy: 20 });
  for (let i = first; i < last; ++i) {
    g.setNode(String(i), { width: sizes[i][0], height: sizes[i][1] });
  }
  const inside = [];
  edges.forEach(([from, to], k) => {
    if (from >= first && from < last && to >= first && to < last) {
      g.setEdge(String(from), String(to), {}, String(k));
      inside.push(k);
    }
  });
  dagre.layout(g);
  return { g, inside };
}

function layout(sizes, edges) {
  const corners = new Array(sizes.length);
  const points = new Array(edges.length);
  let top = 0;
  let width = 0;
  for (let first = 0; first < sizes.length; first += kPart) {
    const last = Math.min(sizes.length, first + kPart);
    const { g, inside } = layoutPart(sizes, edges, first, last);
    for (let i = first; i < last; ++i) {
      const n = g.node(String(i));
      corners[i] = [n.x - n.width / 2, top + n.y - n.height / 2];
    }
    for (const k of inside) {
      const [from, to] = edges[k];
      points[k] = g.edge({ v: String(from), w: String(to), name: String(k) }).points
        .map((p) => [p.x, top + p.y]);
    }
    const box = g.graph();
    top += box.height + kGap;
    width = Math.max(width, box.width);
  }
  // Edges between parts, in the margin: out of the source's right side,
  // down or up its lane, into the target's right side.
  let lane = 0;
  edges.forEach(([from, to], k) => {
    if (points[k]) return;
    const x = width + kLane * (1 + (lane++ % kLanes));
    const [fx, fy] = corners[from];
    const [tx, ty] = corners[to];
    const ys = fy + sizes[from][1] / 2;
    const yt = ty + sizes[to][1] / 2;
    points[k] = [[fx + sizes[from][0], ys], [x, ys], [x, yt], [tx + sizes[to][0], yt]];
  });
  const margin = lane ? kLane * (Math.min(lane, kLanes) + 2) : 0;
  return { corners, points, width: width + margin, height: Math.max(0, top - kGap) };
}

self.onmessage = (event) => {
  const { id, sizes, edges } = event.data;
  try {
    self.postMessage({ id, ...layout(sizes, edges) });
  } catch (err) {
    self.postMessage({ id, error: String(err && err.message ? err.message : err) });
  }
};
