// A page's script that uses the package as a bundler sees it.
import { loadNemrik } from 'nemrik';

const nemrik = await loadNemrik();

// The listing and the records of a hex text at an address, and the records
// of the same code as bytes.
window.listAll = (text, address) => {
  const bytes = Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));
  return {
    listing: nemrik.disasm(text, { address }),
    records: nemrik.records(text, { address }),
    ofBytes: nemrik.records(bytes, { address }),
  };
};
document.getElementById('state').textContent = 'ready';
