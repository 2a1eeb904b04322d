/*
 * Carries a module through its life, from NP_Initialize to shutdown, and reaches its script
 * objects through the callbacks in their class records. StartPlugin fills a PluginHost that the
 * instance functions then read, so it must succeed before any of them runs. HostDisasm strings the
 * steps together for a single call and undoes them in reverse order. Failures come back as false,
 * null or an NPError, with a message where the function takes an error string.
 */
#include "runtime/host.h"

#include <cstring>

namespace nemrik {

bool StartPlugin(const ModuleEntryPoints& entry, PluginHost* host, std::string* error) {
  *host = PluginHost();
  if (!entry.initialize) {
    *error = "the module has no NP_Initialize";
    return false;
  }
  // Tells the module how much room the table has. The module may write a smaller size back, which
  // is why size is read again after the call.
  host->funcs.size = sizeof(NPPluginFuncs);
  const NPError err = entry.initialize(nullptr, &host->funcs);
  if (err != NPERR_NO_ERROR) {
    *error = "NP_Initialize failed with error " + std::to_string(err);
    return false;
  }
  // The table must reach at least to the callbacks used here.
  if (host->funcs.size < offsetof(NPPluginFuncs, getvalue) + sizeof(host->funcs.getvalue) ||
      !host->funcs.newp || !host->funcs.destroy || !host->funcs.getvalue) {
    // NP_Initialize has succeeded by now, so shutdown is called here: started is still false and
    // StopPlugin would refuse to do it.
    if (entry.shutdown) entry.shutdown();
    *error = "the module's table of callbacks is incomplete";
    return false;
  }
  host->entry = entry;
  host->started = true;
  return true;
}

NPError StopPlugin(PluginHost* host) {
  if (!host->started) return NPERR_GENERIC_ERROR;
  // Cleared before the call, so a second StopPlugin gets NPERR_GENERIC_ERROR and doesn't reach the
  // module again.
  host->started = false;
  return host->entry.shutdown ? host->entry.shutdown() : NPERR_NO_ERROR;
}

NPError NewInstance(const PluginHost& host, PluginInstance* instance) {
  instance->npp = NPP_t();
  // Ties the handle back to its owner; a copied or moved PluginInstance would still point at the
  // old one.
  instance->npp.ndata = instance;
  char mime[] = "application/x-nemrik";
  return host.funcs.newp(mime, &instance->npp, 1 /* embedded */, 0, nullptr, nullptr, nullptr);
}

NPError DestroyInstance(const PluginHost& host, PluginInstance* instance) {
  NPSavedData* saved = nullptr;
  return host.funcs.destroy(&instance->npp, &saved);
}

NPObject* GetScriptableObject(const PluginHost& host, PluginInstance* instance) {
  NPObject* obj = nullptr;
  if (host.funcs.getvalue(&instance->npp, NPPVpluginScriptableNPObject, &obj) != NPERR_NO_ERROR)
    return nullptr;
  return obj;
}

namespace {
const NPClass* ClassOf(NPObject* obj) {
  return obj ? obj->_class : nullptr;
}
}  // namespace

bool ScriptHasMethod(NPObject* obj, NPIdentifier name) {
  const NPClass* c = ClassOf(obj);
  return c && c->hasMethod && c->hasMethod(obj, name);
}

// False can mean a null object, a missing class, a missing callback or a call that failed; in the
// first three cases *result is left untouched.
bool ScriptInvoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                  NPVariant* result) {
  const NPClass* c = ClassOf(obj);
  return c && c->invoke && c->invoke(obj, name, args, argCount, result);
}

bool ScriptInvokeDefault(NPObject* obj, const NPVariant* args, uint32_t argCount,
                         NPVariant* result) {
  const NPClass* c = ClassOf(obj);
  return c && c->invokeDefault && c->invokeDefault(obj, args, argCount, result);
}

bool ScriptHasProperty(NPObject* obj, NPIdentifier name) {
  const NPClass* c = ClassOf(obj);
  return c && c->hasProperty && c->hasProperty(obj, name);
}

bool ScriptGetProperty(NPObject* obj, NPIdentifier name, NPVariant* result) {
  const NPClass* c = ClassOf(obj);
  return c && c->getProperty && c->getProperty(obj, name, result);
}

bool ScriptSetProperty(NPObject* obj, NPIdentifier name, const NPVariant* value) {
  const NPClass* c = ClassOf(obj);
  return c && c->setProperty && c->setProperty(obj, name, value);
}

// The characters must outlive the variant. Don't pass it to NPN_ReleaseVariantValue, which would
// free them.
NPVariant StringVariant(const char* chars, uint32_t n) {
  NPVariant v;
  std::memset(&v, 0, sizeof v);
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = chars;
  v.value.stringValue.UTF8Length = n;
  return v;
}

bool HostDisasm(const ModuleEntryPoints& entry, const char* text, size_t n, ListingReceiver receive,
                void* ctx, std::string* error) {
  // The length travels as a uint32_t: 4294967296 characters would be narrowed to 0. Checking
  // before the start leaves nothing to undo.
  if (n > UINT32_MAX) {
    *error = "the hex text is too long for one call";
    return false;
  }
  PluginHost host;
  if (!StartPlugin(entry, &host, error)) return false;
  PluginInstance instance;
  bool ok = false;
  const NPError err = NewInstance(host, &instance);
  if (err != NPERR_NO_ERROR) {
    *error = "NPP_New failed with error " + std::to_string(err);
  } else if (NPObject* obj = GetScriptableObject(host, &instance)) {
    const NPVariant arg = StringVariant(text, static_cast<uint32_t>(n));
    NPVariant result;
    // Zeroed memory reads as a void variant, so the release below has nothing to free if the call
    // fails without writing a result.
    std::memset(&result, 0, sizeof result);
    if (!ScriptInvoke(obj, NPN_GetStringIdentifier("Disasm"), &arg, 1, &result)) {
      *error = "the module's Disasm failed";
    } else if (result.type != NPVariantType_String) {
      *error = "the module's Disasm returned no string";
    } else {
      const NPString& s = result.value.stringValue;
      // An empty listing is passed as "", so the receiver doesn't depend on the module's pointer
      // when the length is 0.
      receive(ctx, s.UTF8Length ? s.UTF8Characters : "", s.UTF8Length);
      ok = true;
    }
    // Result and object are released while the instance and module are still up, since releasing
    // the object may run the module's own deallocate.
    NPN_ReleaseVariantValue(&result);
    NPN_ReleaseObject(obj);
  } else {
    *error = "the module gave no scriptable object";
  }
  if (err == NPERR_NO_ERROR) DestroyInstance(host, &instance);
  StopPlugin(&host);
  return ok;
}

bool HostDisasm(const ModuleEntryPoints& entry, const char* text, size_t n, std::string* listing,
                std::string* error) {
  // The lambda captures nothing, so it converts to a plain ListingReceiver, and the string travels
  // as ctx. On failure *listing keeps its old value.
  return HostDisasm(
      entry, text, n,
      [](void* ctx, const char* p, size_t k) { static_cast<std::string*>(ctx)->assign(p, k); },
      listing, error);
}

}  // namespace nemrik
