// A bounded text with its length and the small writer that every decoder uses
// to compose its output: plain strings, single characters and fixed-width
// upper-case hexadecimal numbers, appended in place without any formatting
// call. A text never grows past its capacity; the capacities of the record
// are chosen so that no instruction comes near them.
#ifndef NEMRIK_LISTING_TEXT_H_
#define NEMRIK_LISTING_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nemrik {

// "000102...FEFF": two upper-case digits per byte value.
extern const char kHexPairs[513];
// "0000".."FFFF": four upper-case digits per 16-bit value.
extern const char* const kHexQuads;

// Writers into raw memory for the fixed fields of a record; the caller has
// made the room. Each returns the end of what it wrote.
inline char* PutHex8(char* w, uint32_t v) {
  std::memcpy(w, kHexPairs + 2 * (v >> 24), 2);
  std::memcpy(w + 2, kHexPairs + 2 * ((v >> 16) & 0xFF), 2);
  std::memcpy(w + 4, kHexPairs + 2 * ((v >> 8) & 0xFF), 2);
  std::memcpy(w + 6, kHexPairs + 2 * (v & 0xFF), 2);
  return w + 8;
}

inline char* PutHexBytes(char* w, const uint8_t* p, size_t k) {
  for (size_t i = 0; i < k; ++i, w += 2) std::memcpy(w, kHexPairs + 2 * p[i], 2);
  return w;
}

inline char* PutDecimal(char* w, uint64_t v) {
  if (v < 10) {
    *w = static_cast<char>('0' + v);
    return w + 1;
  }
  if (v < 100) {
    w[0] = static_cast<char>('0' + v / 10);
    w[1] = static_cast<char>('0' + v % 10);
    return w + 2;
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

// Room behind the capacity of every text. Short copies move whole 16-byte
// blocks, which may write and read past the characters they append, never
// past the slack; a Cursor writes up to kCursorRoom characters into it.
constexpr uint32_t kCursorRoom = 64;
constexpr uint32_t kTextSlack = kCursorRoom + 16;

// A constant name of at most 15 characters in a 16-byte slot with its
// length: a text appends it as one block move, without measuring it.
struct Name {
  char s[15];  // NUL-terminated
  uint8_t n;
};

template <size_t K>
constexpr Name MakeName(const char (&text)[K]) {
  static_assert(K <= 16, "a Name holds at most 15 characters");
  Name m{};
  for (size_t i = 0; i + 1 < K; ++i) m.s[i] = text[i];
  m.n = static_cast<uint8_t>(K - 1);
  return m;
}

// The Name of a NUL-terminated text, for tables built at compile time only:
// a text of more than 15 characters would be written past the slot, which
// stops the compilation there.
constexpr Name NameOf(const char* text) {
  Name m{};
  uint8_t k = 0;
  for (; text[k]; ++k) m.s[k] = text[k];
  m.n = k;
  return m;
}

// A writer at the end of a text that does not look at the capacity: the
// length lives in a register instead of being read, checked and stored at
// every piece. Open it with Text::Open, write at most kCursorRoom characters
// and give it back with Text::Close, which keeps the length within the
// capacity (the characters past it are dropped, as the text's own writers
// drop them).
struct Cursor {
  char* w;

  void Put(const Name& m) {
    std::memcpy(w, &m, 16);
    w += m.n;
  }
  template <size_t K>
  void Put(const char (&text)[K]) {
    std::memcpy(w, text, K - 1);
    w += K - 1;
  }
  void Put(char c) { *w++ = c; }
  void Hex2(uint32_t v) {
    std::memcpy(w, kHexPairs + 2 * (v & 0xFF), 2);
    w += 2;
  }
  void Hex4(uint32_t v) {
    Hex2(v >> 8);
    Hex2(v);
  }
  void Hex8(uint32_t v) {
    Hex4(v >> 16);
    Hex4(v);
  }
  void HexBytes(const uint8_t* p, uint32_t k) {
    for (uint32_t i = 0; i < k; ++i) Hex2(p[i]);
  }
};

template <uint32_t N>
struct Text {
  static constexpr uint32_t kCapacity = N;
  uint32_t n;
  char s[N + kTextSlack];

  void Clear() { n = 0; }
  std::string_view View() const { return std::string_view(s, n); }
  std::string Str() const { return std::string(s, n); }

  void Put(const char* p, size_t k) {
    if (k <= N - n) {  // always, in practice; k stays a constant for literals
      std::memcpy(s + n, p, k);
      n += static_cast<uint32_t>(k);
    } else {
      std::memcpy(s + n, p, N - n);
      n = N;
    }
  }
  // A NUL-terminated text. Inlined, the length of a literal is known at
  // compile time and the copy becomes a few moves; the names of the tables
  // are a few characters long and are copied up to their NUL without being
  // measured first.
  void Put(const char* p) {
#if defined(__GNUC__)
    if (__builtin_constant_p(std::strlen(p))) return Put(p, std::strlen(p));
#endif
    char* w = s + n;
    char* const end = s + N;
    while (*p && w < end) *w++ = *p++;
    n = static_cast<uint32_t>(w - s);
  }
  // Another text, in 16-byte blocks: both have the slack behind them.
  template <uint32_t M>
  void Put(const Text<M>& t) {
    const uint32_t k = t.n <= N - n ? t.n : N - n;
    char* const w = s + n;
    for (uint32_t i = 0; i < k; i += 16) std::memcpy(w + i, t.s + i, 16);
    n += k;
  }
  void Put(std::string_view v) {
    Put(v.data(), v.size());
  }
  // The writers below move the length first, never past the capacity, and
  // then store whole blocks at the old end, into the slack if need be.
  // (Stored characters may alias the length: it is read once.)
  void Put(const Name& m) {
    std::memcpy(Advance(m.n), &m, 16);
  }
  void Put(char c) {
    *Advance(1) = c;
  }
  // Two digits of the low byte of v.
  void Hex2(uint32_t v) {
    std::memcpy(Advance(2), kHexPairs + 2 * (v & 0xFF), 2);
  }
  // Four digits of the low 16 bits of v.
  void Hex4(uint32_t v) {
    char* const w = Advance(4);
    std::memcpy(w, kHexPairs + 2 * ((v >> 8) & 0xFF), 2);
    std::memcpy(w + 2, kHexPairs + 2 * (v & 0xFF), 2);
  }
  // Eight digits of v.
  void Hex8(uint32_t v) {
    char* const w = Advance(8);
    std::memcpy(w, kHexPairs + 2 * (v >> 24), 2);
    std::memcpy(w + 2, kHexPairs + 2 * ((v >> 16) & 0xFF), 2);
    std::memcpy(w + 4, kHexPairs + 2 * ((v >> 8) & 0xFF), 2);
    std::memcpy(w + 6, kHexPairs + 2 * (v & 0xFF), 2);
  }
  // Five digits: a leading 0 before four digits of a 16-bit value.
  void Hex5(uint32_t v) {
    Put('0');
    Hex4(v);
  }
  // The bytes p[0..k) in stored order, two digits each.
  void HexBytes(const uint8_t* p, uint32_t k) {
    if (2 * k > kTextSlack) {
      for (uint32_t i = 0; i < k; ++i) Hex2(p[i]);
      return;
    }
    char* const w = Advance(2 * k);  // the digits fit in the slack
    for (uint32_t i = 0; i < k; ++i) std::memcpy(w + 2 * i, kHexPairs + 2 * p[i], 2);
  }

  Cursor Open() {
    return Cursor{s + n};
  }
  void Close(const Cursor& c) {
    const uint32_t k = static_cast<uint32_t>(c.w - s);
    n = k <= N ? k : N;
  }

 private:
  // Adds k to the length, up to the capacity; returns the old end.
  char* Advance(uint32_t k) {
    const uint32_t at = n;
    n = at + k <= N ? at + k : N;
    return s + at;
  }
};

}  // namespace nemrik

#endif  // NEMRIK_LISTING_TEXT_H_
