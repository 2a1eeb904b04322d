// The listing and the bytes in the forms people paste elsewhere: the raw
// listing, JSON and CSV (one object or line per record), and the bytes as a
// C array and as a "\x.." string.

export const kFormats = Object.freeze({
  raw: { label: 'Raw listing', file: 'listing.txt', type: 'text/plain' },
  json: { label: 'JSON', file: 'listing.json', type: 'application/json' },
  csv: { label: 'CSV', file: 'listing.csv', type: 'text/csv' },
  c: { label: 'C array', file: 'code.c', type: 'text/plain' },
  x: { label: '"\\x" string', file: 'code.txt', type: 'text/plain' },
});

// The fields of one record (without its '#'): address, bytes, text, length,
// remark. The text may hold '|'.
export function splitRecord(rec) {
  const f = rec.split('|');
  if (f.length === 5) return f;
  return [f[0], f[1], f.slice(2, -2).join('|'), f[f.length - 2], f[f.length - 1]];
}

function* records(listing) {
  for (let r = 0, e = listing.indexOf('#'); e !== -1; r = e + 1, e = listing.indexOf('#', r)) {
    yield splitRecord(listing.slice(r, e));
  }
}

const jsonString = (s) => JSON.stringify(s);
const csvField = (s) => (/[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s);
const hex2 = (b) => b.toString(16).toUpperCase().padStart(2, '0');

// Joins many small strings without one huge concatenation chain.
function joinLines(lines, each) {
  const parts = [];
  let chunk = [];
  for (const x of lines) {
    chunk.push(each(x));
    if (chunk.length === 4096) {
      parts.push(chunk.join(''));
      chunk = [];
    }
  }
  parts.push(chunk.join(''));
  return parts.join('');
}

export function exportText(format, listing, getBytes) {
  switch (format) {
    case 'raw':
      return listing;
    case 'json': {
      // The layout of the command-line tool's --json.
      if (!listing) return '[]\n';
      let first = true;
      const body = joinLines(records(listing), ([a, b, t, n, r]) => {
        const sep = first ? '[\n' : ',\n';
        first = false;
        return `${sep}  {"address": ${jsonString(a)}, "bytes": ${jsonString(b)}, ` +
          `"text": ${jsonString(t)}, "length": ${Number(n)}, "remark": ${jsonString(r)}}`;
      });
      return `${body}\n]\n`;
    }
    case 'csv':
      return 'address,bytes,text,length,remark\r\n' +
        joinLines(records(listing), (f) => `${f.map(csvField).join(',')}\r\n`);
    case 'c': {
      const bytes = getBytes();
      const rows = [];
      for (let i = 0; i < bytes.length; i += 12) {
        const line = Array.from(bytes.subarray(i, i + 12), (b) => `0x${hex2(b)}`).join(', ');
        rows.push(`  ${line}${i + 12 < bytes.length ? ',' : ''}\n`);
      }
      return `unsigned char code[${bytes.length}] = {\n${rows.join('')}};\n`;
    }
    case 'x': {
      const bytes = getBytes();
      const parts = [];
      for (let i = 0; i < bytes.length; i += 4096) {
        parts.push(Array.from(bytes.subarray(i, i + 4096), (b) => `\\x${hex2(b)}`).join(''));
      }
      return parts.join('');
    }
    default:
      throw new Error(`unknown export format "${format}"`);
  }
}
