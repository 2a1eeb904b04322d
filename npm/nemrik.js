// The bridge between a page's script and the plug-in module built as
// WebAssembly. It instantiates nemrik.wasm, starts the module
// through its entry points (NP_Initialize, then NPP_New and NPP_GetValue for
// each plug-in element) and hands out the scriptable objects as script
// objects: reading a name asks the class's HasMethod and HasProperty, calling
// a method goes through Invoke, reading and writing a property through
// getProperty and setProperty. Values cross as NPVariants laid out in the
// module's memory. A call the module refuses throws an Error saying which.
//
//   import { loadNemrik } from 'nemrik';
//   const nemrik = await loadNemrik();          // or loadNemrik(wasmBytes)
//   const plugin = nemrik.createPlugin();
//   plugin.Disasm('90');                         // '00401000|90|nop|1|#'
//   plugin.test_var = 5;
//
// Works in a page, in a worker and in node (given the bytes of the .wasm).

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

export const kDefaultWasmUrl = new URL('./nemrik.wasm', import.meta.url);

// Instantiates the build with the few host functions it imports. The
// standalone build imports a growth notice and proc_exit (reached only on an
// abort); anything else it might import fails loudly when called.
async function instantiate(source) {
  let bytes = source;
  if (source === undefined || typeof source === 'string' || source instanceof URL) {
    const url = source === undefined ? kDefaultWasmUrl : source;
    const response = await fetch(url);
    if (!response.ok) {
      throw new Error(`Nemrik: cannot load ${url}: ${response.status} ${response.statusText}`);
    }
    bytes = await response.arrayBuffer();
  }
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
  if (instance.exports._initialize) instance.exports._initialize();
  return instance.exports;
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') return 'string';
  if (typeof value === 'number') return Number.isInteger(value) ? 'integer' : 'number';
  return typeof value;
}

// One loaded and started module. Every plug-in element made from it shares
// the module's state (the value of "test_var").
export class NemrikRuntime {
  constructor(exports) {
    this.w = exports;
    this.variantSize = exports.nemrik_variant_size();
    this.valueOffset = exports.nemrik_variant_value_offset();
    this.encoder = new TextEncoder();
    this.decoder = new TextDecoder();
    this.ids = new Map();
    const err = exports.nemrik_start();
    if (err !== 0) throw new Error(`Nemrik: NP_Initialize failed (${err})`);
  }

  // Views are made afresh for every access: the memory may have grown.
  view() {
    return new DataView(this.w.memory.buffer);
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
    const ptr = this.w.NPN_MemAlloc(max);
    if (!ptr) throw new Error('Nemrik: the module is out of memory');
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
        throw new TypeError(`Nemrik: a ${describe(value)} cannot be passed to the plug-in`);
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
        value = n ? this.decoder.decode(new Uint8Array(this.w.memory.buffer, chars, n)) : '';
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
    const block = this.w.NPN_MemAlloc((n + 1) * this.variantSize);
    if (!block) throw new Error('Nemrik: the module is out of memory');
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
      const types = args.map(describe).join(', ');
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
        `Nemrik: the plug-in refused to set "${name}" to a value of type ${describe(value)}`,
      );
    }
  }

  // A plug-in element: NPP_New, then NPP_GetValue for its scriptable object.
  // Returns the object as a script object (see scriptObject).
  createPlugin() {
    const errPtr = this.w.NPN_MemAlloc(4);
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
  // destroyPlugin(obj) ends its element.
  scriptObject(obj, instance) {
    const rt = this;
    // A function, so that the object can be called; the apply trap does it.
    const target = function nemrikObject() {};
    const handles = { obj, instance };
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

  // Calls Invoke with any name, without asking HasMethod first, as a page
  // calling a method the object does not have would.
  invokeOn(plugin, name, ...args) {
    const h = plugin[kHandles];
    if (!h.obj) throw new Error('Nemrik: the plug-in element has been destroyed');
    return this.invoke(h.obj, name, args);
  }

  // NPP_Destroy for the element, and the script's reference given back.
  destroyPlugin(plugin) {
    const h = plugin[kHandles];
    if (!h || !h.obj) return;
    this.w.NPN_ReleaseObject(h.obj);
    this.w.nemrik_destroy_instance(h.instance);
    h.obj = 0;
    h.instance = 0;
  }
}

const kHandles = Symbol('nemrik handles');

// Loads the module from a URL (by default nemrik.wasm next to this file)
// or from the bytes of the .wasm, and starts it.
export async function loadNemrik(source) {
  return new NemrikRuntime(await instantiate(source));
}
