// The tables of forms: one row per opcode form, in the manual's notation,
// with the listing's quirks as columns. The decoder reads a row to fill an
// instruction; the formatter reads the same row to write its record. The
// dispatch by opcode, reg field and mod is derived from the notation at
// compile time.
//
// The rows cover the forms without prefixes that real code is mostly made
// of; the decoders behind the listing builder take every other form.
#ifndef NEMRIK_FORMS_FORMS_H_
#define NEMRIK_FORMS_FORMS_H_

#include <cstdint>

#include "listing/text.h"
#include "nemrik/nemrik.h"

// The decoder and formatter of the rows are inlined into the loops of the
// listing and the record walk.
#if defined(__GNUC__)
#define NEMRIK_INLINE inline __attribute__((always_inline))
#define NEMRIK_LAMBDA_INLINE __attribute__((always_inline))
#else
#define NEMRIK_INLINE inline
#define NEMRIK_LAMBDA_INLINE
#endif

namespace nemrik {
namespace forms {

// Operand forms, in the manual's letters.
enum Op : uint8_t {
  kNoOp,
  kEb,   // r/m8
  kEw,   // r/m16 (movzx, movsx)
  kEv,   // r/m32
  kGb,   // reg8 of the reg field
  kGv,   // reg32 of the reg field
  kM,    // memory only (lea)
  kIb,   // imm8 as it stands
  kIbs,  // imm8 signed: "-05"
  kIw,   // imm16
  kIz,   // imm32
  kJb,   // rel8
  kJz,   // rel32
  kZb,   // reg8 in the opcode's low bits
  kZv,   // reg32 in the opcode's low bits
  kAL,
  kEAX,
  kOne,  // the 1 of D0-D3
  kCL,
  kOb,  // moffs8: a bare 32-bit offset, Byte
  kOv,  // moffs32, Dword
  kVx,  // xmm of the reg field
  kWx,  // xmm or m128 (DQword)
  kPq,  // mm of the reg field
  kQq,  // mm or m64 (Qword)
  kMq,  // m64 only (Qword)
  kMd,  // m32 only (Dword): an x87 single or integer
  kMw,  // m16 only (Word): the x87 control word
  // The 16-bit twins that 66 makes of the 32-bit forms:
  kZw,  // reg16 in the opcode's low bits
  kAX,
  kOw,   // moffs16, Word
  kIzw,  // imm16 in the place of imm32
};

// Where the r/m operand may be.
enum Mods : uint8_t { kAnyMod, kMemOnly, kRegOnly };

// An 8-bit immediate behind a memory operand: "h" behind it and a blank in
// front of its hex digits, by addressing slot (32-bit without SIB and mod
// 00, without SIB with a displacement, with SIB).
enum MemImm : uint8_t { kMemImmNone, kMemImmGroup, kMemImmShift, kMemImmTest };
struct MemImmRule {
  bool h[3];
  bool blank[3];
};
// clang-format off
constexpr MemImmRule kMemImmRules[] = {
    /* kMemImmNone  */ {{false, false, false}, {false, false, false}},
    /* kMemImmGroup */ {{true,  true,  false}, {true,  false, false}},
    /* kMemImmShift */ {{false, false, false}, {true,  true,  true }},
    /* kMemImmTest  */ {{false, false, false}, {false, false, false}},
};
// clang-format on

// Text and hex quirks of a row.
enum Quirk : uint8_t {
  kRegTight = 1,    // register forms separate their operands by "," (else ", ")
  kGapOpcode = 2,   // register forms: a blank between opcode and ModRM in the hex
  kTwoByteMem = 4,  // memory operands in the two-byte map's style: no "h", the
                    // SIB forms with a 32-bit displacement grouped without a
                    // blank behind the opcode
  kGapImm8 = 8,     // a blank before an 8-bit immediate of a form without ModRM
  kRegSigned = 16,  // register forms show the 8-bit immediate signed: "-01"
  kText66 = 32,     // the text changes under 66 (cwde, cbw): no row for that
  kSame66 = 64,     // the text stays the same under 66 (the MMX forms)
  kGap16 = 128,     // register forms: a blank before a 16-bit immediate (F7 /0)
};

// The shapes of the rows, for code without a loop over the operands.
enum Shape : uint8_t {
  kShapePlain,   // no operand
  kShapeReg,     // a register in the opcode
  kShapeRegImm,  // a register (in the opcode, or AL, EAX) and an immediate
  kShapeImm,     // an immediate alone
  kShapeJump,    // a branch target
  kShapeModRM,   // an E or M operand, a G operand before or behind it, a last operand
  kShapeOffset,  // the accumulator and a bare offset, in either order
  kShapePrefix,  // a record of an F2 or F3 that no form behind it takes
};

struct Row {
  const char* code;   // the manual's notation: "00 /r", "80 /0 ib", "50+r", "0F B6 /r"
  Name name;          // the listing's spelling
  uint16_t mnemonic;  // NEMRIK_MNEMONIC_*
  Op op[3];
  Mods mods;
  MemImm mem_imm;
  uint8_t quirks;
  uint8_t remark;  // NEMRIK_REMARK_*
  // Derived from the columns above (Complete):
  Shape shape;
  uint8_t count;  // operands
  uint8_t e;      // kShapeModRM: the index of the E or M operand
  uint8_t esize;  // its size: 1, 2, 4, 8 or 16
  uint8_t ereg;   // the first register of its register form (al, ax, eax, mm0, xmm0)
  Op g;           // kShapeModRM: kGb, kGv, kVx, kPq or kNoOp
  uint8_t greg;   // the first register of the G operand
  uint8_t gsize;
  Op last;  // the immediate (or 1, CL) behind the others, kNoOp for none
  // The instruction's fields from mnemonic to its reserved bytes as the
  // row gives them (the flow of a direct branch is set apart).
  uint8_t head[12];
};

// clang-format off
#define NEMRIK_ROW(code, name, id, a, b, c, mods, mem_imm, quirks, remark) \
  {code, MakeName(name), NEMRIK_MNEMONIC_##id, {a, b, c}, mods, mem_imm, quirks, NEMRIK_REMARK_##remark, \
   kShapePlain, 0, 0, 0, 0, kNoOp, 0, 0, kNoOp, {}}
#define NEMRIK_ALU(x, name, id)                                                              \
  NEMRIK_ROW(x "0 /r", name, id, kEb, kGb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "1 /r", name, id, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "2 /r", name, id, kGb, kEb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "3 /r", name, id, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "4 ib", name, id, kAL, kIb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "5 id", name, id, kEAX, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE)
#define NEMRIK_ALU8(x, name, id)                                                             \
  NEMRIK_ROW(x "8 /r", name, id, kEb, kGb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "9 /r", name, id, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "A /r", name, id, kGb, kEb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "B /r", name, id, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "C ib", name, id, kAL, kIb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),            \
  NEMRIK_ROW(x "D id", name, id, kEAX, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE)
#define NEMRIK_GROUP1(r, name, id)                                                             \
  NEMRIK_ROW("80 /" r " ib", name, id, kEb, kIb, kNoOp, kAnyMod, kMemImmGroup, kRegSigned, NONE), \
  NEMRIK_ROW("81 /" r " id", name, id, kEv, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE),        \
  NEMRIK_ROW("83 /" r " ib", name, id, kEv, kIbs, kNoOp, kAnyMod, kMemImmGroup, 0, NONE)
#define NEMRIK_SHIFT(r, name, id)                                                              \
  NEMRIK_ROW("C0 /" r " ib", name, id, kEb, kIb, kNoOp, kAnyMod, kMemImmShift, 0, NONE),       \
  NEMRIK_ROW("C1 /" r " ib", name, id, kEv, kIb, kNoOp, kAnyMod, kMemImmShift, 0, NONE),       \
  NEMRIK_ROW("D0 /" r, name, id, kEb, kOne, kNoOp, kAnyMod, kMemImmNone, 0, NONE),             \
  NEMRIK_ROW("D1 /" r, name, id, kEv, kOne, kNoOp, kAnyMod, kMemImmNone, 0, NONE),             \
  NEMRIK_ROW("D2 /" r, name, id, kEb, kCL, kNoOp, kAnyMod, kMemImmNone, 0, NONE),              \
  NEMRIK_ROW("D3 /" r, name, id, kEv, kCL, kNoOp, kAnyMod, kMemImmNone, 0, NONE)
#define NEMRIK_JCC(x, name, id)                                                                \
  NEMRIK_ROW("7" x " cb", name, id, kJb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE)
#define NEMRIK_JCC32(x, name, id)                                                              \
  NEMRIK_ROW("0F 8" x " cd", name, id, kJz, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE)
#define NEMRIK_SETCC(x, name, id)                                                              \
  NEMRIK_ROW("0F 9" x " /r", name, id, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE)
#define NEMRIK_CMOV(x, name, id)                                                               \
  NEMRIK_ROW("0F 4" x " /r", name, id, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE)
#define NEMRIK_MMX(x, name, id)                                                                \
  NEMRIK_ROW("0F " x " /r", name, id, kPq, kQq, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem | kSame66, NONE)
#define NEMRIK_X87(code, name, id, m)                                                          \
  NEMRIK_ROW(code, name, id, m, kNoOp, kNoOp, kMemOnly, kMemImmNone, kSame66, NONE)
#define NEMRIK_PLAIN(code, name, id, remark)                                                   \
  NEMRIK_ROW(code, name, id, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, remark)

constexpr Row kWrittenRows[] = {
    // The one-byte map.
    NEMRIK_ALU("0", "add", ADD), NEMRIK_ALU8("0", "or", OR),
    NEMRIK_ALU("1", "adc", ADC), NEMRIK_ALU8("1", "sbb", SBB),
    NEMRIK_ALU("2", "and", AND), NEMRIK_ALU8("2", "sub", SUB),
    NEMRIK_ALU("3", "xor", XOR), NEMRIK_ALU8("3", "cmp", CMP),
    NEMRIK_ROW("40+r", "inc", INC, kZv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("48+r", "dec", DEC, kZv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("50+r", "push", PUSH, kZv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("58+r", "pop", POP, kZv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("68 id", "push", PUSH, kIz, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("6A ib", "push", PUSH, kIbs, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_JCC("0", "jo", JO), NEMRIK_JCC("1", "jno", JNO), NEMRIK_JCC("2", "jb", JB),
    NEMRIK_JCC("3", "jnb", JNB), NEMRIK_JCC("4", "jz", JZ), NEMRIK_JCC("5", "jnz", JNZ),
    NEMRIK_JCC("6", "jbe", JBE), NEMRIK_JCC("7", "ja", JA), NEMRIK_JCC("8", "js", JS),
    NEMRIK_JCC("9", "jns", JNS), NEMRIK_JCC("A", "jp", JP), NEMRIK_JCC("B", "jnp", JNP),
    NEMRIK_JCC("C", "jl", JL), NEMRIK_JCC("D", "jge", JGE), NEMRIK_JCC("E", "jle", JLE),
    NEMRIK_JCC("F", "jg", JG),
    NEMRIK_GROUP1("0", "add", ADD), NEMRIK_GROUP1("1", "or", OR),
    NEMRIK_GROUP1("2", "adc", ADC), NEMRIK_GROUP1("3", "sbb", SBB),
    NEMRIK_GROUP1("4", "and", AND), NEMRIK_GROUP1("5", "sub", SUB),
    NEMRIK_GROUP1("6", "xor", XOR), NEMRIK_GROUP1("7", "cmp", CMP),
    NEMRIK_ROW("84 /r", "test", TEST, kEb, kGb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("85 /r", "test", TEST, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("88 /r", "mov", MOV, kEb, kGb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("87 /r", "xchg", XCHG, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("89 /r", "mov", MOV, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("8A /r", "mov", MOV, kGb, kEb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("8B /r", "mov", MOV, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("8D /r", "lea", LEA, kGv, kM, kNoOp, kMemOnly, kMemImmNone, 0, NONE),
    NEMRIK_PLAIN("90", "nop", NOP, NONE),
    NEMRIK_ROW("98", "cwde", CWDE, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, kText66, NONE),
    NEMRIK_ROW("99", "cdq", CDQ, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, kText66, NONE),
    NEMRIK_ROW("9C", "pushfd", PUSHFD, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, kText66, NONE),
    NEMRIK_ROW("9D", "popfd", POPFD, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, kText66, NONE),
    NEMRIK_PLAIN("9E", "sahf", SAHF, NONE),
    NEMRIK_PLAIN("9F", "lahf", LAHF, NONE),
    NEMRIK_ROW("A0 moffs", "mov", MOV, kAL, kOb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("A1 moffs", "mov", MOV, kEAX, kOv, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("A2 moffs", "mov", MOV, kOb, kAL, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("A3 moffs", "mov", MOV, kOv, kEAX, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("A8 ib", "test", TEST, kAL, kIb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("A9 id", "test", TEST, kEAX, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("B0+r ib", "mov", MOV, kZb, kIb, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("B8+r id", "mov", MOV, kZv, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_SHIFT("0", "rol", ROL), NEMRIK_SHIFT("1", "ror", ROR),
    NEMRIK_SHIFT("2", "rcl", RCL), NEMRIK_SHIFT("3", "rcr", RCR),
    NEMRIK_SHIFT("4", "shl", SHL), NEMRIK_SHIFT("5", "shr", SHR),
    NEMRIK_SHIFT("6", "sal", SAL), NEMRIK_SHIFT("7", "sar", SAR),
    NEMRIK_ROW("C2 iw", "ret", RET, kIw, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_PLAIN("C3", "ret", RET, POP_IP),
    NEMRIK_ROW("C6 /0 ib", "mov", MOV, kEb, kIb, kNoOp, kAnyMod, kMemImmGroup, kGapOpcode, NONE),
    NEMRIK_ROW("C7 /0 id", "mov", MOV, kEv, kIz, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_PLAIN("C9", "leave", LEAVE, NONE),
    NEMRIK_PLAIN("CC", "int3", INT3, NONE),
    NEMRIK_ROW("CD ib", "int", INT, kIb, kNoOp, kNoOp, kAnyMod, kMemImmNone, kGapImm8, NONE),
    NEMRIK_ROW("E3 cb", "jecxz", JECXZ, kJb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("E8 cd", "call", CALL, kJz, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("E9 cd", "jmp", JMP, kJz, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("EB cb", "jmp", JMP, kJb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_PLAIN("F4", "hlt", HLT, HALT),
    NEMRIK_PLAIN("F5", "cmc", CMC, CMC),
    NEMRIK_ROW("F6 /0 ib", "test", TEST, kEb, kIb, kNoOp, kAnyMod, kMemImmTest, kRegTight, NONE),
    NEMRIK_ROW("F6 /2", "not", NOT, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F6 /3", "neg", NEG, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F6 /4", "mul", MUL, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F6 /5", "imul", IMUL, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F6 /6", "div", DIV, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F6 /7", "idiv", IDIV, kEb, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /0 id", "test", TEST, kEv, kIz, kNoOp, kAnyMod, kMemImmNone, kRegTight | kGap16, NONE),
    NEMRIK_ROW("F7 /2", "not", NOT, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /3", "neg", NEG, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /4", "mul", MUL, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /5", "imul", IMUL, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /6", "div", DIV, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("F7 /7", "idiv", IDIV, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_PLAIN("F8", "clc", CLC, CLC),
    NEMRIK_PLAIN("F9", "stc", STC, STC),
    NEMRIK_PLAIN("FA", "cli", CLI, CLI),
    NEMRIK_PLAIN("FB", "sti", STI, STI),
    NEMRIK_PLAIN("FC", "cld", CLD, CLD),
    NEMRIK_PLAIN("FD", "std", STD, STD),
    NEMRIK_ROW("FF /0", "inc", INC, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("FF /1", "dec", DEC, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("FF /2", "call", CALL, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("FF /4", "jmp", JMP, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    NEMRIK_ROW("FF /6", "push", PUSH, kEv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
    // The x87 escapes' memory forms.
    NEMRIK_X87("D8 /0", "fadd", FADD, kMd), NEMRIK_X87("D8 /1", "fmul", FMUL, kMd),
    NEMRIK_X87("D8 /2", "fcom", FCOM, kMd), NEMRIK_X87("D8 /3", "fcomp", FCOMP, kMd),
    NEMRIK_X87("D8 /4", "fsub", FSUB, kMd), NEMRIK_X87("D8 /5", "fsubr", FSUBR, kMd),
    NEMRIK_X87("D8 /6", "fdiv", FDIV, kMd), NEMRIK_X87("D8 /7", "fdivr", FDIVR, kMd),
    NEMRIK_X87("D9 /0", "fld", FLD, kMd), NEMRIK_X87("D9 /2", "fst", FST, kMd),
    NEMRIK_X87("D9 /3", "fstp", FSTP, kMd), NEMRIK_X87("D9 /5", "fldcw", FLDCW, kMw),
    NEMRIK_X87("D9 /7", "fstcw", FSTCW, kMw),
    NEMRIK_X87("DB /0", "fild", FILD, kMd), NEMRIK_X87("DB /2", "fist", FIST, kMd),
    NEMRIK_X87("DB /3", "fistp", FISTP, kMd),
    NEMRIK_X87("DC /0", "fadd", FADD, kMq), NEMRIK_X87("DC /1", "fmul", FMUL, kMq),
    NEMRIK_X87("DC /2", "fcom", FCOM, kMq), NEMRIK_X87("DC /3", "fcomp", FCOMP, kMq),
    NEMRIK_X87("DC /4", "fsub", FSUB, kMq), NEMRIK_X87("DC /5", "fsubr", FSUBR, kMq),
    NEMRIK_X87("DC /6", "fdiv", FDIV, kMq), NEMRIK_X87("DC /7", "fdivr", FDIVR, kMq),
    NEMRIK_X87("DD /0", "fld", FLD, kMq), NEMRIK_X87("DD /2", "fst", FST, kMq),
    NEMRIK_X87("DD /3", "fstp", FSTP, kMq),
    NEMRIK_X87("DF /5", "fild", FILD, kMq), NEMRIK_X87("DF /7", "fistp", FISTP, kMq),
    // The two-byte map.
    // F2 and F3 before what takes no repeat prefix: a record of their own.
    NEMRIK_ROW("F2 (prefix)", "", INVALID, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, PREFIX_REP),
    NEMRIK_ROW("F3 (prefix)", "", INVALID, kNoOp, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, PREFIX_REP),
    // Second bytes the map leaves undefined: "???" and no way on.
    NEMRIK_PLAIN("0F 04", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 0A", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 0C", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 19", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1A", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1B", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1C", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1D", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1E", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 1F", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 24", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 25", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 26", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 27", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 36", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 37", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 38", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 39", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3A", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3B", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3C", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3D", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3E", "???", INVALID, NONE),
    NEMRIK_PLAIN("0F 3F", "???", INVALID, NONE),
    NEMRIK_ROW("0F 10 /r", "movups", MOVUPS, kVx, kWx, kNoOp, kAnyMod, kMemImmNone, kTwoByteMem, NONE),
    NEMRIK_ROW("0F 11 /r", "movups", MOVUPS, kWx, kVx, kNoOp, kAnyMod, kMemImmNone, kTwoByteMem, NONE),
    NEMRIK_ROW("0F 12 /r", "movlps", MOVLPS, kVx, kMq, kNoOp, kMemOnly, kMemImmNone, kTwoByteMem | kSame66, NONE),
    NEMRIK_ROW("0F 13 /r", "movlps", MOVLPS, kMq, kVx, kNoOp, kMemOnly, kMemImmNone, kTwoByteMem | kSame66, NONE),
    NEMRIK_ROW("0F 28 /r", "movaps", MOVAPS, kVx, kWx, kNoOp, kAnyMod, kMemImmNone, kTwoByteMem, NONE),
    NEMRIK_ROW("0F 29 /r", "movaps", MOVAPS, kWx, kVx, kNoOp, kAnyMod, kMemImmNone, kTwoByteMem, NONE),
    NEMRIK_ROW("0F 6F /r", "movq", MOVQ, kPq, kQq, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem | kSame66, NONE),
    NEMRIK_ROW("0F 7E /r", "movd", MOVD, kEv, kPq, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F 7F /r", "movq", MOVQ, kQq, kPq, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem | kSame66, NONE),
    NEMRIK_MMX("60", "punpcklbw", PUNPCKLBW),
    NEMRIK_MMX("61", "punpcklwd", PUNPCKLWD),
    NEMRIK_MMX("62", "punpckldq", PUNPCKLDQ),
    NEMRIK_MMX("63", "packsswb", PACKSSWB),
    NEMRIK_MMX("64", "pcmpgtb", PCMPGTB),
    NEMRIK_MMX("65", "pcmpgtw", PCMPGTW),
    NEMRIK_MMX("66", "pcmpgtd", PCMPGTD),
    NEMRIK_MMX("67", "packuswb", PACKUSWB),
    NEMRIK_MMX("68", "punpckhbw", PUNPCKHBW),
    NEMRIK_MMX("69", "punpckhwd", PUNPCKHWD),
    NEMRIK_MMX("6A", "punpckhdq", PUNPCKHDQ),
    NEMRIK_MMX("6B", "packssdw", PACKSSDW),
    NEMRIK_MMX("74", "pcmpeqb", PCMPEQB),
    NEMRIK_MMX("75", "pcmpeqw", PCMPEQW),
    NEMRIK_MMX("76", "pcmpeqd", PCMPEQD),
    NEMRIK_MMX("D1", "psrlw", PSRLW),
    NEMRIK_MMX("D2", "psrld", PSRLD),
    NEMRIK_MMX("D3", "psrlq", PSRLQ),
    NEMRIK_MMX("D5", "pmullw", PMULLW),
    NEMRIK_MMX("D8", "psubusb", PSUBUSB),
    NEMRIK_MMX("D9", "psubusw", PSUBUSW),
    NEMRIK_MMX("DA", "pminub", PMINUB),
    NEMRIK_MMX("DB", "pand", PAND),
    NEMRIK_MMX("DC", "paddusb", PADDUSB),
    NEMRIK_MMX("DD", "paddusw", PADDUSW),
    NEMRIK_MMX("DE", "pmaxub", PMAXUB),
    NEMRIK_MMX("DF", "pandn", PANDN),
    NEMRIK_MMX("E0", "pavgb", PAVGB),
    NEMRIK_MMX("E1", "psraw", PSRAW),
    NEMRIK_MMX("E2", "psrad", PSRAD),
    NEMRIK_MMX("E3", "pavgw", PAVGW),
    NEMRIK_MMX("E4", "pmulhuw", PMULHUW),
    NEMRIK_MMX("E5", "pmulhw", PMULHW),
    NEMRIK_ROW("0F E7 /r", "movntq", MOVNTQ, kMq, kPq, kNoOp, kMemOnly, kMemImmNone, kRegTight | kTwoByteMem | kSame66, NONE),
    NEMRIK_MMX("E8", "psubsb", PSUBSB),
    NEMRIK_MMX("E9", "psubsw", PSUBSW),
    NEMRIK_MMX("EA", "pminsw", PMINSW),
    NEMRIK_MMX("EB", "por", POR),
    NEMRIK_MMX("EC", "paddsb", PADDSB),
    NEMRIK_MMX("ED", "paddsw", PADDSW),
    NEMRIK_MMX("EE", "pmaxsw", PMAXSW),
    NEMRIK_MMX("EF", "pxor", PXOR),
    NEMRIK_MMX("F1", "psllw", PSLLW),
    NEMRIK_MMX("F2", "pslld", PSLLD),
    NEMRIK_MMX("F3", "psllq", PSLLQ),
    NEMRIK_MMX("F5", "pmaddwd", PMADDWD),
    NEMRIK_MMX("F6", "psadbw", PSADBW),
    NEMRIK_MMX("F8", "psubb", PSUBB),
    NEMRIK_MMX("F9", "psubw", PSUBW),
    NEMRIK_MMX("FA", "psubd", PSUBD),
    NEMRIK_MMX("FC", "paddb", PADDB),
    NEMRIK_MMX("FD", "paddw", PADDW),
    NEMRIK_MMX("FE", "paddd", PADDD),
    NEMRIK_CMOV("0", "cmovo", CMOVO), NEMRIK_CMOV("1", "cmovno", CMOVNO),
    NEMRIK_CMOV("2", "cmovb", CMOVB), NEMRIK_CMOV("3", "cmovnb", CMOVNB),
    NEMRIK_CMOV("4", "cmove", CMOVE), NEMRIK_CMOV("5", "cmovne", CMOVNE),
    NEMRIK_CMOV("6", "cmovbe", CMOVBE), NEMRIK_CMOV("7", "cmova", CMOVA),
    NEMRIK_CMOV("8", "cmovs", CMOVS), NEMRIK_CMOV("9", "cmovns", CMOVNS),
    NEMRIK_CMOV("A", "cmovpe", CMOVPE), NEMRIK_CMOV("B", "cmovpo", CMOVPO),
    NEMRIK_CMOV("C", "cmovl", CMOVL), NEMRIK_CMOV("D", "cmovge", CMOVGE),
    NEMRIK_CMOV("E", "cmovle", CMOVLE), NEMRIK_CMOV("F", "cmovg", CMOVG),
    NEMRIK_JCC32("0", "jo", JO), NEMRIK_JCC32("1", "jno", JNO), NEMRIK_JCC32("2", "jb", JB),
    NEMRIK_JCC32("3", "jnb", JNB), NEMRIK_JCC32("4", "jz", JZ), NEMRIK_JCC32("5", "jnz", JNZ),
    NEMRIK_JCC32("6", "jbe", JBE), NEMRIK_JCC32("7", "ja", JA), NEMRIK_JCC32("8", "js", JS),
    NEMRIK_JCC32("9", "jns", JNS), NEMRIK_JCC32("A", "jpe", JP), NEMRIK_JCC32("B", "jpo", JNP),
    NEMRIK_JCC32("C", "jl", JL), NEMRIK_JCC32("D", "jge", JGE), NEMRIK_JCC32("E", "jle", JLE),
    NEMRIK_JCC32("F", "jg", JG),
    NEMRIK_SETCC("0", "seto", SETO), NEMRIK_SETCC("1", "setno", SETNO),
    NEMRIK_SETCC("2", "setb", SETB), NEMRIK_SETCC("3", "setnb", SETNB),
    NEMRIK_SETCC("4", "sete", SETE), NEMRIK_SETCC("5", "setne", SETNE),
    NEMRIK_SETCC("6", "setbe", SETBE), NEMRIK_SETCC("7", "seta", SETA),
    NEMRIK_SETCC("8", "sets", SETS), NEMRIK_SETCC("9", "setns", SETNS),
    NEMRIK_SETCC("A", "setpe", SETPE), NEMRIK_SETCC("B", "setpo", SETPO),
    NEMRIK_SETCC("C", "setl", SETL), NEMRIK_SETCC("D", "setge", SETGE),
    NEMRIK_SETCC("E", "setle", SETLE), NEMRIK_SETCC("F", "setg", SETG),
    NEMRIK_ROW("0F A3 /r", "bt", BT, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F AB /r", "bts", BTS, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F AF /r", "imul", IMUL, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F B3 /r", "btr", BTR, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F B6 /r", "movzx", MOVZX, kGv, kEb, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F B7 /r", "movzx", MOVZX, kGv, kEw, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F BB /r", "btc", BTC, kEv, kGv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F BC /r", "bsf", BSF, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F BD /r", "bsr", BSR, kGv, kEv, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F BE /r", "movsx", MOVSX, kGv, kEb, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F BF /r", "movsx", MOVSX, kGv, kEw, kNoOp, kAnyMod, kMemImmNone, kRegTight | kTwoByteMem, NONE),
    NEMRIK_ROW("0F C8+r", "bswap", BSWAP, kZv, kNoOp, kNoOp, kAnyMod, kMemImmNone, 0, NONE),
};
#undef NEMRIK_ROW
#undef NEMRIK_ALU
#undef NEMRIK_ALU8
#undef NEMRIK_GROUP1
#undef NEMRIK_SHIFT
#undef NEMRIK_JCC
#undef NEMRIK_JCC32
#undef NEMRIK_SETCC
#undef NEMRIK_CMOV
#undef NEMRIK_PLAIN
#undef NEMRIK_X87
#undef NEMRIK_MMX
// clang-format on

constexpr uint16_t kRowCount = sizeof(kWrittenRows) / sizeof(kWrittenRows[0]);

// How control goes on after each mnemonic; jmp and call are direct with a
// target operand and indirect otherwise (Flow below).
struct FlowTable {
  uint8_t flow[NEMRIK_MNEMONIC_COUNT];
};
constexpr FlowTable MakeFlowTable() {
  FlowTable t{};
  constexpr uint16_t kBranch[] = {
      NEMRIK_MNEMONIC_JO,     NEMRIK_MNEMONIC_JNO,   NEMRIK_MNEMONIC_JB,   NEMRIK_MNEMONIC_JNB,
      NEMRIK_MNEMONIC_JZ,     NEMRIK_MNEMONIC_JNZ,   NEMRIK_MNEMONIC_JBE,  NEMRIK_MNEMONIC_JA,
      NEMRIK_MNEMONIC_JS,     NEMRIK_MNEMONIC_JNS,   NEMRIK_MNEMONIC_JP,   NEMRIK_MNEMONIC_JNP,
      NEMRIK_MNEMONIC_JL,     NEMRIK_MNEMONIC_JGE,   NEMRIK_MNEMONIC_JLE,  NEMRIK_MNEMONIC_JG,
      NEMRIK_MNEMONIC_LOOPNE, NEMRIK_MNEMONIC_LOOPE, NEMRIK_MNEMONIC_LOOP, NEMRIK_MNEMONIC_JCXZ,
      NEMRIK_MNEMONIC_JECXZ};
  constexpr uint16_t kReturn[] = {NEMRIK_MNEMONIC_RET,     NEMRIK_MNEMONIC_RETF,
                                  NEMRIK_MNEMONIC_IRETD,   NEMRIK_MNEMONIC_IRETW,
                                  NEMRIK_MNEMONIC_SYSEXIT, NEMRIK_MNEMONIC_SYSRET};
  constexpr uint16_t kInterrupt[] = {NEMRIK_MNEMONIC_INT,      NEMRIK_MNEMONIC_INT1,
                                     NEMRIK_MNEMONIC_INT3,     NEMRIK_MNEMONIC_INTO,
                                     NEMRIK_MNEMONIC_SYSENTER, NEMRIK_MNEMONIC_SYSCALL};
  for (uint16_t m : kBranch) t.flow[m] = NEMRIK_FLOW_BRANCH;
  for (uint16_t m : kReturn) t.flow[m] = NEMRIK_FLOW_RETURN;
  for (uint16_t m : kInterrupt) t.flow[m] = NEMRIK_FLOW_INTERRUPT;
  t.flow[NEMRIK_MNEMONIC_HLT] = NEMRIK_FLOW_STOP;
  t.flow[NEMRIK_MNEMONIC_UD2] = NEMRIK_FLOW_STOP;
  t.flow[NEMRIK_MNEMONIC_INVALID] = NEMRIK_FLOW_STOP;
  t.flow[NEMRIK_MNEMONIC_JMP] = NEMRIK_FLOW_JUMP_INDIRECT;
  t.flow[NEMRIK_MNEMONIC_CALL] = NEMRIK_FLOW_CALL_INDIRECT;
  return t;
}
constexpr FlowTable kFlows = MakeFlowTable();

// The flow of a valid instruction with its first operand's kind.
constexpr uint8_t Flow(unsigned mnemonic, unsigned first_kind) {
  const uint8_t f = mnemonic < NEMRIK_MNEMONIC_COUNT ? kFlows.flow[mnemonic] : 0;
  if (first_kind == NEMRIK_OPERAND_TARGET) {
    if (f == NEMRIK_FLOW_JUMP_INDIRECT) return NEMRIK_FLOW_JUMP;
    if (f == NEMRIK_FLOW_CALL_INDIRECT) return NEMRIK_FLOW_CALL;
  }
  return f;
}

constexpr bool IsImmediate(Op o) {
  return o == kIb || o == kIbs || o == kIw || o == kIz || o == kIzw || o == kOne || o == kCL;
}

// A row with its derived columns.
constexpr Row Complete(Row r) {
  while (r.count < 3 && r.op[r.count] != kNoOp) ++r.count;
  r.last = r.count && IsImmediate(r.op[r.count - 1]) ? r.op[r.count - 1] : kNoOp;
  for (uint8_t i = 0; i < r.count; ++i) {
    const Op o = r.op[i];
    if (o == kEb || o == kEw || o == kEv || o == kM || o == kWx || o == kQq || o == kMq ||
        o == kMd || o == kMw) {
      r.shape = kShapeModRM;
      r.e = i;
      r.esize = o == kEb               ? 1
                : o == kEw || o == kMw ? 2
                : o == kWx             ? 16
                : o == kQq || o == kMq ? 8
                                       : 4;
      r.ereg = o == kEb   ? NEMRIK_REGISTER_AL
               : o == kEw ? NEMRIK_REGISTER_AX
               : o == kWx ? NEMRIK_REGISTER_XMM0
               : o == kQq ? NEMRIK_REGISTER_MM0
                          : NEMRIK_REGISTER_EAX;
    }
    if (o == kGb || o == kGv || o == kVx || o == kPq) {
      r.g = o;
      r.gsize = o == kGb ? 1 : o == kVx ? 16 : o == kPq ? 8 : 4;
      r.greg = o == kGb   ? NEMRIK_REGISTER_AL
               : o == kVx ? NEMRIK_REGISTER_XMM0
               : o == kPq ? NEMRIK_REGISTER_MM0
                          : NEMRIK_REGISTER_EAX;
    }
  }
  auto offset = [](Op o) { return o == kOb || o == kOv || o == kOw; };
  if (offset(r.op[0]) || offset(r.op[1])) {
    r.shape = kShapeOffset;
    r.e = offset(r.op[0]) ? 0 : 1;
    r.esize = r.op[r.e] == kOb ? 1 : r.op[r.e] == kOw ? 2 : 4;
  } else if (r.shape != kShapeModRM) {
    const Op o = r.count ? r.op[0] : kNoOp;
    r.shape = r.count == 0           ? kShapePlain
              : o == kJb || o == kJz ? kShapeJump
              : IsImmediate(o)       ? kShapeImm
              : r.count == 1         ? kShapeReg
                                     : kShapeRegImm;
  }
  const uint8_t head[12] = {
      static_cast<uint8_t>(r.mnemonic & 0xFF),
      static_cast<uint8_t>(r.mnemonic >> 8),
      r.remark,
      0,
      0,
      0,
      kFlows.flow[r.mnemonic],
      r.mnemonic == NEMRIK_MNEMONIC_INVALID ? uint8_t{NEMRIK_STATUS_INVALID} : uint8_t{0},
      r.count,
      0,
      0,
      0};
  for (int i = 0; i < 12; ++i) r.head[i] = head[i];
  if (r.remark == NEMRIK_REMARK_PREFIX_REP) {  // the prefix record: one prefix byte, no flow
    r.shape = kShapePrefix;
    r.head[5] = 1;
    r.head[6] = NEMRIK_FLOW_NEXT;
    r.head[7] = NEMRIK_STATUS_PREFIX;
  }
  return r;
}

// The 16-bit twin of a row, as 66 reads it: eax becomes ax, Dword Word and
// an immediate of 32 bits one of 16.
constexpr Row Twin16(Row r) {
  for (Op& o : r.op) {
    if (o == kZv) o = kZw;
    if (o == kEAX) o = kAX;
    if (o == kOv) o = kOw;
    if (o == kIz) o = kIzw;
  }
  r.count = 0;
  r.g = r.last = kNoOp;
  r = Complete(r);
  if (r.ereg == NEMRIK_REGISTER_EAX) {
    r.ereg = NEMRIK_REGISTER_AX;
    r.esize = 2;
  }
  if (r.greg == NEMRIK_REGISTER_EAX) {
    r.greg = NEMRIK_REGISTER_AX;
    r.gsize = 2;
  }
  return r;
}

struct RowTable {
  Row row[kRowCount];
};
constexpr RowTable MakeRows(bool sixteen) {
  RowTable t{};
  for (uint16_t i = 0; i < kRowCount; ++i)
    t.row[i] = sixteen ? Twin16(Complete(kWrittenRows[i])) : Complete(kWrittenRows[i]);
  return t;
}
constexpr RowTable kRows = MakeRows(false);
// The twins, used behind 66 for the one-byte map's forms of registers,
// ModRM operands and offsets (FindPrefixed).
constexpr RowTable kRows16 = MakeRows(true);

// What the notation says about dispatch: the map, the opcode (the first of
// eight for "+r"), the reg field or 8 for any, and a ModRM byte.
struct Code {
  uint8_t map;  // 0 one-byte, 1 behind 0F
  uint8_t opcode;
  uint8_t count;  // 8 for "+r", else 1
  uint8_t reg;    // 0-7 for "/N", 8 otherwise
  bool modrm;
};

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

constexpr Code ParseCode(const char* s) {
  Code c{0, 0, 1, 8, false};
  int first = HexValue(s[0]) * 16 + HexValue(s[1]);
  s += 2;
  if (first == 0x0F && s[0] == ' ') {
    c.map = 1;
    first = HexValue(s[1]) * 16 + HexValue(s[2]);
    s += 3;
  }
  c.opcode = static_cast<uint8_t>(first);
  if (s[0] == '+' && s[1] == 'r') {
    c.count = 8;
    s += 2;
  }
  if (s[0] == ' ' && s[1] == '/') {
    c.modrm = true;
    if (s[2] != 'r') c.reg = static_cast<uint8_t>(s[2] - '0');
  }
  return c;
}

// Row + 1 of every map, opcode and reg field; 0 where no row covers it.
struct Dispatch {
  uint16_t row[2][256][8];
  bool modrm[2][256];
};

constexpr Dispatch MakeDispatch() {
  Dispatch d{};
  for (uint16_t i = 0; i < kRowCount; ++i) {
    if (kWrittenRows[i].remark == NEMRIK_REMARK_PREFIX_REP) continue;  // FindPrefixed's
    const Code c = ParseCode(kWrittenRows[i].code);
    for (int k = 0; k < c.count; ++k) {
      const int op = c.opcode + k;
      d.modrm[c.map][op] = c.modrm;
      for (int r = 0; r < 8; ++r)
        if (c.reg == 8 || c.reg == r) d.row[c.map][op][r] = static_cast<uint16_t>(i + 1);
    }
  }
  return d;
}

constexpr Dispatch kDispatch = MakeDispatch();

// Calls f(shape) with the shape as a constant in each branch: the shape's
// code alone is left of what f inlines.
template <typename F>
NEMRIK_INLINE auto ForShape(Shape shape, F&& f) {
  switch (shape) {
    case kShapePlain:
      return f(kShapePlain);
    case kShapeReg:
      return f(kShapeReg);
    case kShapeRegImm:
      return f(kShapeRegImm);
    case kShapeImm:
      return f(kShapeImm);
    case kShapeJump:
      return f(kShapeJump);
    case kShapeOffset:
      return f(kShapeOffset);
    case kShapePrefix:
      return f(kShapePrefix);
    default:
      return f(kShapeModRM);
  }
}

// What F2 and F3 stand before as repeat prefixes: the string opcodes, and
// the second bytes of 0F that take them.
struct RepeatTakers {
  bool one_byte[256];
  bool two_byte[256];
};
constexpr RepeatTakers MakeRepeatTakers() {
  RepeatTakers t{};
  constexpr uint8_t kStrings[] = {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  constexpr uint8_t kTwoByte[] = {0x10, 0x11, 0x2A, 0x2C, 0x2D, 0x51, 0x52, 0x53,
                                  0x58, 0x59, 0x5C, 0x5D, 0x5E, 0x5F, 0xC2, 0xD6};
  for (uint8_t b : kStrings) t.one_byte[b] = true;
  for (uint8_t b : kTwoByte) t.two_byte[b] = true;
  return t;
}
constexpr RepeatTakers kRepeatTakers = MakeRepeatTakers();

// The row of the F2 record; F3's follows it.
constexpr uint16_t FindPrefixRecordRow() {
  uint16_t i = 0;
  while (kWrittenRows[i].remark != NEMRIK_REMARK_PREFIX_REP) ++i;
  return i;
}
constexpr uint16_t kPrefixRecordRow = FindPrefixRecordRow();
static_assert(kWrittenRows[kPrefixRecordRow + 1].remark == NEMRIK_REMARK_PREFIX_REP,
              "F3's record row follows F2's");

// The segment register id of a segment prefix byte, 0 for any other byte.
struct SegmentPrefixes {
  uint8_t reg[256];
};
constexpr SegmentPrefixes MakeSegmentPrefixes() {
  SegmentPrefixes t{};
  t.reg[0x26] = NEMRIK_REGISTER_ES;
  t.reg[0x2E] = NEMRIK_REGISTER_CS;
  t.reg[0x36] = NEMRIK_REGISTER_SS;
  t.reg[0x3E] = NEMRIK_REGISTER_DS;
  t.reg[0x64] = NEMRIK_REGISTER_FS;
  t.reg[0x65] = NEMRIK_REGISTER_GS;
  return t;
}
constexpr SegmentPrefixes kSegmentPrefixes = MakeSegmentPrefixes();

// The row of the instruction at b, nullptr when no row covers it (a
// prefix, an opcode or a mod the rows leave to the other decoders).
NEMRIK_INLINE const Row* Find(const uint8_t* b) {
  const unsigned map = b[0] == 0x0F;
  const uint8_t op = b[map];
  const uint8_t modrm = b[map + 1];
  const unsigned reg = kDispatch.modrm[map][op] ? (modrm >> 3) & 7 : 0;
  const uint16_t i = kDispatch.row[map][op][reg];
  if (!i) return nullptr;
  const Row& r = kRows.row[i - 1];
  if (kDispatch.modrm[map][op]) {
    if (r.mods == kMemOnly && modrm >= 0xC0) return nullptr;
    if (r.mods == kRegOnly && modrm < 0xC0) return nullptr;
  }
  return &r;
}

// The same behind at most one prefix the rows take: a segment prefix before
// any row, 66 before a row without operands whose text stays. Sets *prefix
// to the prefix bytes (0 or 1).
NEMRIK_INLINE const Row* FindPrefixed(const uint8_t* b, unsigned* prefix) {
  *prefix = 0;
  if (const Row* r = Find(b)) return r;
  const uint8_t x = b[0];
  if ((x & 0xFE) == 0xF2) {  // F2 or F3: a record of its own unless what follows takes it
    if (kRepeatTakers.one_byte[b[1]] || (b[1] == 0x0F && kRepeatTakers.two_byte[b[2]]))
      return nullptr;
    return &kRows.row[kPrefixRecordRow + (x & 1)];
  }
  if (!kSegmentPrefixes.reg[x] && x != 0x66) return nullptr;
  const Row* r = Find(b + 1);
  if (!r || r->shape == kShapePrefix) return nullptr;
  *prefix = 1;
  if (x != 0x66 || (r->quirks & kSame66) || (r->shape == kShapePlain && !(r->quirks & kText66)))
    return r;
  // Behind 66 the one-byte map's forms of registers, ModRM operands and
  // offsets read 16-bit: their twins.
  if (b[1] != 0x0F && (r->shape == kShapeModRM || r->shape == kShapeReg ||
                       r->shape == kShapeRegImm || r->shape == kShapeOffset))
    return &kRows16.row[r - kRows.row];
  *prefix = 0;
  return nullptr;
}

}  // namespace forms
}  // namespace nemrik

#endif  // NEMRIK_FORMS_FORMS_H_
