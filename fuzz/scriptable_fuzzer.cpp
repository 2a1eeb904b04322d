// The scriptable object as a page's script drives it, through the host's
// entry points and class records: the input is a sequence of operations
// (instances made and destroyed, objects requested and released, the six
// scripting calls with random string and integer names and random
// arguments, and failures of NPN_MemAlloc or NPN_CreateObject armed at the
// n-th call from now). Every answer is checked against a model of the
// object: which names match, the listing "Disasm" returns, the value of
// "test_var", one object per instance with one reference per request, and
// a clean failure (false, a Null result, nothing changed) exactly when an
// armed failure fired during the call. At the end nothing may be left of
// what the runtime handed out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "fuzz/invariants.h"
#include "npapi/npapi.h"
#include "plugin/npp_gate.h"
#include "plugin/scriptable_object.h"
#include "runtime/host.h"
#include "runtime/npn.h"

namespace {

const uint8_t* g_data;
size_t g_size;

[[noreturn]] void Broken(const std::string& what) {
  nemrik_fuzz::Broken(what, g_data, g_size);
}

void Expect(bool ok, const std::string& what) {
  if (!ok) Broken(what);
}

// Names a script may use: the two the object knows, near misses, and
// arbitrary short texts (kept short so that the runtime's table of
// identifiers, which lives as long as the process, stays small).
const char* const kNames[] = {"Disasm", "test_var", "disasm",    "DISASM",   "Disasm ", " Disasm",
                              "Disas",  "Disasmx",  "test_var ", "Test_var", "test_va", "testvar",
                              "",       "toString", "valueOf",   "length"};
const int32_t kNumbers[] = {0, 1, -1, 2, 4, 15, 0x7FFFFFFF, INT32_MIN};

struct Name {
  NPIdentifier id;
  bool is_string;
  std::string text;
};

Name PickName(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {
      const int32_t n = in.ConsumeBool() ? in.PickValueInArray(kNumbers)
                                         : in.ConsumeIntegralInRange<int32_t>(-8, 64);
      return {NPN_GetIntIdentifier(n), false, ""};
    }
    case 1: {
      // A known name with one character changed.
      std::string s = in.PickValueInArray(kNames);
      if (!s.empty()) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, s.size() - 1);
        const char c = in.ConsumeIntegral<char>();
        s[at] = c ? c : 'x';  // an identifier's name is a C string
      }
      return {NPN_GetStringIdentifier(s.c_str()), true, s};
    }
    case 2: {
      std::string s = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 2));
      s = s.c_str();
      return {NPN_GetStringIdentifier(s.c_str()), true, s};
    }
    default: {
      const std::string s = in.PickValueInArray(kNames);
      return {NPN_GetStringIdentifier(s.c_str()), true, s};
    }
  }
}

// Argument values; the texts they point to live in the pool until the
// operation is over.
struct Args {
  std::vector<NPVariant> v;
  std::vector<std::string> pool;
};

const double kDoubles[] = {0.0,          -0.0,          1.0,          -7.0,          0.5,
                           2147483647.0, -2147483648.0, 2147483648.0, -2147483649.0, 1e300,
                           NAN,          INFINITY,      -INFINITY};
const char kHexish[] = "0123456789ABCDEFabcdef -+xG\t";

NPVariant PickVariant(FuzzedDataProvider& in, Args* a, const std::vector<NPObject*>& held) {
  NPVariant v;
  std::memset(&v, 0, sizeof v);
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      v.type = NPVariantType_Void;
      break;
    case 1:
      v.type = NPVariantType_Null;
      break;
    case 2:
      v.type = NPVariantType_Bool;
      v.value.boolValue = in.ConsumeBool();
      break;
    case 3:
      v.type = NPVariantType_Int32;
      v.value.intValue = in.ConsumeIntegral<int32_t>();
      break;
    case 4:
      v.type = NPVariantType_Double;
      v.value.doubleValue = in.ConsumeBool() ? in.PickValueInArray(kDoubles)
                                             : static_cast<double>(in.ConsumeIntegral<int32_t>());
      break;
    case 5:
      v.type = NPVariantType_Object;
      v.value.objectValue =
          held.empty() ? nullptr : held[in.ConsumeIntegralInRange<size_t>(0, held.size() - 1)];
      break;
    default: {
      // Mostly hex-like text, sometimes raw bytes, NULs included.
      std::string s;
      const size_t n = in.ConsumeIntegralInRange<size_t>(0, 96);
      const bool raw = in.ConsumeIntegralInRange<int>(0, 3) == 0;
      for (size_t i = 0; i < n && in.remaining_bytes(); ++i) {
        const uint8_t b = in.ConsumeIntegral<uint8_t>();
        s += raw ? static_cast<char>(b) : kHexish[b % (sizeof kHexish - 1)];
      }
      a->pool.push_back(s);
      v = nemrik::StringVariant(nullptr, 0);
      v.value.stringValue.UTF8Characters = a->pool.back().empty() ? nullptr : a->pool.back().data();
      v.value.stringValue.UTF8Length = static_cast<uint32_t>(a->pool.back().size());
      break;
    }
  }
  return v;
}

Args PickArgs(FuzzedDataProvider& in, const std::vector<NPObject*>& held) {
  Args a;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 4);
  a.pool.reserve(n);  // the variants point into it
  for (size_t i = 0; i < n; ++i) a.v.push_back(PickVariant(in, &a, held));
  return a;
}

NPVariant Garbage() {
  NPVariant v;
  std::memset(&v, 0, sizeof v);
  v.type = NPVariantType_Int32;
  v.value.intValue = 0x5A5A5A5A;
  return v;
}

bool IsNull(const NPVariant& v) {
  return v.type == NPVariantType_Null;
}

struct Instance {
  nemrik::PluginInstance p;
  NPObject* object = nullptr;  // the instance's object once it exists
};

struct Session {
  nemrik::PluginHost host;
  std::vector<Instance*> instances;
  std::vector<NPObject*> held;  // one entry per reference this script holds
  int32_t test_var = 4;         // the model's value of "test_var"

  // References the model expects on an object: the instance's own while
  // the instance lives, and those held here.
  uint32_t ExpectedReferences(NPObject* o, bool owner_alive) const {
    uint32_t n = owner_alive ? 1 : 0;
    for (NPObject* h : held) n += h == o;
    return n;
  }
};

// The values "test_var" takes: an Int32, or a script number (a Double)
// that is a whole number in the Int32 range. Anything else (a fraction, a
// number out of range, NaN, a string, an object, Null, a Bool) is refused
// and leaves the value as it was.
bool TakesAsInt32(const NPVariant& v, int32_t* out) {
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

bool MemFailureFired(bool before) {
  return before && !nemrik::MemAllocFailurePending();
}

NPObject* PickObject(FuzzedDataProvider& in, const Session& s) {
  if (s.held.empty()) return nullptr;
  return s.held[in.ConsumeIntegralInRange<size_t>(0, s.held.size() - 1)];
}

void CheckTestVar(Session& s, NPObject* o) {
  NPVariant v = Garbage();
  const bool pending = nemrik::MemAllocFailurePending();
  if (pending) return;  // a read now could consume the armed failure
  Expect(nemrik::ScriptGetProperty(o, NPN_GetStringIdentifier("test_var"), &v),
         "getProperty(test_var) failed");
  Expect(v.type == NPVariantType_Int32 && v.value.intValue == s.test_var,
         "test_var reads " + std::to_string(v.value.intValue) + ", expected " +
             std::to_string(s.test_var));
}

void DoInvoke(FuzzedDataProvider& in, Session& s, NPObject* o) {
  const Name name = PickName(in);
  Args args = PickArgs(in, s.held);
  const bool no_result = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  const bool pending = nemrik::MemAllocFailurePending();
  NPVariant result = Garbage();
  const bool ok =
      nemrik::ScriptInvoke(o, name.id, args.v.empty() ? nullptr : args.v.data(),
                           static_cast<uint32_t>(args.v.size()), no_result ? nullptr : &result);
  const bool fired = MemFailureFired(pending);
  const bool disasm = name.is_string && name.text == nemrik::kDisasmMethodId;
  const bool string_arg = !args.v.empty() && args.v[0].type == NPVariantType_String;
  if (no_result) {
    // Without a slot the text is still copied (that allocation may fail),
    // then nothing is listed: true exactly for Disasm with a string.
    const bool want = disasm && string_arg && !fired;
    Expect(ok == want, std::string("Invoke without a result slot ") +
                           (ok ? "succeeded" : "failed") + " for '" + name.text + "'");
    return;
  }
  if (!ok) {
    Expect(IsNull(result), "a failed Invoke left a result that is not Null");
    // Disasm with a string fails only when an allocation failed.
    Expect(!(disasm && string_arg) || fired, "Invoke(Disasm, string) failed");
    return;
  }
  // A failed allocation may be made up for by a smaller one (a listing
  // that outgrows its reservation asks for half its size more, then for
  // what it needs); success must still give the exact listing below.
  Expect(disasm, "Invoke succeeded for '" + name.text + "'");
  if (string_arg) {
    const NPString& arg = args.v[0].value.stringValue;
    // The text ends at its first NUL, as the builder reads a C string.
    const std::string chars(arg.UTF8Characters ? arg.UTF8Characters : "", arg.UTF8Length);
    const std::string text = chars.c_str();
    Expect(result.type == NPVariantType_String, "Disasm gave no string");
    const NPString& got = result.value.stringValue;
    const std::string listing(got.UTF8Length ? got.UTF8Characters : "", got.UTF8Length);
    Expect(listing == nemrik::Listing(text), "Disasm('" + text + "') gave " + listing);
    Expect(got.UTF8Characters && got.UTF8Characters[got.UTF8Length] == '\0',
           "the listing is not NUL-terminated");
  }
  NPN_ReleaseVariantValue(&result);
}

void Step(FuzzedDataProvider& in, Session& s) {
  switch (in.ConsumeIntegralInRange<int>(0, 13)) {
    case 0: {  // a new plug-in element
      if (s.instances.size() >= 4) return;
      Instance* i = new Instance;
      const bool pending = nemrik::MemAllocFailurePending();
      const NPError err = nemrik::NewInstance(s.host, &i->p);
      if (MemFailureFired(pending)) {
        Expect(err != NPERR_NO_ERROR && !i->p.npp.pdata, "NPP_New without memory succeeded");
        Expect(nemrik::DestroyInstance(s.host, &i->p) == NPERR_NO_ERROR,
               "NPP_Destroy of an instance without record failed");
        delete i;
        return;
      }
      Expect(err == NPERR_NO_ERROR, "NPP_New failed");
      s.instances.push_back(i);
      return;
    }
    case 1: {  // an element goes away; its object lives on while held
      if (s.instances.empty()) return;
      const size_t k = in.ConsumeIntegralInRange<size_t>(0, s.instances.size() - 1);
      Instance* i = s.instances[k];
      Expect(nemrik::DestroyInstance(s.host, &i->p) == NPERR_NO_ERROR, "NPP_Destroy failed");
      Expect(i->p.npp.pdata == nullptr, "NPP_Destroy left the record");
      if (i->object && s.ExpectedReferences(i->object, false))
        Expect(i->object->referenceCount == s.ExpectedReferences(i->object, false),
               "wrong reference count after NPP_Destroy");
      s.instances.erase(s.instances.begin() + static_cast<std::ptrdiff_t>(k));
      delete i;
      return;
    }
    case 2: {  // the page asks for the scriptable object
      if (s.instances.empty() || s.held.size() >= 8) return;
      Instance* i = s.instances[in.ConsumeIntegralInRange<size_t>(0, s.instances.size() - 1)];
      const bool mem = nemrik::MemAllocFailurePending();
      const bool create = nemrik::CreateObjectFailurePending();
      NPObject* o = reinterpret_cast<NPObject*>(&s);
      const NPError err = s.host.funcs.getvalue(&i->p.npp, NPPVpluginScriptableNPObject, &o);
      Expect(err == NPERR_NO_ERROR, "NPP_GetValue failed");
      const bool fired = MemFailureFired(mem) || (create && !nemrik::CreateObjectFailurePending());
      if (fired) {
        Expect(o == nullptr && i->object == nullptr, "object creation failed but gave an object");
        return;
      }
      Expect(o != nullptr, "NPP_GetValue gave no object");
      Expect(!i->object || o == i->object, "a second request gave another object");
      for (Instance* j : s.instances)
        Expect(j == i || j->object != o, "two instances share an object");
      i->object = o;
      s.held.push_back(o);
      Expect(o->referenceCount == s.ExpectedReferences(o, true), "wrong reference count");
      return;
    }
    case 3: {  // the script drops a reference
      if (s.held.empty()) return;
      const size_t k = in.ConsumeIntegralInRange<size_t>(0, s.held.size() - 1);
      NPN_ReleaseObject(s.held[k]);
      s.held.erase(s.held.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
    case 4: {
      NPObject* o = PickObject(in, s);
      if (!o) return;
      const Name name = PickName(in);
      const bool pending = nemrik::MemAllocFailurePending();
      const bool has = nemrik::ScriptHasMethod(o, name.id);
      const bool want = name.is_string && name.text == nemrik::kDisasmMethodId;
      Expect(has == (want && !MemFailureFired(pending)), "HasMethod('" + name.text + "') is wrong");
      return;
    }
    case 5: {
      NPObject* o = PickObject(in, s);
      if (o) DoInvoke(in, s, o);
      return;
    }
    case 6: {
      NPObject* o = PickObject(in, s);
      if (!o) return;
      Args args = PickArgs(in, s.held);
      NPVariant result = Garbage();
      const bool ok = nemrik::ScriptInvokeDefault(o, args.v.empty() ? nullptr : args.v.data(),
                                                  static_cast<uint32_t>(args.v.size()), &result);
      Expect(ok && IsNull(result), "InvokeDefault did not give Null");
      return;
    }
    case 7: {
      NPObject* o = PickObject(in, s);
      if (!o) return;
      const Name name = PickName(in);
      const bool pending = nemrik::MemAllocFailurePending();
      const bool has = nemrik::ScriptHasProperty(o, name.id);
      const bool want = name.is_string && name.text == nemrik::kTestValPropertyId;
      Expect(has == (want && !MemFailureFired(pending)),
             "HasProperty('" + name.text + "') is wrong");
      return;
    }
    case 8: {
      NPObject* o = PickObject(in, s);
      if (!o) return;
      const Name name = PickName(in);
      const bool pending = nemrik::MemAllocFailurePending();
      NPVariant v = Garbage();
      const bool ok = nemrik::ScriptGetProperty(o, name.id, &v);
      const bool want = name.is_string && name.text == nemrik::kTestValPropertyId;
      if (want && !MemFailureFired(pending)) {
        Expect(ok && v.type == NPVariantType_Int32 && v.value.intValue == s.test_var,
               "getProperty(test_var) is wrong");
      } else {
        Expect(!ok, "getProperty('" + name.text + "') succeeded");
        Expect(v.type == NPVariantType_Int32 && v.value.intValue == 0x5A5A5A5A,
               "a failed getProperty changed the result");
      }
      return;
    }
    case 9: {
      NPObject* o = PickObject(in, s);
      if (!o) return;
      const Name name = PickName(in);
      Args args = PickArgs(in, s.held);
      if (args.v.empty()) return;
      const NPVariant& value = args.v[0];
      const bool pending = nemrik::MemAllocFailurePending();
      const bool ok = nemrik::ScriptSetProperty(o, name.id, &value);
      const bool fired = MemFailureFired(pending);
      const bool want = name.is_string && name.text == nemrik::kTestValPropertyId && !fired;
      if (!want) {
        Expect(!ok, "setProperty('" + name.text + "') succeeded");
      } else if (int32_t n; TakesAsInt32(value, &n)) {
        Expect(ok, "setProperty(test_var) refused a whole number in range");
        s.test_var = n;
      } else {
        Expect(!ok, "setProperty(test_var) took a value that is not a whole 32-bit number");
      }
      CheckTestVar(s, o);
      return;
    }
    case 10:
      nemrik::FailMemAllocAt(in.ConsumeIntegralInRange<uint64_t>(0, 6));
      return;
    case 11:
      nemrik::FailCreateObjectAt(in.ConsumeIntegralInRange<uint64_t>(0, 3));
      return;
    case 12: {  // any other instance variable is refused and changes nothing
      if (s.instances.empty()) return;
      Instance* i = s.instances[in.ConsumeIntegralInRange<size_t>(0, s.instances.size() - 1)];
      NPObject* o = reinterpret_cast<NPObject*>(&s);
      int n = in.ConsumeIntegralInRange<int>(0, 40);
      if (n == NPPVpluginScriptableNPObject) n = NPPVpluginNameString;
      const NPPVariable var = static_cast<NPPVariable>(n);
      Expect(s.host.funcs.getvalue(&i->p.npp, var, &o) == NPERR_GENERIC_ERROR &&
                 o == reinterpret_cast<NPObject*>(&s),
             "NPP_GetValue answered another variable");
      return;
    }
    default: {
      NPObject* o = PickObject(in, s);
      if (o) CheckTestVar(s, o);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  nemrik::id_test = 4;  // each input starts from a freshly loaded module
  nemrik::FailMemAllocAt(0);
  nemrik::FailCreateObjectAt(0);
  const nemrik::NpnCounts base = nemrik::GetNpnCounts();

  Session s;
  const nemrik::ModuleEntryPoints entry{NP_Initialize, NP_GetEntryPoints, NP_Shutdown};
  std::string error;
  Expect(nemrik::StartPlugin(entry, &s.host, &error), "the module does not start: " + error);

  FuzzedDataProvider in(data, size);
  for (int steps = 0; steps < 64 && in.remaining_bytes(); ++steps) Step(in, s);

  nemrik::FailMemAllocAt(0);
  nemrik::FailCreateObjectAt(0);
  for (NPObject* o : s.held) NPN_ReleaseObject(o);
  for (Instance* i : s.instances) {
    Expect(nemrik::DestroyInstance(s.host, &i->p) == NPERR_NO_ERROR, "NPP_Destroy failed");
    delete i;
  }
  Expect(nemrik::StopPlugin(&s.host) == NPERR_NO_ERROR, "NP_Shutdown failed");
  const nemrik::NpnCounts end = nemrik::GetNpnCounts();
  Expect(end.live_objects == base.live_objects, "objects left over");
  Expect(end.live_blocks == base.live_blocks, "NPN_MemAlloc blocks left over");
  return 0;
}
