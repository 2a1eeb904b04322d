// The road through the plug-in module: load it with the runtime, create an
// instance, take its scriptable object and call "Disasm" on it.
#ifndef NEMRIK_CLI_PLUGIN_ROAD_H_
#define NEMRIK_CLI_PLUGIN_ROAD_H_

#include <string>

namespace nemrik {

// The module next to the running tool (a build tree), else the one in the
// installed tree's library directory.
std::string DefaultModulePath(const char* argv0);

// Disassembles text through the module at module_path. Returns false with a
// one-line message in *error when the module cannot be loaded or refuses.
bool DisasmThroughPlugin(const std::string& module_path, const std::string& text,
                         std::string* listing, std::string* error);

}  // namespace nemrik

#endif  // NEMRIK_CLI_PLUGIN_ROAD_H_
