// The formatter of the forms in forms/: writes the record of an instruction
// from its facts and its row's recipe, straight into room the caller
// reserved (at least 160 characters and 16 behind them), with fixed-size
// stores: names in 16-byte slots with their lengths, two-digit hex from a
// table. It reads the instruction's bytes only for the grouping of the hex
// field and for the addressing form, which the text shows.
#ifndef NEMRIK_FORMAT_FORMAT_H_
#define NEMRIK_FORMAT_FORMAT_H_

#include <cstdint>
#include <cstring>

#include "forms/forms.h"
#include "listing/tables.h"
#include "listing/text.h"
#include "nemrik/nemrik.h"

namespace nemrik {
namespace format {

// Register names by id, as the listing writes them (segments upper-case).
struct RegisterNames {
  Name name[NEMRIK_REGISTER_XMM7 + 1];
};
constexpr RegisterNames MakeRegisterNames() {
  RegisterNames t{};
  constexpr const char* kNames[] = {"",    "al",  "cl",  "dl",  "bl",  "ah",  "ch",  "dh",
                                    "bh",  "ax",  "cx",  "dx",  "bx",  "sp",  "bp",  "si",
                                    "di",  "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi",
                                    "edi", "ES",  "CS",  "SS",  "DS",  "FS",  "GS"};
  for (unsigned i = 0; i <= NEMRIK_REGISTER_GS; ++i) t.name[i] = NameOf(kNames[i]);
  constexpr char kDigits[] = "01234567";
  for (unsigned i = 0; i < 8; ++i) {
    Name& mm = t.name[NEMRIK_REGISTER_MM0 + i];
    mm.s[0] = mm.s[1] = 'm';
    mm.s[2] = kDigits[i];
    mm.n = 3;
    Name& xmm = t.name[NEMRIK_REGISTER_XMM0 + i];
    xmm.s[0] = 'x';
    xmm.s[1] = xmm.s[2] = 'm';
    xmm.s[3] = kDigits[i];
    xmm.n = 4;
  }
  return t;
}
constexpr RegisterNames kRegisters = MakeRegisterNames();

// The remarks of the rows, in 32-character slots with their lengths.
struct RemarkText {
  char s[31];
  uint8_t n;
};
template <size_t K>
constexpr RemarkText MakeRemark(const char (&text)[K]) {
  RemarkText r{};
  for (size_t i = 0; i + 1 < K; ++i) r.s[i] = text[i];
  r.n = static_cast<uint8_t>(K - 1);
  return r;
}
struct RemarkTable {
  RemarkText remark[NEMRIK_REMARK_COUNT];
};
constexpr RemarkTable MakeRemarks() {
  RemarkTable t{};
  t.remark[NEMRIK_REMARK_POP_IP] = MakeRemark("Pop IP");
  t.remark[NEMRIK_REMARK_HALT] = MakeRemark("Halts CPU until RESET");
  t.remark[NEMRIK_REMARK_CMC] = MakeRemark("inverts the Carry Flag");
  t.remark[NEMRIK_REMARK_CLC] = MakeRemark("Clears the Carry Flag");
  t.remark[NEMRIK_REMARK_STC] = MakeRemark("Sets the Carry Flag to 1");
  t.remark[NEMRIK_REMARK_CLI] = MakeRemark("Set Interrupt flag to 0");
  t.remark[NEMRIK_REMARK_STI] = MakeRemark("Set Interrupt flag to 1");
  t.remark[NEMRIK_REMARK_CLD] = MakeRemark("Set Direction Flag to 0");
  t.remark[NEMRIK_REMARK_STD] = MakeRemark("Set Direction Flag to 1");
  t.remark[NEMRIK_REMARK_PREFIX_REP] = MakeRemark("Prefix REP:");
  return t;
}
constexpr RemarkTable kRemarks = MakeRemarks();

// "|N|" and "|N|#" for the lengths of the rows, in 8-byte slots.
struct LengthField {
  char s[7];
  uint8_t n;  // without the "#"
};
struct LengthTable {
  LengthField field[NEMRIK_INSTRUCTION_BYTES_MAX + 1];
};
constexpr LengthTable MakeLengths() {
  LengthTable t{};
  for (int k = 0; k <= NEMRIK_INSTRUCTION_BYTES_MAX; ++k) {
    LengthField& f = t.field[k];
    f.s[f.n++] = '|';
    if (k >= 10) f.s[f.n++] = static_cast<char>('0' + k / 10);
    f.s[f.n++] = static_cast<char>('0' + k % 10);
    f.s[f.n++] = '|';
    f.s[f.n] = '#';
  }
  return t;
}
constexpr LengthTable kLengths = MakeLengths();

inline char* Hex2(char* w, uint32_t v) {
  std::memcpy(w, kHexPairs + 2 * (v & 0xFF), 2);
  return w + 2;
}
inline char* Hex4(char* w, uint32_t v) {
  std::memcpy(w, kHexQuads + 4 * (v & 0xFFFF), 4);
  return w + 4;
}
inline char* Hex8(char* w, uint32_t v) {
  std::memcpy(w, kHexQuads + 4 * (v >> 16), 4);
  std::memcpy(w + 4, kHexQuads + 4 * (v & 0xFFFF), 4);
  return w + 8;
}
// The digits of p[0, k) for k of at most 8, in stored order: whole blocks of
// four bytes are written, the room behind holds what they carry too much.
inline char* Bytes(char* w, const uint8_t* p, uint32_t k) {
  Hex4(w, uint32_t{p[0]} << 8 | p[1]);
  Hex4(w + 4, uint32_t{p[2]} << 8 | p[3]);
  if (k > 4) {
    Hex4(w + 8, uint32_t{p[4]} << 8 | p[5]);
    Hex4(w + 12, uint32_t{p[6]} << 8 | p[7]);
  }
  return w + 2 * k;
}
inline char* Put(char* w, const Name& m) {
  std::memcpy(w, &m, 16);
  return w + m.n;
}

// The addressing slot of the rules for 8-bit immediates: 0 without SIB and
// mod 00, 1 without SIB with a displacement, 2 with SIB.
inline unsigned Slot(uint8_t modrm) {
  return (modrm & 7) == 4 ? 2 : modrm >> 6 ? 1 : 0;
}

// The immediate (or 1, CL) of operand form o at p in the hex field, with
// the blank in front of it where the listing puts one.
// A 16-bit immediate in the place of a 32-bit one (kIzw) has a blank where
// blank16 says.
inline char* PutLastHex(char* w, forms::Op o, const uint8_t* p, bool blank8, bool blank16 = true) {
  switch (o) {
    case forms::kIzw:
      if (blank16) *w++ = ' ';
      return Bytes(w, p, 2);
    case forms::kIb:
    case forms::kIbs:
      if (blank8) *w++ = ' ';
      return Hex2(w, p[0]);
    case forms::kIw:
      *w = ' ';
      return Bytes(w + 1, p, 2);
    case forms::kIz:
      *w = ' ';
      return Bytes(w + 1, p, 4);
    default:
      return w;
  }
}

// The bytes of a memory form from its opcode at q: opcode, ModRM, SIB and
// displacement grouped as the listing groups them. Returns the end and
// sets *rest to the byte behind the address.
inline char* PutMemoryHex(char* w, const uint8_t* q, bool one_byte, const uint8_t** rest) {
  const uint8_t modrm = q[1], mod = modrm >> 6;
  uint32_t k;
  if ((modrm & 7) != 4) {
    if (mod == 2) {
      w = Bytes(w, q, 2);
      *w++ = ' ';
      w = Bytes(w, q + 2, 4);
      *rest = q + 6;
      return w;
    }
    k = mod == 1 ? 3 : (modrm & 7) == 5 ? 6 : 2;
  } else if (mod == 1) {
    k = 4;
  } else if (mod == 2 || (q[2] & 7) == 5) {
    w = Hex2(w, q[0]);
    if (one_byte) *w++ = ' ';
    w = Bytes(w, q + 1, 2);
    *w++ = ' ';
    w = Bytes(w, q + 3, 4);
    *rest = q + 7;
    return w;
  } else {
    k = 3;
  }
  *rest = q + k;
  return Bytes(w, q, k);
}

// The hex field: opcode, ModRM, SIB, displacement and immediates grouped as
// the listing groups them.
NEMRIK_INLINE char* PutHex(char* w, const nemrik_instruction& in, const forms::Row& row,
                           forms::Shape shape) {
  const uint8_t* b = in.bytes;
  if (in.prefix_total) {  // one prefix, "65:"
    w = Hex2(w, b[0]);
    *w++ = ':';
    ++b;
  }
  if (shape == forms::kShapePrefix) return w;  // "F3:" alone
  const unsigned map = b[0] == 0x0F;
  const uint8_t* q = b + map;  // the opcode
  if (map) w = Hex2(w, 0x0F);
  switch (shape) {
    case forms::kShapeOffset:
      w = Hex2(w, q[0]);
      *w = ' ';
      return Bytes(w + 1, q + 1, 4);
    case forms::kShapePlain:
    case forms::kShapeReg:
      return Hex2(w, q[0]);
    case forms::kShapeRegImm:
    case forms::kShapeImm:
      w = Hex2(w, q[0]);
      return PutLastHex(w, row.last, q + 1, row.quirks & forms::kGapImm8);
    case forms::kShapeJump:
      w = Hex2(w, q[0]);
      if (row.op[0] == forms::kJb) return Hex2(w, q[1]);
      *w = ' ';
      return Bytes(w + 1, q + 1, 4);
    default:
      break;
  }
  if (q[1] >= 0xC0) {
    w = Hex2(w, q[0]);
    if (row.quirks & forms::kGapOpcode) *w++ = ' ';
    w = Hex2(w, q[1]);
    return PutLastHex(w, row.last, q + 2, false, row.quirks & forms::kGap16);
  }
  const uint8_t* imm;
  w = PutMemoryHex(w, q, !(row.quirks & forms::kTwoByteMem), &imm);
  return PutLastHex(w, row.last, imm, forms::kMemImmRules[row.mem_imm].blank[Slot(q[1])]);
}

// "+08", "-80": a displacement of one byte as the listing signs it.
inline char* Disp8(char* w, int32_t d) {
  const uint32_t v = static_cast<uint32_t>(d);
  *w = d < 0 ? '-' : '+';
  return Hex2(w + 1, d < 0 ? 0u - v : v);
}

// "Dword ptr SS:[" by size and segment register id.
struct PointerNames {
  Name name[17][NEMRIK_REGISTER_GS + 1];
};
constexpr PointerNames MakePointerNames() {
  PointerNames t{};
  constexpr const char* kSizes[17] = {"", "Byte", "Word", "", "Dword", "", "", "",      "Qword",
                                      "", "",     "",     "", "",      "", "", "DQword"};
  constexpr const char* kSegs[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
  for (int z = 0; z < 17; ++z)
    for (int g = 0; g < 6; ++g) {
      Name& m = t.name[z][NEMRIK_REGISTER_ES + g];
      for (const char* c = kSizes[z]; *c; ++c) m.s[m.n++] = *c;
      for (const char* c = " ptr "; *c; ++c) m.s[m.n++] = *c;
      m.s[m.n++] = kSegs[g][0];
      m.s[m.n++] = kSegs[g][1];
      m.s[m.n++] = ':';
      m.s[m.n++] = '[';
    }
  return t;
}
constexpr PointerNames kPointers = MakePointerNames();
constexpr Name kScaleNames[9] = {MakeName(""), MakeName("+"),   MakeName("*2+"),
                                 MakeName(""), MakeName("*4+"), MakeName(""),
                                 MakeName(""), MakeName(""),    MakeName("*8+")};

// "Dword ptr SS:[ebp+08h]"
NEMRIK_INLINE char* PutMemory(char* w, const nemrik_operand& o, uint8_t modrm, bool one_byte) {
  const nemrik_memory& m = o.mem;
  w = Put(w, kPointers.name[o.size][m.segment]);
  const uint8_t mod = modrm >> 6;
  const bool sib = (modrm & 7) == 4;
  if (sib && m.index) {
    w = Put(w, kRegisters.name[m.index]);
    w = Put(w, kScaleNames[m.scale]);
  }
  if (!m.base) {
    w = Hex8(w, static_cast<uint32_t>(m.displacement));
  } else {
    w = Put(w, kRegisters.name[m.base]);
    if (mod == 1) {
      w = Disp8(w, m.displacement);
      if (one_byte) *w++ = 'h';
    } else if (mod == 2) {
      *w++ = '+';
      w = Hex8(w, static_cast<uint32_t>(m.displacement));
      if (one_byte && sib) *w++ = 'h';
    }
  }
  *w++ = ']';
  return w;
}

// An 8-bit immediate as its value says: "05", "-05".
inline char* Imm8(char* w, int64_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  if (v < 0) *w++ = '-';
  return Hex2(w, v < 0 ? 0u - u : u);
}

// The immediate (or 1, CL) of a row's operand form o as the text shows it;
// h behind an 8-bit one where the memory form's rule puts one.
inline char* PutLastText(char* w, forms::Op form, const nemrik_operand& o, bool h) {
  switch (form) {
    case forms::kOne:
      *w = '1';
      return w + 1;
    case forms::kCL:
      std::memcpy(w, "cl", 2);
      return w + 2;
    case forms::kIw:
      if (o.imm >= 0xA000) *w++ = '0';
      return Hex4(w, static_cast<uint32_t>(o.imm));
    case forms::kIz:
      return Hex8(w, static_cast<uint32_t>(o.imm));
    case forms::kIzw:
      return Hex4(w, static_cast<uint32_t>(o.imm));
    default:
      w = Imm8(w, o.imm);
      if (h) *w++ = 'h';
      return w;
  }
}

NEMRIK_INLINE char* PutOperand(char* w, const nemrik_operand& o, uint8_t modrm, bool one_byte) {
  return o.kind == NEMRIK_OPERAND_MEMORY ? PutMemory(w, o, modrm, one_byte)
                                         : Put(w, kRegisters.name[o.reg]);
}

// The instruction text: mnemonic, a blank, the operands.
NEMRIK_INLINE char* PutText(char* w, const nemrik_instruction& in, const forms::Row& row,
                            forms::Shape shape) {
  w = Put(w, row.name);
  switch (shape) {
    case forms::kShapePlain:
    case forms::kShapePrefix:
      return w;
    case forms::kShapeReg:
      *w = ' ';
      return Put(w + 1, kRegisters.name[in.operands[0].reg]);
    case forms::kShapeRegImm:
      *w = ' ';
      w = Put(w + 1, kRegisters.name[in.operands[0].reg]);
      std::memcpy(w, ", ", 2);
      return PutLastText(w + 2, row.last, in.operands[1], false);
    case forms::kShapeImm:
      *w = ' ';
      return PutLastText(w + 1, row.op[0], in.operands[0], false);
    case forms::kShapeJump:
      *w = ' ';
      return Hex8(w + 1, static_cast<uint32_t>(in.operands[0].imm));
    case forms::kShapeOffset:
      // A bare offset reads as the ModRM form without base (mod 00, r/m 101).
      *w = ' ';
      w = PutOperand(w + 1, in.operands[0], 0x05, true);
      std::memcpy(w, ", ", 2);
      return PutOperand(w + 2, in.operands[1], 0x05, true);
    default:
      break;
  }
  const uint8_t* b = in.bytes + in.prefix_total;
  const uint8_t modrm = b[(b[0] == 0x0F) + 1];
  const bool memory = modrm < 0xC0;
  const bool one_byte = !(row.quirks & forms::kTwoByteMem);
  const bool tight = memory || (row.quirks & forms::kRegTight);
  // E and G in the row's order, then the immediate (or 1, CL).
  const unsigned pair = row.g != forms::kNoOp ? 2 : 1;
  *w++ = ' ';
  w = PutOperand(w, in.operands[0], modrm, one_byte);
  if (pair == 2) {
    *w++ = ',';
    if (!tight) *w++ = ' ';
    w = PutOperand(w, in.operands[1], modrm, one_byte);
  }
  if (row.last != forms::kNoOp) {
    *w++ = ',';
    if (!tight) *w++ = ' ';
    w = PutLastText(w, row.last, in.operands[pair],
                    memory && forms::kMemImmRules[row.mem_imm].h[Slot(modrm)]);
  }
  return w;
}

inline char* PutRemark(char* w, const forms::Row& row) {
  const RemarkText& r = kRemarks.remark[row.remark];
  std::memcpy(w, r.s, 32);
  return w + r.n;
}

// The whole record "%08lX|%s|%s|%ld|%s#".
NEMRIK_INLINE char* PutRecord(char* w, const nemrik_instruction& in, const forms::Row& row,
                              forms::Shape shape) {
  w = Hex8(w, in.address);
  *w++ = '|';
  w = PutHex(w, in, row, shape);
  *w++ = '|';
  w = PutText(w, in, row, shape);
  // "|N|#" in one store; a remark goes between.
  const LengthField& f = kLengths.field[in.length];
  std::memcpy(w, &f, 8);
  w += f.n;
  if (row.remark == NEMRIK_REMARK_NONE) return w + 1;
  w = PutRemark(w, row);
  *w = '#';
  return w + 1;
}

// The same with the row's own shape.
NEMRIK_INLINE char* PutHex(char* w, const nemrik_instruction& in, const forms::Row& row) {
  return PutHex(w, in, row, row.shape);
}
NEMRIK_INLINE char* PutText(char* w, const nemrik_instruction& in, const forms::Row& row) {
  return PutText(w, in, row, row.shape);
}

}  // namespace format
}  // namespace nemrik

#endif  // NEMRIK_FORMAT_FORMAT_H_
