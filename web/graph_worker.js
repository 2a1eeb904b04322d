// Lays out the control-flow graph off the page's thread, with dagre: ranks
// from top to bottom, edges routed around the blocks. Gets the blocks'
// sizes and the edges; gives back each block's top left corner and each
// edge's points.
import dagre from './vendor/dagre.js';

self.onmessage = (event) => {
  const { id, sizes, edges } = event.data;
  try {
    const g = new dagre.graphlib.Graph({ multigraph: true });
    g.setGraph({ rankdir: 'TB', nodesep: 28, ranksep: 44, edgesep: 14, marginx: 20, marginy: 20 });
    sizes.forEach(([width, height], i) => g.setNode(String(i), { width, height }));
    edges.forEach(([from, to], k) => g.setEdge(String(from), String(to), {}, String(k)));
    dagre.layout(g);
    const corners = sizes.map((_, i) => {
      const n = g.node(String(i));
      return [n.x - n.width / 2, n.y - n.height / 2];
    });
    const points = edges.map(([from, to], k) =>
      g.edge({ v: String(from), w: String(to), name: String(k) }).points.map((p) => [p.x, p.y]));
    const { width, height } = g.graph();
    self.postMessage({ id, corners, points, width, height });
  } catch (err) {
    self.postMessage({ id, error: String(err && err.message ? err.message : err) });
  }
};
