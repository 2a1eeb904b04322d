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

template <uint32_t N>
struct Text {
  static constexpr uint32_t kCapacity = N;
  uint32_t n;
  char s[N];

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
  // compile time and the copy becomes a few moves.
  void Put(const char* p) { Put(p, std::strlen(p)); }
  void Put(std::string_view v) { Put(v.data(), v.size()); }
  void Put(char c) {
    if (n < N) s[n++] = c;
  }
  // Two digits of the low byte of v.
  void Hex2(uint32_t v) {
    if (N - n < 2) return;
    std::memcpy(s + n, kHexPairs + 2 * (v & 0xFF), 2);
    n += 2;
  }
  // Four digits of the low 16 bits of v.
  void Hex4(uint32_t v) {
    Hex2(v >> 8);
    Hex2(v);
  }
  // Eight digits of v.
  void Hex8(uint32_t v) {
    Hex4(v >> 16);
    Hex4(v);
  }
  // Five digits: a leading 0 before four digits of a 16-bit value.
  void Hex5(uint32_t v) {
    Put('0');
    Hex4(v);
  }
  // The bytes p[0..k) in stored order, two digits each.
  void HexBytes(const uint8_t* p, uint32_t k) {
    for (uint32_t i = 0; i < k; ++i) Hex2(p[i]);
  }
};

}  // namespace nemrik

#endif  // NEMRIK_LISTING_TEXT_H_
