#include "bench/roads.h"

#include <Zydis/Zydis.h>
#include <capstone/capstone.h>
#include <distorm3/distorm.h>

#include <cstdio>
#include <cstring>
#ifdef __linux__
#include <sched.h>
#endif

#include "builder/listing.h"
#include "builder/parallel.h"
#include "nemrik/nemrik.h"
#ifdef NEMRIK_BENCH_PLUGIN_ROAD
#include "runtime/host.h"
#include "runtime/module_loader.h"
#endif

namespace nemrik_bench {
namespace {

// ---------------------------------------------------------------------------
// Nemrik. The listing builder writes into its own ListingBuffer, which has
// the same malloc/realloc ownership as OutBuffer; the memory is lent to it
// for the pass and taken back, so every road reuses one buffer in the same way.

// The Nemrik roads need no context; any non-null pointer says "ready".
char no_context;
void* OpenNothing(std::string*) {
  return &no_context;
}
void CloseNothing(void*) {}

template <typename F>
bool IntoOut(OutBuffer* out, Output* records, F list) {
  nemrik::ListingBuffer lb;
  lb.data = out->data;
  lb.cap = out->cap;
  lb.size = 0;
  const bool ok = list(&lb);
  out->data = lb.data;
  out->cap = lb.cap;
  out->size = lb.size;
  *records = {out->data, out->size};
  return ok;
}

// Hex text in, listing string out: the builder's whole road.
bool NemrikHexPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  return IntoOut(out, records, [&c](nemrik::ListingBuffer* lb) {
    return nemrik::BuildListing(c.hex.data(), c.hex.size(), kBaseAddress, lb);
  });
}

// The builder as a "Disasm" call uses it: a new buffer for every listing,
// grown from nothing. The buffer of the previous pass is released here, as
// a caller releases it after use.
bool NemrikFreshPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  nemrik::ListingBuffer lb;
  const bool ok = nemrik::BuildListing(c.hex.data(), c.hex.size(), kBaseAddress, &lb);
  std::free(out->data);
  out->data = lb.data;
  out->cap = lb.cap;
  out->size = lb.size;
  *records = {out->data, out->size};
  return ok;
}

// The same without the conversion of the text: bytes in, listing out.
bool NemrikBytesPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  return IntoOut(out, records, [&c](nemrik::ListingBuffer* lb) {
    return nemrik::ListBytes(c.bytes.data(), c.count, kBaseAddress, lb);
  });
}

// The C interface's hex call: a new string per listing, released at the
// next pass.
bool NemrikCPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  size_t n = 0;
  char* p = nemrik_disasm(c.hex.data(), c.hex.size(), kBaseAddress, &n);
  std::free(out->data);
  out->data = p;
  out->cap = out->size = p ? n : 0;
  *records = {out->data, out->size};
  return p != nullptr;
}

// The C interface's record walk: one nemrik_decode per instruction, each
// record written out as the listing writes it.
bool NemrikDecodePass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  out->Clear();
  const uint8_t* code = c.bytes.data();
  size_t left = c.count;
  uint32_t address = kBaseAddress;
  nemrik_record r;
  size_t n;
  // The record's texts lie in arrays of whole 16-byte blocks: they are
  // copied in blocks, the next field writing over what a block carries
  // too much.
  auto put = [](char* w, const char* p, size_t k) {
    std::memcpy(w, p, 16);
    std::memcpy(w + 16, p + 16, 16);
    for (size_t i = 32; i < k; i += 16) std::memcpy(w + i, p + i, 16);
    return w + k;
  };
  while ((n = nemrik_decode(code, left, address, &r)) != 0) {
    char* w = PutHex8(out->Reserve(1024), address);
    *w++ = '|';
    w = put(w, r.bytes, r.bytes_length);
    *w++ = '|';
    w = put(w, r.text, r.text_length);
    *w++ = '|';
    w = PutDecimal(w, r.length);
    *w++ = '|';
    w = put(w, r.remark, r.remark_length);
    *w++ = '#';
    out->Commit(w);
    if (n >= left) break;
    code += n;
    left -= n;
    address += static_cast<uint32_t>(n);
  }
  *records = {out->data, out->size};
  return true;
}

// Decoding alone, no text: nemrik_decode_instruction per instruction, and a
// "#" per instruction so that the records count. The facts are folded into
// a sum that the compiler cannot drop.
volatile uint32_t g_sink;

bool NemrikInstructionPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
  out->Clear();
  const uint8_t* code = c.bytes.data();
  size_t left = c.count;
  uint32_t address = kBaseAddress;
  nemrik_instruction in;
  uint32_t sum = 0;
  char* w = out->Reserve(left + 16);
  size_t n;
  while ((n = nemrik_decode_instruction(code, left, address, &in)) != 0) {
    sum += in.mnemonic + in.operands[0].kind + in.flow;
    *w++ = '#';
    if (n >= left) break;
    code += n;
    left -= n;
    address += static_cast<uint32_t>(n);
  }
  out->Commit(w);
  g_sink = sum;
  *records = {out->data, out->size};
  return true;
}

// The builder on every processor of the machine: the benchmark keeps itself
// on one, so the pass lets its threads go anywhere and comes back after.
bool NemrikParallelPass(void*, const Corpus& c, OutBuffer* out, Output* records) {
#ifdef __linux__
  cpu_set_t pinned, all;
  sched_getaffinity(0, sizeof pinned, &pinned);
  CPU_ZERO(&all);
  for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &all);
  sched_setaffinity(0, sizeof all, &all);
#endif
  const bool ok = IntoOut(out, records, [&c](nemrik::ListingBuffer* lb) {
    return nemrik::BuildListingParallel(c.hex.data(), c.hex.size(), kBaseAddress, 0, lb);
  });
#ifdef __linux__
  sched_setaffinity(0, sizeof pinned, &pinned);
#endif
  return ok;
}

// ---------------------------------------------------------------------------
// Nemrik through the plug-in module, as a page calls it: the module is loaded
// and started once, one instance gives its scriptable object, and every pass
// is one call of the object's Invoke with "Disasm" and the hex text. The
// string result is read where the module put it and released at the next
// pass, so the road pays what a page pays and no copy of ours.

#ifdef NEMRIK_BENCH_PLUGIN_ROAD

struct PluginState {
  nemrik::LoadedModule module;
  nemrik::PluginHost host;
  nemrik::PluginInstance instance;
  bool have_instance = false;
  NPObject* object = nullptr;
  NPIdentifier disasm = nullptr;
  NPVariant result;
};

void PluginClose(void* ctx) {
  PluginState* s = static_cast<PluginState*>(ctx);
  NPN_ReleaseVariantValue(&s->result);
  if (s->object) NPN_ReleaseObject(s->object);
  if (s->have_instance) nemrik::DestroyInstance(s->host, &s->instance);
  if (s->host.started) nemrik::StopPlugin(&s->host);
  nemrik::UnloadModule(&s->module);
  delete s;
}

void* PluginOpen(std::string* error) {
  PluginState* s = new PluginState;
  std::memset(&s->result, 0, sizeof s->result);
  if (!nemrik::LoadModule(ModulePath(), &s->module, error) ||
      !nemrik::StartPlugin(s->module.entry, &s->host, error)) {
    PluginClose(s);
    return nullptr;
  }
  if (nemrik::NewInstance(s->host, &s->instance) != NPERR_NO_ERROR) {
    *error = "NPP_New failed";
    PluginClose(s);
    return nullptr;
  }
  s->have_instance = true;
  s->object = nemrik::GetScriptableObject(s->host, &s->instance);
  if (!s->object) {
    *error = "the module gave no scriptable object";
    PluginClose(s);
    return nullptr;
  }
  s->disasm = NPN_GetStringIdentifier("Disasm");
  return s;
}

bool PluginPass(void* ctx, const Corpus& c, OutBuffer*, Output* records) {
  PluginState* s = static_cast<PluginState*>(ctx);
  NPN_ReleaseVariantValue(&s->result);
  std::memset(&s->result, 0, sizeof s->result);
  const NPVariant arg = nemrik::StringVariant(c.hex.data(), static_cast<uint32_t>(c.hex.size()));
  if (!nemrik::ScriptInvoke(s->object, s->disasm, &arg, 1, &s->result) ||
      s->result.type != NPVariantType_String) {
    return false;
  }
  const NPString& str = s->result.value.stringValue;
  *records = {str.UTF8Characters, str.UTF8Length};
  return true;
}

#endif  // NEMRIK_BENCH_PLUGIN_ROAD

// ---------------------------------------------------------------------------
// Zydis: decoder and Intel formatter, visible operands only, as its own
// examples do for text output.

struct ZydisState {
  ZydisDecoder decoder;
  ZydisFormatter formatter;
};

void* ZydisOpen(std::string* error) {
  ZydisState* s = new ZydisState;
  if (!ZYAN_SUCCESS(
          ZydisDecoderInit(&s->decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)) ||
      !ZYAN_SUCCESS(ZydisFormatterInit(&s->formatter, ZYDIS_FORMATTER_STYLE_INTEL))) {
    *error = "Zydis initialisation failed";
    delete s;
    return nullptr;
  }
  return s;
}

void ZydisClose(void* ctx) {
  delete static_cast<ZydisState*>(ctx);
}

bool ZydisPass(void* ctx, const Corpus& c, OutBuffer* out, Output* records) {
  const ZydisState* s = static_cast<const ZydisState*>(ctx);
  const uint8_t* p = c.bytes.data();
  out->Clear();
  size_t off = 0;
  while (off < c.count) {
    ZydisDecoderContext dctx;
    ZydisDecodedInstruction insn;
    if (!ZYAN_SUCCESS(
            ZydisDecoderDecodeInstruction(&s->decoder, &dctx, p + off, c.count - off, &insn))) {
      ++off;
      continue;
    }
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT_VISIBLE];
    ZydisDecoderDecodeOperands(&s->decoder, &dctx, &insn, ops, insn.operand_count_visible);
    const uint32_t address = kBaseAddress + static_cast<uint32_t>(off);
    char* w = BeginRecord(out->Reserve(kRecordRoom), address, p + off, insn.length);
    ZydisFormatterFormatInstruction(&s->formatter, &insn, ops, insn.operand_count_visible, w, 256,
                                    address, nullptr);
    w += std::strlen(w);
    out->Commit(EndRecord(w, insn.length));
    off += insn.length;
  }
  *records = {out->data, out->size};
  return true;
}

// Zydis decoding alone: ZydisDecoderDecodeFull, every operand, no text.
bool ZydisDecodePass(void* ctx, const Corpus& c, OutBuffer* out, Output* records) {
  const ZydisState* s = static_cast<const ZydisState*>(ctx);
  const uint8_t* p = c.bytes.data();
  out->Clear();
  char* w = out->Reserve(c.count + 16);
  size_t off = 0;
  uint32_t sum = 0;
  while (off < c.count) {
    ZydisDecodedInstruction insn;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&s->decoder, p + off, c.count - off, &insn, ops))) {
      ++off;
      continue;
    }
    sum += insn.mnemonic + ops[0].type;
    *w++ = '#';
    off += insn.length;
  }
  out->Commit(w);
  g_sink = sum;
  *records = {out->data, out->size};
  return true;
}

// ---------------------------------------------------------------------------
// Capstone: cs_disasm_iter with one reused instruction, detail off, Intel
// syntax.

struct CapstoneState {
  csh handle;
  cs_insn* insn;
};

void* CapstoneOpen(std::string* error) {
  CapstoneState* s = new CapstoneState;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &s->handle) != CS_ERR_OK) {
    *error = "cs_open failed";
    delete s;
    return nullptr;
  }
  cs_option(s->handle, CS_OPT_DETAIL, CS_OPT_OFF);
  cs_option(s->handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_INTEL);
  s->insn = cs_malloc(s->handle);
  return s;
}

// The same with detail on, as its users who want operands run it.
void* CapstoneDetailOpen(std::string* error) {
  CapstoneState* s = static_cast<CapstoneState*>(CapstoneOpen(error));
  if (!s) return nullptr;
  cs_free(s->insn, 1);
  cs_option(s->handle, CS_OPT_DETAIL, CS_OPT_ON);
  s->insn = cs_malloc(s->handle);
  return s;
}

void CapstoneClose(void* ctx) {
  CapstoneState* s = static_cast<CapstoneState*>(ctx);
  cs_free(s->insn, 1);
  cs_close(&s->handle);
  delete s;
}

bool CapstonePass(void* ctx, const Corpus& c, OutBuffer* out, Output* records) {
  CapstoneState* s = static_cast<CapstoneState*>(ctx);
  out->Clear();
  const uint8_t* code = c.bytes.data();
  size_t left = c.count;
  uint64_t address = kBaseAddress;
  while (left) {
    const uint8_t* start = code;
    const uint64_t at = address;
    if (!cs_disasm_iter(s->handle, &code, &left, &address, s->insn)) {
      ++code;
      --left;
      ++address;
      continue;
    }
    const cs_insn* in = s->insn;
    char* w = BeginRecord(out->Reserve(kRecordRoom), static_cast<uint32_t>(at), start, in->size);
    w = Put(w, in->mnemonic, std::strlen(in->mnemonic));
    if (in->op_str[0]) {
      *w++ = ' ';
      w = Put(w, in->op_str, std::strlen(in->op_str));
    }
    out->Commit(EndRecord(w, in->size));
  }
  *records = {out->data, out->size};
  return true;
}

// ---------------------------------------------------------------------------
// diStorm: distorm_decompose in blocks, distorm_format per instruction. An
// undecodable byte comes back as a one-byte entry flagged FLAG_NOT_DECODABLE
// and is skipped.

void* DistormOpen(std::string*) {
  return new _DInst[256];
}
void DistormClose(void* ctx) {
  delete[] static_cast<_DInst*>(ctx);
}

bool DistormPass(void* ctx, const Corpus& c, OutBuffer* out, Output* records) {
  _DInst* di = static_cast<_DInst*>(ctx);
  out->Clear();
  _CodeInfo ci;
  ci.codeOffset = kBaseAddress;
  ci.nextOffset = 0;
  ci.code = c.bytes.data();
  ci.codeLen = static_cast<int>(c.count);
  ci.dt = Decode32Bits;
  ci.features = DF_NONE;
  while (ci.codeLen > 0) {
    unsigned int used = 0;
    const _DecodeResult r = distorm_decompose(&ci, di, 256, &used);
    if (r == DECRES_INPUTERR) return false;
    for (unsigned int i = 0; i < used; ++i) {
      if (di[i].flags == FLAG_NOT_DECODABLE) continue;
      _DecodedInst text;
      distorm_format(&ci, &di[i], &text);
      const size_t at = static_cast<size_t>(di[i].addr - kBaseAddress);
      char* w = BeginRecord(out->Reserve(kRecordRoom), static_cast<uint32_t>(di[i].addr),
                            c.bytes.data() + at, di[i].size);
      w = Put(w, reinterpret_cast<const char*>(text.mnemonic.p), text.mnemonic.length);
      if (text.operands.length) {
        *w++ = ' ';
        w = Put(w, reinterpret_cast<const char*>(text.operands.p), text.operands.length);
      }
      out->Commit(EndRecord(w, di[i].size));
    }
    if (r == DECRES_SUCCESS) break;
    const _OffsetType done = ci.nextOffset - ci.codeOffset;
    if (done == 0) return false;
    ci.code += done;
    ci.codeLen -= static_cast<int>(done);
    ci.codeOffset = ci.nextOffset;
  }
  *records = {out->data, out->size};
  return true;
}

const std::vector<Road> kRoads = {
    {"nemrik (hex text, BuildListing)", OpenNothing, CloseNothing, NemrikHexPass, true},
    {"nemrik (BuildListing, new buffer)", OpenNothing, CloseNothing, NemrikFreshPass, false},
#ifdef NEMRIK_BENCH_PLUGIN_ROAD
    {"nemrik (plug-in Invoke)", PluginOpen, PluginClose, PluginPass, false},
#endif
    {"nemrik (bytes, ListBytes)", OpenNothing, CloseNothing, NemrikBytesPass, false},
    {"nemrik (C nemrik_disasm)", OpenNothing, CloseNothing, NemrikCPass, false},
    {"nemrik (C nemrik_decode walk)", OpenNothing, CloseNothing, NemrikDecodePass, false},
    {"nemrik (every core, parallel)", OpenNothing, CloseNothing, NemrikParallelPass, false},
    {"nemrik (decode only, nemrik_decode_instruction)", OpenNothing, CloseNothing,
     NemrikInstructionPass, false},
    {"zydis", ZydisOpen, ZydisClose, ZydisPass, false},
    {"zydis (decode only, DecodeFull)", ZydisOpen, ZydisClose, ZydisDecodePass, false},
    {"capstone", CapstoneOpen, CapstoneClose, CapstonePass, false},
    {"capstone (detail on)", CapstoneDetailOpen, CapstoneClose, CapstonePass, false},
    {"distorm", DistormOpen, DistormClose, DistormPass, false},
};

}  // namespace

const std::vector<Road>& Roads() {
  return kRoads;
}

std::string& ModulePath() {
#ifdef NEMRIK_BENCH_MODULE_PATH
  static std::string path = NEMRIK_BENCH_MODULE_PATH;
#else
  static std::string path;
#endif
  return path;
}

std::string PeerVersions() {
  char s[160];
  int major = 0, minor = 0;
  cs_version(&major, &minor);
  const ZyanU64 z = ZydisGetVersion();
  const unsigned d = distorm_version();
  std::snprintf(s, sizeof s, "zydis %u.%u.%u, capstone %d.%d, distorm %u.%u.%u",
                static_cast<unsigned>(ZYDIS_VERSION_MAJOR(z)),
                static_cast<unsigned>(ZYDIS_VERSION_MINOR(z)),
                static_cast<unsigned>(ZYDIS_VERSION_PATCH(z)), major, minor, d >> 16,
                (d >> 8) & 0xFF, d & 0xFF);
  return s;
}

}  // namespace nemrik_bench
