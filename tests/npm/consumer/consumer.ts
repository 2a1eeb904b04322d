// A consumer of the package's types: what must compile, and what must not.
import { DEFAULT_ADDRESS, loadNemrik } from 'nemrik';
import type { DisasmOptions, Nemrik, NemrikPlugin, NemrikRecord } from 'nemrik';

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
