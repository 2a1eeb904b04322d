// The road through the plug-in module: load it with the runtime, create an
// instance, take its scriptable object and call "Disasm" on it.
#ifndef NEMRIK_CLI_PLUGIN_ROAD_H_
#define NEMRIK_CLI_PLUGIN_ROAD_H_

#include <string>

#include "runtime/host.h"

namespace nemrik {

// The module next to the running tool (a build tree), else the one in the
// installed tree's library directory.
std::string DefaultModulePath(const char* argv0);

// Disassembles n characters of text through the module at module_path and
// hands the listing to receive as the module returns it. Returns false with
// a one-line message in *error when the module cannot be loaded or refuses.
bool DisasmThroughPlugin(const std::string& module_path, const char* text, size_t n,
                         ListingReceiver receive, void* ctx, std::string* error);

}  // namespace nemrik

#endif  // NEMRIK_CLI_PLUGIN_ROAD_H_
