// The module entry points: the host calls them by name.
#include <cstring>

#include "plugin/npp_gate.h"

void InitializePluginFunctions(NPPluginFuncs* pluginFuncs) {
  std::memset(pluginFuncs, 0, sizeof(NPPluginFuncs));
  pluginFuncs->size = sizeof(NPPluginFuncs);
  pluginFuncs->version = 19;  // major 0, minor 19
  pluginFuncs->newp = NPP_New;
  pluginFuncs->destroy = NPP_Destroy;
  pluginFuncs->setwindow = NPP_SetWindow;
  pluginFuncs->getvalue = NPP_GetValue;
}

extern "C" {

// The browser functions are reached through the NPN symbols of the host, so
// its table is not kept.
NPError NP_Initialize(NPNetscapeFuncs*, NPPluginFuncs* pluginFuncs) {
  return NP_GetEntryPoints(pluginFuncs);
}

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
  if (!pluginFuncs) return NPERR_GENERIC_ERROR;
  InitializePluginFunctions(pluginFuncs);
  return NPERR_NO_ERROR;
}

NPError NP_Shutdown(void) {
  return NPERR_NO_ERROR;
}

}  // extern "C"
