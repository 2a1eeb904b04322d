#include "plugin/scriptable_object.h"

#include <cmath>
#include <cstring>

#include "builder/listing.h"
#include "builder/parallel.h"

namespace nemrik {

int32_t id_test = 4;

NPClass kNemrikClass = {
    3,              // structVersion
    Allocate,       // allocate
    Deallocate,     // deallocate
    nullptr,        // invalidate
    HasMethod,      // hasMethod
    Invoke,         // invoke
    InvokeDefault,  // invokeDefault
    HasProperty,    // hasProperty
    getProperty,    // getProperty
    setProperty,    // setProperty
    nullptr,        // removeProperty
    nullptr,        // enumerate
    nullptr,        // construct
};

namespace {

// Whether the identifier is the string name want, compared exactly. An
// integer identifier has no name and matches nothing.
bool NameIs(NPIdentifier name, const char* want) {
  NPUTF8* text = NPN_UTF8FromIdentifier(name);
  if (!text) return false;
  const bool same = std::strcmp(text, want) == 0;
  NPN_MemFree(text);
  return same;
}

void SetNull(NPVariant* v) {
  v->type = NPVariantType_Null;
  v->value.objectValue = nullptr;
}

// A script number is a Double; it is taken when it is a whole number that
// fits. Every other type is refused.
bool ToInt32(const NPVariant& v, int32_t* out) {
  if (v.type == NPVariantType_Int32) {
    *out = v.value.intValue;
    return true;
  }
  if (v.type != NPVariantType_Double) return false;
  const double d = v.value.doubleValue;
  if (!(d >= -2147483648.0 && d <= 2147483647.0) || std::trunc(d) != d) return false;
  *out = static_cast<int32_t>(d);
  return true;
}

}  // namespace

NPClass* GetNPSimpleClass() {
  return &kNemrikClass;
}

NPObject* Allocate(NPP, NPClass*) {
  return static_cast<NPObject*>(NPN_MemAlloc(sizeof(NPObject)));
}

void Deallocate(NPObject* npobj) {
  NPN_MemFree(npobj);
}

bool HasMethod(NPObject*, NPIdentifier name) {
  return NameIs(name, kDisasmMethodId);
}

bool Invoke(NPObject*, NPIdentifier name, const NPVariant* args, uint32_t argCount,
            NPVariant* result) {
  if (result) SetNull(result);
  if (!NameIs(name, kDisasmMethodId)) return false;
  if (argCount < 1 || !args || args[0].type != NPVariantType_String) return false;
  // The characters of a string variant need not end in a NUL.
  const NPString& text = args[0].value.stringValue;
  if (text.UTF8Length == UINT32_MAX || (text.UTF8Length && !text.UTF8Characters)) return false;
  char* copy = static_cast<char*>(NPN_MemAlloc(text.UTF8Length + 1));
  if (!copy) return false;
  if (text.UTF8Length) std::memcpy(copy, text.UTF8Characters, text.UTF8Length);
  copy[text.UTF8Length] = '\0';
  const bool ok = Disasm(result, copy);
  NPN_MemFree(copy);
  return ok;
}

bool InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant* result) {
  if (result) SetNull(result);
  return true;
}

bool HasProperty(NPObject*, NPIdentifier name) {
  return NameIs(name, kTestValPropertyId);
}

bool getProperty(NPObject*, NPIdentifier name, NPVariant* result) {
  if (!result || !NameIs(name, kTestValPropertyId)) return false;
  result->type = NPVariantType_Int32;
  result->value.doubleValue = 0;
  result->value.intValue = id_test;
  return true;
}

bool setProperty(NPObject*, NPIdentifier name, const NPVariant* value) {
  int32_t v;
  if (!value || !NameIs(name, kTestValPropertyId) || !ToInt32(*value, &v)) return false;
  id_test = v;
  return true;
}

namespace {

// The listing is built straight into memory from NPN_MemAlloc, which the
// result string then owns: no copy at the end. Its length is 32 bits wide.
void* ListingAlloc(size_t bytes) {
  return bytes < UINT32_MAX ? NPN_MemAlloc(static_cast<uint32_t>(bytes)) : nullptr;
}
void ListingRelease(void* p) {
  NPN_MemFree(p);
}

}  // namespace

bool Disasm(NPVariant* result, char const* text) {
  if (!result) return true;
  SetNull(result);
  const size_t n = std::strlen(text);
  ListingBuffer listing;
  listing.alloc = ListingAlloc;
  listing.release = ListingRelease;
  // The browser's allocator cannot grow a block in place: growing holds the
  // old listing and the new one at once. So the listing is built in one
  // block with room for the listings of nearly any code (real code needs
  // about 6 characters a digit, random bytes 7.4) and the terminating NUL;
  // the pages past the listing's end are never touched, so the room costs
  // address space, not memory.
  const size_t usual = ListingEstimate(n) < SIZE_MAX ? ListingEstimate(n) + 1 : SIZE_MAX;
  const size_t ample = n <= (SIZE_MAX - usual) / 2 ? usual + 2 * n : usual;
  // A text large enough to gain from threads is converted and listed on
  // every processor, and the threads copy their chunks into the block: its
  // pages are first touched on all of them, not on this one.
  bool ok = ListingReserve(&listing, ample);
  if (ok && ListingThreads(n / 2, 0) > 1)
    ok = BuildListingParallel(text, n, kDefaultAddress, 0, &listing);
  else if (ok)
    ok = BuildListing(text, n, kDefaultAddress, &listing);
  ok = ok && ListingReserve(&listing, 1) && listing.size < UINT32_MAX;
  if (!ok) {
    ListingFree(&listing);
    return false;
  }
  listing.data[listing.size] = '\0';
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = listing.data;
  result->value.stringValue.UTF8Length = static_cast<uint32_t>(listing.size);
  return true;
}

}  // namespace nemrik
