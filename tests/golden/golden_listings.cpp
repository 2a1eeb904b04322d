// Prints, one line each, the listings of every test vector and of a fixed
// set of pseudo-random inputs. The x86-32 and x86-64 builds must print the
// same bytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "builder/listing.h"
#include "tests/vectors.h"

int main() {
  for (const nemrik_test::Vector& v : nemrik_test::LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    const std::string s = nemrik::Listing(v.hex, v.address);
    std::printf("%s\n", s.c_str());
  }
  // xorshift32: the same sequence on every build.
  uint32_t x = 2463534242u;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  static const char kDigits[] = "0123456789ABCDEF";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const uint32_t n = next() % 64;
    for (uint32_t i = 0; i < n; ++i) {
      // Mostly prefixes and the opcodes around them, so that every kind of
      // prefix arrangement comes up.
      static const char* kBytes[] = {"66", "67", "F0", "F2", "F3", "2E", "36", "64", "0F"};
      const uint32_t r = next();
      if (r % 4 == 0)
        text += kBytes[(r >> 8) % 9];
      else {
        text += kDigits[(r >> 8) & 15];
        text += kDigits[(r >> 12) & 15];
      }
    }
    const uint32_t address = round % 7 == 0 ? 0xFFFFFFF0u + (next() % 16) : 0x401000u;
    std::printf("%s\n", nemrik::Listing(text, address).c_str());
  }
  return 0;
}
