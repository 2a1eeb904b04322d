// The C interface on arbitrary input. The bytes, copied so that they end
// right before a page with no access, are walked with nemrik_decode: the
// records must be those of nemrik_disasm_bytes, and no byte past the end
// may be read (the page faults). The same input read as hex text must list
// through nemrik_disasm exactly as through the listing builder. (The
// listing on threads has a target of its own: fuzz_parallel.)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/listing.h"
#include "fuzz/decode_walk.h"
#include "fuzz/guarded_end.h"
#include "fuzz/invariants.h"
#include "nemrik/nemrik.h"

namespace {

using nemrik_fuzz::Broken;

constexpr size_t kMaxInput = 1 << 16;

uint8_t* GuardedEnd() {
  return nemrik_fuzz::GuardedEnd<kMaxInput>();
}

void Append(std::string& s, const nemrik_record& r) {
  char address[16];
  std::snprintf(address, sizeof address, "%08X|", static_cast<unsigned>(r.address));
  s += address;
  s.append(r.bytes, r.bytes_length).append("|").append(r.text, r.text_length).append("|");
  s += std::to_string(r.length);
  s.append("|").append(r.remark, r.remark_length).append("#");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const uint32_t address = size ? 0xFFFFFF00u + data[0] : 0;

  size_t n = 0;
  char* listing = nemrik_disasm_bytes(data, size, address, &n);
  if (!listing) Broken("nemrik_disasm_bytes returned NULL", data, size);
  if (std::strlen(listing) != n) Broken("the length is not the string's", data, size);

  uint8_t* code = GuardedEnd() - size;
  if (size) std::memcpy(code, data, size);
  std::string walked;
  uint32_t at = address;
  nemrik_fuzz::DecodeWalk(code, size, address, [&](const nemrik_record& r, size_t k) {
    if (k != r.length || r.address != at) Broken("nemrik_decode's result", data, size);
    if (std::strlen(r.bytes) != r.bytes_length || std::strlen(r.text) != r.text_length ||
        std::strlen(r.remark) != r.remark_length)
      Broken("a text's length field", data, size);
    Append(walked, r);
    at += static_cast<uint32_t>(k);
  });
  if (walked != std::string(listing, n)) Broken("the decode walk is not the listing", data, size);
  nemrik_free(listing);

  // The input as text, NUL bytes included (the text ends at the first).
  const char* text = reinterpret_cast<const char*>(data);
  char* from_text = nemrik_disasm(size ? text : nullptr, size, address, &n);
  if (!from_text) Broken("nemrik_disasm returned NULL", data, size);
  const std::string builder = nemrik::Listing(text, strnlen(text, size), address);
  if (builder != std::string(from_text, n)) Broken("nemrik_disasm is not the builder", data, size);
  nemrik_free(from_text);
  return 0;
}
