#include "listing/listing.h"

#include <cstdlib>
#include <cstring>

#include "decoder/decoder.h"
#include "listing/decoded.h"

namespace nemrik {
namespace {

// Value of a hexadecimal digit, 0xFF for every other character.
struct DigitTable {
  uint8_t v[256];
};
constexpr DigitTable MakeDigitTable() {
  DigitTable t{};
  for (int c = 0; c < 256; ++c) t.v[c] = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t.v[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t.v[c] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}
constexpr DigitTable kDigit = MakeDigitTable();

// White space as isspace sees it in the C locale.
inline bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtol(pair, nullptr, 16) & 0xFF for a pair that is not two digits. A
// "0x" prefix needs a digit after it, which two characters never have, so
// it reads as the 0 before the x.
uint8_t SlowPair(uint8_t c0, uint8_t c1) {
  const uint8_t h0 = kDigit.v[c0];
  const uint8_t h1 = kDigit.v[c1];
  if (h0 < 16) return h0;  // the second character ends the number
  if (h1 >= 16) return 0;  // no digit at all
  if (IsSpace(c0) || c0 == '+') return h1;
  if (c0 == '-') return static_cast<uint8_t>(0x100 - h1);
  return 0;
}

// Longest record: address, four separators and a terminator, a ten-digit
// length and the three texts at their capacities.
constexpr size_t kMaxRecord = 8 + 5 + 20 + decltype(Decoded::AsmText)::kCapacity +
                              decltype(Decoded::RemarkText)::kCapacity +
                              decltype(Decoded::HexText)::kCapacity;

bool Reserve(ListingBuffer* out, size_t extra) {
  if (out->cap - out->size >= extra) return true;
  size_t cap = out->cap ? out->cap : 4096;
  while (cap - out->size < extra) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  char* p = static_cast<char*>(std::realloc(out->data, cap));
  if (!p) return false;
  out->data = p;
  out->cap = cap;
  return true;
}

inline char* PutHex8(char* w, uint32_t v) {
  std::memcpy(w, kHexPairs + 2 * (v >> 24), 2);
  std::memcpy(w + 2, kHexPairs + 2 * ((v >> 16) & 0xFF), 2);
  std::memcpy(w + 4, kHexPairs + 2 * ((v >> 8) & 0xFF), 2);
  std::memcpy(w + 6, kHexPairs + 2 * (v & 0xFF), 2);
  return w + 8;
}

inline char* PutDecimal(char* w, uint64_t v) {
  if (v < 10) {
    *w = static_cast<char>('0' + v);
    return w + 1;
  }
  char digits[20];
  int k = 0;
  while (v) {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (k) *w++ = digits[--k];
  return w;
}

template <uint32_t N>
inline char* PutText(char* w, const Text<N>& t) {
  std::memcpy(w, t.s, t.n);
  return w + t.n;
}

// Appends "%08lX|%s|%s|%ld|%s#"; the room was reserved by the caller.
inline void WriteRecord(ListingBuffer* out, const Decoded& d) {
  char* w = out->data + out->size;
  w = PutHex8(w, d.InstrAddress);
  *w++ = '|';
  w = PutText(w, d.HexText);
  *w++ = '|';
  w = PutText(w, d.AsmText);
  *w++ = '|';
  w = PutDecimal(w, uint64_t{d.PrefixCount} + d.InstrSize);
  *w++ = '|';
  w = PutText(w, d.RemarkText);
  *w++ = '#';
  out->size = static_cast<size_t>(w - out->data);
}

}  // namespace

void ListingFree(ListingBuffer* out) {
  std::free(out->data);
  *out = ListingBuffer();
}

size_t ConvertHex(const char* text, size_t n, uint8_t* out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  const size_t pairs = n / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const uint8_t h0 = kDigit.v[s[2 * i]];
    const uint8_t h1 = kDigit.v[s[2 * i + 1]];
    out[i] = (h0 | h1) < 16 ? static_cast<uint8_t>(h0 << 4 | h1) : SlowPair(s[2 * i], s[2 * i + 1]);
  }
  if (n & 1) out[pairs] = SlowPair(s[n - 1], 0);
  return (n + 1) / 2;
}

bool ListBytes(const uint8_t* bytes, size_t count, uint32_t address, ListingBuffer* out,
               RecordSink sink, void* ctx, size_t chunk) {
  Decoded d;
  d.InstrAddress = address;
  FlushDecoded(&d);
  // The index is 32 bits wide, as the decoders read it; longer inputs are
  // walked in windows that restart the index below 2^31.
  const uint8_t* base = bytes;
  size_t left = count;
  while (left) {
    const uint32_t window = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    uint32_t index = 0;
    while (index < window) {
      if (!Reserve(out, kMaxRecord)) return false;
      Decode(&d, base, &index);
      WriteRecord(out, d);
      d.InstrAddress += d.InstrSize + d.PrefixCount;
      FlushDecoded(&d);
      ++index;
      if (sink && out->size >= chunk) {
        if (!sink(ctx, out->data, out->size)) return false;
        out->size = 0;
      }
    }
    // An instruction may end past the window; the next one starts there.
    base += index;
    left = index >= left ? 0 : left - index;
  }
  if (sink && out->size) {
    if (!sink(ctx, out->data, out->size)) return false;
    out->size = 0;
  }
  return true;
}

bool BuildListing(const char* text, size_t n, uint32_t address, ListingBuffer* out,
                  RecordSink sink, void* ctx, size_t chunk) {
  const size_t bytes = (n + 1) / 2;
  uint8_t* buf = static_cast<uint8_t*>(std::calloc(bytes + kPadding, 1));
  if (!buf) return false;
  ConvertHex(text, n, buf);
  const bool ok = ListBytes(buf, n / 2, address, out, sink, ctx, chunk);
  std::free(buf);
  return ok;
}

std::string Listing(const char* text, size_t n, uint32_t address) {
  ListingBuffer out;
  std::string s;
  if (BuildListing(text, n, address, &out)) s.assign(out.data ? out.data : "", out.size);
  ListingFree(&out);
  return s;
}

std::string Listing(const std::string& text, uint32_t address) {
  return Listing(text.data(), text.size(), address);
}

}  // namespace nemrik
