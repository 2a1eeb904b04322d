// Decode: the prefix loop, the dispatch on the opcode byte, and the
// one-byte opcodes that have no ModRM byte (single-byte instructions,
// register in the opcode, immediates, branches, string, memory-offset and
// port instructions).
#include "decoder/decoder.h"
#include "decoder_0f/decoder_0f.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

// ---------------------------------------------------------------------------
// Tables.

struct Mnemonic {
  uint8_t opcode;
  const char* text;
};

// Mnemonics of the ModRM and accumulator forms.
constexpr Mnemonic kInstructionNames[] = {
    {0x84, "test"}, {0x85, "test"}, {0xA8, "test"}, {0xA9, "test"},  {0x86, "xchg"}, {0x87, "xchg"},
    {0x88, "mov"},  {0x89, "mov"},  {0x8A, "mov"},  {0x8B, "mov"},   {0x8C, "mov"},  {0x8E, "mov"},
    {0xC6, "mov"},  {0x8D, "lea"},  {0x8F, "pop"},  {0xC4, "les"},   {0xC5, "lds"},  {0xE4, "in"},
    {0xE5, "in"},   {0xE6, "out"},  {0xE7, "out"},  {0x62, "bound"}, {0x63, "arpl"},
};

constexpr Mnemonic kJumpNames[] = {
    {0x70, "jo"},  {0x71, "jno"},    {0x72, "jb"},    {0x73, "jnb"},  {0x74, "jz"},
    {0x75, "jnz"}, {0x76, "jbe"},    {0x77, "ja"},    {0x78, "js"},   {0x79, "jns"},
    {0x7A, "jp"},  {0x7B, "jnp"},    {0x7C, "jl"},    {0x7D, "jge"},  {0x7E, "jle"},
    {0x7F, "jg"},  {0xE0, "loopne"}, {0xE1, "loope"}, {0xE2, "loop"}, {0xE3, "jecxz"},
    {0xEB, "jmp"},
};

// Instructions of one byte: text, remark, and the text under 66 where it
// differs.
struct OneByteForm {
  uint8_t opcode;
  const char* text;
  const char* remark;
  // nullptr where 66 changes nothing; MakeOpcodeTables then uses text for both.
  const char* text66;
};

constexpr OneByteForm kOneByteForms[] = {
    {0x06, "push es", "Push ES register to the stack", nullptr},
    {0x07, "pop es", "Pop top stack to ES", nullptr},
    {0x0E, "push cs", "Push CS register to the stack", nullptr},
    {0x16, "push ss", "Push SS register to the stack", nullptr},
    {0x17, "pop ss", "Pop top stack to SS", nullptr},
    {0x1E, "push ds", "Push DS register to the stack", nullptr},
    {0x1F, "pop ds", "Pop top stack to DS", nullptr},
    {0x27, "daa", nullptr, nullptr},
    {0x2F, "das", nullptr, nullptr},
    {0x37, "aaa", nullptr, nullptr},
    {0x3F, "aas", nullptr, nullptr},
    {0x60, "pushad", nullptr, "pushaw"},
    {0x61, "popad", nullptr, "popaw"},
    {0x90, "nop", nullptr, nullptr},
    {0x98, "cwde", nullptr, "cbw"},
    {0x99, "cdq", nullptr, "cwd"},
    {0x9B, "wait", nullptr, nullptr},
    {0x9C, "pushfd", nullptr, "pushfw"},
    {0x9D, "popfd", nullptr, "popfw"},
    {0x9E, "sahf", nullptr, nullptr},
    {0x9F, "lahf", nullptr, nullptr},
    {0xC3, "ret", "Pop IP", nullptr},
    {0xC9, "leave", nullptr, nullptr},
    {0xCB, "retf", nullptr, nullptr},
    {0xCC, "int3", nullptr, nullptr},
    {0xCE, "into", nullptr, nullptr},
    {0xCF, "iretd", nullptr, "iretw"},
    {0xD6, "salc", nullptr, nullptr},
    {0xF1, "int1", "(icebp)", nullptr},
    {0xF4, "hlt", "Halts CPU until RESET", nullptr},
    {0xF5, "cmc", "inverts the Carry Flag", nullptr},
    {0xF8, "clc", "Clears the Carry Flag", nullptr},
    {0xF9, "stc", "Sets the Carry Flag to 1", nullptr},
    {0xFA, "cli", "Set Interrupt flag to 0", nullptr},
    {0xFB, "sti", "Set Interrupt flag to 1", nullptr},
    {0xFC, "cld", "Set Direction Flag to 0", nullptr},
    {0xFD, "std", "Set Direction Flag to 1", nullptr},
};

// What Decode does with each opcode byte.
enum Kind : uint8_t {
  // The kind that keeps the prefix loop of Decode running; another kind ends it.
  kPrefix,
  // Also the starting kind of an opcode, kept where MakeOpcodeTables assigns nothing else.
  kModRM,
  // 90 is missing from this range because it is listed as nop in kOneByteForms.
  kXchg,         // 91-97
  kTwoByte,      // 0F
  kOneByte,      // kOneByteForms
  kRegInOpcode,  // 40-5F
  // E4 belongs here and not to kPort, since "in al, " and a byte has the same shape as the ALU
  // forms.
  kAccImm8,      // 04, 0C, ..., 3C, A8, E4
  kAccImm,       // 05, 0D, ..., 3D, A9
  kPushImm,      // 68
  kPushImm8,     // 6A
  kMovImm8,      // B0-B7
  kMovImm,       // B8-BF
  kRetImm,       // C2, CA
  kEnter,        // C8
  kInt,          // CD
  kAamAad,       // D4, D5
  kShortBranch,  // 70-7F, E0-E3, EB
  kNearBranch,   // E8, E9
  kFarBranch,    // 9A, EA
  kPortString,   // 6C-6F
  kMemOffset,    // A0-A3
  kString,       // A4-A7, AA-AF
  kXlat,         // D7
  kPort,         // E5-E7, EC-EF
};

// Built once as a constant, so that decoding an opcode takes array lookups instead of searches
// through the lists above.
struct OpcodeTables {
  Kind kind[256];
  // 0 means no row, which is why OneByte subtracts 1.
  uint8_t one_byte[256];  // 1 + row of kOneByteForms
  Name name[256];         // GetInstruction
  Name jump[256];         // GetJumpInstruction
  Name text[256];         // kOneByteForms: the text, and under 66 ...
  Name text66[256];       // ... the text66 where there is one
};

// Works from the general to the particular: the ranges first, then single opcodes, then the rows
// of kOneByteForms. A later assignment replaces an earlier one, so the order has to stay: 0F
// starts out as kModRM and becomes kTwoByte further down.
constexpr OpcodeTables MakeOpcodeTables() {
  OpcodeTables t{};
  for (int op = 0; op < 256; ++op) {
    // Gives an opcode without a mnemonic a valid Name too.
    t.name[op] = NameOf("");
    t.jump[op] = NameOf("");
    Kind k = kModRM;
    if (op < 0x40 && (op & 7) < 4)
      k = kModRM;
    else if (op < 0x40 && (op & 7) == 4)
      k = kAccImm8;
    else if (op < 0x40 && (op & 7) == 5)
      k = kAccImm;
    else if (op >= 0x40 && op <= 0x5F)
      k = kRegInOpcode;
    else if (op >= 0x70 && op <= 0x7F)
      k = kShortBranch;
    else if (op >= 0x80 && op <= 0x8F)
      k = kModRM;
    else if (op >= 0x91 && op <= 0x97)
      k = kXchg;
    else if (op >= 0xB0 && op <= 0xB7)
      k = kMovImm8;
    else if (op >= 0xB8 && op <= 0xBF)
      k = kMovImm;
    else if (op >= 0xD8 && op <= 0xDF)
      k = kModRM;
    else if (op >= 0xE0 && op <= 0xE3)
      k = kShortBranch;
    else if (op >= 0x6C && op <= 0x6F)
      k = kPortString;
    else if (op >= 0xA0 && op <= 0xA3)
      k = kMemOffset;
    else if ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF))
      k = kString;
    t.kind[op] = k;
  }
  // 26, 2E, 36 and 3E lie inside the ALU rows, where the ranges above left them as kModRM.
  const uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
  for (uint8_t op : prefixes) t.kind[op] = kPrefix;
  const uint8_t modrm[] = {0x62, 0x63, 0x69, 0x6B, 0xC0, 0xC1, 0xC4, 0xC5, 0xC6,
                           0xC7, 0xD0, 0xD1, 0xD2, 0xD3, 0xF6, 0xF7, 0xFE, 0xFF};
  for (uint8_t op : modrm) t.kind[op] = kModRM;
  t.kind[0x0F] = kTwoByte;
  t.kind[0xA8] = kAccImm8;
  t.kind[0xE4] = kAccImm8;
  t.kind[0xA9] = kAccImm;
  t.kind[0x68] = kPushImm;
  t.kind[0x6A] = kPushImm8;
  t.kind[0xC2] = kRetImm;
  t.kind[0xCA] = kRetImm;
  t.kind[0xC8] = kEnter;
  t.kind[0xCD] = kInt;
  t.kind[0xD4] = kAamAad;
  t.kind[0xD5] = kAamAad;
  t.kind[0xEB] = kShortBranch;
  t.kind[0xE8] = kNearBranch;
  t.kind[0xE9] = kNearBranch;
  t.kind[0x9A] = kFarBranch;
  t.kind[0xEA] = kFarBranch;
  t.kind[0xD7] = kXlat;
  const uint8_t ports[] = {0xE5, 0xE6, 0xE7, 0xEC, 0xED, 0xEE, 0xEF};
  for (uint8_t op : ports) t.kind[op] = kPort;
  // Fills the kind, the row and both texts from one list, so a new one-byte instruction needs a
  // row there and nothing here.
  for (size_t i = 0; i < sizeof(kOneByteForms) / sizeof(kOneByteForms[0]); ++i) {
    t.kind[kOneByteForms[i].opcode] = kOneByte;
    t.one_byte[kOneByteForms[i].opcode] = static_cast<uint8_t>(i + 1);
    const OneByteForm& f = kOneByteForms[i];
    t.text[f.opcode] = NameOf(f.text);
    // With the fallback stored, OneByte can pick by operand size without testing for nullptr.
    t.text66[f.opcode] = NameOf(f.text66 ? f.text66 : f.text);
  }
  // The eight ALU rows 00-3D.
  const char* const alu[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
  // Bits 3 to 5 choose the operation and the low three bits the form: 2B is row 5, "sub". Forms 6
  // and 7 are the segment pushes and pops, prefixes and decimal adjustments, which have texts of
  // their own.
  for (int op = 0; op < 0x40; ++op)
    if ((op & 7) < 6) t.name[op] = NameOf(alu[op >> 3]);
  for (const Mnemonic& m : kInstructionNames) t.name[m.opcode] = NameOf(m.text);
  for (const Mnemonic& m : kJumpNames) t.jump[m.opcode] = NameOf(m.text);
  return t;
}

constexpr OpcodeTables kOpcodes = MakeOpcodeTables();

constexpr Name kXchgName = MakeName("xchg");

// Direction and width flags of the register forms where they are not opcode
// bits 1 and 0.
struct RegisterFlags {
  uint8_t opcode;
  uint8_t direction;
  uint8_t width;
};
// For instance, 83 has both low bits set, but its register operand is the destination, so
// direction is 0 here. A few rows repeat what the low bits give anyway.
constexpr RegisterFlags kRegisterFlags[] = {
    {0x80, 0, 0}, {0x82, 0, 0}, {0x86, 0, 0}, {0x8C, 0, 0}, {0x81, 0, 1}, {0x83, 0, 1},
    {0x63, 0, 1}, {0x87, 0, 1}, {0x62, 1, 1}, {0xC4, 1, 1}, {0xC5, 1, 1}, {0x8E, 1, 0},
};

// The flags of every opcode: direction in bit 1, width in bit 0.
struct RegisterFlagTable {
  uint8_t bits[256];
};
constexpr RegisterFlagTable MakeRegisterFlags() {
  RegisterFlagTable t{};
  // The usual encoding: 8B ends in binary 11, so direction and width are both 1.
  for (int op = 0; op < 256; ++op) t.bits[op] = static_cast<uint8_t>(op & 3);
  for (const RegisterFlags& f : kRegisterFlags)
    t.bits[f.opcode] = static_cast<uint8_t>(f.direction << 1 | f.width);
  return t;
}
constexpr RegisterFlagTable kRegisterFlagBits = MakeRegisterFlags();

// The remark of a repeated segment prefix names the first one's segment.
constexpr const char* kSegmentRemarks[6] = {
    "Prefix ES:", "Prefix CS:", "Prefix SS:", "Prefix DS:", "Prefix FS:", "Prefix GS:"};

bool IsSegmentPrefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65;
}

// The result indexes Segs and kSegmentRemarks, in the order ES, CS, SS, DS, FS, GS. A byte that is
// no segment prefix would come out as GS, so IsSegmentPrefix has to be asked first.
uint8_t SegmentNumber(uint8_t b) {
  switch (b) {
    case 0x26:
      return 0;
    case 0x2E:
      return 1;
    case 0x36:
      return 2;
    case 0x3E:
      return 3;
    case 0x64:
      return 4;
    default:
      return 5;
  }
}

// The same bytes as kString. A8 and A9 in the gap are test with an immediate.
bool IsStringOpcode(uint8_t b) {
  return (b >= 0xA4 && b <= 0xA7) || (b >= 0xAA && b <= 0xAF);
}

// Second bytes after 0F before which F2 and F3 are repeat prefixes.
bool IsRepeatTwoByte(uint8_t y) {
  switch (y) {
    case 0x10:
    case 0x11:
    case 0x2A:
    case 0x2C:
    case 0x2D:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x58:
    case 0x59:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F:
    case 0xC2:
    case 0xD6:
      return true;
    default:
      return false;
  }
}

// A prefix whose kind was read before: one record for the bytes from the
// instruction's first byte up to the resume byte, which is the second prefix
// of the kind, or for a segment prefix with F0, 66 or 67 right before it,
// that byte.
void RepeatedPrefix(Decoded* d, const uint8_t* buf, uint32_t* index, uint32_t first,
                    uint32_t second, const char* remark, bool segment) {
  // In 26 66 2E the segment prefix is the repeated one and 66 stands before it, so resume goes
  // back to 66 and the record holds 26 alone.
  uint32_t resume = second;
  if (segment) {
    const uint8_t before = buf[second - 1];
    if (before == 0xF0 || before == 0x66 || before == 0x67) resume = second - 1;
  }
  // At least 1: the first prefix of the kind stands before second, and when resume steps back,
  // still before resume.
  const uint32_t covered = resume - first;
  // Decode has already written these prefixes, and perhaps "lock ", into the texts, so they are
  // built anew for the bytes covered.
  d->AsmText.Clear();
  d->HexText.Clear();
  for (uint32_t i = first; i < resume; ++i) {
    d->HexText.Hex2(buf[i]);
    d->HexText.Put(':');
  }
  d->RemarkText.Clear();
  d->RemarkText.Put(remark);
  // InstrSize and PrefixCount add up to covered in both branches; a segment prefix record just
  // counts its bytes as prefixes alone.
  if (segment) {
    d->InstrSize = 0;
    d->PrefixCount = static_cast<uint8_t>(covered);
  } else {
    d->InstrSize = 1;
    d->PrefixCount = static_cast<uint8_t>(covered - 1);
  }
  *index = resume - 1;
}

// ---------------------------------------------------------------------------
// In-place handlers. Each appends its texts and returns InstrSize.

uint32_t OneByte(Decoded* d, const Prefixes& p, uint8_t op) {
  // Valid for kOneByte opcodes alone: for others one_byte is 0 and the row would be -1.
  const OneByteForm& f = kOneByteForms[kOpcodes.one_byte[op] - 1];
  d->AsmText.Put(p.operand_size ? kOpcodes.text66[op] : kOpcodes.text[op]);
  d->HexText.Hex2(op);
  if (f.remark) d->RemarkText.Put(f.remark);
  return 1;
}

uint32_t RegInOpcode(Decoded* d, const Prefixes& p, uint8_t op) {
  static constexpr Name kNames[4] = {MakeName("inc "), MakeName("dec "), MakeName("push "),
                                     MakeName("pop ")};
  Cursor a = d->AsmText.Open();
  // Bits 3 and 4 choose the name and the low three bits the register: 53 gives "push " and
  // register 3.
  a.Put(kNames[(op >> 3) & 3]);
  // The register tables have nine entries to a row. Row 0 holds the byte registers, and a 66
  // prefix selects row 1.
  a.Put(RegNames[p.operand_row * 9 + (op & 7)]);
  d->AsmText.Close(a);
  d->HexText.Hex2(op);
  return 1;
}

// A 16-bit or 32-bit immediate at b: its value in the text, its bytes as
// stored in the hex text behind a blank. Returns its length.
uint32_t PutImmediate(Decoded* d, const uint8_t* b, bool sixteen) {
  d->HexText.Put(' ');
  if (sixteen) {
    d->AsmText.Hex4(Le16(b));
    d->HexText.HexBytes(b, 2);
    return 2;
  }
  d->AsmText.Hex8(Le32(b));
  d->HexText.HexBytes(b, 4);
  return 4;
}

// Branches count from the byte after the instruction, so the prefixes and the size are added to
// InstrAddress, which has to be the address of the first prefix. Unsigned wrapping makes negative
// displacements work: EB FE at 401000 gives 401000 + 2 - 2 = 401000.
uint32_t BranchTarget(const Decoded* d, const Prefixes& p, uint32_t size, uint32_t disp) {
  return d->InstrAddress + p.count + size + disp;
}

uint32_t ShortBranch(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const uint8_t op = b[0];
  static constexpr Name kJcxz = MakeName("jcxz");
  // Widened with its sign: FE becomes FFFFFFFE, which is -2.
  const uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[1])));
  Cursor a = d->AsmText.Open();
  // E3 tests CX instead of ECX under 67, and the name follows; the jump table itself holds just
  // jecxz.
  a.Put(op == 0xE3 && p.address_size ? kJcxz : kOpcodes.jump[op]);
  a.Put(' ');
  a.Hex8(BranchTarget(d, p, 2, disp));
  d->AsmText.Close(a);
  d->HexText.HexBytes(b, 2);
  return 2;
}

uint32_t NearBranch(Decoded* d, const Prefixes& p, const uint8_t* b) {
  d->AsmText.Put(b[0] == 0xE8 ? "call " : "jmp ");
  d->HexText.Hex2(b[0]);
  d->HexText.Put(' ');
  if (p.operand_size) {
    // A 16-bit displacement counts from the image base 400000; one of F000
    // or more reaches back below the instruction.
    const uint32_t disp = Le16(b + 1);
    // The 3 is the opcode and its two displacement bytes. For 66 E8 10 00 at 401000 the sum is
    // 1000 + 1 + 3 + 10 = 1014.
    uint32_t target = d->InstrAddress - 0x400000u + p.count + 3 + disp;
    // With displacement FFF0 the sum at 401000 is 10FF4, and taking off 10000 leaves FF4.
    if (disp >= 0xF000) target -= 0x10000u;
    d->AsmText.Hex8(target);
    d->HexText.HexBytes(b + 1, 2);
    return 3;
  }
  Cursor a = d->AsmText.Open();
  a.Hex8(BranchTarget(d, p, 5, Le32(b + 1)));
  d->AsmText.Close(a);
  d->HexText.HexBytes(b + 1, 4);
  return 5;
}

uint32_t FarBranch(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const char* name = b[0] == 0x9A ? "call" : "jmp";
  const uint32_t offset_size = p.address_size ? 2 : 4;
  // The selector is stored behind the offset but printed before it: 9A 78 56 34 12 1B 00 reads
  // "call 001B:12345678".
  const uint8_t* seg = b + 1 + offset_size;
  d->AsmText.Put(name);
  d->AsmText.Put(' ');
  d->AsmText.Hex4(Le16(seg));
  d->AsmText.Put(':');
  d->AsmText.Hex8(p.address_size ? Le16(b + 1) : Le32(b + 1));
  d->HexText.Hex2(b[0]);
  d->HexText.Put(' ');
  d->HexText.HexBytes(b + 1, offset_size);
  d->HexText.Put(' ');
  d->HexText.HexBytes(seg, 2);
  d->RemarkText.Put("Far ");
  d->RemarkText.Put(name);
  // Opcode, offset and two selector bytes: 7 with a four-byte offset, 5 with a two-byte one.
  return 3 + offset_size;
}

// "SIZE ptr SEG:[REG]" into a text.
template <uint32_t N>
void PutPointer(Text<N>& t, const char* size, const char* seg, const char* reg) {
  t.Put(size);
  t.Put(" ptr ");
  t.Put(seg);
  t.Put(":[");
  t.Put(reg);
  t.Put(']');
}

// For the wide forms; byte forms use RegSize[3] instead.
const char* SizeWord(const Prefixes& p) {
  return RegSize[p.operand_size ? 2 : 1];
}

uint32_t PortString(Decoded* d, const Prefixes& p, uint8_t op) {
  const bool wide = op & 1;
  const bool out = op & 2;
  const char* di = Regs[p.address_row * 9 + 7];
  static constexpr const char* kNames[4] = {"insb", "insd", "outsb", "outsd"};
  // Bit 0 is the width and bit 1 the direction, so the low two bits index the names: 6C is insb,
  // 6F is outsd. The list has no 16-bit names, so 66 on a wide form is settled first.
  d->AsmText.Put(wide && p.operand_size ? (out ? "outsw" : "insw") : kNames[op & 3]);
  const char* size = wide ? SizeWord(p) : RegSize[3];
  if (out) d->RemarkText.Put("DX, ");
  PutPointer(d->RemarkText, size, Segs[0], di);
  if (!out) d->RemarkText.Put(", DX");
  d->HexText.Hex2(op);
  return 1;
}

uint32_t MemOffset(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const uint8_t op = b[0];
  const bool wide = op & 1;
  // A0 and A1 load the accumulator, A2 and A3 store it.
  const bool store = op & 2;
  const char* acc = wide ? Regs[p.operand_row * 9] : Regs[0];
  // Built apart, because it comes before or after the accumulator depending on store.
  Text<64> mem;
  mem.Clear();
  mem.Put(wide ? SizeWord(p) : RegSize[3]);
  mem.Put(" ptr ");
  mem.Put(Segs[p.segment]);
  mem.Put(":[");
  // The offset has the width of an address, not of the data: 67 A1 takes two offset bytes and is 3
  // bytes long, even though it loads a full register.
  const uint32_t offset_size = p.address_size ? 2 : 4;
  if (p.address_size)
    mem.Hex4(Le16(b + 1));
  else
    mem.Hex8(Le32(b + 1));
  mem.Put(']');
  d->AsmText.Put("mov ");
  if (store) {
    d->AsmText.Put(mem.s, mem.n);
    d->AsmText.Put(", ");
    d->AsmText.Put(acc);
  } else {
    d->AsmText.Put(acc);
    d->AsmText.Put(", ");
    d->AsmText.Put(mem.s, mem.n);
  }
  d->HexText.Hex2(op);
  d->HexText.Put(' ');
  d->HexText.HexBytes(b + 1, offset_size);
  return 1 + offset_size;
}

uint32_t StringOp(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const uint8_t op = b[0];
  const bool wide = op & 1;
  // rep for movs, stos and lods after F3, replacing the prefix words.
  if (p.repeat && b[-1] == 0xF3 && (op == 0xA4 || op == 0xA5 || (op >= 0xAA && op <= 0xAD))) {
    d->AsmText.Clear();
    d->AsmText.Put("rep ");
  }
  static constexpr const char* kNames[6] = {"movs", "cmps", nullptr, "stos", "lods", "scas"};
  // Two opcodes share a name: A4 and A5 give 0, AE and AF give 5. The nullptr stands for A8 and
  // A9, which are not kString and do not come here.
  d->AsmText.Put(kNames[(op - 0xA4) >> 1]);
  const char* size = wide ? SizeWord(p) : RegSize[3];
  const char* di = Regs[p.address_row * 9 + 7];
  const char* si = Regs[p.address_row * 9 + 6];
  const char* seg = Segs[p.segment];
  // The operands of a string instruction are implied, so they go into the remark and the text
  // stays at the bare name.
  Text<255>& r = d->RemarkText;
  // Clearing the width bit leaves one case for the byte form and the wide form.
  switch (op & 0xFE) {
    case 0xA4:  // movs: destination, then source
      PutPointer(r, size, Segs[0], di);
      r.Put(", ");
      PutPointer(r, size, seg, si);
      break;
    case 0xA6:  // cmps: source first, destination first under a repeat
      if (p.repeat) {
        PutPointer(r, size, Segs[0], di);
        r.Put(", ");
        PutPointer(r, size, seg, si);
      } else {
        PutPointer(r, size, seg, si);
        r.Put(", ");
        PutPointer(r, size, Segs[0], di);
      }
      break;
    case 0xAC:  // lods reads DS whatever the prefix
      PutPointer(r, size, Segs[3], si);
      break;
    default:  // stos, scas
      PutPointer(r, size, Segs[0], di);
      break;
  }
  d->HexText.Hex2(op);
  return 1;
}

uint32_t Port(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const uint8_t op = b[0];
  // Row 0 begins with al; the wide forms take the first register of the row that the operand size
  // selects.
  const char* acc = op & 1 ? Regs[p.operand_row * 9] : Regs[0];
  const bool out = op & 2;
  Text<255>& a = d->AsmText;
  a.Put(out ? "out " : "in ");
  uint32_t size = 1;
  // E5 to E7 carry the port number, EC to EF take it from dx. E4 does not come here but to
  // kAccImm8.
  if (op < 0xE8) {  // port number in the byte after the opcode
    if (out) {
      a.Hex2(b[1]);
      a.Put(", ");
      a.Put(acc);
    } else {
      a.Put(acc);
      a.Put(", ");
      a.Hex2(b[1]);
    }
    size = 2;
  } else if (out) {
    a.Put("dx, ");
    a.Put(acc);
  } else {
    a.Put(acc);
    a.Put(", dx");
  }
  d->HexText.HexBytes(b, size);
  d->RemarkText.Put("I/O Instruction");
  return size;
}

// The opcodes without ModRM byte, finished in place. Returns InstrSize.
uint32_t InPlace(Decoded* d, const Prefixes& p, const uint8_t* b) {
  const uint8_t op = b[0];
  Text<255>& a = d->AsmText;
  Text<64>& h = d->HexText;
  switch (kOpcodes.kind[op]) {
    case kOneByte:
      return OneByte(d, p, op);
    case kRegInOpcode:
      return RegInOpcode(d, p, op);
    case kAccImm8:
      a.Put(kOpcodes.name[op]);
      a.Put(" al, ");
      a.Hex2(b[1]);
      h.HexBytes(b, 2);
      return 2;
    case kAccImm:
      a.Put(kOpcodes.name[op]);
      a.Put(' ');
      a.Put(RegNames[p.operand_row * 9]);
      a.Put(", ");
      h.Hex2(op);
      return 1 + PutImmediate(d, b + 1, p.operand_size);
    case kPushImm:
      a.Put("push ");
      h.Hex2(op);
      return 1 + PutImmediate(d, b + 1, p.operand_size);
    case kPushImm8:
      a.Put("push ");
      // The byte is signed, and a negative one is shown by its magnitude: FF gives 0x100 - 0xFF,
      // "-01", and 80 gives "-80".
      if (b[1] < 0x80) {
        a.Hex2(b[1]);
      } else {
        a.Put('-');
        a.Hex2(0x100 - b[1]);
      }
      h.HexBytes(b, 2);
      return 2;
    case kMovImm8:
      a.Put("mov ");
      // Row 0, whatever the prefixes: these are the byte registers.
      a.Put(RegNames[op - 0xB0]);
      a.Put(", ");
      a.Hex2(b[1]);
      h.HexBytes(b, 2);
      return 2;
    case kMovImm:
      a.Put("mov ");
      // Under 66, BF gives 9 + 7 = 16, the eighth register of row 1.
      a.Put(RegNames[p.operand_row * 9 + op - 0xB8]);
      a.Put(", ");
      h.Hex2(op);
      return 1 + PutImmediate(d, b + 1, p.operand_size);
    case kRetImm: {
      const uint32_t v = Le16(b + 1);
      a.Put(op == 0xC2 ? "ret " : "retf ");
      // From A000 on a four-digit number would begin with a letter. The value has 16 bits, so the
      // fifth digit is a leading zero.
      if (v >= 0xA000)
        a.Hex5(v);
      else
        a.Hex4(v);
      h.Hex2(op);
      h.Put(' ');
      h.HexBytes(b + 1, 2);
      if (p.lock) d->RemarkText.Put("<Illegal Lock Prefix>");
      return 3;
    }
    case kEnter:
      a.Put("enter ");
      // The frame size comes first and the nesting level after it: C8 10 00 02 reads "enter 0010,
      // 02".
      a.Hex4(Le16(b + 1));
      a.Put(", ");
      a.Hex2(b[3]);
      h.Put("C8 ");
      h.HexBytes(b + 1, 2);
      h.Put(' ');
      h.Hex2(b[3]);
      return 4;
    case kInt:
      a.Put("int ");
      a.Hex2(b[1]);
      h.Put("CD ");
      h.Hex2(b[1]);
      return 2;
    case kAamAad:
      a.Put(op == 0xD4 ? "aam " : "aad ");
      // The base is shown even when it is the usual 0A.
      a.Hex2(b[1]);
      h.HexBytes(b, 2);
      return 2;
    case kShortBranch:
      return ShortBranch(d, p, b);
    case kNearBranch:
      return NearBranch(d, p, b);
    case kFarBranch:
      return FarBranch(d, p, b);
    case kPortString:
      return PortString(d, p, op);
    case kMemOffset:
      return MemOffset(d, p, b);
    case kString:
      return StringOp(d, p, b);
    case kXlat:
      a.Put("xlat");
      h.Hex2(op);
      d->RemarkText.Put("Byte ptr ");
      d->RemarkText.Put(Segs[p.segment]);
      d->RemarkText.Put(":[");
      // Register 3 of the address row: the table base that xlat adds al to.
      d->RemarkText.Put(Regs[p.address_row * 9 + 3]);
      d->RemarkText.Put("+al]");
      return 1;
    case kPort:
      return Port(d, p, b);
    default:
      // Prefix bytes never reach here; ModRM, exchange and 0F forms are
      // dispatched before.
      a.Put("???");
      h.Hex2(op);
      return 1;
  }
}

}  // namespace

// The text lies in constant data, so the pointer stays valid and is not freed.
const char* GetInstruction(uint8_t opcode) {
  return kOpcodes.name[opcode].s;
}
// Gives E3 as jecxz regardless of prefixes; ShortBranch settles the 67 case itself.
const char* GetJumpInstruction(uint8_t opcode) {
  return kOpcodes.jump[opcode].s;
}

// Makes one record from the bytes at *index and leaves *index on its last byte, so the caller adds
// one to go on. The prefix loop fills p; the opcode's kind then sends the rest to the ModRM, 0F or
// in-place handlers. The texts of d have to be empty on entry, as they are mostly appended to, and
// InstrAddress has to be set. No length is passed: bytes past the opcode are read unasked, so the
// buffer needs readable bytes behind its last instruction.
void Decode(Decoded* d, const uint8_t* buf, uint32_t* index) {
  Prefixes p;
  const uint32_t first = *index;
  uint32_t i = first;
  uint8_t first_segment = 0;
  for (;;) {
    const uint8_t b = buf[i];
    if (kOpcodes.kind[b] != kPrefix) break;
    // The segment prefixes, 66, 67 and F0 may each stand once: a second one
    // of a kind makes the bytes before it a record of their own.
    const bool segment = IsSegmentPrefix(b);
    if (segment || b == 0x66 || b == 0x67 || b == 0xF0) {
      // A reference into p, so setting seen below also records the prefix for the handlers.
      bool& seen = segment     ? p.segment_override
                   : b == 0x66 ? p.operand_size
                   : b == 0x67 ? p.address_size
                               : p.lock;
      if (seen) {
        const char* remark = segment     ? kSegmentRemarks[first_segment]
                             : b == 0x66 ? "Prefix DataSize:"
                             : b == 0x67 ? "Prefix AddrSize:"
                                         : "Prefix LOCK:";
        RepeatedPrefix(d, buf, index, first, i, remark, segment);
        return;
      }
      seen = true;
      d->HexText.Hex2(b);
      d->HexText.Put(':');
      if (segment) {
        // first_segment is kept for the remark in case a second segment prefix follows.
        p.segment = first_segment = SegmentNumber(b);
      } else if (b == 0x66) {
        // Selects the 16-bit row of the register tables for data registers; address_row does the
        // same for address registers.
        p.operand_row = 1;
      } else if (b == 0x67) {
        p.address_row = 1;
      } else {
        d->AsmText.Clear();
        d->AsmText.Put("lock ");
      }
      ++i;
      continue;
    }
    // F2 or F3: a repeat prefix when a string opcode or one of the 0F forms
    // that take it follows.
    const uint8_t x = buf[i + 1];
    const uint8_t y = buf[i + 2];
    // Written before the decision because both outcomes show the byte.
    d->HexText.Hex2(b);
    d->HexText.Put(':');
    if (IsStringOpcode(x) || (x == 0x0F && IsRepeatTwoByte(y))) {
      // Before 0F D6 the byte selects a different instruction instead of repeating one, so no
      // repeat word is written; last_prefix still carries it.
      if (!(x == 0x0F && y == 0xD6)) {
        d->AsmText.Put(b == 0xF3 ? "repe " : "repne ");
        p.repeat = true;
      }
      ++i;
      continue;
    }
    // Not usable: one record through the F2 or F3.
    d->AsmText.Clear();
    d->RemarkText.Clear();
    d->RemarkText.Put("Prefix REP:");
    // The hex text is kept, as the record covers the earlier prefixes too: 66 F3 90 gives
    // PrefixCount 1 and InstrSize 1, and the next call starts at 90.
    d->InstrSize = 1;
    d->PrefixCount = static_cast<uint8_t>(i - first);
    *index = i;
    return;
  }
  // F2 and F3 are not counted here. With a repeated prefix sent off above, the four flags equal
  // the number of those prefix bytes.
  p.count = static_cast<uint8_t>(p.segment_override + p.lock + p.operand_size + p.address_size);
  // 0 means no prefix and cannot be mistaken for one, as 00 is an opcode.
  p.last_prefix = i > first ? buf[i - 1] : 0;

  const uint8_t op = buf[i];
  uint32_t at = i;
  switch (kOpcodes.kind[op]) {
    case kModRM: {
      const Name& name = kOpcodes.name[op];
      // From C0 on the top two bits of the ModRM byte are 11, which means a register operand;
      // below that it is memory.
      if (buf[i + 1] >= 0xC0) {
        const uint8_t flags = kRegisterFlagBits.bits[op];
        const bool direction = flags & 2, width = flags & 1;
        Mod_11_RM(*d, buf, at, p, op, direction, width, name);
      } else {
        Mod_RM_SIB(*d, buf, at, p, op, name);
      }
      break;
    }
    case kXchg:
      // Direction and width are fixed, as the low bits of 91 to 97 are part of the register
      // number.
      Mod_11_RM(*d, buf, at, p, op, true, true, kXchgName);
      break;
    case kTwoByte:
      DecodeTwoByte(*d, buf, at, p);
      break;
    default:
      d->InstrSize = InPlace(d, p, buf + i);
      // InPlace returns a size and not a position, so the last byte is worked out here.
      at = i + d->InstrSize - 1;
      break;
  }
  // Adds the repeat prefix for string instructions: F3 A4 gives PrefixCount 1 and InstrSize 1. For
  // the 0F forms F2 and F3 stay out of this count.
  d->PrefixCount = static_cast<uint8_t>(p.count + (kOpcodes.kind[op] == kString ? p.repeat : 0));
  *index = at;
}

}  // namespace nemrik
