// The road through the plug-in module: the runtime loads it, and its host
// calls "Disasm" on the scriptable object of one instance.
#include "cli/plugin_road.h"

#include <unistd.h>

#include "runtime/host.h"
#include "runtime/module_loader.h"

namespace nemrik {

std::string DefaultModulePath(const char* argv0) {
  std::string self;
  char buf[4096];
  const ssize_t k = readlink("/proc/self/exe", buf, sizeof buf);
  if (k > 0 && static_cast<size_t>(k) < sizeof buf) {
    self.assign(buf, static_cast<size_t>(k));
  } else if (argv0) {
    self = argv0;
  }
  const size_t slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
  return dir + "/" + NEMRIK_MODULE_FILE_NAME;
}

bool DisasmThroughPlugin(const std::string& module_path, const std::string& text,
                         std::string* listing, std::string* error) {
  LoadedModule module;
  if (!LoadModule(module_path, &module, error)) return false;
  const bool ok = HostDisasm(module.entry, text.data(), text.size(), listing, error);
  UnloadModule(&module);
  return ok;
}

}  // namespace nemrik
