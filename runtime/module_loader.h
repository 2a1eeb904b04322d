// Loads a plug-in module from a file and finds its entry points.
#ifndef NEMRIK_RUNTIME_MODULE_LOADER_H_
#define NEMRIK_RUNTIME_MODULE_LOADER_H_

#include <string>

#include "runtime/host.h"

namespace nemrik {

struct LoadedModule {
  void* handle = nullptr;
  ModuleEntryPoints entry;
};

// Loads the module at path, resolving its NPN functions against this
// process. Returns false with a one-line message when it cannot be loaded
// or lacks an entry point.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error);

void UnloadModule(LoadedModule* module);

}  // namespace nemrik

#endif  // NEMRIK_RUNTIME_MODULE_LOADER_H_
