// The walk of the C interface's one-instruction decoder over a piece of
// code, as a program outside the library writes it: each record in turn,
// the next one behind it, until the bytes are covered.
#ifndef NEMRIK_FUZZ_DECODE_WALK_H_
#define NEMRIK_FUZZ_DECODE_WALK_H_

#include <cstddef>
#include <cstdint>

#include "nemrik/nemrik.h"

namespace nemrik_fuzz {

// Calls visit(record, n) for every record, n being nemrik_decode's result.
template <typename Visit>
void DecodeWalk(const uint8_t* code, size_t size, uint32_t address, Visit&& visit) {
  nemrik_record r;
  size_t n;
  while ((n = nemrik_decode(code, size, address, &r)) != 0) {
    visit(r, n);
    if (n >= size) break;
    code += n;
    size -= n;
    address += static_cast<uint32_t>(n);
  }
}

}  // namespace nemrik_fuzz

#endif  // NEMRIK_FUZZ_DECODE_WALK_H_
