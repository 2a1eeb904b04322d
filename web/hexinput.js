// Hex as people paste it, made into the text that "Disasm" reads: blanks,
// line breaks and commas go, and so do 0x (at the start of a token) and \x
// in front of a byte; a byte written with one digit after such a prefix
// (0x5) gets its leading zero. Every other character is kept, for "Disasm"
// to read by its own rules. These are the rules of the command-line tool.

const kSeparators = new Set([0x20, 0x09, 0x0a, 0x0d, 0x0b, 0x0c, 0x2c]);

function isHexDigit(c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
}

export function cleanHex(text) {
  const n = text.length;
  const out = new Array(0);
  let chunk = '';
  let tokenStart = true;
  let i = 0;
  // Plain runs are copied as slices, so long inputs without separators cost
  // little.
  let runStart = 0;
  const flush = (end) => {
    if (end > runStart) chunk += text.slice(runStart, end);
    if (chunk.length > 1 << 16) {
      out.push(chunk);
      chunk = '';
    }
  };
  while (i < n) {
    const c = text.charCodeAt(i);
    if (kSeparators.has(c)) {
      flush(i);
      tokenStart = true;
      runStart = ++i;
      continue;
    }
    const next = i + 1 < n ? text.charCodeAt(i + 1) : 0;
    const xNext = next === 0x78 || next === 0x58;
    if (xNext && (c === 0x5c || (c === 0x30 && tokenStart))) {
      flush(i);
      i += 2;
      let j = i;
      while (j < n && isHexDigit(text.charCodeAt(j))) ++j;
      if ((j - i) % 2) chunk += '0';
      runStart = i;
      flush(j);
      i = runStart = j;
      tokenStart = true;
      continue;
    }
    tokenStart = false;
    ++i;
  }
  flush(n);
  out.push(chunk);
  return out.join('');
}
