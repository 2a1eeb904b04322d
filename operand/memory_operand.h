// The memory-operand writer that both opcode maps use: Keyword ptr
// SEG:[address] for every ModRM addressing form (32-bit without and with SIB
// byte, 16-bit), with the hexadecimal text of the opcode and address bytes,
// and the prefix state of one instruction that decides it.
#ifndef NEMRIK_OPERAND_MEMORY_OPERAND_H_
#define NEMRIK_OPERAND_MEMORY_OPERAND_H_

#include <cstdint>

#include "listing/text.h"

namespace nemrik {

// Prefix state of one instruction; Decode sets it up fresh at every call.
struct Prefixes {
  bool operand_size = false;      // 66
  bool address_size = false;      // 67
  bool segment_override = false;  // any segment prefix
  bool lock = false;              // F0
  bool repeat = false;            // F2 or F3 kept as a repeat prefix
  uint8_t segment = 3;            // 0 ES, 1 CS, 2 SS, 3 DS, 4 FS, 5 GS
  uint8_t count = 0;              // segment + lock + operand size + address size
  uint8_t operand_row = 2;        // row of Regs for the registers Decode prints
  uint8_t address_row = 2;        // row of Regs for string pointer registers
  // The byte right before the opcode when it is a prefix of this
  // instruction, 0 when the opcode is the instruction's first byte.
  uint8_t last_prefix = 0;
};

enum class MemStyle : uint8_t {
  kOneByte,  // "h" behind the displacements the one-byte map marks
  kTwoByte,  // no "h" at all; SIB forms with a 32-bit displacement group as
             // "%02X%04X %08lX"
};

enum class AddrForm : uint8_t {
  kNoSib,  // 32-bit addressing without SIB byte
  kSib,    // 32-bit addressing with SIB byte
  k16,     // 16-bit addressing
};

// Where the address part of a memory operand sits and what it holds.
struct MemAddress {
  uint32_t size;  // bytes from the opcode to the end of the address part
  AddrForm form;
  uint8_t mod;  // ModRM bits 7-6
  uint8_t reg;  // ModRM bits 5-3
  uint8_t rm;   // ModRM bits 2-0
};

struct MemOperand : MemAddress {
  Text<128> text;  // Keyword ptr SEG:[address]
};

// Formats the memory operand whose ModRM byte follows the opcode at
// op_pos, with the size keyword given, and appends the hexadecimal text of
// the opcode and address bytes to hex. The immediate, if any, starts at
// op_pos + out->size.
void FormatMemOperand(const uint8_t* buf, uint32_t op_pos, const Prefixes& p, const char* keyword,
                      MemStyle style, MemOperand* out, Text<64>& hex);

// The same operand appended straight to the text t (Keyword ptr SEG:[address]
// behind what t holds), for the decoders that need no copy of it; keyword
// is one of SizeNames. Defined for Text<255>, the record's AsmText.
template <uint32_t N>
void PutMemOperand(Text<N>& t, const uint8_t* buf, uint32_t op_pos, const Prefixes& p,
                   const Name& keyword, MemStyle style, MemAddress* out, Text<64>& hex);

}  // namespace nemrik

#endif  // NEMRIK_OPERAND_MEMORY_OPERAND_H_
