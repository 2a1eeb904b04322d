#include "plugin/npp_gate.h"

#include "plugin/scriptable_object.h"

extern "C" {

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceData* data = static_cast<InstanceData*>(NPN_MemAlloc(sizeof(InstanceData)));
  if (!data) return NPERR_OUT_OF_MEMORY_ERROR;
  data->npp = instance;
  data->npobject = nullptr;
  instance->pdata = data;
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  InstanceData* data = static_cast<InstanceData*>(instance->pdata);
  if (!data) return NPERR_NO_ERROR;
  // The record's reference: the object goes once nobody else holds it.
  if (data->npobject) NPN_ReleaseObject(data->npobject);
  NPN_MemFree(data);
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP, NPWindow*) {
  return NPERR_NO_ERROR;
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  if (variable != NPPVpluginScriptableNPObject || !value) return NPERR_GENERIC_ERROR;
  *static_cast<NPObject**>(value) = NPP_GetScriptableInstance(instance);
  return NPERR_NO_ERROR;
}

// Creates the object on the first request; every request adds a reference
// for its caller, the record keeps the one of the creation.
NPObject* NPP_GetScriptableInstance(NPP instance) {
  if (!instance) return nullptr;
  InstanceData* data = static_cast<InstanceData*>(instance->pdata);
  if (!data) return nullptr;
  if (!data->npobject) {
    data->npobject = NPN_CreateObject(instance, nemrik::GetNPSimpleClass());
    if (!data->npobject) return nullptr;
  }
  return NPN_RetainObject(data->npobject);
}

}  // extern "C"
