#include "listing/tables.h"

#include "listing/text.h"

namespace nemrik {

#define NEMRIK_HEX_ROW(h)                                                                     \
  h "0" h "1" h "2" h "3" h "4" h "5" h "6" h "7" h "8" h "9" h "A" h "B" h "C" h "D" h "E" \
    h "F"
const char kHexPairs[513] = {
    NEMRIK_HEX_ROW("0") NEMRIK_HEX_ROW("1") NEMRIK_HEX_ROW("2") NEMRIK_HEX_ROW("3")
    NEMRIK_HEX_ROW("4") NEMRIK_HEX_ROW("5") NEMRIK_HEX_ROW("6") NEMRIK_HEX_ROW("7")
    NEMRIK_HEX_ROW("8") NEMRIK_HEX_ROW("9") NEMRIK_HEX_ROW("A") NEMRIK_HEX_ROW("B")
    NEMRIK_HEX_ROW("C") NEMRIK_HEX_ROW("D") NEMRIK_HEX_ROW("E") NEMRIK_HEX_ROW("F")};
#undef NEMRIK_HEX_ROW

#define NEMRIK_REGISTER_ROWS                                                     \
  "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh", nullptr,                       \
  "ax", "cx", "dx", "bx", "sp", "bp", "si", "di", nullptr,                       \
  "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi", nullptr
const char* const Regs[27] = {NEMRIK_REGISTER_ROWS};
const char* const regs[27] = {NEMRIK_REGISTER_ROWS};
#undef NEMRIK_REGISTER_ROWS

const char* const RegSize[4] = {"Qword", "Dword", "Word", "Byte"};
const char* const regSize[10] = {"Qword", "Dword",    "Word",      "Byte",   "Fword",
                                 "TByte", "(28)Byte", "(108)Byte", "DQword", "(512)Byte"};
const char* const Segs[8] = {"ES", "CS", "SS", "DS", "FS", "GS", "SEG?", "SEG?"};
const char* const segs[8] = {"ES", "CS", "SS", "DS", "FS", "GS", "SEG?", "SEG?"};
const char* const Scale[5] = {"-", "+", "*2+", "*4+", "*8+"};
const char* const addr16[8] = {"BX+SI", "BX+DI", "BP+SI", "BP+DI", "SI", "DI", "BX", "BP"};

const char* const Instructions[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const char* const ArtimaticInstructions[8] = {"rol", "ror", "rcl", "rcr",
                                              "shl", "shr", "sal", "sar"};
const char* const InstructionsSet2[8] = {"test", "test", "not", "neg",
                                         "mul",  "imul", "div", "idiv"};
const char* const InstructionsSet3[8] = {"inc", "dec", "???", "???", "???", "???", "???", "???"};
const char* const InstructionsSet4[8] = {"inc", "dec",      "call", "call far",
                                         "jmp", "jmp far", "push", "???"};

const char* const FpuRegs[8] = {"st(0)", "st(1)", "st(2)", "st(3)",
                                "st(4)", "st(5)", "st(6)", "st(7)"};
const char* const FpuInstructions[8] = {"fadd", "fmul", "fcom",  "fcomp",
                                        "fsub", "fsubr", "fdiv", "fdivr"};
const char* const FpuInstructionsSigned[8] = {"fiadd", "fimul",  "ficom", "ficomp",
                                              "fisub", "fisubr", "fidiv", "fidivr"};
const char* const FpuInstructionsSet2[8] = {"fld",    "???",   "fst",    "fstp",
                                            "fldenv", "fldcw", "fstenv", "fstcw"};
const char* const FpuInstructionsSet2Signed[8] = {"fild", "???", "fist", "fistp",
                                                  "???",  "fld", "???",  "fstp"};
const char* const FpuInstructionsSet3[8] = {"fld",    "???", "fst",   "fstp",
                                            "frstor", "???", "fsave", "fstsw"};
const char* const FpuInstructionsSet2Signed_EX[8] = {"fild", "???",  "fist",  "fistp",
                                                     "fbld", "fild", "fbstp", "fistp"};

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
const char* const NewSet5[16] = {"cmovo", "cmovno", "cmovb",  "cmovnb", "cmove", "cmovne",
                                 "cmovbe", "cmova", "cmovs",  "cmovns", "cmovpe", "cmovpo",
                                 "cmovl", "cmovge", "cmovle", "cmovg"};
const char* const NewSet6[16] = {"???",   "sqrtps", "rsqrtps", "rcpps", "andps", "andnps",
                                 "orps",  "xorps",  "addps",   "mulps", "???",   "???",
                                 "subps", "minps",  "divps",   "maxps"};
const char* const NewSet6Ex[16] = {"???",   "sqrtss", "rsqrtss", "rcpss", "andps", "andnps",
                                   "orps",  "xorps",  "addss",   "mulss", "???",   "???",
                                   "subss", "minss",  "divss",   "maxss"};
const char* const NewSet7[16] = {"punpcklbw", "punpcklwd", "punpckldq", "packsswb",
                                 "pcmpgtb",   "pcmpgtw",   "pcmpgtd",   "packuswb",
                                 "punpckhbw", "punpckhwd", "punpckhdq", "packssdw",
                                 "???",       "???",       "movd",      "movq"};
const char* const NewSet8[8] = {"pshufw",  "???",     "???",     "???",
                                "pcmpeqb", "pcmpeqw", "pcmpeqd", "emms"};
const char* const NewSet9[16] = {"seto", "setno", "setb", "setnb", "sete", "setne",
                                 "setbe", "seta", "sets", "setns", "setpe", "setpo",
                                 "setl", "setge", "setle", "setg"};
const char* const NewSet10[16] = {"push fs", "pop fs", "cpuid", "bt",   "shld",   "shld",
                                  "???",     "???",    "push gs", "pop gs", "rsm", "bts",
                                  "shrd",    "shrd",   "fxsave", "imul"};
const char* const NewSet10Ex[8] = {"fxsave", "fxrstor", "ldmxcsr", "stmxcsr",
                                   "???",    "???",     "???",     "???"};
const char* const NewSet11[16] = {"cmpxchg", "cmpxchg", "lss", "btr",  "lfs", "lgs",
                                  "movzx",   "movzx",   "???", "???",  "???", "btc",
                                  "bsf",     "bsr",     "movsx", "movsx"};
const char* const NewSet12[8] = {"cmpeqps",  "cmpltps",  "cmpleps",  "cmpunordps",
                                 "cmpneqps", "cmpnltps", "cmpnleps", "cmpordps"};
const char* const NewSet12Ex[8] = {"cmpeqss",  "cmpltss",  "cmpless",  "cmpunordss",
                                   "cmpneqss", "cmpnltss", "cmpnless", "cmpordss"};
const char* const NewSet13[16] = {"???",     "psrlw",   "psrld",  "psrlq", "???",     "pmullw",
                                  "???",     "pmovmskb", "psubusb", "psubusw", "pminub", "pand",
                                  "paddusb", "paddusw", "pmaxub", "pandn"};
const char* const NewSet14[16] = {"pavgb",  "psraw",  "psrad",  "pavgw", "pmulhuw", "pmulhw",
                                  "???",    "movntq", "psubsb", "psubsw", "pminsw", "por",
                                  "paddsb", "paddsw", "pmaxsw", "pxor"};
const char* const NewSet15[16] = {"???",   "psllw", "pslld", "psllq", "???",   "pmaddwd",
                                  "psadbw", "maskmovq", "psubb", "psubw", "psubd", "???",
                                  "paddb", "paddw", "paddd", "???"};
const char* const NewSet16[8] = {"???", "???", "movdq2q", "movq2dq", "???", "???", "movq", "???"};

}  // namespace nemrik
