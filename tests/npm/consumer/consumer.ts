// A consumer of the package's types: what must compile, and what must not.
import { DEFAULT_ADDRESS, loadNemrik } from 'nemrik';
import type {
  DisasmOptions, Nemrik, NemrikFile, NemrikFileStatus, NemrikListedSection, NemrikPlugin,
  NemrikRecord, NemrikSection, NemrikSymbol,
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
