// The host that drives a plug-in module: starts it through its entry points,
// creates and destroys instances, takes their scriptable objects and calls
// them through their class records, as a page's script does. It knows
// nothing of how the entry points were found (dlopen, or a module linked in).
#ifndef NEMRIK_RUNTIME_HOST_H_
#define NEMRIK_RUNTIME_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "npapi/npapi.h"

namespace nemrik {

struct ModuleEntryPoints {
  NP_InitializeFunc initialize = nullptr;
  NP_GetEntryPointsFunc get_entry_points = nullptr;
  NP_ShutdownFunc shutdown = nullptr;
};

// A started module: its entry points and the callbacks it handed over.
struct PluginHost {
  ModuleEntryPoints entry;
  NPPluginFuncs funcs{};
  bool started = false;
};

// Calls NP_Initialize and checks the table it filled. Returns false with a
// one-line message when the module fails or hands over an unusable table.
bool StartPlugin(const ModuleEntryPoints& entry, PluginHost* host, std::string* error);

// Calls NP_Shutdown once; returns its result.
NPError StopPlugin(PluginHost* host);

// One plug-in element of a page. Its handle stays where it is while the
// instance lives.
struct PluginInstance {
  NPP_t npp{};
};

NPError NewInstance(const PluginHost& host, PluginInstance* instance);
NPError DestroyInstance(const PluginHost& host, PluginInstance* instance);

// Asks the instance for its scriptable object; the caller receives a
// reference and gives it back with NPN_ReleaseObject. Null when the module
// answers with an error or without an object.
NPObject* GetScriptableObject(const PluginHost& host, PluginInstance* instance);

// The scripting operations through the object's class; an operation the
// class lacks answers false.
bool ScriptHasMethod(NPObject* obj, NPIdentifier name);
bool ScriptInvoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                  NPVariant* result);
bool ScriptInvokeDefault(NPObject* obj, const NPVariant* args, uint32_t argCount,
                         NPVariant* result);
bool ScriptHasProperty(NPObject* obj, NPIdentifier name);
bool ScriptGetProperty(NPObject* obj, NPIdentifier name, NPVariant* result);
bool ScriptSetProperty(NPObject* obj, NPIdentifier name, const NPVariant* value);

// A string variant over n characters that the variant does not own.
NPVariant StringVariant(const char* chars, uint32_t n);

// Receives the listing of a "Disasm" call while the module still holds it.
typedef void (*ListingReceiver)(void* ctx, const char* listing, size_t n);

// The whole road of one call: starts the module, creates an instance, calls
// "Disasm" on its scriptable object with n characters of text, hands the
// string result to receive (before it is released: no copy of it is made),
// then destroys the instance and shuts the module down.
bool HostDisasm(const ModuleEntryPoints& entry, const char* text, size_t n, ListingReceiver receive,
                void* ctx, std::string* error);

// The same, keeping a copy of the listing in *listing.
bool HostDisasm(const ModuleEntryPoints& entry, const char* text, size_t n, std::string* listing,
                std::string* error);

}  // namespace nemrik

#endif  // NEMRIK_RUNTIME_HOST_H_
