// The shared vocabulary of the decoders: register names, size keywords,
// segment names, the pieces of a memory operand and the mnemonics of the
// opcode groups. Every table is constant.
#ifndef NEMRIK_LISTING_TABLES_H_
#define NEMRIK_LISTING_TABLES_H_

#include <cstdint>

#include "listing/text.h"

namespace nemrik {

// Register names: row * 9 + number; row 0 8-bit, 1 16-bit, 2 32-bit; each
// row ends in a null entry.
extern const char* const Regs[27];
extern const char* const regs[27];
extern const char* const RegSize[4];
extern const char* const regSize[10];
extern const char* const Segs[8];
extern const char* const segs[8];
extern const char* const Scale[5];
extern const char* const addr16[8];

// One-byte map groups, by the reg field of the ModRM byte.
extern const char* const Instructions[8];
extern const char* const ArtimaticInstructions[8];
extern const char* const InstructionsSet2[8];
extern const char* const InstructionsSet3[8];
extern const char* const InstructionsSet4[8];

// x87.
extern const char* const FpuRegs[8];
extern const char* const FpuInstructions[8];
extern const char* const FpuInstructionsSigned[8];
extern const char* const FpuInstructionsSet2[8];
extern const char* const FpuInstructionsSet2Signed[8];
extern const char* const FpuInstructionsSet3[8];
extern const char* const FpuInstructionsSet2Signed_EX[8];

// The texts of the tables above as Names (listing/text.h), for the decoders
// that append them as blocks; each pointer table points into its Names.
extern const Name RegNames[27];                          // Regs, regs
extern const Name SizeNames[10];                         // RegSize, regSize
extern const Name SegNames[8];                           // Segs, segs
extern const Name ScaleNames[5];                         // Scale
extern const Name Addr16Names[8];                        // addr16
extern const Name InstructionsNames[8];                  // Instructions
extern const Name ArtimaticInstructionsNames[8];         // ArtimaticInstructions
extern const Name InstructionsSet2Names[8];              // InstructionsSet2
extern const Name InstructionsSet3Names[8];              // InstructionsSet3
extern const Name InstructionsSet4Names[8];              // InstructionsSet4
extern const Name FpuRegsNames[8];                       // FpuRegs
extern const Name FpuInstructionsNames[8];               // FpuInstructions
extern const Name FpuInstructionsSignedNames[8];         // FpuInstructionsSigned
extern const Name FpuInstructionsSet2Names[8];           // FpuInstructionsSet2
extern const Name FpuInstructionsSet2SignedNames[8];     // FpuInstructionsSet2Signed
extern const Name FpuInstructionsSet3Names[8];           // FpuInstructionsSet3
extern const Name FpuInstructionsSet2Signed_EXNames[8];  // FpuInstructionsSet2Signed_EX

// Two-byte map.
extern const char* const Regs3DNow[8];
extern const char* const MMXRegs[8];
extern const char* const DebugRegs[8];
extern const char* const ControlRegs[8];
extern const char* const NewSet[8];
extern const char* const NewSet2[8];
extern const char* const NewSet3[8];
extern const char* const NewSet4[8];
extern const char* const NewSet5[16];
extern const char* const NewSet6[16];
extern const char* const NewSet6Ex[16];
extern const char* const NewSet7[16];
extern const char* const NewSet8[8];
extern const char* const NewSet9[16];
extern const char* const NewSet10[16];
extern const char* const NewSet10Ex[8];
extern const char* const NewSet11[16];
extern const char* const NewSet12[8];
extern const char* const NewSet12Ex[8];
extern const char* const NewSet13[16];
extern const char* const NewSet14[16];
extern const char* const NewSet15[16];
extern const char* const NewSet16[8];

// Size keyword indices into regSize.
enum SizeKeyword : uint8_t {
  kQword = 0,
  kDword = 1,
  kWord = 2,
  kByte = 3,
  kFword = 4,
  kTByte = 5,
  k28Byte = 6,
  k108Byte = 7,
  kDQword = 8,
  k512Byte = 9,
};

// A little-endian field read two ways: its bytes as they stand (stored, for
// the hexadecimal text) and its value (for the instruction text).
inline void SwapDword(const unsigned char* p, uint32_t* stored, uint32_t* value) {
  *stored = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  *value = (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

inline void SwapWord(const unsigned char* p, uint16_t* stored, uint16_t* value) {
  *stored = static_cast<uint16_t>((p[0] << 8) | p[1]);
  *value = static_cast<uint16_t>((p[1] << 8) | p[0]);
}

// The little-endian value of a field alone.
inline uint32_t Le32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
inline uint32_t Le16(const unsigned char* p) {
  return (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace nemrik

#endif  // NEMRIK_LISTING_TABLES_H_
