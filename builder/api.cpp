// The library's C interface (include/nemrik/nemrik.h) over the listing
// builder and the decoders.
#include <cstdlib>
#include <cstring>

#include "builder/listing.h"
#include "builder/parallel.h"
#include "decoder/decoder.h"
#include "decoder/facts.h"
#include "format/format.h"
#include "listing/decoded.h"
#include "nemrik/nemrik.h"

namespace {

#define NEMRIK_STR2(x) #x
#define NEMRIK_STR(x) NEMRIK_STR2(x)
constexpr char kVersion[] = NEMRIK_STR(NEMRIK_VERSION_MAJOR) "." NEMRIK_STR(
    NEMRIK_VERSION_MINOR) "." NEMRIK_STR(NEMRIK_VERSION_PATCH);

static_assert(nemrik::kDefaultAddress == NEMRIK_DEFAULT_ADDRESS, "one default address");
static_assert(sizeof(nemrik_record::text) > decltype(nemrik::Decoded::AsmText)::kCapacity &&
                  sizeof(nemrik_record::remark) > decltype(nemrik::Decoded::RemarkText)::kCapacity,
              "a record's texts are never cut");

// Hands the listing over as a NUL-terminated string from malloc, giving back
// what the reservation left unused when that is much.
char* Finish(nemrik::ListingBuffer* out, bool ok, size_t* out_length) {
  if (!ok || !nemrik::ListingReserve(out, 1)) {
    nemrik::ListingFree(out);
    return nullptr;
  }
  out->data[out->size] = '\0';
  char* p = out->data;
  if (out->cap - out->size > out->size / 8 + 4096) {
    if (char* q = static_cast<char*>(std::realloc(p, out->size + 1))) p = q;
  }
  if (out_length) *out_length = out->size;
  return p;
}

// Copies the texts of a decoded instruction into the caller's record, in
// 16-byte blocks: the record's arrays are whole blocks long, and a text has
// its slack behind it.
template <uint32_t N, size_t M>
uint16_t CopyText(char (&to)[M], const nemrik::Text<N>& from) {
  static_assert(M >= 32 && M % 16 == 0 && M <= N + nemrik::kTextSlack, "whole blocks");
  const size_t k = from.n < M - 1 ? from.n : M - 1;
  // The first two blocks whatever the length: most texts fit in them.
  std::memcpy(to, from.s, 16);
  std::memcpy(to + 16, from.s + 16, 16);
  for (size_t i = 32; i < k; i += 16) std::memcpy(to + i, from.s + i, 16);
  to[k] = '\0';
  return static_cast<uint16_t>(k);
}

}  // namespace

namespace nemrik {

namespace {

// The record's fields from an instruction of a row, the shape a constant.
NEMRIK_INLINE size_t FormatShape(const nemrik_instruction& insn, const forms::Row& row,
                                 forms::Shape shape, nemrik_record* record) {
  record->address = insn.address;
  record->length = insn.length;
  record->prefix_count = insn.prefix_count;
  char* end = format::PutHex(record->bytes, insn, row, shape);
  *end = '\0';
  record->bytes_length = static_cast<uint16_t>(end - record->bytes);
  end = format::PutText(record->text, insn, row, shape);
  *end = '\0';
  record->text_length = static_cast<uint16_t>(end - record->text);
  end = format::PutRemark(record->remark, row);
  *end = '\0';
  record->remark_length = static_cast<uint16_t>(end - record->remark);
  record->reserved16 = 0;
  std::memset(record->reserved, 0, sizeof record->reserved);
  return record->length;
}

}  // namespace

size_t FormatRow(const nemrik_instruction& insn, const forms::Row& row, nemrik_record* record) {
  return FormatShape(insn, row, row.shape, record);
}

size_t DecodeRecord(const uint8_t* code, size_t size, uint32_t address, nemrik_record* record) {
  uint8_t tail[2 * nemrik::kPadding];
  const uint8_t* buf = PaddedCode(code, size, tail);
  unsigned prefix;
  if (const forms::Row* row = forms::FindPrefixed(buf, &prefix)) {
    return forms::ForShape(row->shape, [&](forms::Shape shape) NEMRIK_LAMBDA_INLINE {
      nemrik_instruction insn;
      DecodeRow(row, buf, address, &insn, prefix, shape);
      return FormatShape(insn, *row, shape, record);
    });
  }
  nemrik::Decoded d;
  d.InstrAddress = address;
  nemrik::FlushDecoded(&d);
  uint32_t index = 0;
  nemrik::Decode(&d, buf, &index);
  record->address = address;
  record->length = d.InstrSize + d.PrefixCount;
  record->prefix_count = d.PrefixCount;
  record->bytes_length = CopyText(record->bytes, d.HexText);
  record->text_length = CopyText(record->text, d.AsmText);
  record->remark_length = CopyText(record->remark, d.RemarkText);
  record->reserved16 = 0;
  std::memset(record->reserved, 0, sizeof record->reserved);
  return record->length;
}

}  // namespace nemrik

extern "C" {

const char* nemrik_version(void) {
  return kVersion;
}

char* nemrik_disasm(const char* hex, size_t length, uint32_t address, size_t* out_length) {
  if (!hex && length) return nullptr;
  const size_t n = hex ? strnlen(hex, length) : 0;
  nemrik::ListingBuffer out;
  const bool ok = nemrik::BuildListing(hex ? hex : "", n, address, &out);
  return Finish(&out, ok, out_length);
}

char* nemrik_disasm_bytes(const uint8_t* code, size_t size, uint32_t address, size_t* out_length) {
  return nemrik_disasm_bytes_parallel(code, size, address, 1, out_length);
}

char* nemrik_disasm_parallel(const char* hex, size_t length, uint32_t address, unsigned threads,
                             size_t* out_length) {
  if (!hex && length) return nullptr;
  const size_t n = hex ? strnlen(hex, length) : 0;
  nemrik::ListingBuffer out;
  const bool ok = nemrik::BuildListingParallel(hex ? hex : "", n, address, threads, &out);
  return Finish(&out, ok, out_length);
}

char* nemrik_disasm_bytes_parallel(const uint8_t* code, size_t size, uint32_t address,
                                   unsigned threads, size_t* out_length) {
  if (!code && size) return nullptr;
  if (size > SIZE_MAX - nemrik::kPadding) return nullptr;
  nemrik::ListingBuffer listing;
  if (nemrik::ListingThreads(size, threads) > 1) {
    // On threads the bytes are listed where they are, without a copy.
    const bool ok = nemrik::ListUnpaddedParallel(code, size, address, threads, &listing);
    return Finish(&listing, ok, out_length);
  }
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(size + nemrik::kPadding));
  if (!buf) return nullptr;
  if (size) std::memcpy(buf, code, size);
  std::memset(buf + size, 0, nemrik::kPadding);
  // The usual size of a listing, reserved at once (growth copies).
  if (size <= SIZE_MAX / 2) nemrik::ListingReserve(&listing, nemrik::ListingEstimate(2 * size));
  const bool ok = nemrik::ListBytes(buf, size, address, &listing);
  std::free(buf);
  return Finish(&listing, ok, out_length);
}

void nemrik_free(void* p) {
  std::free(p);
}

size_t nemrik_decode(const uint8_t* code, size_t size, uint32_t address, nemrik_record* record) {
  if (!code || !record || size == 0) return 0;
  return nemrik::DecodeRecord(code, size, address, record);
}

}  // extern "C"
