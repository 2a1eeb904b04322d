// The road through the plug-in module: the runtime loads it, and its host
// calls "Disasm" on the scriptable object of one instance.
#include "cli/plugin_road.h"

#include <unistd.h>

#include "runtime/host.h"
#include "runtime/module_loader.h"

#ifndef NEMRIK_MODULE_INSTALL_DIR
#define NEMRIK_MODULE_INSTALL_DIR "../lib/nemrik"
#endif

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
  // A build tree has the module next to the tool; an installed tree has it
  // in the library directory, NEMRIK_MODULE_INSTALL_DIR (relative to the
  // tool's directory unless absolute).
  const std::string beside = dir + "/" + NEMRIK_MODULE_FILE_NAME;
  if (access(beside.c_str(), F_OK) == 0) return beside;
  const std::string installed_dir = NEMRIK_MODULE_INSTALL_DIR;
  const std::string installed =
      (installed_dir[0] == '/' ? installed_dir : dir + "/" + installed_dir) + "/" +
      NEMRIK_MODULE_FILE_NAME;
  return access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

bool DisasmThroughPlugin(const std::string& module_path, const char* text, size_t n,
                         ListingReceiver receive, void* ctx, std::string* error) {
  LoadedModule module;
  if (!LoadModule(module_path, &module, error)) return false;
  const bool ok = HostDisasm(module.entry, text, n, receive, ctx, error);
  UnloadModule(&module);
  return ok;
}

}  // namespace nemrik
