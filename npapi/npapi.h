/* The browser plug-in interface as the module and its host see it: the
 * records, codes and functions of NPAPI that the module uses, laid out as
 * NPAPI lays them out so that any host speaking NPAPI can load the module.
 * Usable from C and C++. */
#ifndef NEMRIK_NPAPI_NPAPI_H_
#define NEMRIK_NPAPI_NPAPI_H_

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Instances ------------------------------------------------------------ */

/* One plug-in instance: pdata belongs to the plug-in, ndata to the host. */
typedef struct _NPP {
  void* pdata;
  void* ndata;
} NPP_t;
typedef NPP_t* NPP;

typedef int16_t NPError;
typedef char* NPMIMEType;

typedef struct _NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

typedef struct _NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
} NPRect;

typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

typedef struct _NPWindow {
  void* window;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
} NPWindow;

/* Records of callbacks the module never sets; only their pointers appear. */
typedef struct _NPStream NPStream;
typedef struct _NPPrint NPPrint;
typedef struct _NPNetscapeFuncs NPNetscapeFuncs;
typedef int16_t NPReason;

#define NPERR_NO_ERROR 0
#define NPERR_GENERIC_ERROR 1
#define NPERR_INVALID_INSTANCE_ERROR 2
#define NPERR_OUT_OF_MEMORY_ERROR 5

/* Instance variables a host may ask a plug-in for. Hosts know more of them
 * than these two; the last entry keeps every int value in range. */
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginScriptableNPObject = 15,
  NPPVpluginVariableLast_ = 0x7FFFFFFF
} NPPVariable;
typedef int NPNVariable;

/* ---- Scripting ------------------------------------------------------------ */

typedef char NPUTF8;
typedef void* NPIdentifier;

typedef struct _NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
} NPString;

typedef enum {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6
} NPVariantType;

typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

typedef struct _NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
} NPVariant;

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                           uint32_t argCount, NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                         const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

/* ---- The plug-in's table of instance callbacks ---------------------------- */

typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                        bool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void (*NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                     void* notifyData);
typedef NPError (*NPP_GetValueProcPtr)(NPP instance, NPPVariable variable, void* ret_value);
typedef NPError (*NPP_SetValueProcPtr)(NPP instance, NPNVariable variable, void* value);

typedef struct _NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
} NPPluginFuncs;

/* The module's entry points, looked up by these names. */
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
typedef NPError (*NP_ShutdownFunc)(void);

/* ---- Browser functions, provided by the host process ---------------------- */

NPObject* NPN_CreateObject(NPP npp, NPClass* aClass);
NPObject* NPN_RetainObject(NPObject* npobj);
void NPN_ReleaseObject(NPObject* npobj);
void NPN_ReleaseVariantValue(NPVariant* variant);
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
NPIdentifier NPN_GetIntIdentifier(int32_t intid);
bool NPN_IdentifierIsString(NPIdentifier identifier);
/* The name of a string identifier in a buffer from NPN_MemAlloc, which the
 * caller releases with NPN_MemFree; null for an integer identifier. */
NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier);
int32_t NPN_IntFromIdentifier(NPIdentifier identifier);
void* NPN_MemAlloc(uint32_t size);
void NPN_MemFree(void* ptr);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout of the x86-32 and x86-64 ABIs. */
#if defined(__cplusplus)
#define NEMRIK_NPAPI_ASSERT(c, m) static_assert(c, m)
#else
#define NEMRIK_NPAPI_ASSERT(c, m) _Static_assert(c, m)
#endif
#if defined(__i386__)
NEMRIK_NPAPI_ASSERT(sizeof(NPObject) == 8, "NPObject is two words");
NEMRIK_NPAPI_ASSERT(sizeof(NPVariant) == 12, "NPVariant is a type and two words");
NEMRIK_NPAPI_ASSERT(sizeof(NPClass) == 52, "NPClass is a version and twelve pointers");
NEMRIK_NPAPI_ASSERT(sizeof(NPPluginFuncs) == 60, "NPPluginFuncs is 60 bytes");
#elif defined(__x86_64__)
NEMRIK_NPAPI_ASSERT(sizeof(NPObject) == 16, "NPObject is a pointer and a count");
NEMRIK_NPAPI_ASSERT(sizeof(NPVariant) == 24, "NPVariant is a type and a 16-byte union");
NEMRIK_NPAPI_ASSERT(sizeof(NPClass) == 104, "NPClass is a version and twelve pointers");
NEMRIK_NPAPI_ASSERT(sizeof(NPPluginFuncs) == 120, "NPPluginFuncs is 120 bytes");
#endif
NEMRIK_NPAPI_ASSERT(offsetof(NPPluginFuncs, newp) == sizeof(void*), "newp follows the header");
#undef NEMRIK_NPAPI_ASSERT

#endif /* NEMRIK_NPAPI_NPAPI_H_ */
