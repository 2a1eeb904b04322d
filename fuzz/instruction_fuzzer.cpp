// The instruction as data on arbitrary bytes. The bytes, copied so that
// they end right before a page with no access, are walked with
// nemrik_decode_instruction; for every instruction:
//   - nemrik_format_instruction writes exactly the record nemrik_decode
//     gives for the same bytes, and the records walk the listing of
//     nemrik_disasm_bytes;
//   - the invariants of fuzz/instruction_invariants.h hold (sound fields,
//     targets exactly where the flow has one, invalid forms stop, the
//     operands' registers in the text).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/guarded_end.h"
#include "fuzz/instruction_invariants.h"
#include "nemrik/nemrik.h"

namespace {

using nemrik_fuzz::AppendRecord;
using nemrik_fuzz::CheckInstruction;
using nemrik_fuzz::SameRecord;

// Reports a broken invariant with the input that broke it and aborts, so
// that libFuzzer keeps the input as a crash artifact.
[[noreturn]] void Broken(const std::string& what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\ninput (%zu bytes):", what.c_str(), size);
  for (size_t i = 0; i < size && i < 256; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fprintf(stderr, size > 256 ? " ...\n" : "\n");
  std::abort();
}

constexpr size_t kMaxInput = 1 << 12;

uint8_t* GuardedEnd() {
  return nemrik_fuzz::GuardedEnd<kMaxInput>();
}

// An instruction that its caller changed is formatted without a read out
// of bounds: some of its bytes overwritten by the input's, a record or 0
// back, and a record that is well-formed.
void FormatChanged(const nemrik_instruction& insn, const uint8_t* data, size_t size) {
  if (size < 4) return;
  nemrik_instruction changed = insn;
  uint8_t* raw = reinterpret_cast<uint8_t*>(&changed);
  for (size_t i = 0; i + 1 < size && i < 16; i += 2) raw[data[i] % sizeof changed] = data[i + 1];
  nemrik_record r;
  if (nemrik_format_instruction(&changed, &r) == 0) return;
  if (r.bytes_length != std::strlen(r.bytes) || r.text_length != std::strlen(r.text) ||
      r.remark_length != std::strlen(r.remark))
    Broken("a changed instruction formats to a record whose lengths are not its texts'", data,
           size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // The first byte picks an address near the top now and then, so that
  // targets wrap.
  const uint32_t address = size && (data[0] & 1) ? 0xFFFFFF00u + data[0] : 0x00401000u;
  uint8_t* code = GuardedEnd() - size;
  if (size) std::memcpy(code, data, size);

  std::string walked;
  const uint8_t* p = code;
  size_t left = size;
  uint32_t at = address;
  nemrik_instruction insn;
  nemrik_record decoded, formatted;
  size_t n;
  while ((n = nemrik_decode_instruction(p, left, at, &insn)) != 0) {
    if (n != insn.length || insn.address != at) Broken("the decoded length or address", data, size);
    if (nemrik_decode(p, left, at, &decoded) != n)
      Broken("nemrik_decode's length differs", data, size);
    if (nemrik_format_instruction(&insn, &formatted) != n || !SameRecord(formatted, decoded))
      Broken(std::string("formatted '") + formatted.bytes + "|" + formatted.text + "|" +
                 formatted.remark + "' where the record is '" + decoded.bytes + "|" + decoded.text +
                 "|" + decoded.remark + "'",
             data, size);
    if (const std::string fault = CheckInstruction(insn, decoded, p, left); !fault.empty())
      Broken(fault, data, size);
    AppendRecord(walked, formatted);
    FormatChanged(insn, data, size);
    if (n >= left) break;
    p += n;
    left -= n;
    at += static_cast<uint32_t>(n);
  }
  size_t listed = 0;
  char* listing = nemrik_disasm_bytes(size ? data : nullptr, size, address, &listed);
  if (!listing) Broken("nemrik_disasm_bytes returned NULL", data, size);
  if (walked != std::string(listing, listed))
    Broken("the instructions do not walk the listing's records", data, size);
  nemrik_free(listing);
  return 0;
}
