// A page's whole session with the plug-in module (two instances, their
// objects requested and released, names looked up, listings of several
// sizes, "test_var" written and read, an object used after its instance
// went away) repeated with NPN_MemAlloc failing at its first, second, ...
// n-th call of the session, and with NPN_CreateObject failing likewise.
// The call in which the failure fires must fail cleanly (false and a Null
// result, a null object with NPERR_NO_ERROR, an error from NPP_New, and
// nothing changed or left allocated); the same call made again at once
// must then work, and the rest of the session must go exactly as it goes
// without failures. At the end nothing handed out by the runtime remains.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "builder/listing.h"
#include "npapi/npapi.h"
#include "runtime/host.h"
#include "runtime/module_loader.h"
#include "runtime/npn.h"

namespace {

enum class Kind {
  kNew,      // NPP_New for the slot's instance
  kGet,      // NPP_GetValue(NPPVpluginScriptableNPObject): one more reference
  kRelease,  // the script drops one reference of the slot
  kDestroy,  // NPP_Destroy
  kHasMethod,
  kHasProperty,
  kInvoke,
  kInvokeDefault,
  kGetProperty,
  kSetProperty,
};

struct Op {
  Op(Kind k, int s, const char* n = "", std::string t = "", int32_t v = 0)
      : kind(k), slot(s), name(n), text(std::move(t)), value(v) {}
  Kind kind;
  int slot;  // instance 0 or 1, and the references taken from it
  const char* name;
  std::string text;  // the "Disasm" argument
  int32_t value;     // the "test_var" value written
};

std::string Program(size_t bytes) {
  static const char kCode[] = "558BEC83EC10F3A566AB0F1F440000E8000000002E8B0485001040000FC8C3";
  std::string s;
  while (s.size() < 2 * bytes) s += kCode;
  return s.substr(0, 2 * bytes);
}

const std::vector<Op>& Session() {
  static const std::vector<Op> ops = {
      {Kind::kNew, 0},
      {Kind::kNew, 1},
      {Kind::kGet, 0},
      {Kind::kSetProperty, 0, "test_var", "", 4},
      {Kind::kGet, 1},
      {Kind::kGet, 0},
      {Kind::kHasMethod, 0, "Disasm"},
      {Kind::kHasMethod, 1, "disasm"},
      {Kind::kHasProperty, 1, "test_var"},
      {Kind::kInvoke, 0, "Disasm", "90"},
      {Kind::kInvoke, 1, "Disasm", ""},
      {Kind::kInvoke, 0, "Disasm", Program(4096)},
      {Kind::kInvoke, 1, "Disasm", "F3"},
      {Kind::kInvoke, 1, "Other", "90"},
      {Kind::kSetProperty, 0, "test_var", "", -7},
      {Kind::kGetProperty, 1, "test_var"},
      {Kind::kGetProperty, 1, "Disasm"},
      {Kind::kSetProperty, 1, "Disasm", "", 9},
      {Kind::kInvokeDefault, 0},
      {Kind::kRelease, 0},
      {Kind::kDestroy, 0},
      // The object outlives its instance while the script holds it.
      {Kind::kInvoke, 0, "Disasm", "C3"},
      {Kind::kGetProperty, 0, "test_var"},
      {Kind::kRelease, 0},
      {Kind::kRelease, 1},
      {Kind::kDestroy, 1},
  };
  return ops;
}

NPVariant Garbage() {
  NPVariant v;
  std::memset(&v, 0, sizeof v);
  v.type = NPVariantType_Int32;
  v.value.intValue = 0x5A5A5A5A;
  return v;
}

bool IsGarbage(const NPVariant& v) {
  return v.type == NPVariantType_Int32 && v.value.intValue == 0x5A5A5A5A;
}

// What a call answered, and what was alive afterwards.
struct Outcome {
  std::string what;
  int64_t blocks;
  int64_t objects;
};

class FailureInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(nemrik::LoadModule(NEMRIK_MODULE_PATH, &module_, &error)) << error;
    ASSERT_TRUE(nemrik::StartPlugin(module_.entry, &host_, &error)) << error;
  }

  void TearDown() override {
    nemrik::FailMemAllocAt(0);
    nemrik::FailCreateObjectAt(0);
    if (host_.started) {
      EXPECT_EQ(nemrik::StopPlugin(&host_), NPERR_NO_ERROR);
    }
    nemrik::UnloadModule(&module_);
  }

  // Runs one call of the session and describes its answer.
  Outcome Run(const Op& op) {
    nemrik::PluginInstance& inst = instances_[op.slot];
    std::vector<NPObject*>& refs = refs_[op.slot];
    NPObject* obj = refs.empty() ? nullptr : refs.back();
    const NPIdentifier id = NPN_GetStringIdentifier(op.name);
    std::string what;
    switch (op.kind) {
      case Kind::kNew: {
        const NPError err = nemrik::NewInstance(host_, &inst);
        what = err == NPERR_NO_ERROR
                   ? "created"
                   : "error, record " + std::string(inst.npp.pdata ? "set" : "none");
        break;
      }
      case Kind::kGet: {
        NPObject* o = reinterpret_cast<NPObject*>(&inst);
        const NPError err = host_.funcs.getvalue(&inst.npp, NPPVpluginScriptableNPObject, &o);
        what = "error " + std::to_string(err) + ", ";
        if (!o) {
          what += "null object";
        } else {
          if (!refs.empty() && o != refs.back()) what += "another object, ";
          refs.push_back(o);
          what += "object with " + std::to_string(o->referenceCount) + " references";
        }
        break;
      }
      case Kind::kRelease:
        NPN_ReleaseObject(obj);
        refs.pop_back();
        what = "released";
        break;
      case Kind::kDestroy:
        what = "error " + std::to_string(nemrik::DestroyInstance(host_, &inst));
        break;
      case Kind::kHasMethod:
        what = nemrik::ScriptHasMethod(obj, id) ? "true" : "false";
        break;
      case Kind::kHasProperty:
        what = nemrik::ScriptHasProperty(obj, id) ? "true" : "false";
        break;
      case Kind::kInvoke:
      case Kind::kInvokeDefault: {
        const NPVariant arg =
            nemrik::StringVariant(op.text.data(), static_cast<uint32_t>(op.text.size()));
        NPVariant result = Garbage();
        const bool ok = op.kind == Kind::kInvoke
                            ? nemrik::ScriptInvoke(obj, id, &arg, 1, &result)
                            : nemrik::ScriptInvokeDefault(obj, &arg, 1, &result);
        what = ok ? "true " : "false ";
        if (result.type == NPVariantType_String) {
          const NPString& s = result.value.stringValue;
          what += "string " + std::string(s.UTF8Length ? s.UTF8Characters : "", s.UTF8Length);
        } else {
          what +=
              result.type == NPVariantType_Null ? "Null" : "type " + std::to_string(result.type);
        }
        NPN_ReleaseVariantValue(&result);
        break;
      }
      case Kind::kGetProperty: {
        NPVariant v = Garbage();
        const bool ok = nemrik::ScriptGetProperty(obj, id, &v);
        what = std::string(ok ? "true " : "false ") +
               (IsGarbage(v)
                    ? "untouched"
                    : "type " + std::to_string(v.type) + " " + std::to_string(v.value.intValue));
        break;
      }
      case Kind::kSetProperty: {
        NPVariant v;
        std::memset(&v, 0, sizeof v);
        v.type = NPVariantType_Int32;
        v.value.intValue = op.value;
        what = nemrik::ScriptSetProperty(obj, id, &v) ? "true" : "false";
        break;
      }
    }
    const nemrik::NpnCounts c = nemrik::GetNpnCounts();
    return {what, c.live_blocks - base_.live_blocks, c.live_objects - base_.live_objects};
  }

  // How a call that met a failing allocation must answer.
  static std::string CleanFailure(const Op& op) {
    switch (op.kind) {
      case Kind::kNew:
        return "error, record none";
      case Kind::kGet:
        return "error 0, null object";
      case Kind::kHasMethod:
      case Kind::kHasProperty:
      case Kind::kSetProperty:
        return "false";
      case Kind::kInvoke:
        return "false Null";
      case Kind::kGetProperty:
        return "false untouched";
      default:
        return "(this call allocates nothing)";
    }
  }

  // The session from a fresh start. arm() is called at its start; fired()
  // says whether the armed failure has happened. Without a failure the
  // outcomes are recorded; with one they are compared with the record.
  void RunSession(const std::function<void()>& arm, const std::function<bool()>& pending,
                  std::vector<Outcome>* clean, const std::string& trace) {
    SCOPED_TRACE(trace);
    instances_.assign(2, nemrik::PluginInstance());
    refs_.assign(2, {});
    base_ = nemrik::GetNpnCounts();
    const bool recording = clean->empty();
    int fired = 0;
    arm();
    const std::vector<Op>& ops = Session();
    for (size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i));
      const bool armed = pending();
      const Outcome before{"", nemrik::GetNpnCounts().live_blocks - base_.live_blocks,
                           nemrik::GetNpnCounts().live_objects - base_.live_objects};
      Outcome got = Run(ops[i]);
      if (armed && !pending()) {
        ++fired;
        EXPECT_EQ(got.what, CleanFailure(ops[i]));
        EXPECT_EQ(got.blocks, before.blocks) << "the failed call left memory behind";
        EXPECT_EQ(got.objects, before.objects) << "the failed call left an object behind";
        got = Run(ops[i]);  // the same call again, now without failure
      }
      if (recording) {
        clean->push_back(got);
      } else {
        EXPECT_EQ(got.what, (*clean)[i].what);
        EXPECT_EQ(got.blocks, (*clean)[i].blocks);
        EXPECT_EQ(got.objects, (*clean)[i].objects);
      }
    }
    EXPECT_LE(fired, 1);
    const nemrik::NpnCounts end = nemrik::GetNpnCounts();
    EXPECT_EQ(end.live_blocks, base_.live_blocks) << "NPN_MemAlloc blocks left over";
    EXPECT_EQ(end.live_objects, base_.live_objects) << "objects left over";
    last_fired_ = fired;
  }

  // Calls of one kind that the session makes without failures.
  uint64_t CleanCalls(uint64_t nemrik::NpnCounts::*field, std::vector<Outcome>* clean) {
    const uint64_t before = nemrik::GetNpnCounts().*field;
    RunSession([] {}, [] { return false; }, clean, "without failures");
    return nemrik::GetNpnCounts().*field - before;
  }

  void Sweep(uint64_t nemrik::NpnCounts::*field, void (*fail_at)(uint64_t), bool (*pending)(),
             const char* what) {
    std::vector<Outcome> clean;
    const uint64_t calls = CleanCalls(field, &clean);
    ASSERT_GE(calls, 1u);
    // The clean session is what the module promises; check its key answers
    // so that a sweep against a broken record cannot pass.
    ASSERT_EQ(clean.size(), Session().size());
    EXPECT_EQ(clean[9].what, "true string 00401000|90|nop|1|#");
    EXPECT_EQ(clean[11].what, "true string " + nemrik::Listing(Program(4096)));
    EXPECT_EQ(clean[15].what, "true type 3 -7");
    EXPECT_EQ(clean[21].what, "true string " + nemrik::Listing(std::string("C3")));
    for (uint64_t k = 1; k <= calls + 1; ++k) {
      RunSession([&] { fail_at(k); }, pending, &clean,
                 std::string(what) + " failing at call " + std::to_string(k) + " of " +
                     std::to_string(calls));
      // Every call within the session fails once; one past it never fires.
      EXPECT_EQ(last_fired_, k <= calls ? 1 : 0) << what << " at " << k;
      fail_at(0);
    }
  }

  nemrik::LoadedModule module_;
  nemrik::PluginHost host_;
  std::deque<nemrik::PluginInstance> instances_;
  std::vector<std::vector<NPObject*>> refs_;
  nemrik::NpnCounts base_{};
  int last_fired_ = 0;
};

TEST_F(FailureInjection, MemAllocFailingAtEachCallOfASession) {
  Sweep(&nemrik::NpnCounts::mem_alloc_calls, nemrik::FailMemAllocAt, nemrik::MemAllocFailurePending,
        "NPN_MemAlloc");
}

TEST_F(FailureInjection, CreateObjectFailingAtEachCallOfASession) {
  Sweep(&nemrik::NpnCounts::create_object_calls, nemrik::FailCreateObjectAt,
        nemrik::CreateObjectFailurePending, "NPN_CreateObject");
}

}  // namespace
