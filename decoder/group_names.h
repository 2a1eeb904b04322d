// Names and remarks that the memory and register forms of the one-byte
// ModRM opcodes share.
#ifndef NEMRIK_DECODER_GROUP_NAMES_H_
#define NEMRIK_DECODER_GROUP_NAMES_H_

#include "listing/text.h"

namespace nemrik {

inline constexpr const char* kInvalid = "Invalid Instruction";

// Remark by reg field for the forms defined only with reg 0 (8F, C7).
// clang-format off
inline constexpr const char* kNotReg0[8] =
    {nullptr, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid};
// clang-format on

// Mnemonics by reg field for the opcodes GetInstruction leaves empty.
inline constexpr Name kMov[8] = {MakeName("mov"), MakeName("mov"), MakeName("mov"),
                                 MakeName("mov"), MakeName("mov"), MakeName("mov"),
                                 MakeName("mov"), MakeName("mov")};
inline constexpr Name kImul[8] = {MakeName("imul"), MakeName("imul"), MakeName("imul"),
                                  MakeName("imul"), MakeName("imul"), MakeName("imul"),
                                  MakeName("imul"), MakeName("imul")};
inline constexpr Name kUnknown = MakeName("???");

}  // namespace nemrik

#endif  // NEMRIK_DECODER_GROUP_NAMES_H_
