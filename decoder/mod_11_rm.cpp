// One-byte map instructions whose ModRM byte names a register (mod 11), the
// exchange opcodes 91-97 and the x87 register forms of D8-DF. Every opcode
// is one row of kRegForms; the x87 texts are rows of kFpuRegTexts by ModRM
// value.
#include "decoder/decoder.h"
#include "decoder/group_names.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

// Operands: R is the r/m register, G the reg-field register.
enum RegOps : uint8_t {
  kR,    // R
  kDir,  // R, G with direction 0; G, R with direction 1
  kGR,   // G, R whatever the direction
  kSeg,  // 8C, 8E: a segment register and a 16-bit register
  kFpu,  // D8-DF: kFpuRegTexts
};

// Immediates after the ModRM byte.
enum RegImm : uint8_t {
  kNoImm,
  kImmS8,        // 80-83: signed
  kImmS8Tight,   // 6B: signed, no blanks after the commas
  kImm8,         // C0, C1
  kImm8Mov,      // C6: a blank after the opcode in the hex text
  kImm8Test,     // F6 reg 0, 1: no blank after the comma
  kImmWide,      // 81, 69, C7: 16-bit under the operand-size prefix, else 32-bit
  kImmWideTest,  // F7 reg 0, 1: no blank after the comma, 16-bit hex set apart
};

constexpr Name kComma = MakeName(",");
constexpr Name kCommaBlank = MakeName(", ");

struct ImmRule {
  uint8_t size;  // 1 for 8-bit; 2 or 4 by the prefix for the wide ones
  bool is_signed;
  Name sep;     // between the operands, the immediate included
  bool gap_op;  // a blank between the opcode and the ModRM byte in the hex
  bool gap16;   // a blank before a 16-bit immediate in the hex
};
// clang-format off
constexpr ImmRule kImmRules[] = {
    /* kNoImm       */ {0, false, kCommaBlank, false, false},
    /* kImmS8       */ {1, true, kCommaBlank, false, false},
    /* kImmS8Tight  */ {1, true, kComma,      false, false},
    /* kImm8        */ {1, false, kCommaBlank, false, false},
    /* kImm8Mov     */ {1, false, kCommaBlank, true,  false},
    /* kImm8Test    */ {1, false, kComma,      false, false},
    /* kImmWide     */ {4, false, kCommaBlank, false, false},
    /* kImmWideTest */ {4, false, kComma,      false, true},
};
// clang-format on

constexpr const char* kIllegal = "Illegal Instruction";
// Remarks by reg field.
// clang-format off
constexpr const char* kAllIllegal[8] =
    {kIllegal, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal};
constexpr const char* kAboveReg1[8] =
    {nullptr, nullptr, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal, kIllegal};
constexpr const char* kReg7[8] =
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kIllegal};
// clang-format on

// The fixed last operands.
constexpr Name kOne = MakeName(", 1");
constexpr Name kCl = MakeName(", cl");

struct RegForm {
  const Name* names;  // mnemonic by reg field; nullptr: the one passed in
  RegOps ops;
  RegImm imm;
  Name tail;                   // a fixed last operand (", 1", ", cl"), {} for none
  const char* const* remarks;  // by reg field; nullptr: none
};

struct RegRow {
  uint8_t opcode;
  RegForm form;
};

// Opcodes not listed (the ALU rows, 84-8B, 62, 63, C4, C5, 91-97) are kPair.
// clang-format off
constexpr RegRow kRegRows[] = {
    {0x69, {kImul,                      kGR,  kImmWide,    {},   nullptr}},
    {0x6B, {kImul,                      kGR,  kImmS8Tight, {},   nullptr}},
    {0x80, {InstructionsNames,          kR,   kImmS8,      {},   nullptr}},
    {0x81, {InstructionsNames,          kR,   kImmWide,    {},   nullptr}},
    {0x82, {InstructionsNames,          kR,   kImmS8,      {},   nullptr}},
    {0x83, {InstructionsNames,          kR,   kImmS8,      {},   nullptr}},
    {0x8C, {nullptr,                    kSeg, kNoImm,      {},   nullptr}},
    {0x8D, {nullptr,                    kGR,  kNoImm,      {},   kAllIllegal}},
    {0x8E, {nullptr,                    kSeg, kNoImm,      {},   nullptr}},
    {0x8F, {nullptr,                    kR,   kNoImm,      {},   kNotReg0}},
    {0xC0, {ArtimaticInstructionsNames, kR,   kImm8,       {},   nullptr}},
    {0xC1, {ArtimaticInstructionsNames, kR,   kImm8,       {},   nullptr}},
    {0xC6, {kMov,                       kR,   kImm8Mov,    {},   nullptr}},
    {0xC7, {kMov,                       kR,   kImmWide,    {},   kNotReg0}},
    {0xD0, {ArtimaticInstructionsNames, kR,   kNoImm,      kOne, nullptr}},
    {0xD1, {ArtimaticInstructionsNames, kR,   kNoImm,      kOne, nullptr}},
    {0xD2, {ArtimaticInstructionsNames, kR,   kNoImm,      kCl,  nullptr}},
    {0xD3, {ArtimaticInstructionsNames, kR,   kNoImm,      kCl,  nullptr}},
    // F6 and F7 with reg 2 to 7; reg 0 and 1 are kTestForms.
    {0xF6, {InstructionsSet2Names,      kR,   kNoImm,      {},   nullptr}},
    {0xF7, {InstructionsSet2Names,      kR,   kNoImm,      {},   nullptr}},
    {0xFE, {InstructionsSet3Names,      kR,   kNoImm,      {},   kAboveReg1}},
    {0xFF, {InstructionsSet4Names,      kR,   kNoImm,      {},   kReg7}},
};

// test with an immediate: F6 and F7 with reg 0 or 1.
constexpr RegForm kTestForms[2] = {
    {InstructionsSet2Names, kR, kImm8Test,    {}, nullptr},
    {InstructionsSet2Names, kR, kImmWideTest, {}, nullptr},
};
// clang-format on

constexpr RegForm kPair = {nullptr, kDir, kNoImm, {}, nullptr};
constexpr RegForm kFpuForm = {nullptr, kFpu, kNoImm, {}, nullptr};

struct RegFormTable {
  RegForm form[256];
};

constexpr RegFormTable MakeRegForms() {
  RegFormTable t{};
  for (RegForm& f : t.form) f = kPair;
  for (int op = 0xD8; op <= 0xDF; ++op) t.form[op] = kFpuForm;
  for (const RegRow& r : kRegRows) t.form[r.opcode] = r.form;
  return t;
}

constexpr RegFormTable kRegForms = MakeRegForms();

// ---------------------------------------------------------------------------
// x87 register forms: head, then st(i) and tail when tail is not nullptr.
// Later rows override earlier ones.

struct FpuRegText {
  uint8_t escape;
  uint8_t first, last;  // ModRM values
  const char* head;
  const char* tail;
  bool invalid;
};

constexpr FpuRegText kFpuRegTexts[] = {
    {0xD8, 0xC0, 0xC7, "fadd st,", "", false},
    {0xD8, 0xC8, 0xCF, "fmul st,", "", false},
    {0xD8, 0xD0, 0xD7, "fcom st,", "", false},
    {0xD8, 0xD8, 0xDF, "fcomp ", "", false},
    {0xD8, 0xE0, 0xE7, "fsub st,", "", false},
    {0xD8, 0xE8, 0xEF, "fsubr st,", "", false},
    {0xD8, 0xF0, 0xF7, "fdiv st,", "", false},
    {0xD8, 0xF8, 0xFF, "fdivr st,", "", false},

    {0xD9, 0xC0, 0xC7, "fld ", "", false},
    {0xD9, 0xC8, 0xCF, "fxch ", "", false},
    {0xD9, 0xD0, 0xD0, "fnop", nullptr, false},
    {0xD9, 0xD1, 0xD7, "fst ", "", false},
    {0xD9, 0xD8, 0xDF, "fstp ", "", false},
    {0xD9, 0xE0, 0xE0, "fchs", nullptr, false},
    {0xD9, 0xE1, 0xE1, "fabs", nullptr, false},
    {0xD9, 0xE2, 0xE7, "fldenv ", "", false},
    {0xD9, 0xE4, 0xE4, "ftst", nullptr, false},
    {0xD9, 0xE5, 0xE5, "fxam", nullptr, false},
    {0xD9, 0xE8, 0xE8, "fld1", nullptr, false},
    {0xD9, 0xE9, 0xE9, "fldl2t", nullptr, false},
    {0xD9, 0xEA, 0xEA, "fldl2e", nullptr, false},
    {0xD9, 0xEB, 0xEB, "fldpi", nullptr, false},
    {0xD9, 0xEC, 0xEC, "fldlg2", nullptr, false},
    {0xD9, 0xED, 0xED, "fldln2", nullptr, false},
    {0xD9, 0xEE, 0xEE, "fldz", nullptr, false},
    {0xD9, 0xEF, 0xEF, "fldcw ", "", false},
    {0xD9, 0xF0, 0xF0, "f2xm1", nullptr, false},
    {0xD9, 0xF1, 0xF1, "fyl2x", nullptr, false},
    {0xD9, 0xF2, 0xF2, "fptan", nullptr, false},
    {0xD9, 0xF3, 0xF3, "fpatan", nullptr, false},
    {0xD9, 0xF4, 0xF4, "fxtract", nullptr, false},
    {0xD9, 0xF5, 0xF5, "fprem1", nullptr, false},
    {0xD9, 0xF6, 0xF6, "fdecstp", nullptr, false},
    {0xD9, 0xF7, 0xF7, "fincstp", nullptr, false},
    {0xD9, 0xF8, 0xF8, "fprem", nullptr, false},
    {0xD9, 0xF9, 0xF9, "fyl2xp1", nullptr, false},
    {0xD9, 0xFA, 0xFA, "fsqrt", nullptr, false},
    {0xD9, 0xFB, 0xFB, "fsincos", nullptr, false},
    {0xD9, 0xFC, 0xFC, "frndint", nullptr, false},
    {0xD9, 0xFD, 0xFD, "fscale", nullptr, false},
    {0xD9, 0xFE, 0xFE, "fsin", nullptr, false},
    {0xD9, 0xFF, 0xFF, "fcos", nullptr, false},

    {0xDA, 0xC0, 0xC7, "fcmovb st,", "", false},
    {0xDA, 0xC8, 0xCF, "fcmove st,", "", false},
    {0xDA, 0xD0, 0xD7, "fcmovbe st,", "", false},
    {0xDA, 0xD8, 0xDF, "fcmovu st,", "", false},
    {0xDA, 0xE0, 0xE7, "fisub ", "", false},
    {0xDA, 0xE8, 0xEF, "fisubr ", "", false},
    {0xDA, 0xF0, 0xF7, "fidiv ", "", false},
    {0xDA, 0xF8, 0xFF, "fidivr ", "", false},

    {0xDB, 0xC0, 0xC7, "fcmovnb st,", "", false},
    {0xDB, 0xC8, 0xCF, "fcmovne st,", "", false},
    {0xDB, 0xD0, 0xD7, "fcmovnbe st,", "", false},
    {0xDB, 0xD8, 0xDF, "fcmovnu st,", "", false},
    {0xDB, 0xE0, 0xE0, "feni", nullptr, false},
    {0xDB, 0xE1, 0xE1, "fdisi", nullptr, false},
    {0xDB, 0xE2, 0xE2, "fclex", nullptr, false},
    {0xDB, 0xE3, 0xE3, "finit", nullptr, false},
    {0xDB, 0xE4, 0xE7, "???", nullptr, true},
    {0xDB, 0xE8, 0xEF, "fucomi st,", "", false},
    {0xDB, 0xF0, 0xF7, "fcomi st,", "", false},
    {0xDB, 0xF8, 0xFF, "fstp ", "", false},

    // DC names st(i) first: the subtractions and divisions swap.
    {0xDC, 0xC0, 0xC7, "fadd ", ",st", false},
    {0xDC, 0xC8, 0xCF, "fmul ", ",st", false},
    {0xDC, 0xD0, 0xD7, "fcom ", ",st", false},
    {0xDC, 0xD8, 0xDF, "fcomp ", "", false},
    {0xDC, 0xE0, 0xE7, "fsubr ", ",st", false},
    {0xDC, 0xE8, 0xEF, "fsub ", ",st", false},
    {0xDC, 0xF0, 0xF7, "fdivr ", ",st", false},
    {0xDC, 0xF8, 0xFF, "fdiv ", ",st", false},

    {0xDD, 0xC0, 0xC7, "ffree ", "", false},
    {0xDD, 0xC8, 0xCF, "???", nullptr, true},
    {0xDD, 0xD0, 0xD7, "fst ", "", false},
    {0xDD, 0xD8, 0xDF, "fstp ", "", false},
    {0xDD, 0xE0, 0xE7, "fucom ", "", false},
    {0xDD, 0xE8, 0xEF, "fucomp ", "", false},
    {0xDD, 0xF0, 0xF7, "fsave ", "", false},
    {0xDD, 0xF8, 0xFF, "fstsw ", "", false},

    {0xDE, 0xC0, 0xC7, "faddp ", ",st", false},
    {0xDE, 0xC8, 0xCF, "fmulp ", ",st", false},
    {0xDE, 0xD0, 0xD7, "ficom ", "", false},
    {0xDE, 0xD8, 0xDF, "ficomp ", "", false},
    {0xDE, 0xE0, 0xE7, "fsubrp ", ",st", false},
    {0xDE, 0xE8, 0xEF, "fsubp ", ",st", false},
    {0xDE, 0xE9, 0xE9, "fcompp", nullptr, false},
    {0xDE, 0xF0, 0xF7, "fdivrp ", ",st", false},
    {0xDE, 0xF8, 0xFF, "fdivp ", ",st", false},

    {0xDF, 0xC0, 0xC7, "ffreep ", "", false},
    {0xDF, 0xC8, 0xCF, "???", nullptr, true},
    {0xDF, 0xD0, 0xD7, "fist ", "", false},
    {0xDF, 0xD8, 0xDF, "fistp ", "", false},
    {0xDF, 0xE0, 0xE0, "fnstsw ax", nullptr, false},
    {0xDF, 0xE1, 0xE7, "fbld ", "", false},
    {0xDF, 0xE8, 0xEF, "fucomip st,", "", false},
    {0xDF, 0xF0, 0xF7, "fcomip st,", "", false},
    {0xDF, 0xF8, 0xFF, "fistp ", "", false},
};

// Row of kFpuRegTexts by escape and ModRM value.
struct FpuRegIndex {
  uint8_t row[8][64];
};

constexpr FpuRegIndex MakeFpuRegIndex() {
  FpuRegIndex t{};
  for (size_t i = 0; i < sizeof(kFpuRegTexts) / sizeof(kFpuRegTexts[0]); ++i) {
    const FpuRegText& r = kFpuRegTexts[i];
    for (int m = r.first; m <= r.last; ++m)
      t.row[r.escape - 0xD8][m - 0xC0] = static_cast<uint8_t>(i);
  }
  return t;
}

constexpr FpuRegIndex kFpuRegIndex = MakeFpuRegIndex();

void FpuRegister(Decoded& d, uint8_t escape, uint8_t modrm) {
  const FpuRegText& r = kFpuRegTexts[kFpuRegIndex.row[escape & 7][modrm & 0x3F]];
  d.AsmText.Put(r.head);
  if (r.tail) {
    d.AsmText.Put(FpuRegsNames[modrm & 7]);
    d.AsmText.Put(r.tail);
  }
  if (r.invalid) d.RemarkText.Put(kInvalid);
}

// 8C and 8E: the general register is always 16-bit.
void SegmentMove(Decoded& d, uint8_t opcode, uint8_t reg, uint8_t rm, const Name& mnemonic) {
  Text<255>& a = d.AsmText;
  const Name& r16 = RegNames[9 + rm];
  const bool known = reg < 6;
  a.Put(mnemonic);
  a.Put(' ');
  if (opcode == 0x8C) {
    a.Put(r16);
    a.Put(", ");
    if (known)
      a.Put(SegNames[reg]);
    else
      a.Put("SEG ??");
  } else if (known) {
    a.Put(SegNames[reg]);
    a.Put(", ");
    a.Put(r16);
  } else {
    a.Put("SEG ??,");
    a.Put(r16);
  }
  if (!known) d.RemarkText.Put("Unknown Segment Used,");
  if (opcode == 0x8E) d.RemarkText.Put("Segment Is Being Modified!");
}

}  // namespace

void Mod_11_RM(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t opcode,
               bool direction, bool width, const Name& mnemonic) {
  const uint8_t* b = buf + index;
  // The exchange opcodes carry r/m in the opcode and have no ModRM byte.
  const bool xchg = opcode >= 0x91 && opcode <= 0x97;
  const uint8_t modrm = xchg ? static_cast<uint8_t>(opcode + 0x30) : b[1];
  const uint8_t reg = (modrm >> 3) & 7;
  const uint8_t rm = modrm & 7;
  const uint8_t row = width ? (p.operand_size ? 1 : 2) : 0;
  const RegForm& f =
      (opcode & 0xFE) == 0xF6 && reg < 2 ? kTestForms[opcode & 1] : kRegForms.form[opcode];

  const ImmRule& rule = kImmRules[f.imm];
  const uint8_t* imm = b + 2;
  const uint32_t imm_size = rule.size == 4 && p.operand_size ? 2 : rule.size;
  Text<255>& a = d.AsmText;
  switch (f.ops) {
    case kFpu:
      FpuRegister(d, opcode, modrm);
      break;
    case kSeg:
      SegmentMove(d, opcode, reg, rm, mnemonic);
      break;
    default: {
      // C6 moves only with reg 0; the other reg fields read "???" alone.
      if (opcode == 0xC6 && reg != 0) {
        a.Put("???");
        break;
      }
      const Name& r = RegNames[row * 9 + rm];
      const Name& g = RegNames[row * 9 + reg];
      const bool g_first = f.ops == kGR || (f.ops == kDir && direction);
      Cursor c = a.Open();  // at most 40 characters
      c.Put(f.names ? f.names[reg] : mnemonic.n ? mnemonic : kUnknown);
      c.Put(' ');
      c.Put(g_first ? g : r);
      if (f.ops != kR) {
        c.Put(rule.sep);
        c.Put(g_first ? r : g);
      }
      c.Put(f.tail);
      if (imm_size) c.Put(rule.sep);
      if (imm_size == 4) {
        c.Hex8(Le32(imm));
      } else if (imm_size == 2) {
        c.Hex4(Le16(imm));
      } else if (imm_size == 1) {
        if (rule.is_signed && (imm[0] & 0x80)) {
          c.Put('-');
          c.Hex2(0x100 - imm[0]);
        } else {
          c.Hex2(imm[0]);
        }
      }
      a.Close(c);
      if (f.remarks && f.remarks[reg]) d.RemarkText.Put(f.remarks[reg]);
      break;
    }
  }

  // Opcode, ModRM and immediate bytes as stored; a 32-bit immediate, and the
  // 16-bit one of F7, stand apart behind a blank.
  Cursor h = d.HexText.Open();  // at most 14 characters
  h.Hex2(opcode);
  if (xchg) {
    d.HexText.Close(h);
    d.InstrSize = 1;
    return;
  }
  if (rule.gap_op) h.Put(' ');
  h.Hex2(modrm);
  if (imm_size == 4 || (imm_size == 2 && rule.gap16)) h.Put(' ');
  h.HexBytes(imm, imm_size);
  d.HexText.Close(h);
  d.InstrSize = 2 + imm_size;
  index += 1 + imm_size;
}

}  // namespace nemrik
