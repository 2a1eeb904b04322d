// The npm package's side of the WebAssembly build: the loop of
// decodeColumns, which fills typed arrays of the instructions' facts without
// a call from script per instruction. Compiled into the .wasm by
// web/build_wasm.sh; not part of the library.
#include <cstddef>
#include <cstdint>

#include "nemrik/nemrik.h"

namespace {

bool HasTarget(unsigned flow) {
  return flow == NEMRIK_FLOW_JUMP || flow == NEMRIK_FLOW_BRANCH || flow == NEMRIK_FLOW_CALL;
}

}  // namespace

// Decodes the instructions that start in code[0, stop) at `address` on, of
// the size bytes at code (what follows stop is read by the instructions
// that run past it), at most `max` of them, into the k-th element of each
// column. Stores the bytes they take in *used and returns their number.
extern "C" size_t nemrik_npm_columns(const uint8_t* code, size_t size, size_t stop,
                                     uint32_t address, size_t max, uint32_t* addresses,
                                     uint8_t* lengths, uint16_t* mnemonics, uint8_t* flows,
                                     uint32_t* targets, uint8_t* statuses, size_t* used) {
  nemrik_instruction insn;
  size_t pos = 0, k = 0;
  for (; pos < stop && k < max; ++k) {
    const size_t n = nemrik_decode_instruction(code + pos, size - pos, address, &insn);
    addresses[k] = insn.address;
    lengths[k] = static_cast<uint8_t>(insn.length);
    mnemonics[k] = insn.mnemonic;
    flows[k] = insn.flow;
    targets[k] = HasTarget(insn.flow) ? insn.target : 0;
    statuses[k] = insn.status;
    pos += n;
    address += static_cast<uint32_t>(n);
  }
  *used = pos;
  return k;
}
