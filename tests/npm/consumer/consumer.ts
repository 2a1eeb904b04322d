// A consumer of the package's types: what must compile, and what must not.
import { DEFAULT_ADDRESS, FLOW, STATUS, loadNemrik } from 'nemrik';
import type {
  DisasmOptions, Flow, FlowId, Mnemonic, Nemrik, NemrikColumns, NemrikFile, NemrikFileStatus,
  NemrikInstruction, NemrikListedSection, NemrikMemory, NemrikOperand, NemrikPlugin, NemrikRecord,
  NemrikSection, NemrikSymbol, NemrikTextReading, Register, TextForm, TextProblem,
} from 'nemrik';

const nemrik: Nemrik = await loadNemrik();
await loadNemrik(new Uint8Array(0));
await loadNemrik(new ArrayBuffer(0));
await loadNemrik(new URL('./nemrik.wasm', import.meta.url));
await loadNemrik('./nemrik.wasm');
await loadNemrik(fetch('./nemrik.wasm'));
await loadNemrik(await fetch('./nemrik.wasm'));

const options: DisasmOptions = { address: DEFAULT_ADDRESS };
const listing: string = nemrik.disasm('558BEC', options);
const ofBytes: string = nemrik.disasmBytes(new Uint8Array([0x90]), { address: 0 });
const records: NemrikRecord[] = nemrik.records(new Uint8Array([0x90]));
const first: { address: number; bytes: string; text: string; length: number; remark: string } =
  nemrik.records('90')[0];
const plugin: NemrikPlugin = nemrik.createPlugin();
const viaPlugin: string = plugin.Disasm('90');
plugin.test_var = 5;
const size: number = nemrik.memorySize;
const version: string = nemrik.version;
nemrik.destroyPlugin(plugin);
console.log(listing, ofBytes, records, first, viaPlugin, size, version);

// @ts-expect-error the hex text is a string
nemrik.disasm(0x90);
// @ts-expect-error raw bytes come as a Uint8Array
nemrik.disasmBytes([0x90]);
// @ts-expect-error the address is a number
nemrik.disasm('90', { address: '401000' });
// @ts-expect-error no such option
nemrik.records('90', { base: 0 });
// @ts-expect-error Disasm takes a string
plugin.Disasm(1);
// @ts-expect-error the version is read-only
nemrik.version = '2.0.0';
// @ts-expect-error a number is no source of a module
await loadNemrik(42);

// Executable files.
const file: NemrikFile = nemrik.openFile(new Uint8Array(0), { name: 'prog' });
const status: NemrikFileStatus = file.status;
const section: NemrikSection | undefined = file.sections[0];
const sectionBytes: Uint8Array | undefined = section?.bytes;
const symbol: NemrikSymbol | undefined = section?.symbols[0];
const listed: NemrikListedSection[] = nemrik.listFile(new Uint8Array(0)).codeSections;
const sectionListing: string | undefined = listed[0]?.listing;
const labelSection: string | undefined = file.symbols[0]?.section;
console.log(status, sectionBytes, symbol?.size, sectionListing, labelSection, file.entry);
// @ts-expect-error the status is one of three words
const wrongStatus: NemrikFileStatus = 'elf';
// @ts-expect-error openFile's code sections have no listing
file.codeSections[0].listing;
// @ts-expect-error the name is a string
nemrik.openFile(new Uint8Array(0), { name: 1 });
// @ts-expect-error a file comes as a Uint8Array
nemrik.listFile([0x7f]);
console.log(wrongStatus);

// Instructions.
const code = new Uint8Array([0xe8, 0, 0, 0, 0, 0xc3]);
const targets: number[] = [];
for (const insn of nemrik.instructions(code, { address: 0x1000, isa: 'classic' })) {
  const i: NemrikInstruction = insn;
  const mnemonic: Mnemonic = i.mnemonic;
  const flow: Flow = i.flow;
  const id: FlowId = i.flowId;
  if (i.flowId === FLOW.call && i.target !== null) targets.push(i.target);
  const invalid: boolean = (i.status & STATUS.invalid) !== 0;
  for (const o of i.operands) {
    const op: NemrikOperand = o;
    if (op.kind === 'register') { const r: Register | null = op.reg; console.log(r); }
    if (op.kind === 'memory') { const m: NemrikMemory = op.mem; console.log(m.base, m.scale); }
    if (op.kind === 'far') console.log(op.selector, op.offset);
    if (op.kind === 'target') console.log(op.imm);
  }
  const record: NemrikRecord = i.record;
  const bytes: Uint8Array = i.bytes;
  console.log(mnemonic, flow, id, invalid, record, bytes, i.text, i.remark, i.hex, i.isa);
}
const cols: NemrikColumns = nemrik.decodeColumns(code, { address: 0, text: true });
const calls: number[] = [];
for (let k = 0; k < cols.count; ++k) if (cols.flow[k] === FLOW.call) calls.push(cols.target[k]);
const names: readonly Mnemonic[] = nemrik.mnemonics;
const texts: string[] | undefined = cols.text;
const lazy: IterableIterator<NemrikRecord> = nemrik.iterRecords('90');
console.log(targets, calls, names[cols.mnemonic[0]], texts, [...lazy], nemrik.registers[1]);
// @ts-expect-error no such instruction set yet
nemrik.instructions(code, { isa: 'modern' });
// @ts-expect-error instructions take raw bytes
nemrik.instructions('90');
// @ts-expect-error the target may be null
const target: number = [...nemrik.instructions(code)][0].target;
// @ts-expect-error no such mnemonic
const wrongMnemonic: Mnemonic = 'mov2';
// @ts-expect-error the text option is a boolean
nemrik.decodeColumns(code, { text: 'yes' });
// @ts-expect-error an immediate has no register
[...nemrik.instructions(code)][0].operands.map((o) => (o.kind === 'immediate' ? o.reg : 0));
console.log(target, wrongMnemonic);

// Pasted text.
const reading: NemrikTextReading = nemrik.readText('db 0x55');
const form: TextForm = reading.form;
const problem: TextProblem = nemrik.readText(new Uint8Array([0x35, 0x35])).problem;
if (reading.listable && form === 'db' && problem === 'ok') {
  const bytes: Uint8Array = reading.bytes;
  console.log(nemrik.disasmBytes(bytes), reading.message, reading.offset, reading.formName);
}
// @ts-expect-error the text is a string or its bytes
nemrik.readText([0x35]);
// @ts-expect-error no such form
const noForm: TextForm = 'hexdump -C';
console.log(noForm);
