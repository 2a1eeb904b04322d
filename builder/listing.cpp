#include "builder/listing.h"

#include <cstdlib>
#include <cstring>

#include "decoder/decoder.h"
#include "decoder/facts.h"
#include "format/format.h"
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
constexpr bool IsSpace(uint8_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtol(pair, nullptr, 16) & 0xFF for any two characters (c1 0 for a last
// single character). A "0x" prefix needs a digit after it, which two
// characters never have, so it reads as the 0 before the x.
constexpr uint8_t ReadPair(uint8_t c0, uint8_t c1) {
  const uint8_t h0 = kDigit.v[c0];
  const uint8_t h1 = kDigit.v[c1];
  if ((h0 | h1) < 16) return static_cast<uint8_t>(h0 << 4 | h1);
  if (h0 < 16) return h0;  // the second character ends the number
  if (h1 >= 16) return 0;  // no digit at all
  if (IsSpace(c0) || c0 == '+') return h1;
  if (c0 == '-') return static_cast<uint8_t>(0x100 - h1);
  return 0;
}

// The byte of every pair of characters, by c0 | c1 << 8: one load per byte
// and no branch, whatever the characters.
struct PairTable {
  uint8_t v[65536];
};
constexpr PairTable MakePairTable() {
  PairTable t{};
  for (int c1 = 0; c1 < 256; ++c1)
    for (int c0 = 0; c0 < 256; ++c0)
      t.v[c0 | c1 << 8] = ReadPair(static_cast<uint8_t>(c0), static_cast<uint8_t>(c1));
  return t;
}
constexpr PairTable kPairs = MakePairTable();

// The table index of the pair at p: c0 | c1 << 8, read as one 16-bit load
// where the machine is little-endian.
inline uint32_t PairAt(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
#else
  return p[0] | p[1] << 8;
#endif
}

// Longest record: address, four separators and a terminator, a length of
// up to twenty digits and the three texts at their capacities.
constexpr size_t kMaxRecord = kMaxRecordLength;
// Room behind a record for the blocks that PutText moves.
constexpr size_t kBlockRoom = 32;

// Moves the buffer to exactly cap bytes, cap >= size.
bool Regrow(ListingBuffer* out, size_t cap) {
  char* p;
  if (out->alloc) {
    p = static_cast<char*>(out->alloc(cap));
    if (!p) return false;
    if (out->size) std::memcpy(p, out->data, out->size);
    if (out->data) out->release(out->data);
  } else {
    p = static_cast<char*>(std::realloc(out->data, cap));
    if (!p) return false;
  }
  out->data = p;
  out->cap = cap;
  return true;
}

// Room for extra more characters. A buffer that runs full, done of total
// input bytes in, grows to what the listing will need when the rest of the
// input lists as the part before it did, and a sixteenth more; a growth
// copies the listing (the allocator of the plug-in module has no realloc),
// so it had better come once. Without progress to go by, it doubles.
bool Grow(ListingBuffer* out, size_t extra, size_t done, size_t total) {
  const size_t size = out->size;
  if (extra > SIZE_MAX - size) return false;
  size_t cap = out->cap ? out->cap : 4096;
  if (done && total > done && size) {
    const long double need = static_cast<long double>(size) * total / done * 17 / 16 + extra;
    cap = need < static_cast<long double>(SIZE_MAX / 2) ? static_cast<size_t>(need) : SIZE_MAX / 2;
  }
  while (cap - size < extra || cap < size + size / 8) {
    if (cap > SIZE_MAX / 2) return false;
    cap *= 2;
  }
  return Regrow(out, cap);
}

// A text in 16-byte blocks; the text has its slack behind it and the
// listing has kBlockRoom behind the record. The first two blocks move
// whatever the length: the fields behind overwrite what they carry too much.
template <uint32_t N>
inline char* PutText(char* w, const Text<N>& t) {
  const uint32_t k = t.n;
  std::memcpy(w, t.s, 16);
  std::memcpy(w + 16, t.s + 16, 16);
  for (uint32_t i = 32; i < k; i += 16) std::memcpy(w + i, t.s + i, 16);
  return w + k;
}

// The same for a text that is mostly empty.
template <uint32_t N>
inline char* PutShortText(char* w, const Text<N>& t) {
  const uint32_t k = t.n;
  for (uint32_t i = 0; i < k; i += 16) std::memcpy(w + i, t.s + i, 16);
  return w + k;
}

// Appends "%08lX|%s|%s|%ld|%s#"; the room was reserved by the caller.
inline char* WriteRecordAt(char* w, const Decoded& d) {
  w = PutHex8(w, d.InstrAddress);
  *w++ = '|';
  w = PutText(w, d.HexText);
  *w++ = '|';
  w = PutText(w, d.AsmText);
  *w++ = '|';
  w = PutDecimal(w, uint64_t{d.PrefixCount} + d.InstrSize);
  *w++ = '|';
  w = PutShortText(w, d.RemarkText);
  *w++ = '#';
  return w;
}

// The walk of every listing: decodes the instructions that start in
// bytes[0, count) one after another and hands each record to visit(d,
// offset), which returns false to stop. visit_form(b, address) may take the
// instruction at b first: it returns its length, 0 to leave it to the
// decoders (and visit), or -1 to stop. The index of the decoders is 32 bits
// wide, so the bytes are walked in windows that restart it.
template <typename Visit, typename VisitForm>
inline bool Walk(const uint8_t* bytes, size_t count, uint32_t address, uint32_t window,
                 Visit&& visit, VisitForm&& visit_form) {
  if (window == 0) window = kWindow;
  Decoded d;
  d.InstrAddress = address;
  FlushDecoded(&d);
  const uint8_t* base = bytes;
  size_t left = count;
  while (left) {
    const uint32_t span = left > window ? window : static_cast<uint32_t>(left);
    uint32_t index = 0;
    while (index < span) {
      const int n = visit_form(base + index, d.InstrAddress);
      if (n > 0) {
        d.InstrAddress += static_cast<uint32_t>(n);
        index += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0) return false;
      const uint32_t first = index;
      Decode(&d, base, &index);
      if (!visit(d, static_cast<size_t>(base - bytes) + first)) return false;
      d.InstrAddress += d.InstrSize + d.PrefixCount;
      FlushDecoded(&d);
      ++index;
    }
    // An instruction may end past the window; the next one starts there.
    base += index;
    left = index >= left ? 0 : left - index;
  }
  return true;
}

template <typename Visit>
inline bool Walk(const uint8_t* bytes, size_t count, uint32_t address, uint32_t window,
                 Visit&& visit) {
  return Walk(bytes, count, address, window, visit, [](const uint8_t*, uint32_t) { return 0; });
}

}  // namespace

void ListingFree(ListingBuffer* out) {
  if (!out->release)
    std::free(out->data);
  else if (out->data)
    out->release(out->data);
  *out = ListingBuffer();
}

bool ListingReserve(ListingBuffer* out, size_t extra) {
  if (out->cap - out->size >= extra) return true;
  if (extra > SIZE_MAX - out->size) return false;
  return Regrow(out, out->size + extra);
}

size_t ListingEstimate(size_t n) {
  const size_t room = kMaxRecord + kBlockRoom;
  return n > (SIZE_MAX - room) / 6 ? SIZE_MAX : 6 * n + room;
}

size_t ConvertHex(const char* text, size_t n, uint8_t* out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  const size_t pairs = n / 2;
  size_t i = 0;
  for (; i + 4 <= pairs; i += 4) {
    out[i] = kPairs.v[PairAt(s + 2 * i)];
    out[i + 1] = kPairs.v[PairAt(s + 2 * i + 2)];
    out[i + 2] = kPairs.v[PairAt(s + 2 * i + 4)];
    out[i + 3] = kPairs.v[PairAt(s + 2 * i + 6)];
  }
  for (; i < pairs; ++i) out[i] = kPairs.v[PairAt(s + 2 * i)];
  if (n & 1) out[pairs] = kPairs.v[s[n - 1]];
  return (n + 1) / 2;
}

uint32_t RecordLength(const uint8_t* b) {
  unsigned prefix;
  if (const forms::Row* row = forms::FindPrefixed(b, &prefix)) {
    nemrik_instruction insn;
    return DecodeRow(row, b, 0, &insn, prefix);
  }
  Decoded d;
  d.InstrAddress = 0;
  FlushDecoded(&d);
  uint32_t index = 0;
  Decode(&d, b, &index);
  return index + 1;
}

char* PutRecord(char* w, const Decoded& d) {
  return WriteRecordAt(w, d);
}

bool ListBytes(const uint8_t* bytes, size_t count, uint32_t address, ListingBuffer* out,
               RecordSink sink, void* ctx, size_t chunk, uint32_t window) {
  constexpr size_t kRoom = kMaxRecord + kBlockRoom;
  // The bytes done, for a growth, come from the record's address (the
  // offset of the walk costs a register in the loop); past 4 GiB of input,
  // or with a sink, whose buffer holds one chunk, the buffer only doubles.
  const bool project = !sink && count <= UINT32_MAX;
  // The write position and the one past which the buffer needs care (a
  // growth, or a chunk for the sink) live in registers: a record's
  // characters may alias the buffer's fields, which would be read again
  // after every one of them.
  char* w = out->data + out->size;
  char* stop = w;  // the first record takes the slow path
  bool ok = true;
  // Room for one more record: a growth, or the chunk handed to the sink.
  auto room = [&](uint32_t at) {
    out->size = static_cast<size_t>(w - out->data);
    if (sink && out->size >= chunk) {
      if (!sink(ctx, out->data, out->size)) return ok = false;
      out->size = 0;
    }
    if (out->cap - out->size < kRoom && !Grow(out, kRoom, project ? at - address : 0, count))
      return ok = false;
    w = out->data + out->size;
    const size_t left = out->cap - out->size - kRoom;
    stop = w + (sink && chunk - out->size < left ? chunk - out->size : left);
    return true;
  };
  const bool done = Walk(
      bytes, count, address, window,
      [&](const Decoded& d, size_t) {
        if (w >= stop && !room(d.InstrAddress)) return false;
        w = WriteRecordAt(w, d);
        return true;
      },
      [&](const uint8_t* b, uint32_t at) -> int {
        unsigned prefix;
        const forms::Row* row = forms::FindPrefixed(b, &prefix);
        if (!row) return 0;
        if (w >= stop && !room(at)) return -1;
        // A fresh instruction per record, and the write position in a
        // register: the records' characters alias neither.
        return forms::ForShape(row->shape, [&](forms::Shape shape) NEMRIK_LAMBDA_INLINE {
          nemrik_instruction insn;
          const uint32_t n = DecodeRow(row, b, at, &insn, prefix, shape);
          w = format::PutRecord(w, insn, *row, shape);
          return static_cast<int>(n);
        });
      });
  if (!ok || !done) return false;
  out->size = static_cast<size_t>(w - out->data);
  if (sink && out->size) {
    if (!sink(ctx, out->data, out->size)) return false;
    out->size = 0;
  }
  return true;
}

bool WalkBytes(const uint8_t* bytes, size_t count, uint32_t address, RecordVisitor visit, void* ctx,
               uint32_t window) {
  return Walk(bytes, count, address, window,
              [&](const Decoded& d, size_t offset) { return visit(ctx, d, offset); });
}

bool BuildListing(const char* text, size_t n, uint32_t address, ListingBuffer* out, RecordSink sink,
                  void* ctx, size_t chunk) {
  const size_t bytes = n / 2 + (n & 1);  // (n + 1) / 2 without overflow
  if (bytes > SIZE_MAX - kPadding) return false;
  // Every byte but the padding is written by the conversion.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(bytes + kPadding));
  if (!buf) return false;
  ConvertHex(text, n, buf);
  std::memset(buf + bytes, 0, kPadding);
  // Growth from nothing copies the listing over and over and touches every
  // page twice; one reservation of the usual size avoids both.
  if (!sink && out->cap == 0) ListingReserve(out, ListingEstimate(n));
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
