// The two-byte opcode map behind 0F: the classification of the second byte,
// the two-byte opcodes without ModRM byte, and the ModRM decoders of the map.
#ifndef NEMRIK_DECODER_0F_DECODER_0F_H_
#define NEMRIK_DECODER_0F_DECODER_0F_H_

#include <cstdint>

#include "listing/decoded.h"
#include "operand/memory_operand.h"

namespace nemrik {

// The two-byte branch of Decode, entered with the index on the 0F byte; on
// return the index designates the last byte of the instruction and
// InstrSize counts from the 0F byte. Decode sets PrefixCount afterwards.
void DecodeTwoByte(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p);

// Classes of the second opcode byte.
enum NewClass : uint8_t {
  kNewModRM = 0,         // ModRM instruction, any mod
  kNewComplete = 1,      // no ModRM byte; the text is the whole instruction
  kNewNearBranch = 2,    // condition name and a 32-bit displacement
  kNewRegisterOnly = 3,  // ModRM instruction defined only for mod 11
  kNewPrefixedD6 = 4,    // 0F D6 right after a 66, F2 or F3 prefix
  kNewCmpxchg8b = 5,     // 0F C7, memory operand with reg 1 only
};

// Classifies the byte after 0F and puts the class text into text (replacing
// what it held): the whole instruction for class 1, the condition name and a
// blank for class 2, "???" for classes 3 and 5, nothing otherwise. The
// operand-size flag picks bswap's register row; the byte before the 0F
// (p.last_prefix) decides 0F D6.
NewClass GetNewInstruction(uint8_t second, Text<64>& text, const Prefixes& p);

// Memory forms (mod 00, 01, 10). The index designates the second opcode
// byte b on entry and the instruction's last byte on return; InstrSize
// counts from b. memory_first gives the operand order of 0F D6 (false after
// F2 or F3, true after 66); other forms take theirs from the table.
void Mod_RM_SIB_EX(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t b,
                   bool memory_first);

// Register forms (mod 11), with the same index and InstrSize contract.
void Mod_11_RM_EX(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t b);

}  // namespace nemrik

#endif  // NEMRIK_DECODER_0F_DECODER_0F_H_
