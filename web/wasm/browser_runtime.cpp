// The browser half of the runtime in the WebAssembly build. The module is
// linked in, so its entry points are plain functions here; the page's script
// calls the functions below to start the module, to create and destroy
// plug-in elements and to drive the class operations of their scriptable
// objects. Identifiers, references and memory are the runtime's NPN
// functions, which the build exports as they are.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "npapi/npapi.h"
#include "plugin/npp_gate.h"
#include "runtime/host.h"

#define NEMRIK_WASM_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

// The started module. The page starts it once and keeps it for its life.
nemrik::PluginHost host;

}  // namespace

// Starts the module through NP_Initialize; 0 when it is running (already or
// now), otherwise the NPAPI error, or -1 for an unusable table of callbacks.
NEMRIK_WASM_EXPORT int nemrik_start() {
  if (host.started) return NPERR_NO_ERROR;
  const nemrik::ModuleEntryPoints entry{NP_Initialize, NP_GetEntryPoints, NP_Shutdown};
  std::string error;
  return nemrik::StartPlugin(entry, &host, &error) ? NPERR_NO_ERROR : -1;
}

NEMRIK_WASM_EXPORT int nemrik_stop() {
  return nemrik::StopPlugin(&host);
}

// One plug-in element: NPP_New on a fresh handle. Null when the module is
// not started or NPP_New fails; *error then holds the NPAPI error.
NEMRIK_WASM_EXPORT nemrik::PluginInstance* nemrik_new_instance(int32_t* error) {
  *error = NPERR_GENERIC_ERROR;
  if (!host.started) return nullptr;
  nemrik::PluginInstance* instance = new (std::nothrow) nemrik::PluginInstance();
  if (!instance) return nullptr;
  *error = nemrik::NewInstance(host, instance);
  if (*error == NPERR_NO_ERROR) return instance;
  delete instance;
  return nullptr;
}

// NPP_Destroy; the handle is gone afterwards.
NEMRIK_WASM_EXPORT int nemrik_destroy_instance(nemrik::PluginInstance* instance) {
  if (!instance || !host.started) return NPERR_INVALID_INSTANCE_ERROR;
  const int err = nemrik::DestroyInstance(host, instance);
  delete instance;
  return err;
}

// NPP_GetValue for the scriptable object; the caller receives one reference.
NEMRIK_WASM_EXPORT NPObject* nemrik_scriptable_object(nemrik::PluginInstance* instance) {
  if (!instance || !host.started) return nullptr;
  return nemrik::GetScriptableObject(host, instance);
}

// The class operations. The script side lays out the variants itself, so it
// asks for their layout.
NEMRIK_WASM_EXPORT uint32_t nemrik_variant_size() {
  return sizeof(NPVariant);
}
NEMRIK_WASM_EXPORT uint32_t nemrik_variant_value_offset() {
  return offsetof(NPVariant, value);
}

NEMRIK_WASM_EXPORT bool nemrik_has_method(NPObject* obj, NPIdentifier name) {
  return nemrik::ScriptHasMethod(obj, name);
}

NEMRIK_WASM_EXPORT bool nemrik_invoke(NPObject* obj, NPIdentifier name, const NPVariant* args,
                                      uint32_t argCount, NPVariant* result) {
  return nemrik::ScriptInvoke(obj, name, args, argCount, result);
}

NEMRIK_WASM_EXPORT bool nemrik_invoke_default(NPObject* obj, const NPVariant* args,
                                              uint32_t argCount, NPVariant* result) {
  return nemrik::ScriptInvokeDefault(obj, args, argCount, result);
}

NEMRIK_WASM_EXPORT bool nemrik_has_property(NPObject* obj, NPIdentifier name) {
  return nemrik::ScriptHasProperty(obj, name);
}

NEMRIK_WASM_EXPORT bool nemrik_get_property(NPObject* obj, NPIdentifier name, NPVariant* result) {
  return nemrik::ScriptGetProperty(obj, name, result);
}

NEMRIK_WASM_EXPORT bool nemrik_set_property(NPObject* obj, NPIdentifier name,
                                            const NPVariant* value) {
  return nemrik::ScriptSetProperty(obj, name, value);
}
