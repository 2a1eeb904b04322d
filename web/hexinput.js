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

// What "Disasm" makes of a character that is not a hex digit depends only
// on its kind: a sign, or anything else. Its UTF-8 bytes reach the
// conversion one by one, and a NUL ends the text.
function hexValue(c) {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x41 && c <= 0x46) return c - 0x37;
  if (c >= 0x61 && c <= 0x66) return c - 0x57;
  return -1;
}

// The cleaned text as "Disasm" sees it, one character per byte of its
// UTF-8 form: text past a NUL goes, and every byte outside ASCII becomes
// "z", which reads as any other non-digit does. Slices of the result at
// even offsets give the same bytes as the whole.
export function asDisasmReadsIt(hex) {
  const nul = hex.indexOf('\0');
  const text = nul >= 0 ? hex.slice(0, nul) : hex;
  // eslint-disable-next-line no-control-regex
  if (!/[^\x00-\x7f]/.test(text)) return text;
  const utf8 = new TextEncoder().encode(text);
  let out = '';
  for (let i = 0; i < utf8.length; i += 8192) {
    const part = utf8.subarray(i, i + 8192).map((b) => (b > 0x7f ? 0x7a : b));
    out += String.fromCharCode.apply(null, part);
  }
  return out;
}

// The byte "Disasm" reads from the pair at hex[i], hex[i + 1] (or the last
// single character): as strtol reads it in base 16, low 8 bits kept. The
// cleaned text holds no blanks, so only a sign can come before the digits.
function pairByte(hex, i) {
  let p = i;
  const end = Math.min(i + 2, hex.length);
  let negative = false;
  const c = hex.charCodeAt(p);
  if (c === 0x2b || c === 0x2d) {
    negative = c === 0x2d;
    ++p;
  }
  let v = 0;
  for (; p < end; ++p) {
    const d = hexValue(hex.charCodeAt(p));
    if (d < 0) break;
    v = v * 16 + d;
  }
  return (negative ? -v : v) & 0xff;
}

// The bytes "Disasm" reads from a text given by asDisasmReadsIt.
export function pairBytes(hex) {
  const n = (hex.length + 1) >> 1;
  const out = new Uint8Array(n);
  for (let k = 0, i = 0; k < n; ++k, i += 2) {
    const h = hexValue(hex.charCodeAt(i));
    const l = i + 1 < hex.length ? hexValue(hex.charCodeAt(i + 1)) : -1;
    out[k] = h >= 0 && l >= 0 ? h * 16 + l : pairByte(hex, i);
  }
  return out;
}

const kHexPairs = Array.from({ length: 256 }, (_, b) =>
  b.toString(16).toUpperCase().padStart(2, '0'));

// The hex text of bytes[start, end).
export function hexOfBytes(bytes, start = 0, end = bytes.length) {
  const parts = [];
  for (let i = start; i < end; i += 8192) {
    let s = '';
    const stop = Math.min(end, i + 8192);
    for (let k = i; k < stop; ++k) s += kHexPairs[bytes[k]];
    parts.push(s);
  }
  return parts.join('');
}

// The characters that are left in a pasted text once its notations are
// gone and that are not hex digits: how many, and where (offsets into the
// text; at most `keep` of them are listed).
export function strayCharacters(text, keep = 2000) {
  const at = [];
  let count = 0;
  const n = text.length;
  let tokenStart = true;
  for (let i = 0; i < n; ++i) {
    const c = text.charCodeAt(i);
    if (kSeparators.has(c)) {
      tokenStart = true;
      continue;
    }
    const next = i + 1 < n ? text.charCodeAt(i + 1) : 0;
    if ((next === 0x78 || next === 0x58) && (c === 0x5c || (c === 0x30 && tokenStart))) {
      // The prefix and the digits after it, as cleanHex takes them.
      i += 2;
      while (i < n && isHexDigit(text.charCodeAt(i))) ++i;
      --i;
      tokenStart = true;
      continue;
    }
    tokenStart = false;
    if (!isHexDigit(c)) {
      if (count < keep) at.push(i);
      ++count;
    }
  }
  return { count, at };
}

// Line and column (from 1) of an offset into a text.
export function lineAndColumn(text, offset) {
  let line = 1;
  let lineStart = 0;
  for (let p = text.indexOf('\n'); p !== -1 && p < offset; p = text.indexOf('\n', p + 1)) {
    ++line;
    lineStart = p + 1;
  }
  return { line, column: offset - lineStart + 1 };
}
