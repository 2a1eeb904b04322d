// The primary opcode map decoder: Decode with its prefix loop and dispatch,
// and the ModRM decoders of the one-byte map.
//
// Every decoder works on the caller's record, the byte buffer and the byte
// index. On entry the index designates the first byte the decoder handles
// (the instruction's first byte for Decode, the opcode byte for the ModRM
// decoders); on return it designates the last byte of the instruction. The
// buffer is read without length checks: it carries zero padding behind the
// input (kPadding bytes), more than any instruction form reaches.
#ifndef NEMRIK_DECODER_DECODER_H_
#define NEMRIK_DECODER_DECODER_H_

#include <cstdint>

#include "listing/decoded.h"
#include "operand/memory_operand.h"

namespace nemrik {

void Decode(Decoded* d, const uint8_t* buf, uint32_t* index);

// Mnemonic by opcode for the ModRM and accumulator forms; "" for opcodes
// the table does not name.
const char* GetInstruction(uint8_t opcode);
// Mnemonic of the short branches; "" for other opcodes.
const char* GetJumpInstruction(uint8_t opcode);

// ModRM forms whose r/m operand is in memory (mod 00, 01, 10). The index
// designates the opcode byte on entry. Direction and width are opcode bits
// 1 and 0; mnemonic is GetInstruction's text for the opcode.
void Mod_RM_SIB(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t opcode,
                const Name& mnemonic);

// ModRM forms whose r/m operand is a register (mod 11), and the exchange
// opcodes 91-97. Direction and width are those Decode chooses per opcode.
void Mod_11_RM(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t opcode,
               bool direction, bool width, const Name& mnemonic);

}  // namespace nemrik

#endif  // NEMRIK_DECODER_DECODER_H_
