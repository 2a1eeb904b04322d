// One-byte map instructions whose ModRM byte names a memory operand (mod 00,
// 01 or 10), x87 escapes included. Every opcode is one row of kMemRows: the
// mnemonic source, the operand order, the immediate, the size keyword by reg
// field and the remarks by reg field. The memory operand itself comes from
// PutMemOperand.
#include "decoder/decoder.h"
#include "decoder/group_names.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

// Operands around the memory operand M: Rg is the register of the reg
// field, Sg the segment register of the reg field.
enum MemOps : uint8_t {
  kM,         // M
  kMRg,       // M,Rg
  kRgM,       // Rg,M
  kRgBlankM,  // Rg, M (69, whose mnemonic text carries the register)
  kMSg,       // M,Sg
  kSgM,       // Sg,M
};

// Immediates after the address bytes.
enum MemImm : uint8_t {
  kNoImm,
  kImm8Group,   // 80, C6: as it stands
  kImmS8Group,  // 82, 83: signed
  kImmS8Imul,   // 6B: signed
  kImm8Shift,   // C0, C1
  kImm8Test,    // F6 reg 0, 1
  kImmWide,     // 16-bit under the operand-size prefix, 32-bit otherwise
};

// Addressing slots of the 8-bit immediate rules.
enum Slot : uint8_t { kNoSibMod0, kNoSibDisp, kSibSlot, k16Slot };

// Per 8-bit immediate: signed or not, the "h" behind it and a blank in
// front of its hex digits, by slot.
struct Imm8Rule {
  bool is_signed;
  bool h[4];
  bool blank[4];
};

// clang-format off
constexpr Imm8Rule kImm8Rules[] = {
    /* kNoImm      */ {false, {false, false, false, false}, {false, false, false, false}},
    /* kImm8Group  */ {false, {true,  true,  false, false}, {true,  false, false, false}},
    /* kImmS8Group */ {true,  {true,  true,  false, false}, {true,  false, false, false}},
    /* kImmS8Imul  */ {true,  {true,  true,  true,  false}, {false, false, false, false}},
    /* kImm8Shift  */ {false, {false, false, false, false}, {true,  true,  true,  true }},
    /* kImm8Test   */ {false, {false, false, false, false}, {false, false, false, false}},
};
// clang-format on

// Size keywords (regSize indices) by reg field.
enum KeywordRow : uint8_t {
  kKwByte,
  kKwWord,
  kKwDword,
  kKwQword,
  kKwFword,
  kKwFF,  // call far and jmp far read a far pointer
  kKwD9,
  kKwDB,
  kKwDD,
  kKwDF,
};
// clang-format off
constexpr uint8_t kKeywords[][8] = {
    /* kKwByte  */ {kByte,  kByte,  kByte,  kByte,  kByte,    kByte,    kByte,    kByte},
    /* kKwWord  */ {kWord,  kWord,  kWord,  kWord,  kWord,    kWord,    kWord,    kWord},
    /* kKwDword */ {kDword, kDword, kDword, kDword, kDword,   kDword,   kDword,   kDword},
    /* kKwQword */ {kQword, kQword, kQword, kQword, kQword,   kQword,   kQword,   kQword},
    /* kKwFword */ {kFword, kFword, kFword, kFword, kFword,   kFword,   kFword,   kFword},
    /* kKwFF    */ {kDword, kDword, kDword, kFword, kDword,   kFword,   kDword,   kDword},
    /* kKwD9    */ {kDword, kByte,  kDword, kDword, k28Byte,  kWord,    k28Byte,  kWord},
    /* kKwDB    */ {kDword, kDword, kDword, kDword, kTByte,   kTByte,   kTByte,   kTByte},
    /* kKwDD    */ {kQword, kQword, kQword, kQword, k108Byte, k108Byte, k108Byte, kWord},
    /* kKwDF    */ {kWord,  kWord,  kWord,  kWord,  kTByte,   kQword,   kTByte,   kQword},
};
// clang-format on

// The keyword under the operand-size prefix; Byte always stays Byte.
enum Keyword66 : uint8_t { kTo16, kTo32, kKeep };

constexpr const char* kInvalidBang = "Invalid Instruction!";
constexpr const char* kBadSeg = ";Invalid Segment Usage";

// Remarks by reg field.
// clang-format off
constexpr const char* kNotReg0Bang[8] =
    {nullptr, kInvalidBang, kInvalidBang, kInvalidBang,
     kInvalidBang, kInvalidBang, kInvalidBang, kInvalidBang};
constexpr const char* kAboveReg1[8] =
    {nullptr, nullptr, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid, kInvalid};
constexpr const char* kFarForms[8] =
    {nullptr, nullptr, nullptr, "Far Call", nullptr, "Far Jump", nullptr, kInvalid};
constexpr const char* kSeg67[8] =
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kBadSeg, kBadSeg};
constexpr const char* kFpuReg1[8] =
    {nullptr, kInvalid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr const char* kFpuReg146[8] =
    {nullptr, kInvalid, nullptr, nullptr, kInvalid, nullptr, kInvalid, nullptr};
constexpr const char* kFpuReg15[8] =
    {nullptr, kInvalid, nullptr, nullptr, nullptr, kInvalid, nullptr, nullptr};
// clang-format on

// Remarks by reg field: one table for the 32-bit forms without SIB byte,
// one for the SIB and 16-bit forms.
struct RemarkSet {
  const char* const* no_sib;
  const char* const* sib;
};
enum RemarkId : uint8_t { kNone, kReg0Only, kC6, kFE, kFF, kSeg, kD9, kDB, kDD, kDF };
// clang-format off
constexpr RemarkSet kRemarkSets[] = {
    /* kNone     */ {nullptr,    nullptr},
    /* kReg0Only */ {kNotReg0,   kNotReg0},
    /* kC6       */ {kNotReg0,   kNotReg0Bang},
    /* kFE       */ {kAboveReg1, kAboveReg1},
    /* kFF       */ {kFarForms,  kFarForms},
    /* kSeg      */ {kSeg67,     kSeg67},
    /* kD9       */ {kFpuReg1,   kFpuReg1},
    /* kDB       */ {kFpuReg146, kFpuReg146},
    /* kDD       */ {kFpuReg15,  kFpuReg15},
    /* kDF       */ {kFpuReg1,   kFpuReg1},
};
// clang-format on

// The fixed last operands.
constexpr Name kOne = MakeName(",1");
constexpr Name kCl = MakeName(",cl");

struct MemForm {
  const Name* names;  // mnemonic by reg field; nullptr: the one passed in
  MemOps ops;
  MemImm imm;
  Name tail;  // a fixed last operand (",1", ",cl"), {} for none
  KeywordRow keyword;
  Keyword66 keyword66;
  RemarkId remarks;
};

struct MemRow {
  uint8_t opcode;
  MemForm form;
};

// The ALU rows 00-3B are generated in MakeMemForms.
// clang-format off
constexpr MemRow kMemRows[] = {
    {0x62, {nullptr,                    kRgM,      kNoImm,      {},   kKwQword, kTo32, kNone}},
    {0x63, {nullptr,                    kMRg,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x69, {kImul,                      kRgBlankM, kImmWide,    {},   kKwDword, kTo16, kNone}},
    {0x6B, {kImul,                      kRgM,      kImmS8Imul,  {},   kKwDword, kTo16, kNone}},
    {0x80, {InstructionsNames,          kM,        kImm8Group,  {},   kKwByte,  kTo16, kNone}},
    {0x81, {InstructionsNames,          kM,        kImmWide,    {},   kKwDword, kTo16, kNone}},
    {0x82, {InstructionsNames,          kM,        kImmS8Group, {},   kKwByte,  kTo16, kNone}},
    {0x83, {InstructionsNames,          kM,        kImmS8Group, {},   kKwDword, kTo16, kNone}},
    {0x84, {nullptr,                    kMRg,      kNoImm,      {},   kKwByte,  kTo16, kNone}},
    {0x85, {nullptr,                    kMRg,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x86, {nullptr,                    kMRg,      kNoImm,      {},   kKwByte,  kTo16, kNone}},
    {0x87, {nullptr,                    kMRg,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x88, {nullptr,                    kMRg,      kNoImm,      {},   kKwByte,  kTo16, kNone}},
    {0x89, {nullptr,                    kMRg,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x8A, {nullptr,                    kRgM,      kNoImm,      {},   kKwByte,  kTo16, kNone}},
    {0x8B, {nullptr,                    kRgM,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x8C, {nullptr,                    kMSg,      kNoImm,      {},   kKwWord,  kTo16, kSeg}},
    {0x8D, {nullptr,                    kRgM,      kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0x8E, {nullptr,                    kSgM,      kNoImm,      {},   kKwWord,  kTo16, kNone}},
    {0x8F, {nullptr,                    kM,        kNoImm,      {},   kKwDword, kTo16, kReg0Only}},
    {0xC0, {ArtimaticInstructionsNames, kM,        kImm8Shift,  {},   kKwByte,  kTo16, kNone}},
    {0xC1, {ArtimaticInstructionsNames, kM,        kImm8Shift,  {},   kKwDword, kTo16, kNone}},
    {0xC4, {nullptr,                    kRgM,      kNoImm,      {},   kKwFword, kTo32, kNone}},
    {0xC5, {nullptr,                    kRgM,      kNoImm,      {},   kKwFword, kTo32, kNone}},
    {0xC6, {kMov,                       kM,        kImm8Group,  {},   kKwByte,  kTo16, kC6}},
    {0xC7, {kMov,                       kM,        kImmWide,    {},   kKwDword, kTo16, kReg0Only}},
    {0xD0, {ArtimaticInstructionsNames, kM,        kNoImm,      kOne, kKwByte,  kTo16, kNone}},
    {0xD1, {ArtimaticInstructionsNames, kM,        kNoImm,      kOne, kKwDword, kTo16, kNone}},
    {0xD2, {ArtimaticInstructionsNames, kM,        kNoImm,      kCl,  kKwByte,  kTo16, kNone}},
    {0xD3, {ArtimaticInstructionsNames, kM,        kNoImm,      kCl,  kKwDword, kTo16, kNone}},
    // x87: the keyword belongs to the operation and ignores the prefix.
    {0xD8, {FpuInstructionsNames,       kM,        kNoImm,      {},   kKwDword, kKeep, kNone}},
    {0xD9, {FpuInstructionsSet2Names,   kM,        kNoImm,      {},   kKwD9,    kKeep, kD9}},
    {0xDA, {FpuInstructionsSignedNames, kM,        kNoImm,      {},   kKwDword, kKeep, kNone}},
    {0xDB, {FpuInstructionsSet2SignedNames, kM,    kNoImm,      {},   kKwDB,    kKeep, kDB}},
    {0xDC, {FpuInstructionsNames,       kM,        kNoImm,      {},   kKwQword, kKeep, kNone}},
    {0xDD, {FpuInstructionsSet3Names,   kM,        kNoImm,      {},   kKwDD,    kKeep, kDD}},
    {0xDE, {FpuInstructionsSignedNames, kM,        kNoImm,      {},   kKwWord,  kKeep, kNone}},
    {0xDF, {FpuInstructionsSet2Signed_EXNames, kM, kNoImm,      {},   kKwDF,    kKeep, kDF}},
    // F6 and F7 with reg 2 to 7; reg 0 and 1 are kTestForms.
    {0xF6, {InstructionsSet2Names,      kM,        kNoImm,      {},   kKwByte,  kTo16, kNone}},
    {0xF7, {InstructionsSet2Names,      kM,        kNoImm,      {},   kKwDword, kTo16, kNone}},
    {0xFE, {InstructionsSet3Names,      kM,        kNoImm,      {},   kKwByte,  kTo16, kFE}},
    {0xFF, {InstructionsSet4Names,      kM,        kNoImm,      {},   kKwFF,    kTo16, kFF}},
};

// test with an immediate: F6 and F7 with reg 0 or 1.
constexpr MemForm kTestForms[2] = {
    {InstructionsSet2Names, kM, kImm8Test, {}, kKwByte,  kTo16, kNone},
    {InstructionsSet2Names, kM, kImmWide,  {}, kKwDword, kTo16, kNone},
};
// clang-format on

constexpr MemForm kUnnamed = {nullptr, kM, kNoImm, {}, kKwDword, kTo16, kNone};

struct MemFormTable {
  MemForm form[256];
};

constexpr MemFormTable MakeMemForms() {
  MemFormTable t{};
  for (MemForm& f : t.form) f = kUnnamed;
  // The eight ALU rows: bit 1 puts the register first, bit 0 widens.
  for (int op = 0; op < 0x40; ++op) {
    if ((op & 7) >= 4) continue;
    t.form[op] = {nullptr, (op & 2) ? kRgM : kMRg, kNoImm, {}, (op & 1) ? kKwDword : kKwByte, kTo16,
                  kNone};
  }
  for (const MemRow& r : kMemRows) t.form[r.opcode] = r.form;
  return t;
}

constexpr MemFormTable kMemForms = MakeMemForms();

Slot SlotOf(const MemAddress& m) {
  switch (m.form) {
    case AddrForm::kNoSib:
      return m.mod == 0 ? kNoSibMod0 : kNoSibDisp;
    case AddrForm::kSib:
      return kSibSlot;
    default:
      return k16Slot;
  }
}

}  // namespace

void Mod_RM_SIB(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t opcode,
                const Name& mnemonic) {
  const uint8_t reg = (buf[index + 1] >> 3) & 7;
  const MemForm& f =
      (opcode & 0xFE) == 0xF6 && reg < 2 ? kTestForms[opcode & 1] : kMemForms.form[opcode];

  // Size keyword and register row; the row follows the keyword.
  uint8_t keyword = kKeywords[f.keyword][reg];
  uint8_t row = keyword == kByte ? 0 : 2;
  if (p.operand_size && f.keyword66 != kKeep && keyword != kByte) {
    keyword = f.keyword66 == kTo32 ? kDword : kWord;
    row = 1;
  }

  const Name& rg = RegNames[row * 9 + reg];
  Text<255>& a = d.AsmText;
  // Pieces of at most 40 characters go through cursors.
  Cursor c = a.Open();
  c.Put(f.names ? f.names[reg] : mnemonic.n ? mnemonic : kUnknown);
  c.Put(' ');
  // The operands in front of the memory operand, which goes straight into
  // the text, then those behind it.
  switch (f.ops) {
    case kRgM:
      c.Put(rg);
      c.Put(',');
      break;
    case kRgBlankM:
      c.Put(rg);
      c.Put(", ");
      break;
    case kSgM:
      c.Put(SegNames[reg]);
      c.Put(',');
      break;
    default:
      break;
  }
  a.Close(c);
  MemAddress m;
  PutMemOperand(a, buf, index, p, SizeNames[keyword], MemStyle::kOneByte, &m, d.HexText);
  c = a.Open();
  switch (f.ops) {
    case kMRg:
      c.Put(',');
      c.Put(rg);
      break;
    case kMSg:
      c.Put(',');
      c.Put(SegNames[reg]);
      break;
    default:
      break;
  }
  const uint8_t* imm = buf + index + m.size;
  const Slot slot = SlotOf(m);
  c.Put(f.tail);

  uint32_t size = m.size;
  if (f.imm == kImmWide) {
    // The value in the text, the bytes as stored behind a blank.
    const uint32_t k = p.operand_size ? 2 : 4;
    c.Put(',');
    if (k == 2)
      c.Hex4(Le16(imm));
    else
      c.Hex8(Le32(imm));
    d.HexText.Put(' ');
    d.HexText.HexBytes(imm, k);
    size += k;
  } else if (f.imm != kNoImm) {
    const Imm8Rule& rule = kImm8Rules[f.imm];
    c.Put(',');
    if (rule.is_signed && (imm[0] & 0x80)) {
      c.Put('-');
      c.Hex2(0x100 - imm[0]);
    } else {
      c.Hex2(imm[0]);
    }
    if (rule.h[slot]) c.Put('h');
    if (rule.blank[slot]) d.HexText.Put(' ');
    d.HexText.Hex2(imm[0]);
    size += 1;
  }
  a.Close(c);

  const RemarkSet& rs = kRemarkSets[f.remarks];
  const char* const* remarks = slot == kNoSibMod0 || slot == kNoSibDisp ? rs.no_sib : rs.sib;
  if (remarks && remarks[reg]) d.RemarkText.Put(remarks[reg]);

  d.InstrSize = size;
  index += size - 1;
}

}  // namespace nemrik
