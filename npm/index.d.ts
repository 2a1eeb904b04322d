/**
 * Nemrik: an exact, fast disassembler for 32-bit x86 machine code.
 *
 * A listing is one string with a record per instruction,
 * `address|bytes|text|length|remark#`: the address as eight upper-case hex
 * digits, the instruction's bytes in hex (prefixes written `66:`), the
 * instruction in Intel syntax, its length in decimal and a remark, the
 * records concatenated without a separator.
 */

/** The address of the first record unless the options name another. */
export declare const DEFAULT_ADDRESS: 0x401000;

export interface DisasmOptions {
  /** The address of the first instruction, an integer from 0 to 0xFFFFFFFF
   * (default 0x401000). Outside that range the call throws a RangeError. */
  address?: number;
}

/** One instruction of a listing. */
export interface NemrikRecord {
  /** The instruction's address. */
  address: number;
  /** Its bytes in upper-case hex; prefixes are written apart, as in `F3:A4`. */
  bytes: string;
  /** The instruction in Intel syntax; may be empty. */
  text: string;
  /** Its length in bytes, prefixes included. */
  length: number;
  /** A remark such as `Invalid Instruction`; usually empty. */
  remark: string;
}

export interface FileOptions {
  /** The file's name in the error text (default "the file"). */
  name?: string;
}

/** A function that starts in a code section: an ELF .symtab or .dynsym
 * function, a PE export, a PE COFF function symbol or the PE entry point
 * (named "entry"). */
export interface NemrikSymbol {
  name: string;
  /** Where it starts. */
  address: number;
  /** Its size in bytes when the file says (ELF), else 0. */
  size: number;
}

/** A section of an executable file (or, for an ELF file without section
 * headers, an executable segment, named "segment0", "segment1"...). */
export interface NemrikSection {
  /** Its name; control characters are written "?". */
  name: string;
  /** Its position in the file's own section table. */
  index: number;
  /** Where the loader puts it (PE: image base + RVA). */
  address: number;
  /** Its size in memory. */
  size: number;
  /** The file offset of its bytes. */
  offset: number;
  /** The bytes the file holds for it, at most size. */
  fileSize: number;
  /** Its flags in words, as `nemrik --list-sections` shows them:
   * "progbits alloc exec", "code exec read". */
  flags: string;
  /** Whether it holds instructions: the sections `nemrik -f` lists. */
  code: boolean;
  /** Its fileSize bytes: a view into the Uint8Array that was read, no copy. */
  bytes: Uint8Array;
  /** The functions that start in it, by address, one name per address. */
  symbols: NemrikSymbol[];
}

/** A code section of listFile's result: with its listing. */
export interface NemrikListedSection extends NemrikSection {
  /** The listing of its bytes from its address: what
   * `nemrik --raw --section NAME -f FILE` prints. */
  listing: string;
}

/** What an executable file holds.
 *
 * - "executable": a 32-bit x86 ELF file (executable, shared object,
 *   relocatable object) or PE32 file (executable, DLL), read.
 * - "bytes": neither ELF nor PE: plain bytes, to list from an address of
 *   the caller's choosing (no sections).
 * - "refused": an ELF or PE file of another machine, or a broken one;
 *   `error` says which, in the tool's words ("prog is an x86-64 ELF file;
 *   Nemrik lists 32-bit x86 code; use --binary to list its bytes anyway").
 */
export type NemrikFileStatus = 'executable' | 'bytes' | 'refused';

export interface NemrikFile<S extends NemrikSection = NemrikSection> {
  status: NemrikFileStatus;
  /** Why it was refused; "" otherwise. */
  error: string;
  /** "ELF executable", "ELF shared object", "PE32 DLL"...; "" unless read. */
  kind: string;
  /** The entry point's address; 0 when it has none. */
  entry: number;
  /** Every section, in the order of the file's table (empty unless read). */
  sections: NemrikSection[];
  /** The code sections in the order `nemrik -f` lists them (by address):
   * the same objects as in sections. */
  codeSections: S[];
  /** The symbols of every code section, in that order, each with the name
   * of its section. */
  symbols: (NemrikSymbol & { section: string })[];
}

/** The module's scriptable object, as a page's script saw the plug-in. */
export interface NemrikPlugin {
  /** The listing of a hex text, the first record at 0x401000. */
  Disasm(hex: string): string;
  /** An integer property, 4 at first, one value for every object of a module. */
  test_var: number;
}

/** What loadNemrik takes: the .wasm's bytes, its URL or a response for it. */
export type NemrikSource =
  | ArrayBuffer
  | ArrayBufferView
  | URL
  | string
  | Response
  | PromiseLike<Response>;

/** A loaded module. Its calls are synchronous; each module has its own
 * memory and its own plug-in state. */
export interface Nemrik {
  /** The library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /** The size of the module's memory in bytes: it grows when a call needs
   * more and never shrinks; later calls reuse it. */
  readonly memorySize: number;

  /**
   * The listing of a hex text, exactly as the plug-in's Disasm gives it:
   * each pair of characters is one byte, read as strtol reads base 16
   * (blanks, commas and `0x` are not removed: pass the digits alone).
   * @throws TypeError when hex is not a string; RangeError for an address
   * outside 0..0xFFFFFFFF or when the module runs out of memory (it stays
   * usable).
   */
  disasm(hex: string, options?: DisasmOptions): string;

  /** The listing of raw bytes: the same string as the listing of their hex
   * text. @throws as disasm. */
  disasmBytes(code: Uint8Array, options?: DisasmOptions): string;

  /** The records of the listing of a hex text or of raw bytes. @throws as
   * disasm. */
  records(input: string | Uint8Array, options?: DisasmOptions): NemrikRecord[];

  /**
   * Reads an executable file: its kind, sections and symbols, as `nemrik -f`
   * reads them. Never throws for the file's contents: see `status`.
   * @throws TypeError when bytes is not a Uint8Array or the name not a
   * string; RangeError when the module runs out of memory (it stays usable).
   */
  openFile(bytes: Uint8Array, options?: FileOptions): NemrikFile;

  /** openFile, and each code section's listing, as `nemrik -f` lists it.
   * @throws as openFile. */
  listFile(bytes: Uint8Array, options?: FileOptions): NemrikFile<NemrikListedSection>;

  /** A new plug-in element's scriptable object. */
  createPlugin(): NemrikPlugin;
  /** Ends a plug-in element made by createPlugin; its object is unusable
   * afterwards. */
  destroyPlugin(plugin: NemrikPlugin): void;
  /** Calls a method of the object by name without asking whether it has it,
   * as a page calling a method the object lacks would; throws an Error when
   * the object refuses. */
  invokeOn(plugin: NemrikPlugin, name: string, ...args: unknown[]): unknown;
}

/**
 * Loads and starts the WebAssembly module.
 *
 * Without a source, node reads the packaged `nemrik.wasm` from disk and a
 * page or worker fetches it next to the package's module
 * (`new URL('./nemrik.wasm', import.meta.url)`). A source may be the bytes,
 * a URL (in node also a file path or `file:` URL) or a Response, or a
 * promise of one.
 * @throws TypeError for any other source; an Error when the URL cannot be
 * loaded.
 */
export declare function loadNemrik(source?: NemrikSource): Promise<Nemrik>;
