/*
 * Opens a shared library and collects its three NP_ entry points into a LoadedModule, which owns
 * the handle until UnloadModule closes it.
 */
#include "runtime/module_loader.h"

#include <dlfcn.h>

namespace nemrik {

namespace {

// F is deduced from the field passed in, so the cast follows that field's type. A null address
// counts as missing.
template <typename F>
bool Find(void* handle, const char* name, F* f, std::string* error) {
  *f = reinterpret_cast<F>(dlsym(handle, name));
  if (*f) return true;
  *error = std::string("the module has no ") + name;
  return false;
}

}  // namespace

bool LoadModule(const std::string& path, LoadedModule* module, std::string* error) {
  *module = LoadedModule();
  // RTLD_NOW makes an unresolved function fail here and not at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    *error = "cannot load the module: " + std::string(why ? why : path);
    return false;
  }
  ModuleEntryPoints e;
  if (!Find(handle, "NP_Initialize", &e.initialize, error) ||
      !Find(handle, "NP_GetEntryPoints", &e.get_entry_points, error) ||
      !Find(handle, "NP_Shutdown", &e.shutdown, error)) {
    dlclose(handle);
    return false;
  }
  module->handle = handle;
  module->entry = e;
  return true;
}

// Stop any PluginHost started from this module first: its copied pointers lead into the unloaded
// code.
void UnloadModule(LoadedModule* module) {
  if (module->handle) dlclose(module->handle);
  *module = LoadedModule();
}

}  // namespace nemrik
