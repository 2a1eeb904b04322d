// A helper of the disassembler's worker: lists the parts of a large input
// that it is given, side by side with the other helpers, and sends back the
// facts of their records (see lister.js).
import { loadNemrik } from './wasm/nemrik.js';
import { listRange } from './lister.js';

const nemrik = loadNemrik();

self.onmessage = async (event) => {
  const { job, part, bytes, from, stop, base } = event.data;
  try {
    // bytes: the part's bytes from `from` on, with room past stop for the
    // last record.
    const r = listRange(await nemrik, bytes, 0, bytes.length, stop - from, (base + from) >>> 0);
    for (let i = 0; i < r.count; ++i) r.offsets[i] += from;
    const arrays = [r.offsets, r.lengths, r.kinds, r.targets].map((a) => a.buffer);
    self.postMessage({ job, part, ...r }, arrays);
  } catch (err) {
    self.postMessage({ job, part, error: String(err?.message ?? err) });
  }
};
