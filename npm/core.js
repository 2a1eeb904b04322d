// What both entries of the package share: the instantiation of the .wasm,
// the direct calls into the library's C interface (disasm, disasmBytes,
// records, and openFile and listFile for executable files) and the plug-in
// road, which starts the module through its entry
// points and hands out its scriptable objects as script objects. This file
// uses no built-in of node or of a browser beyond WebAssembly, TextEncoder,
// TextDecoder and fetch; the entries give what differs (where the .wasm is
// read from, how a text in the module's memory becomes a string).

export const DEFAULT_ADDRESS = 0x401000;

// The largest block the module can hold: its memory stops at 2 GiB.
const kMaxBlock = 0x7fffffff;

// A value's kind in words, for error messages: "a string", "null", "an
// ArrayBuffer".
function describe(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'object') {
    const name = Array.isArray(value) ? 'array' : value.constructor?.name;
    if (!name || name === 'Object') return 'an object';
    return /^[AEIO]/i.test(name) ? `an ${name}` : `a ${name}`;
  }
  if (typeof value === 'number') return Number.isInteger(value) ? 'an integer' : 'a number';
  return /^[aeiou]/.test(typeof value) ? `an ${typeof value}` : `a ${typeof value}`;
}

function isUint8Array(value) {
  return value instanceof Uint8Array ||
    (ArrayBuffer.isView(value) && value[Symbol.toStringTag] === 'Uint8Array');
}

function isResponse(value) {
  return typeof value === 'object' && value !== null && typeof value.arrayBuffer === 'function' &&
    typeof value.ok === 'boolean';
}

async function responseBytes(response, what) {
  if (!response.ok) {
    throw new Error(`Nemrik: cannot load ${response.url || what}: ${response.status} ` +
      `${response.statusText}`.trimEnd());
  }
  return response.arrayBuffer();
}

// The bytes of the .wasm from what loadNemrik was given; host.read(url)
// reads a URL or a string naming one.
async function wasmSource(source, host) {
  source = await source; // a promise of a Response, as fetch gives
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  if (isResponse(source)) return responseBytes(source, 'the module');
  if (typeof source === 'string' || (typeof URL !== 'undefined' && source instanceof URL)) {
    return host.read(source);
  }
  throw new TypeError('Nemrik: loadNemrik expects the .wasm as an ArrayBuffer or Uint8Array, ' +
    `a URL or a Response, got ${describe(source)}`);
}

// Reads a URL with fetch (the road of pages and workers).
export async function fetchBytes(url) {
  return responseBytes(await fetch(url), String(url));
}

// The string of a UTF-8 text in the module's memory. Browsers decode a long
// text about twice as fast in pieces of 64 KB as whole.
const kPiece = 1 << 16;
const utf8 = new TextDecoder();
export function decodeText(buffer, offset, length) {
  const bytes = new Uint8Array(buffer, offset, length);
  if (length <= kPiece) return utf8.decode(bytes);
  const pieces = new TextDecoder();
  let s = '';
  for (let at = 0; at < length; at += kPiece) {
    s += pieces.decode(bytes.subarray(at, at + kPiece), { stream: true });
  }
  return s + pieces.decode();
}

// Instantiates the build with the few host functions it imports. The
// standalone build imports a growth notice and proc_exit (reached only on an
// abort); anything else it might import fails loudly when called.
async function instantiate(bytes) {
  const module = await WebAssembly.compile(bytes);
  const imports = {};
  for (const imp of WebAssembly.Module.imports(module)) {
    if (imp.kind !== 'function') continue;
    const table = (imports[imp.module] ??= {});
    if (imp.name === 'emscripten_notify_memory_growth') {
      table[imp.name] = () => {};
    } else if (imp.name === 'proc_exit') {
      table[imp.name] = (code) => {
        throw new Error(`Nemrik: the module stopped (exit ${code})`);
      };
    } else {
      table[imp.name] = () => {
        throw new Error(`Nemrik: the module called the missing host function ${imp.name}`);
      };
    }
  }
  const instance = await WebAssembly.instantiate(module, imports);
  const w = instance.exports;
  for (const name of ['memory', 'malloc', 'free', 'nemrik_disasm', 'nemrik_disasm_bytes',
    'nemrik_free', 'nemrik_version', 'nemrik_open_file', 'nemrik_close_file',
    'nemrik_read_text', 'nemrik_text_message']) {
    if (!w[name]) throw new TypeError(`Nemrik: the WebAssembly module has no export "${name}"`);
  }
  if (w._initialize) w._initialize();
  return w;
}

// The record of a listing at `at`, "address|bytes|text|length|remark#" (no
// field holds '|' or '#'), and where the next one starts.
function parseRecord(listing, at) {
  const b = at + 9;
  const t = listing.indexOf('|', b) + 1;
  const l = listing.indexOf('|', t) + 1;
  const r = listing.indexOf('|', l) + 1;
  const end = listing.indexOf('#', r);
  return [{
    address: parseInt(listing.slice(at, at + 8), 16),
    bytes: listing.slice(b, t - 1),
    text: listing.slice(t, l - 1),
    length: Number(listing.slice(l, r - 1)),
    remark: listing.slice(r, end),
  }, end + 1];
}

function parseListing(listing) {
  const records = [];
  for (let at = 0; at < listing.length;) {
    const [record, next] = parseRecord(listing, at);
    records.push(record);
    at = next;
  }
  return records;
}

// The typed arrays of decodeColumns, with room for n instructions.
function columns(n) {
  return {
    address: new Uint32Array(n),
    length: new Uint8Array(n),
    mnemonic: new Uint16Array(n),
    flow: new Uint8Array(n),
    target: new Uint32Array(n),
    status: new Uint8Array(n),
  };
}

// The same with room for n, keeping the first count.
function grow(cols, n, count) {
  const bigger = columns(n);
  for (const name of Object.keys(cols)) bigger[name].set(cols[name].subarray(0, count));
  return bigger;
}

// The name an executable file goes by in its error text.
function nameOption(options, method) {
  if (options === undefined) return 'the file';
  if (typeof options !== 'object' || options === null) {
    throw new TypeError(`Nemrik: ${method} expects its options as an object such as ` +
      `{ name: 'prog.exe' }, got ${describe(options)}`);
  }
  const name = options.name;
  if (name === undefined) return 'the file';
  if (typeof name !== 'string') {
    throw new TypeError(`Nemrik: ${method}: the name must be a string, got ${describe(name)}`);
  }
  return name;
}

// The instruction as data: nemrik_instruction and nemrik_record in the
// module (wasm32), the names of the flow kinds and operand kinds.
const kInsnSize = 248;
const kOperandAt = 56;
const kOperandSize = 40;
const kRecordSize = 620;
export const FLOW = Object.freeze({
  next: 0, jump: 1, branch: 2, call: 3, jump_indirect: 4, call_indirect: 5, return: 6,
  interrupt: 7, stop: 8,
});
export const STATUS = Object.freeze({ invalid: 1, prefix: 2, truncated: 4 });
const kFlows = Object.keys(FLOW);
const kOperandKinds = [undefined, 'register', 'memory', 'immediate', 'target', 'far'];
const kIsas = ['classic'];
// Bytes decoded from one copy into the module, and what follows them there
// so that no instruction near the end of a piece sees the piece end: more
// than the longest record (16 bytes) and the prefixes read ahead of it.
const kCodePiece = 1 << 16;
const kLookahead = 256;
// Instructions decoded into the module at a time by instructions().
const kBatch = 256;

// nemrik_file_status, in words.
const kFileStatus = ['executable', 'bytes', 'refused'];
// The layout of nemrik_section and nemrik_symbol in the module (wasm32:
// pointers and size_t are 4 bytes).
const kSectionSize = 64;
const kSymbolSize = 20;
const kSectionCode = 1;
// nemrik_text_reading in the module: form, problem, size, lines, problems,
// offset, length and four reserved words, 4 bytes each.
const kReadingSize = 44;
// The forms of pasted text and the problems of a reading, in words.
const kTextForms = ['none', 'hex', 'string', 'array', 'db', 'objdump', 'xxd', 'hexdump', 'od',
  'words'];
const kTextProblems = ['ok', 'empty', 'no_hex', 'stray', 'odd_digits', 'skipped_zeros',
  'squeezed', 'not_a_byte', 'long_escape', 'unread_line', 'unterminated', 'word_order'];

// The isa option: the instruction sets this version decodes.
function isaOption(options, method) {
  const isa = options?.isa;
  if (isa !== undefined && !kIsas.includes(isa)) {
    throw new RangeError(`Nemrik: ${method}: isa must be ${kIsas.map((i) => `'${i}'`).join(' or ')}` +
      ` (the instruction sets of this version), got ${typeof isa === 'string' ? `'${isa}'` : describe(isa)}`);
  }
}

function addressOption(options, method) {
  if (options === undefined) return DEFAULT_ADDRESS;
  if (typeof options !== 'object' || options === null) {
    throw new TypeError(`Nemrik: ${method} expects its options as an object such as ` +
      `{ address: 0x401000 }, got ${describe(options)}`);
  }
  const address = options.address;
  if (address === undefined) return DEFAULT_ADDRESS;
  if (typeof address !== 'number') {
    throw new TypeError(`Nemrik: ${method}: the address must be a number, got ` +
      `${describe(address)}`);
  }
  if (!Number.isInteger(address) || address < 0 || address > 0xffffffff) {
    throw new RangeError(`Nemrik: ${method}: the address must be an integer from 0 to ` +
      `0xFFFFFFFF, got ${address}`);
  }
  return address;
}

// One decoded instruction: its facts copied out of the module (its
// nemrik_instruction, at `at` in a batch of them), the numbers read at once
// and the rest when asked for; the text through the module that decoded it.
class Instruction {
  #batch;
  #at;
  #record;

  constructor(batch, at) {
    this.#batch = batch;
    this.#at = at;
    const { u8, u32 } = batch;
    const w = at >> 2;
    this.address = u32[w];
    this.length = u32[w + 1];
    this.mnemonicId = u8[at + 12] | (u8[at + 13] << 8);
    this.flowId = u8[at + 18];
    this.status = u8[at + 19];
    this.prefixCount = u8[at + 16];
    this.target = this.flowId >= FLOW.jump && this.flowId <= FLOW.call ? u32[w + 2] : null;
  }

  get isa() { return 'classic'; }
  get mnemonic() { return this.#batch.names.mnemonics[this.mnemonicId]; }
  get flow() { return kFlows[this.flowId]; }
  get bytes() { return this.#batch.u8.slice(this.#at + 40, this.#at + 40 + Math.min(this.length, 16)); }
  get prefixes() {
    const at = this.#at;
    return this.#batch.u8.slice(at + 24, at + 24 + Math.min(this.#batch.u8[at + 17], 8));
  }

  get operands() {
    const { u8, view, names } = this.#batch;
    const reg = (id) => names.registers[id] || null;
    const out = [];
    for (let i = 0; i < Math.min(u8[this.#at + 20], 4); ++i) {
      const at = this.#at + kOperandAt + i * kOperandSize;
      const kind = kOperandKinds[u8[at]];
      const o = { kind, size: view.getUint16(at + 2, true) };
      if (kind === 'register') o.reg = reg(u8[at + 1]);
      if (kind === 'immediate' || kind === 'target') {
        o.imm = view.getInt32(at + 36, true) * 2 ** 32 + view.getUint32(at + 32, true);
      }
      if (kind === 'memory') {
        o.mem = {
          segment: reg(u8[at + 8]), base: reg(u8[at + 9]), index: reg(u8[at + 10]),
          scale: u8[at + 11], displacement: view.getInt32(at + 12, true),
          displacementSize: u8[at + 16], addressSize: u8[at + 17],
        };
      }
      if (kind === 'far') {
        o.selector = view.getUint16(at + 20, true);
        o.offset = view.getUint32(at + 24, true);
      }
      out.push(o);
    }
    return out;
  }

  // The record of the listing, as records() gives it.
  get record() {
    return (this.#record ??= this.#batch.format(this.#batch.u8.subarray(this.#at,
      this.#at + kInsnSize)));
  }
  get text() { return this.record.text; }
  get remark() { return this.record.remark; }
  get hex() { return this.record.bytes; }
}

// One loaded module: its own memory, its own plug-in state.
class Nemrik {
  #w;
  #text; // (buffer, offset, length) => the string of a UTF-8 text
  #ascii; // the same for a text known to be ASCII, as listings are
  #encoder = new TextEncoder();
  #cell; // four bytes of the module's memory for the length of a listing
  #plugins = null;

  constructor(exports, { text, ascii = text }) {
    this.#w = exports;
    this.#text = text;
    this.#ascii = ascii;
    this.#cell = this.#alloc(4, 'a length');
    const p = exports.nemrik_version() >>> 0;
    this.version = text(exports.memory.buffer, p,
      new Uint8Array(exports.memory.buffer, p).indexOf(0));
  }

  // The size of the module's memory in bytes. It grows when a call needs
  // more and never shrinks; repeated calls reuse what it has.
  get memorySize() {
    return this.#w.memory.buffer.byteLength;
  }

  #alloc(size, what) {
    const p = size <= kMaxBlock ? this.#w.malloc(Math.max(size, 1)) >>> 0 : 0;
    if (!p) {
      throw new RangeError(`Nemrik: not enough memory for ${what} (${size} bytes); ` +
        'the module stays usable for smaller inputs');
    }
    return p;
  }

  // Copies a string into the module as UTF-8; returns [pointer, bytes].
  #copyText(s) {
    // ASCII takes a byte a character; anything else is written again with
    // room for three bytes a character.
    let size = s.length;
    let p = this.#alloc(size, `a text of ${s.length} characters`);
    let { read, written } = this.#encoder.encodeInto(
      s, new Uint8Array(this.#w.memory.buffer, p, size));
    if (read < s.length) {
      this.#w.free(p);
      size = 3 * s.length;
      p = this.#alloc(size, `a text of ${s.length} characters`);
      ({ written } = this.#encoder.encodeInto(s, new Uint8Array(this.#w.memory.buffer, p, size)));
    }
    return [p, written];
  }

  // Runs a listing call on n bytes at p and turns its result into a string.
  #listing(call, p, n, address, what) {
    const w = this.#w;
    const listing = call(p, n, address, this.#cell) >>> 0;
    if (!listing) {
      throw new RangeError(`Nemrik: not enough memory for the listing of ${what}; ` +
        'the module stays usable for smaller inputs');
    }
    try {
      const length = new DataView(w.memory.buffer).getUint32(this.#cell, true);
      try {
        return this.#ascii(w.memory.buffer, listing, length);
      } catch (err) {
        throw new RangeError(`Nemrik: the listing of ${what} (${length} characters) is longer ` +
          'than a JavaScript string can be', { cause: err });
      }
    } finally {
      w.nemrik_free(listing);
    }
  }

  #listText(hex, address) {
    const [p, n] = this.#copyText(hex);
    try {
      return this.#listing(this.#w.nemrik_disasm, p, n, address, `${hex.length} characters`);
    } finally {
      this.#w.free(p);
    }
  }

  #listBytes(code, address) {
    const n = code.length;
    const p = this.#alloc(n, `${n} bytes of code`);
    try {
      new Uint8Array(this.#w.memory.buffer, p, n).set(code);
      return this.#listing(this.#w.nemrik_disasm_bytes, p, n, address, `${n} bytes`);
    } finally {
      this.#w.free(p);
    }
  }

  disasm(hex, options) {
    if (typeof hex !== 'string') {
      throw new TypeError(`Nemrik: disasm expects a string of hex digits, got ${describe(hex)}`);
    }
    return this.#listText(hex, addressOption(options, 'disasm'));
  }

  disasmBytes(code, options) {
    if (!isUint8Array(code)) {
      throw new TypeError(`Nemrik: disasmBytes expects the code as a Uint8Array, got ` +
        `${describe(code)}`);
    }
    return this.#listBytes(code, addressOption(options, 'disasmBytes'));
  }

  records(input, options) {
    const text = typeof input === 'string';
    if (!text && !isUint8Array(input)) {
      throw new TypeError('Nemrik: records expects a string of hex digits or a Uint8Array, ' +
        `got ${describe(input)}`);
    }
    const address = addressOption(options, 'records');
    return parseListing(text ? this.#listText(input, address) : this.#listBytes(input, address));
  }

  // The names of the ids, read from the module once.
  #nameTables;
  get #names() {
    if (!this.#nameTables) {
      const table = (call) => {
        const names = [];
        for (let id = 0, p; (p = call(id) >>> 0) !== 0; ++id) names.push(this.#cString(p));
        return Object.freeze(names);
      };
      this.#nameTables = {
        mnemonics: table(this.#w.nemrik_mnemonic_name),
        registers: table(this.#w.nemrik_register_name),
      };
    }
    return this.#nameTables;
  }

  // The names of the mnemonic ids ("???" is 0) and of the register ids (""
  // is 0, no register); FLOW gives the flow kinds' ids.
  get mnemonics() { return this.#names.mnemonics; }
  get registers() { return this.#names.registers; }

  // Room in the module for a piece of code, a batch of instructions and a
  // record, taken at the first decoding and kept.
  #work;
  #workOwner = null;
  #room() {
    if (!this.#work) {
      const code = this.#alloc(kCodePiece + kLookahead, 'the decoder\'s work');
      const insn = this.#alloc(kInsnSize * kBatch, 'instructions');
      const record = this.#alloc(kRecordSize, 'a record');
      this.#work = { code, insn, record };
    }
    return this.#work;
  }

  // Decodes at most kBatch instructions of code from state.pos on (and no
  // further than a piece, kCodePiece bytes) into the batch room, one after
  // another; state keeps where it stopped (pos, address). Returns how many
  // it decoded. The code is copied into the module a piece at a time, with
  // what follows it, so that every instruction sees the bytes it would see
  // in one copy of the whole; the piece stays there for the next call with
  // the same state.
  #decodeBatch(code, state) {
    const w = this.#w;
    const { code: at, insn } = this.#room();
    const n = code.length;
    let pos = state.pos;
    if (this.#workOwner !== state || pos < state.start || pos >= state.start + kCodePiece) {
      const copied = Math.min(n, pos + kCodePiece + kLookahead) - pos;
      new Uint8Array(w.memory.buffer, at, copied).set(code.subarray(pos, pos + copied));
      this.#workOwner = state;
      state.start = pos;
    }
    const start = state.start;
    const end = Math.min(n, start + kCodePiece + kLookahead);
    const stop = Math.min(n, start + kCodePiece);
    let address = state.address;
    let k = 0;
    for (let out = insn; pos < stop && k < kBatch; ++k, out += kInsnSize) {
      const length = w.nemrik_decode_instruction(at + (pos - start), end - pos, address, out);
      pos += length;
      address = (address + length) >>> 0;
    }
    state.pos = pos;
    state.address = address;
    return k;
  }

  // Room in the module for a piece's columns (see columns()), taken at the
  // first decodeColumns and kept: pointers by column name.
  #columns;
  #columnRoom() {
    if (!this.#columns) {
      const room = {};
      for (const [name, array] of Object.entries(columns(0))) {
        room[name] = this.#alloc(kCodePiece * array.BYTES_PER_ELEMENT, 'the columns');
      }
      this.#columns = room;
    }
    return this.#columns;
  }

  #formatRaw(raw) {
    const w = this.#w;
    const { insn, record } = this.#room();
    new Uint8Array(w.memory.buffer, insn, kInsnSize).set(raw);
    w.nemrik_format_instruction(insn, record);
    const view = new DataView(w.memory.buffer, record, kRecordSize);
    const memory = w.memory.buffer;
    const field = (offset, lengthAt) => this.#ascii(memory, record + offset,
      view.getUint16(lengthAt, true));
    return {
      address: view.getUint32(0, true),
      bytes: field(44, 12),
      text: field(108, 14),
      length: view.getUint32(4, true),
      remark: field(364, 16),
    };
  }

  #codeArgument(code, method) {
    if (!isUint8Array(code)) {
      throw new TypeError(`Nemrik: ${method} expects the code as a Uint8Array, got ` +
        `${describe(code)}` + (typeof code === 'string' ? ' (records() reads hex text)' : ''));
    }
  }

  // The instructions of raw bytes, decoded as the iterator advances.
  instructions(code, options) {
    this.#codeArgument(code, 'instructions');
    const address = addressOption(options, 'instructions');
    isaOption(options, 'instructions');
    return this.#instructions(code, address);
  }

  * #instructions(code, address) {
    const w = this.#w;
    const names = this.#names;
    const format = (raw) => this.#formatRaw(raw);
    const state = { pos: 0, address, start: -1 };
    while (state.pos < code.length) {
      // A batch at a time: one copy out of the module for all of them, and
      // another iterator or call in between costs at most a copy of a piece.
      const count = this.#decodeBatch(code, state);
      const { insn } = this.#room();
      const u8 = new Uint8Array(w.memory.buffer, insn, count * kInsnSize).slice();
      const batch = { u8, u32: new Uint32Array(u8.buffer), view: new DataView(u8.buffer), names,
        format };
      for (let k = 0; k < count; ++k) yield new Instruction(batch, k * kInsnSize);
    }
  }

  // The listing's records one at a time: the listing is built at once,
  // its records made as the iterator advances.
  * #recordsOf(listing) {
    for (let at = 0; at < listing.length;) {
      const [record, next] = parseRecord(listing, at);
      at = next;
      yield record;
    }
  }

  iterRecords(input, options) {
    const text = typeof input === 'string';
    if (!text && !isUint8Array(input)) {
      throw new TypeError('Nemrik: iterRecords expects a string of hex digits or a ' +
        `Uint8Array, got ${describe(input)}`);
    }
    const address = addressOption(options, 'iterRecords');
    return this.#recordsOf(text ? this.#listText(input, address) : this.#listBytes(input, address));
  }

  // The instructions of raw bytes as columns: typed arrays of their
  // addresses, lengths, mnemonic ids, flow kinds, targets (0 where the flow
  // has none) and status flags; their texts on request.
  decodeColumns(code, options) {
    this.#codeArgument(code, 'decodeColumns');
    const address = addressOption(options, 'decodeColumns');
    isaOption(options, 'decodeColumns');
    const wantText = options?.text;
    if (wantText !== undefined && typeof wantText !== 'boolean') {
      throw new TypeError(`Nemrik: decodeColumns: text must be a boolean, got ${describe(wantText)}`);
    }
    let room = Math.max(16, Math.ceil(code.length / 3));
    let cols = columns(room);
    let count = 0;
    const w = this.#w;
    const { code: at } = this.#room();
    const cell = this.#cell;
    const piece = this.#columnRoom();
    const n = code.length;
    for (let pos = 0, a = address; pos < n;) {
      if (room - count < kCodePiece) {
        room = Math.max(room * 2, count + kCodePiece);
        cols = grow(cols, room, count);
      }
      const end = Math.min(n, pos + kCodePiece + kLookahead);
      new Uint8Array(w.memory.buffer, at, end - pos).set(code.subarray(pos, end));
      this.#workOwner = null;
      const k = w.nemrik_npm_columns(at, end - pos, Math.min(n, pos + kCodePiece) - pos, a,
        kCodePiece, piece.address, piece.length, piece.mnemonic, piece.flow, piece.target,
        piece.status, cell) >>> 0;
      const memory = w.memory.buffer;
      for (const [name, array] of Object.entries(cols)) {
        const Type = array.constructor;
        array.set(new Type(memory, piece[name], k), count);
      }
      count += k;
      const used = new DataView(memory).getUint32(cell, true);
      pos += used;
      a = (a + used) >>> 0;
    }
    const out = { count };
    for (const [name, array] of Object.entries(cols)) out[name] = array.slice(0, count);
    if (wantText) {
      const listing = this.#listBytes(code, address);
      const texts = new Array(count);
      for (let k = 0, at = 0; k < count; ++k) {
        const t = listing.indexOf('|', at + 9) + 1;
        const l = listing.indexOf('|', t);
        texts[k] = listing.slice(t, l);
        at = listing.indexOf('#', l) + 1;
      }
      out.text = texts;
    }
    return out;
  }

  // The NUL-terminated text at p in the module's memory.
  #cString(p) {
    const memory = this.#w.memory.buffer;
    const end = new Uint8Array(memory).indexOf(0, p);
    return end > p ? this.#text(memory, p, end - p) : '';
  }

  // Reads the nemrik_file_sections-like array at p of count sections.
  #sections(p, count, input, data) {
    const view = new DataView(this.#w.memory.buffer);
    const out = [];
    for (let i = 0; i < count; ++i) {
      const at = p + i * kSectionSize;
      const u32 = (k) => view.getUint32(at + k, true);
      const bytes = u32(8);
      const fileSize = u32(40);
      const symbols = [];
      for (let k = 0, y = u32(12); k < u32(16); ++k, y += kSymbolSize) {
        symbols.push({
          name: this.#cString(view.getUint32(y, true)),
          address: view.getUint32(y + 4, true),
          size: view.getUint32(y + 8, true),
        });
      }
      const from = bytes ? bytes - data : 0;
      out.push({
        name: this.#cString(u32(0)),
        index: u32(24),
        address: u32(28),
        size: u32(32),
        offset: u32(36),
        fileSize,
        flags: this.#cString(u32(4)),
        code: (u32(20) & kSectionCode) !== 0,
        bytes: input.subarray(from, from + fileSize),
        symbols,
        at: bytes,
      });
    }
    return out;
  }

  // An executable file's sections and symbols, read in the module from a
  // copy of its bytes; with list, each code section's listing as well.
  #readFile(input, options, list, method) {
    if (!isUint8Array(input)) {
      throw new TypeError(`Nemrik: ${method} expects the file's bytes as a Uint8Array, got ` +
        `${describe(input)}`);
    }
    const name = nameOption(options, method);
    const w = this.#w;
    const n = input.length;
    const data = this.#alloc(n, `a file of ${n} bytes`);
    let label = 0;
    let file = 0;
    try {
      new Uint8Array(w.memory.buffer, data, n).set(input);
      [label] = this.#copyText(`${name}\0`);
      file = w.nemrik_open_file(data, n, label, 0) >>> 0;
      if (!file) {
        throw new RangeError(`Nemrik: not enough memory to read a file of ${n} bytes; ` +
          'the module stays usable for smaller inputs');
      }
      const count = () => new DataView(w.memory.buffer).getUint32(this.#cell, true);
      const all = this.#sections(w.nemrik_file_sections(file, this.#cell) >>> 0, count(), input,
        data);
      const listed = this.#sections(w.nemrik_file_code_sections(file, this.#cell) >>> 0, count(),
        input, data);
      const byIndex = new Map(all.map((s) => [s.index, s]));
      const code = listed.map((s) => byIndex.get(s.index));
      if (list) {
        for (const s of code) {
          s.listing = this.#listing(w.nemrik_disasm_bytes, s.at, s.fileSize, s.address,
            `section ${s.name}`);
        }
      }
      for (const s of all) delete s.at;
      return {
        status: kFileStatus[w.nemrik_file_status(file)],
        error: this.#cString(w.nemrik_file_error(file) >>> 0),
        kind: this.#cString(w.nemrik_file_kind(file) >>> 0),
        entry: w.nemrik_file_entry(file) >>> 0,
        sections: all,
        codeSections: code,
        symbols: code.flatMap((s) => s.symbols.map((y) => ({ ...y, section: s.name }))),
      };
    } finally {
      if (file) w.nemrik_close_file(file);
      if (label) w.free(label);
      w.free(data);
    }
  }

  openFile(bytes, options) {
    return this.#readFile(bytes, options, false, 'openFile');
  }

  listFile(bytes, options) {
    return this.#readFile(bytes, options, true, 'listFile');
  }

  // Reads machine code as people paste it (a string, read as UTF-8, or its
  // bytes): the bytes and how they were read. Offsets of a string are
  // string indices; of bytes, byte offsets.
  readText(text) {
    const isString = typeof text === 'string';
    if (!isString && !isUint8Array(text)) {
      throw new TypeError('Nemrik: readText expects the text as a string or a Uint8Array, got ' +
        `${describe(text)}`);
    }
    const w = this.#w;
    let p = 0;
    let n = 0;
    let out = 0;
    let reading = 0;
    let message = 0;
    try {
      if (isString) {
        [p, n] = this.#copyText(text);
      } else {
        n = text.length;
        p = this.#alloc(n, `a text of ${n} bytes`);
        new Uint8Array(w.memory.buffer, p, n).set(text);
      }
      out = this.#alloc(n + 1, `the bytes of a text of ${n} bytes`);
      reading = this.#alloc(kReadingSize, 'a reading');
      w.nemrik_read_text(p, n, out, n + 1, reading);
      const size = w.nemrik_text_message(reading, p, n, 0, 0) >>> 0;
      message = this.#alloc(size + 1, 'a message');
      w.nemrik_text_message(reading, p, n, message, size + 1);
      const memory = w.memory.buffer;
      const view = new DataView(memory, reading, kReadingSize);
      const u32 = (k) => view.getUint32(k, true);
      const [form, problem, offset, length] = [u32(0), u32(4), u32(20), u32(24)];
      // A string's indices count UTF-16 units: one for each byte that starts
      // a character of UTF-8, two for a character of four bytes.
      const units = (from, to) => {
        const bytes = new Uint8Array(memory, p, n);
        let k = 0;
        for (let i = from; i < to; ++i) {
          const b = bytes[i];
          if ((b & 0xc0) !== 0x80) k += b >= 0xf0 ? 2 : 1;
        }
        return k;
      };
      const at = isString ? units(0, offset) : offset;
      return {
        bytes: new Uint8Array(memory, out, u32(8)).slice(),
        form: kTextForms[form],
        formName: this.#cString(w.nemrik_text_form_name(form) >>> 0),
        lines: u32(12),
        problem: kTextProblems[problem],
        problemName: this.#cString(w.nemrik_text_problem_name(problem) >>> 0),
        problems: u32(16),
        offset: at,
        length: isString ? units(offset, offset + length) : length,
        message: this.#text(memory, message, size),
        listable: form !== 0,
      };
    } finally {
      for (const q of [message, reading, out, p]) if (q) w.free(q);
    }
  }

  #road() {
    this.#plugins ??= new PluginRoad(this.#w, this.#text);
    return this.#plugins;
  }

  createPlugin() {
    return this.#road().createPlugin();
  }

  destroyPlugin(plugin) {
    this.#road().destroyPlugin(plugin);
  }

  invokeOn(plugin, name, ...args) {
    return this.#road().invokeOn(plugin, name, args);
  }
}

// Loads and starts a module. host.read(url) gives the bytes at a URL;
// host.text(buffer, offset, length) the string of a UTF-8 text, and
// host.ascii, when given, that of an ASCII text.
export async function load(source, host) {
  return new Nemrik(await instantiate(await wasmSource(source, host)), host);
}

// The plug-in road ----------------------------------------------------------

const NPVariantType = Object.freeze({
  Void: 0,
  Null: 1,
  Bool: 2,
  Int32: 3,
  Double: 4,
  String: 5,
  Object: 6,
});
const kTypeNames = ['void', 'null', 'bool', 'int32', 'double', 'string', 'object'];
const kHandles = Symbol('nemrik handles');

function typeName(value) {
  if (value === null) return 'null';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'number';
  return typeof value;
}

// The module started through its entry points (NP_Initialize, then NPP_New
// and NPP_GetValue for each plug-in element), with the class operations of
// its objects: reading a name asks the class's HasMethod and HasProperty,
// calling a method goes through Invoke, reading and writing a property
// through getProperty and setProperty. Values cross as NPVariants laid out
// in the module's memory. Every element shares the module's state (the
// value of "test_var").
class PluginRoad {
  constructor(exports, text) {
    this.w = exports;
    this.text = text;
    this.variantSize = exports.nemrik_variant_size();
    this.valueOffset = exports.nemrik_variant_value_offset();
    this.encoder = new TextEncoder();
    this.ids = new Map();
    const err = exports.nemrik_start();
    if (err !== 0) throw new Error(`Nemrik: NP_Initialize failed (${err})`);
  }

  // Views are made afresh for every access: the memory may have grown.
  view() {
    return new DataView(this.w.memory.buffer);
  }

  alloc(size) {
    const p = size <= kMaxBlock ? this.w.NPN_MemAlloc(size) >>> 0 : 0;
    if (!p) throw new RangeError(`Nemrik: the module is out of memory (${size} bytes)`);
    return p;
  }

  // The module's identifier for a name, made once per name. Array indices
  // are integer identifiers, as browsers make them.
  identifier(name) {
    let id = this.ids.get(name);
    if (id === undefined) {
      if (/^(0|[1-9][0-9]{0,9})$/.test(name) && Number(name) <= 0x7fffffff) {
        id = this.w.NPN_GetIntIdentifier(Number(name));
      } else {
        const p = this.copyString(name);
        id = this.w.NPN_GetStringIdentifier(p.ptr);
        this.w.NPN_MemFree(p.ptr);
      }
      this.ids.set(name, id);
    }
    return id;
  }

  // A NUL-terminated UTF-8 copy of a script string in the module's memory.
  copyString(s) {
    const max = s.length * 3 + 1;
    const ptr = this.alloc(max);
    const { written } = this.encoder.encodeInto(
      s,
      new Uint8Array(this.w.memory.buffer, ptr, max - 1),
    );
    new Uint8Array(this.w.memory.buffer)[ptr + written] = 0;
    return { ptr, length: written };
  }

  // Lays out script values as variants at ptr; the string copies go to
  // owned, to be freed after the call.
  writeVariants(ptr, values, owned) {
    values.forEach((value, i) => {
      const at = ptr + i * this.variantSize;
      const v = at + this.valueOffset;
      let type;
      let str = null;
      if (value === undefined) type = NPVariantType.Void;
      else if (value === null) type = NPVariantType.Null;
      else if (typeof value === 'boolean') type = NPVariantType.Bool;
      else if (typeof value === 'number') {
        type = Number.isInteger(value) && value >= -0x80000000 && value <= 0x7fffffff
          ? NPVariantType.Int32
          : NPVariantType.Double;
      } else if (typeof value === 'string') {
        type = NPVariantType.String;
        str = this.copyString(value);
        owned.push(str.ptr);
      } else {
        throw new TypeError(`Nemrik: a ${typeName(value)} cannot be passed to the plug-in`);
      }
      const dv = this.view();
      for (let k = 0; k < this.variantSize; k += 4) dv.setUint32(at + k, 0, true);
      dv.setUint32(at, type, true);
      if (type === NPVariantType.Bool) dv.setUint8(v, value ? 1 : 0);
      if (type === NPVariantType.Int32) dv.setInt32(v, value, true);
      if (type === NPVariantType.Double) dv.setFloat64(v, value, true);
      if (type === NPVariantType.String) {
        dv.setUint32(v, str.ptr, true);
        dv.setUint32(v + 4, str.length, true);
      }
    });
  }

  // Reads the variant at ptr as a script value and releases what it holds.
  takeVariant(ptr) {
    const dv = this.view();
    const type = dv.getUint32(ptr, true);
    const v = ptr + this.valueOffset;
    let value;
    switch (type) {
      case NPVariantType.Void:
        value = undefined;
        break;
      case NPVariantType.Null:
        value = null;
        break;
      case NPVariantType.Bool:
        value = dv.getUint8(v) !== 0;
        break;
      case NPVariantType.Int32:
        value = dv.getInt32(v, true);
        break;
      case NPVariantType.Double:
        value = dv.getFloat64(v, true);
        break;
      case NPVariantType.String: {
        const chars = dv.getUint32(v, true);
        const n = dv.getUint32(v + 4, true);
        value = n ? this.text(this.w.memory.buffer, chars, n) : '';
        break;
      }
      default:
        this.w.NPN_ReleaseVariantValue(ptr);
        throw new Error(`Nemrik: the plug-in returned a ${kTypeNames[type] ?? type} value`);
    }
    this.w.NPN_ReleaseVariantValue(ptr);
    return value;
  }

  // Runs fn(argsPtr, resultPtr) with the values laid out as variants and a
  // Void result slot; returns [ok, result].
  withVariants(values, fn) {
    const n = values.length;
    const block = this.alloc((n + 1) * this.variantSize);
    const result = block + n * this.variantSize;
    const owned = [];
    try {
      this.writeVariants(block, values, owned);
      const dv = this.view();
      for (let k = 0; k < this.variantSize; k += 4) dv.setUint32(result + k, 0, true);
      const ok = fn(block, result) !== 0;
      return [ok, this.takeVariant(result)];
    } finally {
      for (const p of owned) this.w.NPN_MemFree(p);
      this.w.NPN_MemFree(block);
    }
  }

  // The class operations on an object (its address in the module).
  hasMethod(obj, name) {
    return this.w.nemrik_has_method(obj, this.identifier(name)) !== 0;
  }
  hasProperty(obj, name) {
    return this.w.nemrik_has_property(obj, this.identifier(name)) !== 0;
  }

  // Invoke: throws when the module refuses the call.
  invoke(obj, name, args) {
    const id = this.identifier(name);
    const [ok, value] = this.withVariants(args, (a, r) =>
      this.w.nemrik_invoke(obj, id, a, args.length, r),
    );
    if (!ok) {
      const types = args.map(typeName).join(', ');
      const hint = name === 'Disasm' ? ': "Disasm" takes one string of hex digits' : '';
      throw new Error(`Nemrik: the plug-in refused the call ${name}(${types})${hint}`);
    }
    return value;
  }

  invokeDefault(obj, args) {
    const [ok, value] = this.withVariants(args, (a, r) =>
      this.w.nemrik_invoke_default(obj, a, args.length, r),
    );
    if (!ok) throw new Error('Nemrik: the plug-in refused to be called as a function');
    return value;
  }

  getProperty(obj, name) {
    const id = this.identifier(name);
    const [ok, value] = this.withVariants([], (a, r) => this.w.nemrik_get_property(obj, id, r));
    if (!ok) throw new Error(`Nemrik: the plug-in refused to read "${name}"`);
    return value;
  }

  setProperty(obj, name, value) {
    const id = this.identifier(name);
    const [ok] = this.withVariants([value], (a) => this.w.nemrik_set_property(obj, id, a));
    if (!ok) {
      throw new Error(
        `Nemrik: the plug-in refused to set "${name}" to a value of type ${typeName(value)}`,
      );
    }
  }

  // A plug-in element: NPP_New, then NPP_GetValue for its scriptable object.
  // Returns the object as a script object (see scriptObject).
  createPlugin() {
    const errPtr = this.alloc(4);
    const instance = this.w.nemrik_new_instance(errPtr);
    const err = this.view().getInt32(errPtr, true);
    this.w.NPN_MemFree(errPtr);
    if (!instance) throw new Error(`Nemrik: NPP_New failed (${err})`);
    const obj = this.w.nemrik_scriptable_object(instance);
    if (!obj) {
      this.w.nemrik_destroy_instance(instance);
      throw new Error('Nemrik: the plug-in gave no scriptable object');
    }
    return this.scriptObject(obj, instance);
  }

  // The scriptable object seen from script: names the class has as methods
  // read as functions, names it has as properties read their value, other
  // names read undefined (as in a browser). Writing any name goes to
  // setProperty. The object can be called itself (InvokeDefault).
  scriptObject(obj, instance) {
    const rt = this;
    // A function, so that the object can be called; the apply trap does it.
    const target = function nemrikObject() {};
    const handles = { obj, instance, road: this };
    const live = () => {
      if (!handles.obj) throw new Error('Nemrik: the plug-in element has been destroyed');
      return handles.obj;
    };
    return new Proxy(target, {
      get(_t, name) {
        if (name === kHandles) return handles;
        if (typeof name !== 'string') return undefined;
        const o = live();
        if (rt.hasMethod(o, name)) return (...args) => rt.invoke(live(), name, args);
        if (rt.hasProperty(o, name)) return rt.getProperty(o, name);
        return undefined;
      },
      set(_t, name, value) {
        if (typeof name !== 'string') return false;
        rt.setProperty(live(), name, value);
        return true;
      },
      has(_t, name) {
        if (typeof name !== 'string') return false;
        const o = live();
        return rt.hasMethod(o, name) || rt.hasProperty(o, name);
      },
      apply(_t, _this, args) {
        return rt.invokeDefault(live(), args);
      },
    });
  }

  handles(plugin, method) {
    const h = plugin?.[kHandles];
    if (!h || h.road !== this) {
      throw new TypeError(`Nemrik: ${method} expects an object from this module's createPlugin`);
    }
    return h;
  }

  // Calls Invoke with any name, without asking HasMethod first, as a page
  // calling a method the object does not have would.
  invokeOn(plugin, name, args) {
    const h = this.handles(plugin, 'invokeOn');
    if (typeof name !== 'string') {
      throw new TypeError(`Nemrik: invokeOn expects a method name, got ${describe(name)}`);
    }
    if (!h.obj) throw new Error('Nemrik: the plug-in element has been destroyed');
    return this.invoke(h.obj, name, args);
  }

  // NPP_Destroy for the element, and the script's reference given back.
  destroyPlugin(plugin) {
    const h = this.handles(plugin, 'destroyPlugin');
    if (!h.obj) return;
    this.w.NPN_ReleaseObject(h.obj);
    this.w.nemrik_destroy_instance(h.instance);
    h.obj = 0;
    h.instance = 0;
  }
}
