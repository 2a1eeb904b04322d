// Nemrik for pages, workers and bundlers: the disassembler's WebAssembly
// build with its listing calls and its plug-in object. Imports no built-in
// module of node.
//
//   import { loadNemrik } from 'nemrik';
//   const nemrik = await loadNemrik();     // fetches nemrik.wasm next to this file
//   nemrik.disasm('558BEC');               // '00401000|55|push ebp|1|#00401001|...'
import { DEFAULT_ADDRESS, FLOW, STATUS, decodeText, fetchBytes, load } from './core.js';

export { DEFAULT_ADDRESS, FLOW, STATUS };

const host = { read: fetchBytes, text: decodeText };

export function loadNemrik(source) {
  // Written out here so that bundlers see the .wasm and copy it.
  return load(source === undefined ? new URL('./nemrik.wasm', import.meta.url) : source, host);
}
