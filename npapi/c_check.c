/* Compiled as C so that the NPAPI declarations stay usable from C. */
#include "npapi/npapi.h"

NPError NemrikNpapiCCheck(NPPluginFuncs* funcs, NPVariant* v) {
  v->type = NPVariantType_Null;
  v->value.objectValue = NULL;
  return funcs && funcs->size == sizeof(NPPluginFuncs) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}
