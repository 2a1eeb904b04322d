#include "listing/tables.h"

#include "listing/text.h"

namespace nemrik {

// clang-format off
#define NEMRIK_HEX_ROW(h) \
  h "0" h "1" h "2" h "3" h "4" h "5" h "6" h "7" h "8" h "9" h "A" h "B" h "C" h "D" h "E" h "F"
// The two digits of byte v start at offset 2 * v. For 0x4F that is 158: row "4" covers 128 to 159
// and its last pair is "4F". 256 pairs take 512 characters, and the 513th is the terminator of the
// joined literal. PutHex8 in listing.cpp copies two characters at a time from here.
const char kHexPairs[513] = {
    NEMRIK_HEX_ROW("0") NEMRIK_HEX_ROW("1") NEMRIK_HEX_ROW("2") NEMRIK_HEX_ROW("3")
    NEMRIK_HEX_ROW("4") NEMRIK_HEX_ROW("5") NEMRIK_HEX_ROW("6") NEMRIK_HEX_ROW("7")
    NEMRIK_HEX_ROW("8") NEMRIK_HEX_ROW("9") NEMRIK_HEX_ROW("A") NEMRIK_HEX_ROW("B")
    NEMRIK_HEX_ROW("C") NEMRIK_HEX_ROW("D") NEMRIK_HEX_ROW("E") NEMRIK_HEX_ROW("F")};
#undef NEMRIK_HEX_ROW
// clang-format on

namespace {
// The struct is there because a function cannot return a bare array. The digits fill it exactly,
// with no terminator after a group or at the end.
struct Quads {
  char s[65536 * 4];
};
// Runs during compilation, as kQuadTable is constexpr. The empty braces matter: before C++20 a
// constexpr function may not leave a local uninitialised. Compilers limit the work of a constant
// evaluation, and this one already writes 262144 characters, so a larger table may need that limit
// raised.
constexpr Quads MakeQuads() {
  Quads t{};
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The highest digit goes first, with shifts of 12, 8, 4 and 0. For v = 0x1A2F, which is 6703,
  // the characters 26812 to 26815 become 1, A, 2, F.
  for (uint32_t v = 0; v < 65536; ++v)
    for (uint32_t k = 0; k < 4; ++k) t.s[4 * v + k] = kDigits[(v >> (12 - 4 * k)) & 15];
  return t;
}
constexpr Quads kQuadTable = MakeQuads();
}  // namespace

// The group for a 16-bit v starts at kHexQuads + 4 * v. Copy exactly four characters: string
// functions would run on through the following groups and past the end of the table.
const char* const kHexQuads = kQuadTable.s;

// Each text of the tables below is stored once, as a Name; the pointer
// tables point into the Names.
#define NEMRIK_AT4(t, b) t[b].s, t[b + 1].s, t[b + 2].s, t[b + 3].s
// The base is passed on as b + 4 without parentheses, which works because AT4 only adds to it. The
// table must have at least b + 8 entries.
#define NEMRIK_AT8(t, b) NEMRIK_AT4(t, b), NEMRIK_AT4(t, b + 4)

// Rows of nine: 8-bit, 16-bit and 32-bit registers, each closed by an empty
// entry (a null pointer in Regs and regs).
const Name RegNames[27] = {MakeName("al"),  MakeName("cl"),  MakeName("dl"),  MakeName("bl"),
                           MakeName("ah"),  MakeName("ch"),  MakeName("dh"),  MakeName("bh"),
                           MakeName(""),    MakeName("ax"),  MakeName("cx"),  MakeName("dx"),
                           MakeName("bx"),  MakeName("sp"),  MakeName("bp"),  MakeName("si"),
                           MakeName("di"),  MakeName(""),    MakeName("eax"), MakeName("ecx"),
                           MakeName("edx"), MakeName("ebx"), MakeName("esp"), MakeName("ebp"),
                           MakeName("esi"), MakeName("edi"), MakeName("")};
// The index is row * 9 + number, so 16-bit register 5 is entry 14, "bp". Entries 8, 17 and 26 are
// null here, while RegNames has an empty text in those places, so the two forms need different
// tests for the end of a row.
const char* const Regs[27] = {NEMRIK_AT8(RegNames, 0),  nullptr, NEMRIK_AT8(RegNames, 9), nullptr,
                              NEMRIK_AT8(RegNames, 18), nullptr};
// The same pointers as in Regs, entry for entry.
const char* const regs[27] = {NEMRIK_AT8(RegNames, 0),  nullptr, NEMRIK_AT8(RegNames, 9), nullptr,
                              NEMRIK_AT8(RegNames, 18), nullptr};

// The order must match the SizeKeyword values in listing/tables.h: kFword is 4 and selects
// "Fword". A change to one needs the same change in the other.
const Name SizeNames[10] = {MakeName("Qword"),    MakeName("Dword"),     MakeName("Word"),
                            MakeName("Byte"),     MakeName("Fword"),     MakeName("TByte"),
                            MakeName("(28)Byte"), MakeName("(108)Byte"), MakeName("DQword"),
                            MakeName("(512)Byte")};
// Only Qword to Byte, so kByte is the highest valid index; the larger keywords need regSize.
const char* const RegSize[4] = {NEMRIK_AT4(SizeNames, 0)};
const char* const regSize[10] = {NEMRIK_AT8(SizeNames, 0), SizeNames[8].s, SizeNames[9].s};

// Follows the x86 segment register numbers. Numbers 6 and 7 name no segment register, but have a
// text so that any three-bit field stays within the table.
const Name SegNames[8] = {MakeName("ES"), MakeName("CS"), MakeName("SS"),   MakeName("DS"),
                          MakeName("FS"), MakeName("GS"), MakeName("SEG?"), MakeName("SEG?")};
const char* const Segs[8] = {NEMRIK_AT8(SegNames, 0)};
const char* const segs[8] = {NEMRIK_AT8(SegNames, 0)};

// Entries 1 to 4 stand for the factors 1, 2, 4 and 8, so entry n means 2 to the power n - 1: entry
// 4 is "*8+". The plus sign is part of the text.
const Name ScaleNames[5] = {MakeName("-"), MakeName("+"), MakeName("*2+"), MakeName("*4+"),
                            MakeName("*8+")};
const char* const Scale[5] = {NEMRIK_AT4(ScaleNames, 0), ScaleNames[4].s};

const Name Addr16Names[8] = {MakeName("BX+SI"), MakeName("BX+DI"), MakeName("BP+SI"),
                             MakeName("BP+DI"), MakeName("SI"),    MakeName("DI"),
                             MakeName("BX"),    MakeName("BP")};
const char* const addr16[8] = {NEMRIK_AT8(Addr16Names, 0)};

// Reg field order of opcodes 80 to 83. A ModRM byte of C8 is 11 001 000 in binary, so its reg
// field is 1 and the mnemonic "or".
const Name InstructionsNames[8] = {MakeName("add"), MakeName("or"),  MakeName("adc"),
                                   MakeName("sbb"), MakeName("and"), MakeName("sub"),
                                   MakeName("xor"), MakeName("cmp")};
const char* const Instructions[8] = {NEMRIK_AT8(InstructionsNames, 0)};

// Reg values 4 and 6 are both a left shift, hence shl and sal.
const Name ArtimaticInstructionsNames[8] = {MakeName("rol"), MakeName("ror"), MakeName("rcl"),
                                            MakeName("rcr"), MakeName("shl"), MakeName("shr"),
                                            MakeName("sal"), MakeName("sar")};
const char* const ArtimaticInstructions[8] = {NEMRIK_AT8(ArtimaticInstructionsNames, 0)};

// The group of opcodes F6 and F7. The test forms are the ones followed by an immediate, so they
// differ from the rest in length.
const Name InstructionsSet2Names[8] = {MakeName("test"), MakeName("test"), MakeName("not"),
                                       MakeName("neg"),  MakeName("mul"),  MakeName("imul"),
                                       MakeName("div"),  MakeName("idiv")};
const char* const InstructionsSet2[8] = {NEMRIK_AT8(InstructionsSet2Names, 0)};

const Name InstructionsSet3Names[8] = {MakeName("inc"), MakeName("dec"), MakeName("???"),
                                       MakeName("???"), MakeName("???"), MakeName("???"),
                                       MakeName("???"), MakeName("???")};
const char* const InstructionsSet3[8] = {NEMRIK_AT8(InstructionsSet3Names, 0)};

// The group of opcode FF. The far forms are separate entries because they take a segment and
// offset from memory: reg 2 is "call" and reg 3 "call far".
const Name InstructionsSet4Names[8] = {MakeName("inc"),      MakeName("dec"), MakeName("call"),
                                       MakeName("call far"), MakeName("jmp"), MakeName("jmp far"),
                                       MakeName("push"),     MakeName("???")};
const char* const InstructionsSet4[8] = {NEMRIK_AT8(InstructionsSet4Names, 0)};

const Name FpuRegsNames[8] = {MakeName("st(0)"), MakeName("st(1)"), MakeName("st(2)"),
                              MakeName("st(3)"), MakeName("st(4)"), MakeName("st(5)"),
                              MakeName("st(6)"), MakeName("st(7)")};
const char* const FpuRegs[8] = {NEMRIK_AT8(FpuRegsNames, 0)};

const Name FpuInstructionsNames[8] = {MakeName("fadd"),  MakeName("fmul"), MakeName("fcom"),
                                      MakeName("fcomp"), MakeName("fsub"), MakeName("fsubr"),
                                      MakeName("fdiv"),  MakeName("fdivr")};
const char* const FpuInstructions[8] = {NEMRIK_AT8(FpuInstructionsNames, 0)};

// Integer operand forms, in the same order as FpuInstructionsNames: entry 4 is fisub there fsub.
const Name FpuInstructionsSignedNames[8] = {
    MakeName("fiadd"), MakeName("fimul"),  MakeName("ficom"), MakeName("ficomp"),
    MakeName("fisub"), MakeName("fisubr"), MakeName("fidiv"), MakeName("fidivr")};
const char* const FpuInstructionsSigned[8] = {NEMRIK_AT8(FpuInstructionsSignedNames, 0)};

const Name FpuInstructionsSet2Names[8] = {MakeName("fld"),    MakeName("???"),    MakeName("fst"),
                                          MakeName("fstp"),   MakeName("fldenv"), MakeName("fldcw"),
                                          MakeName("fstenv"), MakeName("fstcw")};
const char* const FpuInstructionsSet2[8] = {NEMRIK_AT8(FpuInstructionsSet2Names, 0)};

// Memory forms of opcode DB. Entries 5 and 7 lack the i because they move 80-bit reals, not
// integers.
const Name FpuInstructionsSet2SignedNames[8] = {
    MakeName("fild"), MakeName("???"), MakeName("fist"), MakeName("fistp"),
    MakeName("???"),  MakeName("fld"), MakeName("???"),  MakeName("fstp")};
const char* const FpuInstructionsSet2Signed[8] = {NEMRIK_AT8(FpuInstructionsSet2SignedNames, 0)};

const Name FpuInstructionsSet3Names[8] = {MakeName("fld"),   MakeName("???"),    MakeName("fst"),
                                          MakeName("fstp"),  MakeName("frstor"), MakeName("???"),
                                          MakeName("fsave"), MakeName("fstsw")};
const char* const FpuInstructionsSet3[8] = {NEMRIK_AT8(FpuInstructionsSet3Names, 0)};

// Memory forms of opcode DF. fild and fistp appear twice, first for 16-bit and then for 64-bit
// integers, so the mnemonic alone does not tell the operand size.
const Name FpuInstructionsSet2Signed_EXNames[8] = {
    MakeName("fild"), MakeName("???"),  MakeName("fist"),  MakeName("fistp"),
    MakeName("fbld"), MakeName("fild"), MakeName("fbstp"), MakeName("fistp")};
const char* const FpuInstructionsSet2Signed_EX[8] = {
    NEMRIK_AT8(FpuInstructionsSet2Signed_EXNames, 0)};

#undef NEMRIK_AT8
#undef NEMRIK_AT4

// These are the 64-bit mm registers; the 128-bit xmm registers are in MMXRegs.
const char* const Regs3DNow[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
const char* const MMXRegs[8] = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"};
const char* const DebugRegs[8] = {"dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7"};
const char* const ControlRegs[8] = {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"};
const char* const NewSet[8] = {"sldt", "str", "lldt", "ltr", "verr", "verw", "???", "???"};
const char* const NewSet2[8] = {"sgdt", "sidt", "lgdt", "lidt", "smsw", "???", "lmsw", "invlpg"};
const char* const NewSet3[8] = {"prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2",
                                "???",         "???",        "???",        "???"};
const char* const NewSet4[8] = {"movaps",    "movaps",   "cvtpi2ps", "???",
                                "cvttps2pi", "cvtps2pi", "ucomiss",  "comiss"};
// Condition code order, as in NewSet9. Bit 0 negates the condition: 4 is cmove and 5 cmovne.
const char* const NewSet5[16] = {"cmovo",  "cmovno", "cmovb",  "cmovnb", "cmove",  "cmovne",
                                 "cmovbe", "cmova",  "cmovs",  "cmovns", "cmovpe", "cmovpo",
                                 "cmovl",  "cmovge", "cmovle", "cmovg"};
const char* const NewSet6[16] = {"???",   "sqrtps", "rsqrtps", "rcpps", "andps", "andnps",
                                 "orps",  "xorps",  "addps",   "mulps", "???",   "???",
                                 "subps", "minps",  "divps",   "maxps"};
// Scalar counterparts of NewSet6. Entries 4 to 7 repeat the packed names, since the bitwise
// operations have no scalar form.
const char* const NewSet6Ex[16] = {"???",   "sqrtss", "rsqrtss", "rcpss", "andps", "andnps",
                                   "orps",  "xorps",  "addss",   "mulss", "???",   "???",
                                   "subss", "minss",  "divss",   "maxss"};
const char* const NewSet7[16] = {
    "punpcklbw", "punpcklwd", "punpckldq", "packsswb", "pcmpgtb", "pcmpgtw", "pcmpgtd", "packuswb",
    "punpckhbw", "punpckhwd", "punpckhdq", "packssdw", "???",     "???",     "movd",    "movq"};
const char* const NewSet8[8] = {"pshufw",  "???",     "???",     "???",
                                "pcmpeqb", "pcmpeqw", "pcmpeqd", "emms"};
const char* const NewSet9[16] = {"seto",  "setno", "setb",  "setnb", "sete",  "setne",
                                 "setbe", "seta",  "sets",  "setns", "setpe", "setpo",
                                 "setl",  "setge", "setle", "setg"};
// Opcodes 0F A0 to 0F AF. shld and shrd stand twice, for a count in an immediate byte and in cl.
// Entry 14 is the first name of a whole group, which NewSet10Ex lists by reg field.
const char* const NewSet10[16] = {"push fs", "pop fs", "cpuid",   "bt",     "shld", "shld",
                                  "???",     "???",    "push gs", "pop gs", "rsm",  "bts",
                                  "shrd",    "shrd",   "fxsave",  "imul"};
const char* const NewSet10Ex[8] = {"fxsave", "fxrstor", "ldmxcsr", "stmxcsr",
                                   "???",    "???",     "???",     "???"};
const char* const NewSet11[16] = {"cmpxchg", "cmpxchg", "lss",   "btr",  "lfs", "lgs",
                                  "movzx",   "movzx",   "???",   "???",  "???", "btc",
                                  "bsf",     "bsr",     "movsx", "movsx"};
// Indexed by the comparison predicate, 0 to 7. Entry k + 4 is the negation of entry k: 1 is
// cmpltps and 5 cmpnltps.
const char* const NewSet12[8] = {"cmpeqps",  "cmpltps",  "cmpleps",  "cmpunordps",
                                 "cmpneqps", "cmpnltps", "cmpnleps", "cmpordps"};
const char* const NewSet12Ex[8] = {"cmpeqss",  "cmpltss",  "cmpless",  "cmpunordss",
                                   "cmpneqss", "cmpnltss", "cmpnless", "cmpordss"};
const char* const NewSet13[16] = {"???",     "psrlw",    "psrld",   "psrlq",   "???",    "pmullw",
                                  "???",     "pmovmskb", "psubusb", "psubusw", "pminub", "pand",
                                  "paddusb", "paddusw",  "pmaxub",  "pandn"};
const char* const NewSet14[16] = {"pavgb",  "psraw",  "psrad",  "pavgw",  "pmulhuw", "pmulhw",
                                  "???",    "movntq", "psubsb", "psubsw", "pminsw",  "por",
                                  "paddsb", "paddsw", "pmaxsw", "pxor"};
const char* const NewSet15[16] = {"???",    "psllw",    "pslld", "psllq", "???",   "pmaddwd",
                                  "psadbw", "maskmovq", "psubb", "psubw", "psubd", "???",
                                  "paddb",  "paddw",    "paddd", "???"};
// The three moves share opcode 0F D6 and differ by prefix: F2, F3 and 66. Their places 2, 3 and 6
// equal the low three bits of those prefixes.
const char* const NewSet16[8] = {"???", "???", "movdq2q", "movq2dq", "???", "???", "movq", "???"};

}  // namespace nemrik
