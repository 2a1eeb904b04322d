// The two-byte opcode map behind 0F: the classification of the second byte,
// the two-byte opcodes without ModRM byte, and the ModRM decoders of the map.
#ifndef NEMRIK_DECODER_0F_DECODER_0F_H_
#define NEMRIK_DECODER_0F_DECODER_0F_H_

#include <cstdint>

#include "decoder/decoder.h"
#include "listing/decoded.h"

namespace nemrik {

// The two-byte branch of Decode, entered with the index on the 0F byte; on
// return the index designates the last byte of the instruction. Decode sets
// PrefixCount afterwards.
void DecodeTwoByte(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p);

}  // namespace nemrik

#endif  // NEMRIK_DECODER_0F_DECODER_0F_H_
