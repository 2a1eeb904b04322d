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

/** A mnemonic, as nemrik.mnemonics names its id ("???": bytes that form no
 * instruction). */
export type Mnemonic =
  | '???' | 'aaa' | 'aad' | 'aam' | 'aas' | 'adc' | 'add' | 'addps' | 'addss' | 'and' | 'andnps'
  | 'andps' | 'arpl' | 'bound' | 'bsf' | 'bsr' | 'bswap' | 'bt' | 'btc' | 'btr' | 'bts' | 'call'
  | 'cbw' | 'cdq' | 'clc' | 'cld' | 'cli' | 'clts' | 'cmc' | 'cmova' | 'cmovb' | 'cmovbe'
  | 'cmove' | 'cmovg' | 'cmovge' | 'cmovl' | 'cmovle' | 'cmovnb' | 'cmovne' | 'cmovno' | 'cmovns'
  | 'cmovo' | 'cmovpe' | 'cmovpo' | 'cmovs' | 'cmp' | 'cmpps' | 'cmps' | 'cmpss' | 'cmpxchg'
  | 'cmpxchg8b' | 'comiss' | 'cpuid' | 'cvtpi2ps' | 'cvtps2pi' | 'cvtsi2ss' | 'cvtss2si'
  | 'cvttps2pi' | 'cvttss2si' | 'cwd' | 'cwde' | 'daa' | 'das' | 'dec' | 'div' | 'divps'
  | 'divss' | 'emms' | 'enter' | 'f2xm1' | 'fabs' | 'fadd' | 'faddp' | 'fbld' | 'fbstp' | 'fchs'
  | 'fclex' | 'fcmovb' | 'fcmovbe' | 'fcmove' | 'fcmovnb' | 'fcmovnbe' | 'fcmovne' | 'fcmovnu'
  | 'fcmovu' | 'fcom' | 'fcomi' | 'fcomip' | 'fcomp' | 'fcompp' | 'fcos' | 'fdecstp' | 'fdisi'
  | 'fdiv' | 'fdivp' | 'fdivr' | 'fdivrp' | 'femms' | 'feni' | 'ffree' | 'ffreep' | 'fiadd'
  | 'ficom' | 'ficomp' | 'fidiv' | 'fidivr' | 'fild' | 'fimul' | 'fincstp' | 'finit' | 'fist'
  | 'fistp' | 'fisub' | 'fisubr' | 'fld' | 'fld1' | 'fldcw' | 'fldenv' | 'fldl2e' | 'fldl2t'
  | 'fldlg2' | 'fldln2' | 'fldpi' | 'fldz' | 'fmul' | 'fmulp' | 'fnop' | 'fnstsw' | 'fpatan'
  | 'fprem' | 'fprem1' | 'fptan' | 'frndint' | 'frstor' | 'fsave' | 'fscale' | 'fsin' | 'fsincos'
  | 'fsqrt' | 'fst' | 'fstcw' | 'fstenv' | 'fstp' | 'fstsw' | 'fsub' | 'fsubp' | 'fsubr'
  | 'fsubrp' | 'ftst' | 'fucom' | 'fucomi' | 'fucomip' | 'fucomp' | 'fxam' | 'fxch' | 'fxrstor'
  | 'fxsave' | 'fxtract' | 'fyl2x' | 'fyl2xp1' | 'hlt' | 'idiv' | 'imul' | 'in' | 'inc' | 'insb'
  | 'insd' | 'insw' | 'int' | 'int1' | 'int3' | 'into' | 'invd' | 'invlpg' | 'iretd' | 'iretw'
  | 'ja' | 'jb' | 'jbe' | 'jcxz' | 'jecxz' | 'jg' | 'jge' | 'jl' | 'jle' | 'jmp' | 'jnb' | 'jno'
  | 'jnp' | 'jns' | 'jnz' | 'jo' | 'jp' | 'js' | 'jz' | 'lahf' | 'lar' | 'ldmxcsr' | 'lds'
  | 'lea' | 'leave' | 'les' | 'lfence' | 'lfs' | 'lgdt' | 'lgs' | 'lidt' | 'lldt' | 'lmsw'
  | 'lods' | 'loop' | 'loope' | 'loopne' | 'lsl' | 'lss' | 'ltr' | 'maskmovq' | 'maxps' | 'maxss'
  | 'mfence' | 'minps' | 'minss' | 'mov' | 'movaps' | 'movd' | 'movdq2q' | 'movhlps' | 'movhps'
  | 'movlhps' | 'movlps' | 'movmskps' | 'movntq' | 'movq' | 'movq2dq' | 'movs' | 'movss'
  | 'movsx' | 'movups' | 'movzx' | 'mul' | 'mulps' | 'mulss' | 'neg' | 'nop' | 'not' | 'or'
  | 'orps' | 'out' | 'outsb' | 'outsd' | 'outsw' | 'packssdw' | 'packsswb' | 'packuswb' | 'paddb'
  | 'paddd' | 'paddsb' | 'paddsw' | 'paddusb' | 'paddusw' | 'paddw' | 'pand' | 'pandn' | 'pavgb'
  | 'pavgw' | 'pcmpeqb' | 'pcmpeqd' | 'pcmpeqw' | 'pcmpgtb' | 'pcmpgtd' | 'pcmpgtw' | 'pextrw'
  | 'pinsrw' | 'pmaddwd' | 'pmaxsw' | 'pmaxub' | 'pminsw' | 'pminub' | 'pmovmskb' | 'pmulhuw'
  | 'pmulhw' | 'pmullw' | 'pop' | 'popad' | 'popaw' | 'popfd' | 'popfw' | 'por' | 'prefetch'
  | 'prefetchnta' | 'prefetcht0' | 'prefetcht1' | 'prefetcht2' | 'prefetchw' | 'psadbw'
  | 'pshufw' | 'pslld' | 'psllq' | 'psllw' | 'psrad' | 'psraw' | 'psrld' | 'psrlq' | 'psrlw'
  | 'psubb' | 'psubd' | 'psubsb' | 'psubsw' | 'psubusb' | 'psubusw' | 'psubw' | 'punpckhbw'
  | 'punpckhdq' | 'punpckhwd' | 'punpcklbw' | 'punpckldq' | 'punpcklwd' | 'push' | 'pushad'
  | 'pushaw' | 'pushfd' | 'pushfw' | 'pxor' | 'rcl' | 'rcpps' | 'rcpss' | 'rcr' | 'rdmsr'
  | 'rdpmc' | 'rdtsc' | 'ret' | 'retf' | 'rol' | 'ror' | 'rsm' | 'rsqrtps' | 'rsqrtss' | 'sahf'
  | 'sal' | 'salc' | 'sar' | 'sbb' | 'scas' | 'seta' | 'setb' | 'setbe' | 'sete' | 'setg'
  | 'setge' | 'setl' | 'setle' | 'setnb' | 'setne' | 'setno' | 'setns' | 'seto' | 'setpe'
  | 'setpo' | 'sets' | 'sfence' | 'sgdt' | 'shl' | 'shld' | 'shr' | 'shrd' | 'shufps' | 'sidt'
  | 'sldt' | 'smsw' | 'sqrtps' | 'sqrtss' | 'stc' | 'std' | 'sti' | 'stmxcsr' | 'stos' | 'str'
  | 'sub' | 'subps' | 'subss' | 'syscall' | 'sysenter' | 'sysexit' | 'sysret' | 'test'
  | 'ucomiss' | 'ud2' | 'unpckhps' | 'unpcklps' | 'verr' | 'verw' | 'wait' | 'wbinvd' | 'wrmsr'
  | 'xadd' | 'xchg' | 'xlat' | 'xor' | 'xorps';

/** A register, as nemrik.registers names its id ("" is id 0, no register). */
export type Register =
  | 'al' | 'cl' | 'dl' | 'bl' | 'ah' | 'ch' | 'dh' | 'bh' | 'ax' | 'cx' | 'dx' | 'bx' | 'sp'
  | 'bp' | 'si' | 'di' | 'eax' | 'ecx' | 'edx' | 'ebx' | 'esp' | 'ebp' | 'esi' | 'edi' | 'es'
  | 'cs' | 'ss' | 'ds' | 'fs' | 'gs' | 'cr0' | 'cr1' | 'cr2' | 'cr3' | 'cr4' | 'cr5' | 'cr6'
  | 'cr7' | 'dr0' | 'dr1' | 'dr2' | 'dr3' | 'dr4' | 'dr5' | 'dr6' | 'dr7' | 'st(0)' | 'st(1)'
  | 'st(2)' | 'st(3)' | 'st(4)' | 'st(5)' | 'st(6)' | 'st(7)' | 'mm0' | 'mm1' | 'mm2' | 'mm3'
  | 'mm4' | 'mm5' | 'mm6' | 'mm7' | 'xmm0' | 'xmm1' | 'xmm2' | 'xmm3' | 'xmm4' | 'xmm5' | 'xmm6'
  | 'xmm7' | 'ymm0' | 'ymm1' | 'ymm2' | 'ymm3' | 'ymm4' | 'ymm5' | 'ymm6' | 'ymm7' | 'zmm0'
  | 'zmm1' | 'zmm2' | 'zmm3' | 'zmm4' | 'zmm5' | 'zmm6' | 'zmm7' | 'k0' | 'k1' | 'k2' | 'k3'
  | 'k4' | 'k5' | 'k6' | 'k7';

/** How control goes on after an instruction: the names of the flow kinds,
 * and their ids in FLOW (decodeColumns' flow column). */
export type Flow =
  | 'next' | 'jump' | 'branch' | 'call' | 'jump_indirect' | 'call_indirect' | 'return'
  | 'interrupt' | 'stop';

/** The ids of the flow kinds: next 0 (to the next instruction), jump 1 (jmp
 * to target), branch 2 (jcc, loop*, jcxz/jecxz: target or the next one),
 * call 3 (call target, then the next one), jump_indirect 4 (jmp r/m, jmp
 * far), call_indirect 5, return 6 (ret, retf, iret, sysexit, sysret),
 * interrupt 7 (int n, int3, int1, into, sysenter, syscall), stop 8 (hlt,
 * ud2, an invalid instruction). */
export declare const FLOW: Readonly<{
  next: 0; jump: 1; branch: 2; call: 3; jump_indirect: 4; call_indirect: 5; return: 6;
  interrupt: 7; stop: 8;
}>;
export type FlowId = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;

/** The status flags; 0 is a whole valid instruction. invalid: "???" or a
 * remark such as "Invalid Instruction"; prefix: a record of prefixes alone
 * (repeated or unusable); truncated: bytes past the input were read as 00. */
export declare const STATUS: Readonly<{ invalid: 1; prefix: 2; truncated: 4 }>;

/** The instruction sets the decoder knows: "classic", the listing's own. */
export type Isa = 'classic';

export interface DecodeOptions extends DisasmOptions {
  /** The instruction set to decode in (default and only value: "classic");
   * any other is a RangeError. */
  isa?: Isa;
}

/** A memory operand; absent registers are null. */
export interface NemrikMemory {
  /** The segment register the text names. */
  segment: Register | null;
  base: Register | null;
  index: Register | null;
  /** 1, 2, 4 or 8 (1 without an index). */
  scale: number;
  /** As the text shows it, sign included. */
  displacement: number;
  /** Its bytes in the encoding: 0, 1, 2 or 4. */
  displacementSize: number;
  /** 2 or 4: the width of the address. */
  addressSize: number;
}

interface OperandBase {
  /** The bytes the operand holds; 0 where the text names none. */
  size: number;
}
/** An operand, by its kind. */
export type NemrikOperand =
  | (OperandBase & { kind: 'register'; reg: Register | null })
  | (OperandBase & { kind: 'memory'; mem: NemrikMemory })
  /** The value as the text shows it: push 6A FB is -5. */
  | (OperandBase & { kind: 'immediate'; imm: number })
  /** A branch target, also the instruction's target. */
  | (OperandBase & { kind: 'target'; imm: number })
  | (OperandBase & { kind: 'far'; selector: number; offset: number });

/** One decoded instruction. The numbers are read when it is made; the rest
 * when asked for (the text formats it through the module that decoded it). */
export interface NemrikInstruction {
  readonly address: number;
  /** Its length in bytes, prefixes included: the record's length field. */
  readonly length: number;
  readonly mnemonic: Mnemonic;
  /** The id of the mnemonic: its position in nemrik.mnemonics. */
  readonly mnemonicId: number;
  readonly flow: Flow;
  readonly flowId: FlowId;
  /** The target of a jump, branch or call (modulo 2^32, as the text shows
   * it); null for the other flow kinds. */
  readonly target: number | null;
  /** STATUS flags; 0 for a whole valid instruction. */
  readonly status: number;
  readonly isa: Isa;
  /** The prefixes counted apart, as the record's bytes write them ("66:"). */
  readonly prefixCount: number;
  /** Its bytes (00 where the input ended). */
  readonly bytes: Uint8Array;
  /** Its prefix bytes. */
  readonly prefixes: Uint8Array;
  readonly operands: NemrikOperand[];
  /** The instruction in Intel syntax, as listed; may be empty. */
  readonly text: string;
  /** The record's remark; usually empty. */
  readonly remark: string;
  /** Its bytes in hex as listed, prefixes written apart ("F3:A4"). */
  readonly hex: string;
  /** The record of the listing at its place, as records() gives it. */
  readonly record: NemrikRecord;
}

/** decodeColumns' result: the k-th instruction's facts at index k of each
 * array. */
export interface NemrikColumns {
  /** The number of instructions. */
  count: number;
  address: Uint32Array;
  length: Uint8Array;
  /** Mnemonic ids: nemrik.mnemonics names them. */
  mnemonic: Uint16Array;
  /** Flow kinds: FlowId, FLOW names them. */
  flow: Uint8Array;
  /** The targets of jumps, branches and calls; 0 for the other flow kinds. */
  target: Uint32Array;
  /** STATUS flags. */
  status: Uint8Array;
  /** The texts, with the option text: true. */
  text?: string[];
}

export interface ColumnsOptions extends DecodeOptions {
  /** Also the instructions' texts (default false). */
  text?: boolean;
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

/** The forms readText knows; "none" for an empty text or one without a hex
 * digit. */
export type TextForm =
  | 'none' | 'hex' | 'string' | 'array' | 'db' | 'objdump' | 'xxd' | 'hexdump' | 'od' | 'words';

/** The first piece of a text that readText left out or is in doubt about. */
export type TextProblem =
  | 'ok' | 'empty' | 'no_hex' | 'stray' | 'odd_digits' | 'skipped_zeros' | 'squeezed'
  | 'not_a_byte' | 'long_escape' | 'unread_line' | 'unterminated' | 'word_order';

/** What readText made of a text. */
export interface NemrikTextReading {
  /** The bytes of everything that was read cleanly. */
  bytes: Uint8Array;
  form: TextForm;
  /** The form in words: "objdump -d output"...; "" for "none". */
  formName: string;
  /** The lines of the text that gave bytes. */
  lines: number;
  problem: TextProblem;
  /** The problem in a few words; "" for "ok". */
  problemName: string;
  /** How many pieces were left out or are in doubt. */
  problems: number;
  /** Where the first such piece starts and its length: string indices of
   * a string, byte offsets of a Uint8Array. */
  offset: number;
  length: number;
  /** The reading in one sentence, for the user: "Read as objdump -d output:
   * 23 lines, 71 bytes", "Nothing to list: the text is empty". */
  message: string;
  /** Whether there is anything to list: false for "empty" and "no_hex". */
  listable: boolean;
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

  /** The same records one at a time: the listing is built at once and each
   * record made as the iterator advances (records() makes them all). */
  iterRecords(input: string | Uint8Array, options?: DisasmOptions): IterableIterator<NemrikRecord>;

  /**
   * The instructions of raw bytes, decoded as the iterator advances: the
   * same walk as records(). The bytes must not change meanwhile.
   * @throws TypeError when code is not a Uint8Array; RangeError for an
   * address outside 0..0xFFFFFFFF or an isa other than "classic".
   */
  instructions(code: Uint8Array, options?: DecodeOptions): IterableIterator<NemrikInstruction>;

  /** The instructions of raw bytes as typed arrays (the fast road for whole
   * sections). @throws as instructions, and TypeError for a text option that
   * is not a boolean. */
  decodeColumns(code: Uint8Array, options?: ColumnsOptions): NemrikColumns;

  /** The names of the mnemonic ids ("???" is 0). */
  readonly mnemonics: readonly Mnemonic[];
  /** The names of the register ids ("" is 0, no register). */
  readonly registers: readonly ('' | Register)[];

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

  /**
   * Reads machine code as people paste it: hex in any notation, C and
   * Python string literals, arrays of numbers, db lines, objdump -d output,
   * xxd, hexdump -C and od dumps. Offsets, addresses, mnemonics and ASCII
   * columns are dropped; what cannot be read cleanly is left out and
   * reported, never read shifted. A string is read as UTF-8.
   * @throws TypeError when text is neither a string nor a Uint8Array;
   * RangeError when the module runs out of memory (it stays usable).
   */
  readText(text: string | Uint8Array): NemrikTextReading;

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
