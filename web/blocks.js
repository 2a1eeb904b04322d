// The listing cut into basic blocks for the graph view. A block starts at
// the first instruction, at every branch target and after every jump, ret,
// ud2 or hlt (a call does not end one). A conditional jump gives a taken and a
// fall-through edge, a jmp an unconditional edge; an edge that a
// depth-first search from the first block finds going back to a block on
// its path is a back edge (a loop).
import { Kind, endsFlow } from './branches.js';
import { splitRecord } from './exports.js';

const kLinesPerBlock = 24;

// job: a finished listing (count, kinds, targetRow); the graph holds at
// most maxBlocks blocks, from the one that holds fromRow on.
export function buildGraph(job, fromRow, maxBlocks, recordAt) {
  const { count, kinds, targetRow } = job;
  const leader = new Uint8Array(count + 1);
  if (count) leader[0] = 1;
  for (let i = 0; i < count; ++i) {
    const k = kinds[i];
    if (k === Kind.Conditional || endsFlow(k)) leader[i + 1] = 1;
    if ((k === Kind.Conditional || k === Kind.Jump) && targetRow[i] >= 0) leader[targetRow[i]] = 1;
  }
  leader[count] = 1;
  // All the blocks when they fit, else those from the one that holds fromRow.
  let total = 0;
  for (let i = 0; i < count; ++i) total += leader[i];
  let first = total <= maxBlocks ? 0 : Math.min(Math.max(0, fromRow), Math.max(0, count - 1));
  while (first > 0 && !leader[first]) --first;

  const blocks = [];
  const blockOfRow = new Map();
  let row = first;
  while (row < count && blocks.length < maxBlocks) {
    let end = row + 1;
    while (!leader[end]) ++end;
    blockOfRow.set(row, blocks.length);
    const lines = [];
    for (let i = row; i < end && lines.length < kLinesPerBlock; ++i) {
      const [addr, , text] = splitRecord(recordAt(i));
      lines.push(`${addr}  ${text}`);
    }
    if (end - row > kLinesPerBlock) lines.push(`… ${end - row - kLinesPerBlock} more`);
    blocks.push({ row, rows: end - row, address: splitRecord(recordAt(row))[0], lines });
    row = end;
  }

  const edges = [];
  blocks.forEach((b, id) => {
    const lastRow = b.row + b.rows - 1;
    const k = kinds[lastRow];
    const to = targetRow[lastRow] >= 0 ? blockOfRow.get(targetRow[lastRow]) : undefined;
    const next = blockOfRow.get(b.row + b.rows);
    if (k === Kind.Conditional) {
      if (to !== undefined) edges.push({ from: id, to, kind: 'taken' });
      if (next !== undefined) edges.push({ from: id, to: next, kind: 'fall' });
    } else if (k === Kind.Jump) {
      if (to !== undefined) edges.push({ from: id, to, kind: 'jump' });
    } else if (!endsFlow(k) && next !== undefined) {
      edges.push({ from: id, to: next, kind: 'fall' });
    }
  });
  markBackEdges(blocks.length, edges);
  return { blocks, edges, total };
}

// Depth-first from block 0 (then from every block not reached yet), without
// recursion: an edge to a block still on the path is a back edge.
function markBackEdges(n, edges) {
  const out = Array.from({ length: n }, () => []);
  edges.forEach((e, k) => out[e.from].push(k));
  const state = new Uint8Array(n); // 0 new, 1 on the path, 2 done
  for (let root = 0; root < n; ++root) {
    if (state[root]) continue;
    const stack = [[root, 0]];
    state[root] = 1;
    while (stack.length) {
      const top = stack[stack.length - 1];
      const [v, i] = top;
      if (i === out[v].length) {
        state[v] = 2;
        stack.pop();
        continue;
      }
      top[1] = i + 1;
      const e = edges[out[v][i]];
      if (state[e.to] === 1) e.back = true;
      else if (state[e.to] === 0) {
        state[e.to] = 1;
        stack.push([e.to, 0]);
      }
    }
  }
}
