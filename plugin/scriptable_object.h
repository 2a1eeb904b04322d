// The scriptable object of a plug-in instance: one method, "Disasm", and one
// integer property, "test_var", whose value all objects share.
#ifndef NEMRIK_PLUGIN_SCRIPTABLE_OBJECT_H_
#define NEMRIK_PLUGIN_SCRIPTABLE_OBJECT_H_

#include <cstdint>

#include "npapi/npapi.h"

namespace nemrik {

constexpr const char kTestValPropertyId[] = "test_var";
constexpr const char kDisasmMethodId[] = "Disasm";

// The value of "test_var" for every object of every instance.
extern int32_t id_test;

extern NPClass kNemrikClass;

NPClass* GetNPSimpleClass();

NPObject* Allocate(NPP npp, NPClass* aClass);
void Deallocate(NPObject* npobj);
bool HasMethod(NPObject* npobj, NPIdentifier name);
bool Invoke(NPObject* npobj, NPIdentifier name, const NPVariant* args, uint32_t argCount,
            NPVariant* result);
bool InvokeDefault(NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);
bool HasProperty(NPObject* npobj, NPIdentifier name);
bool getProperty(NPObject* npobj, NPIdentifier name, NPVariant* result);
bool setProperty(NPObject* npobj, NPIdentifier name, const NPVariant* value);

// Lists the NUL-terminated hex text and stores the listing in *result as a
// string in a buffer from NPN_MemAlloc, which belongs to the receiver. Without
// a result slot it does nothing and returns true; when memory runs out it
// leaves a Null result and returns false.
bool Disasm(NPVariant* result, char const* text);

}  // namespace nemrik

#endif  // NEMRIK_PLUGIN_SCRIPTABLE_OBJECT_H_
