// Runs "Disasm" off the page's thread, on a plug-in object of its own, and
// indexes the listing so that the page can show any record without
// splitting the whole text: where each record starts and its address.
import { loadNemrik } from './wasm/nemrik.js';

let plugin = null;

async function getPlugin() {
  if (!plugin) plugin = (await loadNemrik()).createPlugin();
  return plugin;
}

// starts[i] is the offset of record i, starts[count] the listing's length;
// addresses[i] is the address the record starts with.
export function indexListing(listing) {
  let count = 0;
  for (let p = listing.indexOf('#'); p !== -1; p = listing.indexOf('#', p + 1)) ++count;
  const starts = new Uint32Array(count + 1);
  const addresses = new Uint32Array(count);
  let at = 0;
  for (let i = 0; i < count; ++i) {
    starts[i] = at;
    addresses[i] = parseInt(listing.substr(at, 8), 16);
    at = listing.indexOf('#', at) + 1;
  }
  starts[count] = listing.length;
  return { count, starts, addresses };
}

self.onmessage = async (event) => {
  const { id, hex } = event.data;
  try {
    const p = await getPlugin();
    const t0 = performance.now();
    const listing = p.Disasm(hex);
    const t1 = performance.now();
    const { count, starts, addresses } = indexListing(listing);
    self.postMessage(
      { id, listing, count, starts, addresses, disasmMs: t1 - t0, indexMs: performance.now() - t1 },
      [starts.buffer, addresses.buffer],
    );
  } catch (err) {
    self.postMessage({ id, error: String(err && err.message ? err.message : err) });
  }
};
