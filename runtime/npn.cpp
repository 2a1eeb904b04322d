// The browser functions a module calls: reference-counted objects, string
// and integer identifiers, and the memory functions.
#include "runtime/npn.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace nemrik {
namespace {

// Shared by all the functions below and changed without a lock.
struct Counts {
  NpnCounts n{};
  uint64_t fail_mem_alloc_at = 0;  // absolute call number, 0 for none
  uint64_t fail_create_object_at = 0;
};

Counts& State() {
  static Counts c;
  return c;
}

// An identifier is the address of its entry, which lives as long as the
// process: a name (or a number) always gives the same identifier.
struct IdentifierEntry {
  bool is_string;
  int32_t number;
  std::string name;
};

// Separate maps keep the name "7" and the number 7 apart as two identifiers.
struct Identifiers {
  std::map<std::string, std::unique_ptr<IdentifierEntry>> by_name;
  std::map<int32_t, std::unique_ptr<IdentifierEntry>> by_number;
};

Identifiers& IdentifierTable() {
  static Identifiers t;
  return t;
}

const IdentifierEntry* Entry(NPIdentifier id) {
  return static_cast<const IdentifierEntry*>(id);
}

// Counts a call and says whether it is the one asked to fail.
bool CallFails(uint64_t* calls, uint64_t* fail_at) {
  // Counting comes first, so call numbers start at 1 and a fail_at of 0 never matches.
  ++*calls;
  if (*fail_at != *calls) return false;
  *fail_at = 0;
  return true;
}

}  // namespace

NpnCounts GetNpnCounts() {
  return State().n;
}

void FailMemAllocAt(uint64_t n) {
  // Turns a relative request into an absolute number: after 5 calls, n = 1 stores 6, and the next
  // call counts to 6, fails and clears the request.
  State().fail_mem_alloc_at = n ? State().n.mem_alloc_calls + n : 0;
}

void FailCreateObjectAt(uint64_t n) {
  State().fail_create_object_at = n ? State().n.create_object_calls + n : 0;
}

bool MemAllocFailurePending() {
  return State().fail_mem_alloc_at != 0;
}
bool CreateObjectFailurePending() {
  return State().fail_create_object_at != 0;
}

}  // namespace nemrik

using nemrik::State;

extern "C" {

void* NPN_MemAlloc(uint32_t size) {
  auto& s = State();
  if (nemrik::CallFails(&s.n.mem_alloc_calls, &s.fail_mem_alloc_at)) return nullptr;
  // Zero bytes still gets a block, so null means failure only.
  void* p = std::malloc(size ? size : 1);
  if (p) ++s.n.live_blocks;
  return p;
}

void NPN_MemFree(void* ptr) {
  if (!ptr) return;
  --State().n.live_blocks;
  std::free(ptr);
}

// Without an allocate callback the memory comes from NPN_MemAlloc, so the call counts there too
// and a failure requested for that function can surface here.
NPObject* NPN_CreateObject(NPP npp, NPClass* aClass) {
  auto& s = State();
  if (nemrik::CallFails(&s.n.create_object_calls, &s.fail_create_object_at)) return nullptr;
  if (!aClass) return nullptr;
  NPObject* obj = aClass->allocate ? aClass->allocate(npp, aClass)
                                   : static_cast<NPObject*>(NPN_MemAlloc(sizeof(NPObject)));
  if (!obj) return nullptr;
  obj->_class = aClass;
  obj->referenceCount = 1;
  ++s.n.live_objects;
  return obj;
}

NPObject* NPN_RetainObject(NPObject* npobj) {
  if (npobj) ++npobj->referenceCount;
  return npobj;
}

// The count is already 0 while deallocate runs, so a nested release of the same object returns at
// the first check.
void NPN_ReleaseObject(NPObject* npobj) {
  if (!npobj || npobj->referenceCount == 0) return;
  if (--npobj->referenceCount) return;
  --State().n.live_objects;
  if (npobj->_class && npobj->_class->deallocate) {
    npobj->_class->deallocate(npobj);
  } else {
    NPN_MemFree(npobj);
  }
}

// Leaves the variant void, so releasing it twice is harmless. String characters must have come
// from NPN_MemAlloc.
void NPN_ReleaseVariantValue(NPVariant* variant) {
  if (!variant) return;
  if (variant->type == NPVariantType_String) {
    NPN_MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (variant->type == NPVariantType_Object) {
    NPN_ReleaseObject(variant->value.objectValue);
  }
  variant->type = NPVariantType_Void;
  variant->value.objectValue = nullptr;
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name) {
  if (!name) return nullptr;
  // The lookup inserts an empty slot for a new name, which the next line fills; a known name keeps
  // its entry and address.
  auto& slot = nemrik::IdentifierTable().by_name[name];
  if (!slot) slot.reset(new nemrik::IdentifierEntry{true, 0, name});
  return slot.get();
}

NPIdentifier NPN_GetIntIdentifier(int32_t intid) {
  auto& slot = nemrik::IdentifierTable().by_number[intid];
  if (!slot) slot.reset(new nemrik::IdentifierEntry{false, intid, std::string()});
  return slot.get();
}

bool NPN_IdentifierIsString(NPIdentifier identifier) {
  return identifier && nemrik::Entry(identifier)->is_string;
}

NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier) {
  if (!NPN_IdentifierIsString(identifier)) return nullptr;
  const std::string& name = nemrik::Entry(identifier)->name;
  // The terminator needs one more byte, and a length of 4294967295 plus 1 would wrap to a size of
  // 0. The caller frees the copy with NPN_MemFree.
  if (name.size() >= UINT32_MAX) return nullptr;
  NPUTF8* text = static_cast<NPUTF8*>(NPN_MemAlloc(static_cast<uint32_t>(name.size() + 1)));
  if (text) std::memcpy(text, name.c_str(), name.size() + 1);
  return text;
}

// A result of 0 may be the number itself, a null identifier or a string one;
// NPN_IdentifierIsString picks out the last.
int32_t NPN_IntFromIdentifier(NPIdentifier identifier) {
  if (!identifier || nemrik::Entry(identifier)->is_string) return 0;
  return nemrik::Entry(identifier)->number;
}

}  // extern "C"
