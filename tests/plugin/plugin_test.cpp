// The plug-in module as a host sees it: loaded from its file, started
// through its entry points, its instances and scriptable objects driven
// through the runtime's NPN functions and the objects' class records.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "npapi/npapi.h"
#include "runtime/host.h"
#include "runtime/module_loader.h"
#include "runtime/npn.h"

namespace {

using nemrik::GetNpnCounts;
using nemrik::PluginInstance;

const char kModulePath[] = NEMRIK_MODULE_PATH;

NPIdentifier Id(const char* name) {
  return NPN_GetStringIdentifier(name);
}

NPVariant Variant(NPVariantType type) {
  NPVariant v;
  std::memset(&v, 0, sizeof v);
  v.type = type;
  return v;
}
NPVariant Int32(int32_t i) {
  NPVariant v = Variant(NPVariantType_Int32);
  v.value.intValue = i;
  return v;
}
NPVariant Double(double d) {
  NPVariant v = Variant(NPVariantType_Double);
  v.value.doubleValue = d;
  return v;
}
NPVariant Bool(bool b) {
  NPVariant v = Variant(NPVariantType_Bool);
  v.value.boolValue = b;
  return v;
}
// The variant points into the text, which must outlive it.
NPVariant Str(const char* s) {
  return nemrik::StringVariant(s, static_cast<uint32_t>(std::strlen(s)));
}
NPVariant Str(const std::string& s) {
  return nemrik::StringVariant(s.data(), static_cast<uint32_t>(s.size()));
}
NPVariant Str(std::string&&) = delete;
NPVariant Object(NPObject* o) {
  NPVariant v = Variant(NPVariantType_Object);
  v.value.objectValue = o;
  return v;
}

// A result slot filled with something that is not Null.
NPVariant Garbage() {
  return Int32(0x5A5A5A5A);
}

std::string StringOf(const NPVariant& v) {
  return std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length);
}

// Loads the module for each test and checks, when the test is done, that
// every object and every block handed out by the runtime has come back.
class Module : public ::testing::Test {
 protected:
  void SetUp() override { Start(kModulePath); }

  void Start(const std::string& path) {
    base_ = GetNpnCounts();
    std::string error;
    ASSERT_TRUE(nemrik::LoadModule(path, &module_, &error)) << error;
    ASSERT_TRUE(nemrik::StartPlugin(module_.entry, &host_, &error)) << error;
  }

  void TearDown() override {
    nemrik::FailMemAllocAt(0);
    nemrik::FailCreateObjectAt(0);
    for (PluginInstance& i : instances_) {
      if (i.npp.pdata) {
        EXPECT_EQ(nemrik::DestroyInstance(host_, &i), NPERR_NO_ERROR);
      }
    }
    if (host_.started) {
      EXPECT_EQ(nemrik::StopPlugin(&host_), NPERR_NO_ERROR);
    }
    nemrik::UnloadModule(&module_);
    EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects) << "objects left over";
    EXPECT_EQ(GetNpnCounts().live_blocks, base_.live_blocks) << "NPN_MemAlloc blocks left over";
  }

  PluginInstance* NewInstance() {
    instances_.emplace_back();
    EXPECT_EQ(nemrik::NewInstance(host_, &instances_.back()), NPERR_NO_ERROR);
    return &instances_.back();
  }

  // The caller's reference to the instance's object; released by the caller.
  NPObject* ObjectOf(PluginInstance* i) { return nemrik::GetScriptableObject(host_, i); }

  // A fresh instance's object, with the caller's reference already given
  // back: the instance keeps it alive until the end of the test.
  NPObject* NewObject() {
    NPObject* o = ObjectOf(NewInstance());
    EXPECT_NE(o, nullptr);
    NPN_ReleaseObject(o);
    return o;
  }

  int32_t ReadTestVar(NPObject* o) {
    NPVariant v = Garbage();
    EXPECT_TRUE(nemrik::ScriptGetProperty(o, Id("test_var"), &v));
    EXPECT_EQ(v.type, NPVariantType_Int32);
    return v.value.intValue;
  }

  void WriteTestVar(NPObject* o, int32_t value) {
    const NPVariant v = Int32(value);
    ASSERT_TRUE(nemrik::ScriptSetProperty(o, Id("test_var"), &v));
  }

  nemrik::LoadedModule module_;
  nemrik::PluginHost host_;
  std::deque<PluginInstance> instances_;  // handles stay where they are
  nemrik::NpnCounts base_{};
};

// ---------------------------------------------------------------------------
// Entry points

NPError FillByInitialize(const nemrik::ModuleEntryPoints& e, NPPluginFuncs* t) {
  return e.initialize(nullptr, t);
}
NPError FillByGetEntryPoints(const nemrik::ModuleEntryPoints& e, NPPluginFuncs* t) {
  return e.get_entry_points(t);
}

TEST_F(Module, EntryPointsFillTheWholeTable) {
  const struct {
    const char* name;
    NPError (*fill)(const nemrik::ModuleEntryPoints&, NPPluginFuncs*);
  } entries[] = {
      {"NP_Initialize", FillByInitialize},
      {"NP_GetEntryPoints", FillByGetEntryPoints},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    NPPluginFuncs table;
    std::memset(&table, 0xA5, sizeof table);  // whatever the host left there
    ASSERT_EQ(entry.fill(module_.entry, &table), NPERR_NO_ERROR);
    EXPECT_EQ(table.size, sizeof(NPPluginFuncs));
    if (sizeof(void*) == 4) {
      EXPECT_EQ(table.size, 60);
    }
    EXPECT_EQ(table.version, 19);
    EXPECT_NE(table.newp, nullptr);
    EXPECT_NE(table.destroy, nullptr);
    EXPECT_NE(table.setwindow, nullptr);
    EXPECT_NE(table.getvalue, nullptr);
    EXPECT_EQ(table.newp, host_.funcs.newp);
    EXPECT_EQ(table.getvalue, host_.funcs.getvalue);
    // Everything else, padding included, is zero.
    NPPluginFuncs expected;
    std::memset(&expected, 0, sizeof expected);
    expected.size = table.size;
    expected.version = table.version;
    expected.newp = table.newp;
    expected.destroy = table.destroy;
    expected.setwindow = table.setwindow;
    expected.getvalue = table.getvalue;
    EXPECT_EQ(std::memcmp(&table, &expected, sizeof table), 0);
  }
  EXPECT_NE(module_.entry.get_entry_points(nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(module_.entry.shutdown(), NPERR_NO_ERROR);
}

// The module exports its three entry points and nothing of its insides.
TEST_F(Module, ExportsOnlyTheEntryPoints) {
  for (const char* name : {"NPP_New", "NPP_Destroy", "NPP_GetValue", "NPP_GetScriptableInstance",
                           "InitializePluginFunctions", "Disasm", "id_test"}) {
    EXPECT_EQ(dlsym(module_.handle, name), nullptr) << name;
  }
}

// ---------------------------------------------------------------------------
// The class record and the names

TEST_F(Module, ClassRecord) {
  NPObject* a = NewObject();
  NPObject* b = NewObject();
  ASSERT_NE(a->_class, nullptr);
  EXPECT_EQ(a->_class, b->_class) << "one class record for the module";
  const NPClass& c = *a->_class;
  EXPECT_EQ(c.structVersion, 3u);
  EXPECT_NE(c.allocate, nullptr);
  EXPECT_NE(c.deallocate, nullptr);
  EXPECT_EQ(c.invalidate, nullptr);
  EXPECT_NE(c.hasMethod, nullptr);
  EXPECT_NE(c.invoke, nullptr);
  EXPECT_NE(c.invokeDefault, nullptr);
  EXPECT_NE(c.hasProperty, nullptr);
  EXPECT_NE(c.getProperty, nullptr);
  EXPECT_NE(c.setProperty, nullptr);
  EXPECT_EQ(c.removeProperty, nullptr);
  EXPECT_EQ(c.enumerate, nullptr);
  EXPECT_EQ(c.construct, nullptr);
}

// Every operation that takes a name answers to "Disasm" or "test_var"
// exactly, and to nothing else; integer identifiers have no name.
TEST_F(Module, NamesAreComparedExactly) {
  const struct {
    NPIdentifier id;
    const char* what;
    bool method;
    bool property;
  } names[] = {
      {Id("Disasm"), "Disasm", true, false},
      {Id("disasm"), "disasm", false, false},
      {Id("DISASM"), "DISASM", false, false},
      {Id("Disasm "), "Disasm+blank", false, false},
      {Id(" Disasm"), "blank+Disasm", false, false},
      {Id("Disas"), "Disas", false, false},
      {Id("DisasmX"), "DisasmX", false, false},
      {Id("test_var"), "test_var", false, true},
      {Id("Test_var"), "Test_var", false, false},
      {Id("TEST_VAR"), "TEST_VAR", false, false},
      {Id("test_var "), "test_var+blank", false, false},
      {Id("test_va"), "test_va", false, false},
      {Id(""), "empty", false, false},
      {NPN_GetIntIdentifier(0), "int 0", false, false},
      {NPN_GetIntIdentifier(4), "int 4", false, false},
      {NPN_GetIntIdentifier(-1), "int -1", false, false},
  };
  NPObject* o = NewObject();
  const NPVariant arg = Str("90");
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(nemrik::ScriptHasMethod(o, n.id), n.method);
    EXPECT_EQ(nemrik::ScriptHasProperty(o, n.id), n.property);

    NPVariant result = Garbage();
    EXPECT_EQ(nemrik::ScriptInvoke(o, n.id, &arg, 1, &result), n.method);
    if (n.method) {
      EXPECT_EQ(result.type, NPVariantType_String);
    } else {
      EXPECT_EQ(result.type, NPVariantType_Null);
    }
    NPN_ReleaseVariantValue(&result);

    WriteTestVar(o, 3);
    const NPVariant eleven = Int32(11);
    EXPECT_EQ(nemrik::ScriptSetProperty(o, n.id, &eleven), n.property);
    EXPECT_EQ(ReadTestVar(o), n.property ? 11 : 3);

    NPVariant value = Garbage();
    EXPECT_EQ(nemrik::ScriptGetProperty(o, n.id, &value), n.property);
    if (n.property) {
      EXPECT_EQ(value.type, NPVariantType_Int32);
      EXPECT_EQ(value.value.intValue, 11);
    } else {
      EXPECT_EQ(value.type, NPVariantType_Int32) << "result left as it was";
      EXPECT_EQ(value.value.intValue, Garbage().value.intValue);
    }
  }
}

// ---------------------------------------------------------------------------
// "Disasm"

class Disasm : public Module {
 protected:
  void SetUp() override {
    Module::SetUp();
    obj_ = NewObject();
  }

  // Calls "Disasm" with the argument and returns the string result; checks
  // it is a NUL-terminated NPN_MemAlloc block owned by the receiver.
  std::string Call(const NPVariant& arg) {
    NPVariant result = Garbage();
    const int64_t blocks = GetNpnCounts().live_blocks;
    EXPECT_TRUE(nemrik::ScriptInvoke(obj_, Id("Disasm"), &arg, 1, &result));
    EXPECT_EQ(result.type, NPVariantType_String);
    if (result.type != NPVariantType_String) return "<no string>";
    EXPECT_EQ(GetNpnCounts().live_blocks, blocks + 1) << "the result is the only block left";
    const std::string s = StringOf(result);
    EXPECT_EQ(result.value.stringValue.UTF8Characters[s.size()], '\0');
    NPN_ReleaseVariantValue(&result);
    return s;
  }

  NPObject* obj_ = nullptr;
};

TEST_F(Disasm, Listings) {
  const struct {
    const char* hex;
    const char* listing;
  } cases[] = {
      {"90", "00401000|90|nop|1|#"},
      {"9090", "00401000|90|nop|1|#00401001|90|nop|1|#"},
      {"909", "00401000|90|nop|1|#"},  // a last single digit starts nothing
      {"", ""},
      {"9", ""},
      {"F3", "00401000|F3:||1|Prefix REP:#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(Call(Str(c.hex)), c.listing);
  }
  EXPECT_EQ(Call(Str("90")).size(), 19u);
}

// A long text goes through whole and gives what the listing builder gives.
TEST_F(Disasm, LongInputMatchesTheListingBuilder) {
  std::string hex;
  uint32_t x = 12345;
  for (int i = 0; i < 150000; ++i) {
    x = x * 1103515245u + 12345u;
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[(x >> 16) & 15];
    hex += kDigits[(x >> 24) & 15];
  }
  const std::string expected = nemrik::Listing(hex);
  ASSERT_GT(expected.size(), hex.size());
  EXPECT_EQ(Call(Str(hex)), expected);
}

// A listing much longer than real code makes for its text (a "Prefix REP:"
// record per byte) outgrows the first reservation of the result and still
// comes back whole, with every other block released.
TEST_F(Disasm, ListingLongerThanTheReservation) {
  std::string hex;
  for (int i = 0; i < 50000; ++i) hex += "F3";
  EXPECT_EQ(Call(Str(hex)), nemrik::Listing(hex));
}

// The characters of a string variant need not end in a NUL: only UTF8Length
// of them are read. The text itself ends at its first NUL.
TEST_F(Disasm, ReadsTheArgumentByItsLength) {
  std::vector<char> exact = {'9', '0'};  // no NUL behind it
  EXPECT_EQ(Call(nemrik::StringVariant(exact.data(), 2)), "00401000|90|nop|1|#");
  const std::string longer = "90909090";
  EXPECT_EQ(Call(nemrik::StringVariant(longer.data(), 2)), "00401000|90|nop|1|#");
  const std::string with_nul = std::string("90") + '\0' + "9090";
  EXPECT_EQ(Call(Str(with_nul)), "00401000|90|nop|1|#");
}

// A string variant whose length promises characters it does not point to
// (no characters at all, or a length whose copy with its NUL cannot be
// sized) is refused with a Null result; no characters and length 0 is the
// empty text.
TEST_F(Disasm, RefusesAStringItCannotRead) {
  const std::string ninety = "90";
  const struct {
    const char* what;
    const char* chars;
    uint32_t length;
  } cases[] = {
      {"no characters, length 2", nullptr, 2},
      {"no characters, length 1", nullptr, 1},
      {"the largest length", ninety.data(), std::numeric_limits<uint32_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t blocks = GetNpnCounts().live_blocks;
    const NPVariant arg = nemrik::StringVariant(c.chars, c.length);
    NPVariant result = Garbage();
    EXPECT_FALSE(nemrik::ScriptInvoke(obj_, Id("Disasm"), &arg, 1, &result));
    EXPECT_EQ(result.type, NPVariantType_Null);
    EXPECT_EQ(GetNpnCounts().live_blocks, blocks);
  }
  EXPECT_EQ(Call(nemrik::StringVariant(nullptr, 0)), "");
}

// Without a string as first argument the call fails with a Null result and
// reads no argument.
TEST_F(Disasm, RefusesAMissingOrNonStringArgument) {
  const NPVariant ninety = Str("90");
  const struct {
    const char* what;
    std::vector<NPVariant> args;
    uint32_t count;
  } cases[] = {
      {"no argument", {}, 0},
      {"count 0 with a string behind it", {ninety}, 0},
      {"void", {Variant(NPVariantType_Void)}, 1},
      {"null", {Variant(NPVariantType_Null)}, 1},
      {"bool", {Bool(true)}, 1},
      {"int32", {Int32(0x90)}, 1},
      {"double", {Double(90)}, 1},
      {"object", {Object(obj_)}, 1},
      {"string second", {Int32(1), ninety}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NPVariant result = Garbage();
    const NPVariant* args = c.args.empty() ? nullptr : c.args.data();
    EXPECT_FALSE(nemrik::ScriptInvoke(obj_, Id("Disasm"), args, c.count, &result));
    EXPECT_EQ(result.type, NPVariantType_Null);
  }
}

TEST_F(Disasm, ExtraArgumentsAndAMissingResultSlot) {
  const NPVariant args[] = {Str("90"), Int32(7), Str("F4")};
  NPVariant result = Garbage();
  ASSERT_TRUE(nemrik::ScriptInvoke(obj_, Id("Disasm"), args, 3, &result));
  EXPECT_EQ(StringOf(result), "00401000|90|nop|1|#");
  NPN_ReleaseVariantValue(&result);
  // Without a result slot there is nothing to store; the call still succeeds.
  EXPECT_TRUE(nemrik::ScriptInvoke(obj_, Id("Disasm"), args, 1, nullptr));
}

// Every allocation of the call failing in turn: false, a Null result and
// nothing leaked. The call succeeds again afterwards.
TEST_F(Disasm, EveryAllocationFailing) {
  const NPVariant arg = Str("9090");
  const uint64_t before = GetNpnCounts().mem_alloc_calls;
  Call(arg);
  const uint64_t calls = GetNpnCounts().mem_alloc_calls - before;
  ASSERT_GE(calls, 1u);
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const int64_t blocks = GetNpnCounts().live_blocks;
    nemrik::FailMemAllocAt(k);
    NPVariant result = Garbage();
    EXPECT_FALSE(nemrik::ScriptInvoke(obj_, Id("Disasm"), &arg, 1, &result));
    EXPECT_EQ(result.type, NPVariantType_Null);
    EXPECT_FALSE(nemrik::MemAllocFailurePending());
    EXPECT_EQ(GetNpnCounts().live_blocks, blocks);
  }
  EXPECT_EQ(Call(arg), "00401000|90|nop|1|#00401001|90|nop|1|#");
}

// ---------------------------------------------------------------------------
// "test_var"

// A freshly loaded module reads 4. A copy of the file is loaded, so that the
// value is the initial one whatever other tests wrote.
TEST_F(Module, TestVarStartsAtFour) {
  const std::string copy =
      ::testing::TempDir() + "nemrik_module_copy_" + std::to_string(getpid()) + ".so";
  std::filesystem::copy_file(kModulePath, copy, std::filesystem::copy_options::overwrite_existing);
  TearDown();
  instances_.clear();
  Start(copy);
  NPObject* o = NewObject();
  EXPECT_EQ(ReadTestVar(o), 4);
  // Both writes and reads go through the same shared value.
  WriteTestVar(o, -7);
  EXPECT_EQ(ReadTestVar(o), -7);
  std::filesystem::remove(copy);
}

TEST_F(Module, TestVarIsSharedByAllObjectsAndInstances) {
  PluginInstance* first = NewInstance();
  NPObject* a = ObjectOf(first);
  NPObject* b = NewObject();
  ASSERT_NE(a, b);
  WriteTestVar(a, -7);
  EXPECT_EQ(ReadTestVar(a), -7);
  EXPECT_EQ(ReadTestVar(b), -7);
  WriteTestVar(b, 123456);
  EXPECT_EQ(ReadTestVar(a), 123456);
  // It outlives the instances.
  NPN_ReleaseObject(a);
  EXPECT_EQ(nemrik::DestroyInstance(host_, first), NPERR_NO_ERROR);
  EXPECT_EQ(ReadTestVar(NewObject()), 123456);
}

// An Int32, or a Double that is a whole number in the int32 range (a script
// number), is stored; anything else is refused and changes nothing.
TEST_F(Module, TestVarWrites) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  NPObject* o = NewObject();
  const struct {
    const char* what;
    NPVariant value;
    bool stored;
    int32_t reads;
  } cases[] = {
      {"int32 -7", Int32(-7), true, -7},
      {"int32 min", Int32(INT32_MIN), true, INT32_MIN},
      {"int32 max", Int32(INT32_MAX), true, INT32_MAX},
      {"int32 0", Int32(0), true, 0},
      {"double 12", Double(12.0), true, 12},
      {"double -2^31", Double(-2147483648.0), true, INT32_MIN},
      {"double 2^31-1", Double(2147483647.0), true, INT32_MAX},
      {"double -0", Double(-0.0), true, 0},
      {"double 2^31", Double(2147483648.0), false, 99},
      {"double -2^31-1", Double(-2147483649.0), false, 99},
      {"double 1.5", Double(1.5), false, 99},
      {"double -0.5", Double(-0.5), false, 99},
      {"double 2^40", Double(1099511627776.0), false, 99},
      {"double nan", Double(kNan), false, 99},
      {"double inf", Double(kInf), false, 99},
      {"double -inf", Double(-kInf), false, 99},
      {"bool", Bool(true), false, 99},
      {"null", Variant(NPVariantType_Null), false, 99},
      {"void", Variant(NPVariantType_Void), false, 99},
      {"string", Str("5"), false, 99},
      {"object", Object(o), false, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTestVar(o, 99);
    EXPECT_EQ(nemrik::ScriptSetProperty(o, Id("test_var"), &c.value), c.stored);
    EXPECT_EQ(ReadTestVar(o), c.reads);
  }
}

// ---------------------------------------------------------------------------
// InvokeDefault

TEST_F(Module, InvokeDefaultGivesNull) {
  NPObject* o = NewObject();
  const std::vector<NPVariant> arg_lists[] = {{}, {Int32(1)}, {Str("90"), Double(2.5), Object(o)}};
  for (const auto& args : arg_lists) {
    SCOPED_TRACE(args.size());
    NPVariant result = Garbage();
    EXPECT_TRUE(nemrik::ScriptInvokeDefault(o, args.empty() ? nullptr : args.data(),
                                            static_cast<uint32_t>(args.size()), &result));
    EXPECT_EQ(result.type, NPVariantType_Null);
    EXPECT_EQ(result.value.intValue, 0);
  }
  EXPECT_TRUE(nemrik::ScriptInvokeDefault(o, nullptr, 0, nullptr));
}

// ---------------------------------------------------------------------------
// Instances

// The object is created on the first request; every request hands out one
// more reference, and the record keeps the one of the creation.
TEST_F(Module, OneObjectPerInstanceOneReferencePerRequest) {
  const uint64_t created = GetNpnCounts().create_object_calls;
  PluginInstance* i = NewInstance();
  EXPECT_NE(i->npp.pdata, nullptr);
  EXPECT_EQ(GetNpnCounts().create_object_calls, created) << "no object before a request";

  NPObject* first = ObjectOf(i);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->referenceCount, 2u);
  NPObject* second = ObjectOf(i);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->referenceCount, 3u);
  EXPECT_EQ(GetNpnCounts().create_object_calls, created + 1);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects + 1);

  NPN_ReleaseObject(second);
  NPN_ReleaseObject(first);
  EXPECT_EQ(first->referenceCount, 1u);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects + 1) << "the record holds it";

  // Destroying the instance releases the record's reference: the object goes.
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
  EXPECT_EQ(i->npp.pdata, nullptr);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects);
}

TEST_F(Module, InstancesHaveTheirOwnObjects) {
  PluginInstance* i = NewInstance();
  PluginInstance* j = NewInstance();
  NPObject* a = ObjectOf(i);
  NPObject* b = ObjectOf(j);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects + 2);
  NPN_ReleaseObject(a);
  NPN_ReleaseObject(b);
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects + 1) << "only i's object goes";
}

// A script may keep the object after its instance has gone; it still works
// and goes with the last reference.
TEST_F(Module, ObjectOutlivesItsInstance) {
  PluginInstance* i = NewInstance();
  NPObject* o = ObjectOf(i);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
  EXPECT_EQ(o->referenceCount, 1u);
  const NPVariant arg = Str("90");
  NPVariant result = Garbage();
  EXPECT_TRUE(nemrik::ScriptInvoke(o, Id("Disasm"), &arg, 1, &result));
  EXPECT_EQ(StringOf(result), "00401000|90|nop|1|#");
  NPN_ReleaseVariantValue(&result);
  NPN_ReleaseObject(o);
  EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects);
}

TEST_F(Module, InstanceCallbacksAtTheirEdges) {
  const NPPluginFuncs& f = host_.funcs;
  EXPECT_EQ(f.newp(nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(f.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);

  NPP_t bare{};  // never given to NPP_New: no record
  EXPECT_EQ(f.destroy(&bare, nullptr), NPERR_NO_ERROR);
  NPObject* sentinel = reinterpret_cast<NPObject*>(&bare);
  NPObject* got = sentinel;
  EXPECT_EQ(f.getvalue(&bare, NPPVpluginScriptableNPObject, &got), NPERR_NO_ERROR);
  EXPECT_EQ(got, nullptr);
  got = sentinel;
  EXPECT_EQ(f.getvalue(nullptr, NPPVpluginScriptableNPObject, &got), NPERR_NO_ERROR);
  EXPECT_EQ(got, nullptr);

  PluginInstance* i = NewInstance();
  EXPECT_EQ(f.setwindow(&i->npp, nullptr), NPERR_NO_ERROR);
  for (int variable : {1, 2, 3, 14}) {  // 1 is NPPVpluginNameString
    SCOPED_TRACE(variable);
    got = sentinel;
    EXPECT_EQ(f.getvalue(&i->npp, static_cast<NPPVariable>(variable), &got), NPERR_GENERIC_ERROR);
    EXPECT_EQ(got, sentinel) << "value untouched";
  }
  // Without a place to put the object there is no object: none is made.
  const uint64_t created = GetNpnCounts().create_object_calls;
  EXPECT_EQ(f.getvalue(&i->npp, NPPVpluginScriptableNPObject, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(GetNpnCounts().create_object_calls, created);
  // Destroying twice: the second finds no record.
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
}

TEST_F(Module, InstanceWithoutRequestCreatesNoObject) {
  const uint64_t created = GetNpnCounts().create_object_calls;
  PluginInstance* i = NewInstance();
  EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
  EXPECT_EQ(GetNpnCounts().create_object_calls, created);
}

// ---------------------------------------------------------------------------
// Failures of the host's functions

TEST_F(Module, NewInstanceOutOfMemory) {
  PluginInstance i;
  nemrik::FailMemAllocAt(1);
  EXPECT_EQ(nemrik::NewInstance(host_, &i), NPERR_OUT_OF_MEMORY_ERROR);
  EXPECT_FALSE(nemrik::MemAllocFailurePending());
  EXPECT_EQ(i.npp.pdata, nullptr);
  EXPECT_EQ(nemrik::DestroyInstance(host_, &i), NPERR_NO_ERROR);
}

// When the object cannot be made (by NPN_CreateObject, or by the class's
// allocate), the request still succeeds with a null object, and the next one
// tries again.
TEST_F(Module, ObjectCreationFailing) {
  const struct {
    const char* what;
    void (*arm)();
    bool (*pending)();
  } failures[] = {
      {"NPN_CreateObject", [] { nemrik::FailCreateObjectAt(1); },
       nemrik::CreateObjectFailurePending},
      {"allocate", [] { nemrik::FailMemAllocAt(1); }, nemrik::MemAllocFailurePending},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    PluginInstance* i = NewInstance();
    failure.arm();
    NPObject* got = reinterpret_cast<NPObject*>(i);
    EXPECT_EQ(host_.funcs.getvalue(&i->npp, NPPVpluginScriptableNPObject, &got), NPERR_NO_ERROR);
    EXPECT_FALSE(failure.pending());
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects);

    NPObject* o = ObjectOf(i);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->referenceCount, 2u);
    NPN_ReleaseObject(o);
    EXPECT_EQ(nemrik::DestroyInstance(host_, i), NPERR_NO_ERROR);
    EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects);
  }
}

// When the name cannot be fetched, no name matches: the operations answer
// false and change nothing.
TEST_F(Module, NameUnavailable) {
  NPObject* o = NewObject();
  WriteTestVar(o, 42);
  const NPVariant seven = Int32(7);
  const NPVariant arg = Str("90");
  NPVariant value = Garbage();
  nemrik::FailMemAllocAt(1);
  EXPECT_FALSE(nemrik::ScriptHasMethod(o, Id("Disasm")));
  nemrik::FailMemAllocAt(1);
  EXPECT_FALSE(nemrik::ScriptHasProperty(o, Id("test_var")));
  nemrik::FailMemAllocAt(1);
  EXPECT_FALSE(nemrik::ScriptGetProperty(o, Id("test_var"), &value));
  EXPECT_EQ(value.value.intValue, Garbage().value.intValue);
  nemrik::FailMemAllocAt(1);
  EXPECT_FALSE(nemrik::ScriptSetProperty(o, Id("test_var"), &seven));
  nemrik::FailMemAllocAt(1);
  EXPECT_FALSE(nemrik::ScriptInvoke(o, Id("Disasm"), &arg, 1, &value));
  EXPECT_EQ(value.type, NPVariantType_Null);
  EXPECT_EQ(ReadTestVar(o), 42);
}

// The road the tool takes, with each of its allocations failing in turn:
// a clear error and nothing left behind.
TEST_F(Module, WholeRoadUnderEveryFailure) {
  std::string listing, error;
  const uint64_t before = GetNpnCounts().mem_alloc_calls;
  ASSERT_TRUE(nemrik::HostDisasm(module_.entry, "9090", 4, &listing, &error)) << error;
  EXPECT_EQ(listing, "00401000|90|nop|1|#00401001|90|nop|1|#");
  const uint64_t calls = GetNpnCounts().mem_alloc_calls - before;
  for (uint64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    nemrik::FailMemAllocAt(k);
    error.clear();
    EXPECT_FALSE(nemrik::HostDisasm(module_.entry, "9090", 4, &listing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(GetNpnCounts().live_objects, base_.live_objects);
    EXPECT_EQ(GetNpnCounts().live_blocks, base_.live_blocks);
  }
  nemrik::FailCreateObjectAt(1);
  EXPECT_FALSE(nemrik::HostDisasm(module_.entry, "9090", 4, &listing, &error));
  EXPECT_EQ(GetNpnCounts().live_blocks, base_.live_blocks);
}

// ---------------------------------------------------------------------------
// The host against modules that fail it, and the loader's errors.

NPError FailingInitialize(NPNetscapeFuncs*, NPPluginFuncs*) {
  return NPERR_GENERIC_ERROR;
}
NPError NoGetValue(NPNetscapeFuncs*, NPPluginFuncs* f) {
  std::memset(f, 0, sizeof *f);
  f->size = sizeof *f;
  return NPERR_NO_ERROR;
}
NPError ShortTable(NPNetscapeFuncs* b, NPPluginFuncs* f) {
  NoGetValue(b, f);
  f->newp = [](NPMIMEType, NPP, uint16_t, int16_t, char**, char**, NPSavedData*) -> NPError {
    return NPERR_NO_ERROR;
  };
  f->destroy = [](NPP, NPSavedData**) -> NPError { return NPERR_NO_ERROR; };
  f->getvalue = [](NPP, NPPVariable, void*) -> NPError { return NPERR_NO_ERROR; };
  f->size = 8;
  return NPERR_NO_ERROR;
}
int shutdowns = 0;
NPError CountShutdown() {
  ++shutdowns;
  return NPERR_NO_ERROR;
}

TEST(Host, RefusesAModuleThatFailsToStart) {
  // A module that started and handed over an unusable table is shut down.
  const struct {
    const char* what;
    NP_InitializeFunc initialize;
    int shut_down;
  } modules[] = {
      {"no NP_Initialize", nullptr, 0},
      {"NP_Initialize fails", FailingInitialize, 0},
      {"no getvalue", NoGetValue, 1},
      {"table too short", ShortTable, 1},
  };
  for (const auto& m : modules) {
    SCOPED_TRACE(m.what);
    nemrik::ModuleEntryPoints entry;
    entry.initialize = m.initialize;
    entry.shutdown = CountShutdown;
    shutdowns = 0;
    std::string listing, error;
    EXPECT_FALSE(nemrik::HostDisasm(entry, "90", 2, &listing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(shutdowns, m.shut_down);
  }
}

TEST(Loader, ReportsWhatCannotBeLoaded) {
  const std::string not_a_module =
      ::testing::TempDir() + "nemrik_not_a_module_" + std::to_string(getpid()) + ".so";
  FILE* f = std::fopen(not_a_module.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not an ELF file\n", f);
  std::fclose(f);
  for (const std::string& path : {std::string("/nonexistent/Nemrik_module.so"), not_a_module}) {
    SCOPED_TRACE(path);
    nemrik::LoadedModule m;
    std::string error;
    EXPECT_FALSE(nemrik::LoadModule(path, &m, &error));
    EXPECT_EQ(m.handle, nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
  }
  std::remove(not_a_module.c_str());
}

// A shared object that loads but lacks entry points is refused with the name
// of the first one missing, and is unloaded again.
TEST(Loader, RefusesASharedObjectWithoutTheEntryPoints) {
  const struct {
    const char* path;
    const char* missing;
  } cases[] = {
      {NEMRIK_PARTIAL_MODULE_NONE, "NP_Initialize"},
      {NEMRIK_PARTIAL_MODULE_INITIALIZE, "NP_GetEntryPoints"},
      {NEMRIK_PARTIAL_MODULE_ENTRY_POINTS, "NP_Shutdown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    nemrik::LoadedModule m;
    std::string error;
    EXPECT_FALSE(nemrik::LoadModule(c.path, &m, &error));
    EXPECT_EQ(m.handle, nullptr);
    EXPECT_EQ(error, std::string("the module has no ") + c.missing);
    EXPECT_EQ(dlopen(c.path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  }
}

}  // namespace
