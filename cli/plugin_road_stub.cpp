// Used when the tool is built without the plug-in runtime.
#include "cli/plugin_road.h"

namespace nemrik {

std::string DefaultModulePath(const char*) {
  return std::string();
}

bool DisasmThroughPlugin(const std::string&, const std::string&, std::string*, std::string* error) {
  *error = "this build has no plug-in runtime";
  return false;
}

}  // namespace nemrik
