// The instance callbacks and the module entry points. An instance exists
// only to hand its scriptable object to the page.
#ifndef NEMRIK_PLUGIN_NPP_GATE_H_
#define NEMRIK_PLUGIN_NPP_GATE_H_

#include "npapi/npapi.h"

// The per-instance record, kept in the pdata field of the instance. It holds
// one reference to the scriptable object once the object exists.
struct InstanceData {
  NPP npp;
  NPObject* npobject;
};

extern "C" {

NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPObject* NPP_GetScriptableInstance(NPP instance);

// The only symbols the module exports.
#define NEMRIK_EXPORT __attribute__((visibility("default")))
NEMRIK_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
NEMRIK_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NEMRIK_EXPORT NPError NP_Shutdown(void);

}  // extern "C"

// Clears the whole table and sets its size, its version and the callbacks.
void InitializePluginFunctions(NPPluginFuncs* pluginFuncs);

#endif  // NEMRIK_PLUGIN_NPP_GATE_H_
