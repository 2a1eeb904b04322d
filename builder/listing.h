// The listing builder: hex text in, one record per instruction out,
// "%08lX|%s|%s|%ld|%s#" (address, hex bytes, instruction text, length,
// remark), the records concatenated without a separator.
#ifndef NEMRIK_BUILDER_LISTING_H_
#define NEMRIK_BUILDER_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "forms/forms.h"
#include "listing/decoded.h"
#include "nemrik/nemrik.h"

namespace nemrik {

constexpr uint32_t kDefaultAddress = 0x401000;

// A growable text owned by its user; release it with ListingFree. Its
// memory comes from realloc and free, or from the allocator pair that the
// owner names before the first growth (growing then allocates anew and
// copies).
struct ListingBuffer {
  char* data = nullptr;
  size_t size = 0;
  size_t cap = 0;
  void* (*alloc)(size_t bytes) = nullptr;  // nullptr: realloc and free
  void (*release)(void* p) = nullptr;
};

void ListingFree(ListingBuffer* out);

// Makes room for at least extra more characters behind size, growing the
// buffer to exactly that room when it has less. Returns false when memory
// ran out; the buffer is then unchanged.
bool ListingReserve(ListingBuffer* out, size_t extra);

// The room that the listing of n characters of hex text usually takes:
// machine code gives about six characters of listing per character of hex.
size_t ListingEstimate(size_t n);

// Converts n characters of hex text into (n + 1) / 2 bytes. Each pair of
// characters is read as strtol reads it in base 16 and gives the low 8 bits
// of the result: leading white space and a sign are accepted, reading stops
// at the first non-digit, a pair without digits gives 00. A last single
// character is read alone. Returns the number of bytes written.
size_t ConvertHex(const char* text, size_t n, uint8_t* out);

// Receives whole records; returns false to end the listing early.
typedef bool (*RecordSink)(void* ctx, const char* data, size_t n);

// Lists the instructions that start in bytes[0, count). The buffer must hold
// kPadding zero bytes (listing/decoded.h) behind the bytes of the input (for
// hex text with an odd last digit, behind that last byte). With a sink, the records are handed over
// in chunks of about chunk bytes and out is only a work buffer; without one
// they all accumulate in out. Returns false when memory ran out or the sink
// asked to stop.
//
// The byte index of the decoders is 32 bits wide; longer inputs are walked in
// windows of at most window bytes, each restarting the index (a test shrinks
// the window to see the seams).
constexpr uint32_t kWindow = 0x40000000u;
bool ListBytes(const uint8_t* bytes, size_t count, uint32_t address, ListingBuffer* out,
               RecordSink sink = nullptr, void* ctx = nullptr, size_t chunk = 1 << 20,
               uint32_t window = kWindow);

// Receives each record as the decoders left it, with the instruction's
// first byte at bytes[offset]; returns false to end the walk early.
typedef bool (*RecordVisitor)(void* ctx, const Decoded& d, size_t offset);

// The walk behind ListBytes, for writers of other formats: hands every
// record of the instructions that start in bytes[0, count) to visit, in
// order. The same padding rule holds. Returns false when visit stopped it.
bool WalkBytes(const uint8_t* bytes, size_t count, uint32_t address, RecordVisitor visit, void* ctx,
               uint32_t window = kWindow);

// Writes the record "%08lX|%s|%s|%ld|%s#" at w, which has room for
// kMaxRecordLength + 32 characters, and returns its end.
char* PutRecord(char* w, const Decoded& d);
constexpr size_t kMaxRecordLength = 8 + 5 + 20 + decltype(Decoded::AsmText)::kCapacity +
                                    decltype(Decoded::RemarkText)::kCapacity +
                                    decltype(Decoded::HexText)::kCapacity;

// The whole road from text to listing: converts n characters of text and
// lists every instruction that starts in the n / 2 whole pairs. Into an
// empty buffer without a sink, it first reserves ListingEstimate(n) (and
// grows as usual when that fails or does not suffice). Returns false when
// memory ran out or the sink asked to stop.
bool BuildListing(const char* text, size_t n, uint32_t address, ListingBuffer* out,
                  RecordSink sink = nullptr, void* ctx = nullptr, size_t chunk = 1 << 20);

// The bytes to decode the instruction at code[0] from, size at least 1: no
// instruction reaches kPadding bytes past its first byte, so the caller's
// bytes are read in place when that many are there; a shorter tail is
// copied into tail in front of zeros, as the listing's padding reads.
inline const uint8_t* PaddedCode(const uint8_t* code, size_t size, uint8_t (&tail)[2 * kPadding]) {
  if (size >= kPadding) return code;
  std::memcpy(tail, code, size);
  std::memset(tail + size, 0, sizeof tail - size);
  return tail;
}

// The record of the one instruction at code[0] (size at least 1), as
// nemrik_decode gives it: bytes at and past size read as 00 and are never
// read. Returns its length.
size_t DecodeRecord(const uint8_t* code, size_t size, uint32_t address, nemrik_record* record);

// The record of an instruction that a row of forms/ covers (forms::Find
// of its bytes), written by the formatter. Returns its length.
size_t FormatRow(const nemrik_instruction& insn, const forms::Row& row, nemrik_record* record);

// The length of the record at b (kPadding readable bytes behind it): the
// forms of forms/ are decoded into facts and not formatted.
uint32_t RecordLength(const uint8_t* b);

// Convenience for tools and tests: the listing as a string.
std::string Listing(const char* text, size_t n, uint32_t address);
std::string Listing(const std::string& text, uint32_t address = kDefaultAddress);

}  // namespace nemrik

#endif  // NEMRIK_BUILDER_LISTING_H_
