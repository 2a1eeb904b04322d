// The instruction as data: nemrik_decode_instruction, nemrik_format_instruction
// and the names of the ids.
//
// For now the facts are read back from the record the decoders write: the
// text is what the listing shows, so reading it gives fields that agree
// with it by construction. A record is formatted from the instruction's
// bytes again.
#include <cstring>

#include "builder/listing.h"
#include "decoder/facts.h"
#include "forms/forms.h"
#include "listing/decoded.h"
#include "nemrik/nemrik.h"

namespace nemrik {
namespace {

// clang-format off
constexpr const char* kMnemonicNames[NEMRIK_MNEMONIC_COUNT] = {
"???", "aaa", "aad", "aam", "aas", "adc", "add", "addps", "addss", "and", "andnps", "andps", "arpl", "bound", "bsf", "bsr", "bswap", "bt", "btc", "btr", "bts", "call", "cbw", "cdq", "clc", "cld", "cli", "clts", "cmc", "cmova", "cmovb", "cmovbe", "cmove", "cmovg", "cmovge", "cmovl", "cmovle", "cmovnb", "cmovne", "cmovno", "cmovns", "cmovo", "cmovpe", "cmovpo", "cmovs", "cmp", "cmpps", "cmps", "cmpss", "cmpxchg", "cmpxchg8b", "comiss", "cpuid", "cvtpi2ps", "cvtps2pi", "cvtsi2ss", "cvtss2si", "cvttps2pi", "cvttss2si", "cwd", "cwde", "daa", "das", "dec", "div", "divps", "divss", "emms", "enter", "f2xm1", "fabs", "fadd", "faddp", "fbld", "fbstp", "fchs", "fclex", "fcmovb", "fcmovbe", "fcmove", "fcmovnb", "fcmovnbe", "fcmovne", "fcmovnu", "fcmovu", "fcom", "fcomi", "fcomip", "fcomp", "fcompp", "fcos", "fdecstp", "fdisi", "fdiv", "fdivp", "fdivr", "fdivrp", "femms", "feni", "ffree", "ffreep", "fiadd", "ficom", "ficomp", "fidiv", "fidivr", "fild", "fimul", "fincstp", "finit", "fist", "fistp", "fisub", "fisubr", "fld", "fld1", "fldcw", "fldenv", "fldl2e", "fldl2t", "fldlg2", "fldln2", "fldpi", "fldz", "fmul", "fmulp", "fnop", "fnstsw", "fpatan", "fprem", "fprem1", "fptan", "frndint", "frstor", "fsave", "fscale", "fsin", "fsincos", "fsqrt", "fst", "fstcw", "fstenv", "fstp", "fstsw", "fsub", "fsubp", "fsubr", "fsubrp", "ftst", "fucom", "fucomi", "fucomip", "fucomp", "fxam", "fxch", "fxrstor", "fxsave", "fxtract", "fyl2x", "fyl2xp1", "hlt", "idiv", "imul", "in", "inc", "insb", "insd", "insw", "int", "int1", "int3", "into", "invd", "invlpg", "iretd", "iretw", "ja", "jb", "jbe", "jcxz", "jecxz", "jg", "jge", "jl", "jle", "jmp", "jnb", "jno", "jnp", "jns", "jnz", "jo", "jp", "js", "jz", "lahf", "lar", "ldmxcsr", "lds", "lea", "leave", "les", "lfence", "lfs", "lgdt", "lgs", "lidt", "lldt", "lmsw", "lods", "loop", "loope", "loopne", "lsl", "lss", "ltr", "maskmovq", "maxps", "maxss", "mfence", "minps", "minss", "mov", "movaps", "movd", "movdq2q", "movhlps", "movhps", "movlhps", "movlps", "movmskps", "movntq", "movq", "movq2dq", "movs", "movss", "movsx", "movups", "movzx", "mul", "mulps", "mulss", "neg", "nop", "not", "or", "orps", "out", "outsb", "outsd", "outsw", "packssdw", "packsswb", "packuswb", "paddb", "paddd", "paddsb", "paddsw", "paddusb", "paddusw", "paddw", "pand", "pandn", "pavgb", "pavgw", "pcmpeqb", "pcmpeqd", "pcmpeqw", "pcmpgtb", "pcmpgtd", "pcmpgtw", "pextrw", "pinsrw", "pmaddwd", "pmaxsw", "pmaxub", "pminsw", "pminub", "pmovmskb", "pmulhuw", "pmulhw", "pmullw", "pop", "popad", "popaw", "popfd", "popfw", "por", "prefetch", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "prefetchw", "psadbw", "pshufw", "pslld", "psllq", "psllw", "psrad", "psraw", "psrld", "psrlq", "psrlw", "psubb", "psubd", "psubsb", "psubsw", "psubusb", "psubusw", "psubw", "punpckhbw", "punpckhdq", "punpckhwd", "punpcklbw", "punpckldq", "punpcklwd", "push", "pushad", "pushaw", "pushfd", "pushfw", "pxor", "rcl", "rcpps", "rcpss", "rcr", "rdmsr", "rdpmc", "rdtsc", "ret", "retf", "rol", "ror", "rsm", "rsqrtps", "rsqrtss", "sahf", "sal", "salc", "sar", "sbb", "scas", "seta", "setb", "setbe", "sete", "setg", "setge", "setl", "setle", "setnb", "setne", "setno", "setns", "seto", "setpe", "setpo", "sets", "sfence", "sgdt", "shl", "shld", "shr", "shrd", "shufps", "sidt", "sldt", "smsw", "sqrtps", "sqrtss", "stc", "std", "sti", "stmxcsr", "stos", "str", "sub", "subps", "subss", "syscall", "sysenter", "sysexit", "sysret", "test", "ucomiss", "ud2", "unpckhps", "unpcklps", "verr", "verw", "wait", "wbinvd", "wrmsr", "xadd", "xchg", "xlat", "xor", "xorps",
};

// The position of a name is its id: RegisterId returns the index it matched, and
// nemrik_register_name goes the other way. The groups must keep this order, since RegisterSize,
// ParseMemory and MakeRegisterLetters compare ids as ranges. Id 0 is the empty name and stands for
// no register.
constexpr const char* kRegisterNames[NEMRIK_REGISTER_COUNT] = {
    "",
    "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh",
    "ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
    "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
    "es", "cs", "ss", "ds", "fs", "gs",
    "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7",
    "dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7",
    "st(0)", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)",
    "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7",
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
    "ymm0", "ymm1", "ymm2", "ymm3", "ymm4", "ymm5", "ymm6", "ymm7",
    "zmm0", "zmm1", "zmm2", "zmm3", "zmm4", "zmm5", "zmm6", "zmm7",
    "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
};

constexpr const char* kFlowNames[NEMRIK_FLOW_COUNT] = {
    "next", "jump", "branch", "call", "jump_indirect", "call_indirect", "return", "interrupt",
    "stop",
};

// Indexed by remark id. Some entries differ just in case or punctuation ("Far call" and "Far
// Call"), so a lookup has to compare exactly to give back the same text when the id is formatted
// again. The first two entries are empty because they have no fixed text: no remark, and a remark
// that holds operands.
constexpr const char* kRemarkTexts[NEMRIK_REMARK_COUNT] = {
    "",
    "",
    "Push ES register to the stack",
    "Pop top stack to ES",
    "Push CS register to the stack",
    "Push SS register to the stack",
    "Pop top stack to SS",
    "Push DS register to the stack",
    "Pop top stack to DS",
    "Pop IP",
    "(icebp)",
    "Halts CPU until RESET",
    "inverts the Carry Flag",
    "Clears the Carry Flag",
    "Sets the Carry Flag to 1",
    "Set Interrupt flag to 0",
    "Set Interrupt flag to 1",
    "Set Direction Flag to 0",
    "Set Direction Flag to 1",
    "Far call",
    "Far jmp",
    "Far Call",
    "Far Jump",
    "I/O Instruction",
    "Invalid Instruction",
    "Invalid instruction",
    "Invalid Instruction!",
    "Illegal Instruction",
    "<Illegal Lock Prefix>",
    ";Invalid Segment Usage",
    "Segment Is Being Modified!",
    "Unknown Segment Used,",
    "Unknown Segment Used,Segment Is Being Modified!",
    "Prefix REP:",
    "Prefix LOCK:",
    "Prefix DataSize:",
    "Prefix AddrSize:",
    "Prefix ES:",
    "Prefix CS:",
    "Prefix SS:",
    "Prefix DS:",
    "Prefix FS:",
    "Prefix GS:",
};
// clang-format on

// Bytes a register holds, by id.
constexpr uint8_t RegisterSize(unsigned r) {
  // Each test relies on the ones before it having failed, so the ids must ascend group by group.
  // For example, ds is above EDI but not above GS and gets 2, while cr0 falls through to the next
  // test and gets 4. RegisterId gives no id above XMM7, so for the parser the last arm means an
  // xmm register.
  return r <= NEMRIK_REGISTER_BH    ? 1
         : r <= NEMRIK_REGISTER_DI  ? 2
         : r <= NEMRIK_REGISTER_EDI ? 4
         : r <= NEMRIK_REGISTER_GS  ? 2
         : r <= NEMRIK_REGISTER_DR7 ? 4
         : r <= NEMRIK_REGISTER_ST7 ? 10
         : r <= NEMRIK_REGISTER_MM7 ? 8
                                    : 16;
}

// Whether p[0, n) is the text s, without a call for the short texts here.
bool Equal(const char* p, size_t n, const char* s) {
  size_t i = 0;
  for (; i < n; ++i)
    if (s[i] != p[i]) return false;  // a NUL of s ends it here too
  // The n characters matched, but s may be longer: "st" against "st(0)" stops here at '(' and is
  // no match.
  return s[i] == '\0';
}

// The first c in [p, end), or end.
const char* Find(const char* p, const char* end, char c) {
  while (p < end && *p != c) ++p;
  return p;
}

// Characters other than A to Z pass unchanged, so the digits and parentheses of "st(1)" survive.
// It does not depend on the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The register id of a name as the listing writes it ("eax", "BX" inside a
// 16-bit address, "CS" as a segment operand, "st" for st(0)); NONE when the
// text is no register.
// The register ids by the first letter of their names.
struct RegisterLetters {
  // Sixteen slots are enough for the fullest letter, d, which has 13 names: dl, dh, dx, di, ds and
  // dr0 to dr7. A new group of names under one letter may need a wider row.
  uint8_t id[26][16];
  uint8_t count[26];
};
// Starts at 1 to skip the empty name, which has no first letter to index by, and ends at XMM7, so
// the ymm, zmm and k names are not recognized in a text.
constexpr RegisterLetters MakeRegisterLetters() {
  RegisterLetters t{};
  for (unsigned r = 1; r <= NEMRIK_REGISTER_XMM7; ++r) {
    const int c = kRegisterNames[r][0] - 'a';
    t.id[c][t.count[c]++] = static_cast<uint8_t>(r);
  }
  return t;
}
// Built at compile time, where an index outside the arrays is a compile error and not a stray
// write.
constexpr RegisterLetters kRegisterLetters = MakeRegisterLetters();

// Lowers the text into a local buffer and compares it with just the names that share its first
// letter: "BX" becomes "bx" and is tried against bl, bh, bx and bp. The longest name has five
// characters, so the length test loses nothing and keeps the copy within low.
uint8_t RegisterId(const char* p, size_t n) {
  if (n == 0 || n > 6) return NEMRIK_REGISTER_NONE;
  char low[8];
  for (size_t i = 0; i < n; ++i) low[i] = Lower(p[i]);
  // The table holds "st(0)" but no bare "st", so the short form needs its own test.
  if (Equal(low, n, "st")) return NEMRIK_REGISTER_ST0;
  // Numbers and bracketed texts come through here too; without this test their first character
  // would index outside the 26 letters.
  if (low[0] < 'a' || low[0] > 'z') return NEMRIK_REGISTER_NONE;
  const int c = low[0] - 'a';
  for (unsigned i = 0; i < kRegisterLetters.count[c]; ++i) {
    const uint8_t r = kRegisterLetters.id[c][i];
    if (Equal(low, n, kRegisterNames[r])) return r;
  }
  return NEMRIK_REGISTER_NONE;
}

// Accepts upper-case digits alone. A lower-case letter gives -1, so the "h" behind a number has to
// be removed before ParseHex sees it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hex number of n digits; false when p[0, n) is not one.
bool ParseHex(const char* p, size_t n, uint32_t* value) {
  // Eight digits fill the 32 bits of the result; a ninth would push the first one out. On failure
  // *value is left as it was.
  if (n == 0 || n > 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = HexDigit(p[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// Bytes of an encoded field that prints as n hex digits.
uint8_t DigitBytes(size_t n) {
  // Counts digits as printed, leading zeros included, because the padding shows the width of the
  // field: "04" is one byte and "00000004" is four, though the value is the same.
  return n >= 8 ? 4 : n >= 4 ? 2 : n >= 2 ? 1 : 0;
}

struct SizeKeyword {
  const char* text;
  uint16_t size;
};
// The words are matched with their exact case, and the sizes are in bytes. A word that is not
// listed leaves the operand's size at 0.
constexpr SizeKeyword kSizeKeywords[] = {{"Byte", 1},  {"Word", 2},   {"Dword", 4},  {"Qword", 8},
                                         {"Fword", 6}, {"TByte", 10}, {"DQword", 16}};

// Reads two characters, so the caller checks the length first. The pairs stand in the order of the
// ids from ES on: "DS" is pair 3 and gives NEMRIK_REGISTER_ES + 3. An unknown pair such as "XS"
// gives NONE.
uint8_t SegmentId(const char* p) {
  static constexpr char kSegs[] = "ESCSSSDSFSGS";
  for (int i = 0; i < 6; ++i)
    if (p[0] == kSegs[2 * i] && p[1] == kSegs[2 * i + 1])
      return static_cast<uint8_t>(NEMRIK_REGISTER_ES + i);
  return NEMRIK_REGISTER_NONE;
}

// "Keyword ptr SEG:[address]", "(28)Byte ptr ...": false when the text is
// not a memory operand.
bool ParseMemory(const char* p, size_t n, nemrik_operand* op) {
  // Nothing is written to op until the whole frame of the text has been checked, so after a false
  // return ParseOperand can go on to try its other readings on a cleared operand. The text must
  // not be empty, as its first character is read at once.
  const char* const end = p + n;
  uint16_t size = 0;
  // A size in parentheses is the number of bytes and wins over the keyword behind it: "(28)Byte
  // ptr" gives 28, and since size is then not 0 the keyword is not looked up.
  if (*p == '(') {
    const char* q = p + 1;
    while (q < end && *q >= '0' && *q <= '9')
      size = static_cast<uint16_t>(size * 10 + (*q++ - '0'));
    if (q >= end || *q != ')') return false;
    p = q + 1;
  }
  if (p >= end) return false;
  const char* const ptr = Find(p, end, ' ');
  // The length test comes first so that the five compared characters lie inside the text; it also
  // turns away a text without a space, where ptr equals end.
  if (end - ptr < 9 || std::memcmp(ptr, " ptr ", 5) != 0) return false;
  if (size == 0) {
    for (const SizeKeyword& k : kSizeKeywords)
      if (Equal(p, static_cast<size_t>(ptr - p), k.text)) size = k.size;
  }
  const char* s = ptr + 5;
  if (end - s < 5 || s[2] != ':' || s[3] != '[' || end[-1] != ']') return false;
  // ParseOperand cleared the operand, so base, index and displacement start as none and 0; the
  // loop below relies on that when it asks whether the base is still free.
  nemrik_memory& m = op->mem;
  m.segment = SegmentId(s);
  m.scale = 1;
  bool sixteen = false;
  size_t digits = 0;
  const char* t = s + 4;
  const char* const stop = end - 1;
  char sign = '+';
  // Takes the address apart term by term. "ebx+esi*4-00000010h" gives base ebx, then index esi
  // with scale 4, then displacement -16 with 8 digits, hence a displacement size of 4.
  while (t < stop) {
    const char* u = t;
    while (u < stop && *u != '+' && *u != '-') ++u;
    // A term: register, register*scale or number (with an "h" behind it).
    const char* const name_end = Find(t, u, '*');
    const char* const star = name_end < u ? name_end : nullptr;
    const uint8_t reg = RegisterId(t, static_cast<size_t>(name_end - t));
    if (reg != NEMRIK_REGISTER_NONE) {
      // A 16-bit register inside the brackets shows that the address itself is 16 bits wide,
      // whatever the size of the data.
      if (reg >= NEMRIK_REGISTER_AX && reg <= NEMRIK_REGISTER_DI) sixteen = true;
      if (star) {
        m.index = reg;
        // The scale is a single digit right behind the star, so one character is enough.
        m.scale = static_cast<uint8_t>(star[1] - '0');
      } else if (m.base == NEMRIK_REGISTER_NONE) {
        // The first plain register counts as the base and the next one as the index. For a 32-bit
        // address with a SIB byte this order can be wrong, and FixSibOperands sets the registers
        // again.
        m.base = reg;
      } else {
        m.index = reg;
      }
    } else {
      size_t k = static_cast<size_t>(u - t);
      if (k && t[k - 1] == 'h') --k;
      uint32_t v = 0;
      if (ParseHex(t, k, &v)) {
        digits = k;
        // Negated as unsigned, where wrapping is well defined: 8 becomes FFFFFFF8, which reads as
        // -8. Negating a signed 80000000 would overflow.
        m.displacement = static_cast<int32_t>(sign == '-' ? 0u - v : v);
      }
    }
    // The character that ends this term is the sign of the next one. At the last term u equals
    // stop, and the step to u + 1 ends the loop.
    if (u < stop) sign = *u;
    t = u + 1;
  }
  m.displacement_size = DigitBytes(digits);
  // Without a register the digits alone tell the address size: a four-digit offset such as "1234"
  // is a 16-bit address, any other is taken as 32-bit.
  if (m.base == NEMRIK_REGISTER_NONE && m.index == NEMRIK_REGISTER_NONE) sixteen = digits == 4;
  m.address_size = sixteen ? 2 : 4;
  op->kind = NEMRIK_OPERAND_MEMORY;
  op->size = size;
  return true;
}

// The mnemonics whose eight-digit number is a code address. ParseOperand needs this because
// "00401000" looks the same behind jmp, where it is a target, and behind push, where it is an
// immediate.
bool IsBranchMnemonic(unsigned id) {
  switch (id) {
    case NEMRIK_MNEMONIC_JMP:
    case NEMRIK_MNEMONIC_CALL:
    case NEMRIK_MNEMONIC_JO:
    case NEMRIK_MNEMONIC_JNO:
    case NEMRIK_MNEMONIC_JB:
    case NEMRIK_MNEMONIC_JNB:
    case NEMRIK_MNEMONIC_JZ:
    case NEMRIK_MNEMONIC_JNZ:
    case NEMRIK_MNEMONIC_JBE:
    case NEMRIK_MNEMONIC_JA:
    case NEMRIK_MNEMONIC_JS:
    case NEMRIK_MNEMONIC_JNS:
    case NEMRIK_MNEMONIC_JP:
    case NEMRIK_MNEMONIC_JNP:
    case NEMRIK_MNEMONIC_JL:
    case NEMRIK_MNEMONIC_JGE:
    case NEMRIK_MNEMONIC_JLE:
    case NEMRIK_MNEMONIC_JG:
    case NEMRIK_MNEMONIC_LOOPNE:
    case NEMRIK_MNEMONIC_LOOPE:
    case NEMRIK_MNEMONIC_LOOP:
    case NEMRIK_MNEMONIC_JCXZ:
    case NEMRIK_MNEMONIC_JECXZ:
      return true;
    default:
      return false;
  }
}

// One operand of the text (or of the remark); false when it reads as none.
bool ParseOperand(const char* p, size_t n, unsigned mnemonic, nemrik_operand* op) {
  // Cleared before any test, so a text that reads as nothing leaves an empty slot, and each branch
  // below sets just the fields its kind uses.
  std::memset(op, 0, sizeof *op);
  if (n >= 4 && std::memcmp(p, "far ", 4) == 0) {
    p += 4;
    n -= 4;
  }
  if (n == 0) return false;
  if (ParseMemory(p, n, op)) return true;
  // NONE is 0, so a text that names no register falls through to the readings below.
  if (const uint8_t reg = RegisterId(p, n)) {
    op->kind = NEMRIK_OPERAND_REGISTER;
    op->reg = reg;
    op->size = RegisterSize(reg);
    return true;
  }
  // The register stays NONE, but the operand is still counted, so the operands behind it keep
  // their positions.
  if (n >= 3 && std::memcmp(p, "SEG", 3) == 0) {  // a segment register that does not exist
    op->kind = NEMRIK_OPERAND_REGISTER;
    op->size = 2;
    return true;
  }
  uint32_t selector = 0, offset = 0;
  // Four digits, a colon and eight digits make 13 characters: "0010:00401000" is selector 10h and
  // offset 401000h. The size of 6 is the two bytes of the selector plus the four of the offset.
  if (n == 13 && p[4] == ':' && ParseHex(p, 4, &selector) && ParseHex(p + 5, 8, &offset)) {
    op->kind = NEMRIK_OPERAND_FAR;
    op->selector = static_cast<uint16_t>(selector);
    op->offset = offset;
    op->size = 6;
    return true;
  }
  const bool negative = *p == '-';
  // The bool adds 1 or 0, which steps over a minus sign if there is one.
  const char* d = p + negative;
  size_t k = n - negative;
  if (k && d[k - 1] == 'h') --k;
  uint32_t v = 0;
  if (!ParseHex(d, k, &v)) return false;
  // A target is printed as a full address, so a signed or shorter number stays an immediate even
  // behind a branch.
  if (!negative && k == 8 && IsBranchMnemonic(mnemonic)) {
    op->kind = NEMRIK_OPERAND_TARGET;
    op->imm = v;
    // A provisional width, that of the printed address. Facts replaces it for jumps, branches and
    // calls with the width of the encoded displacement.
    op->imm_size = static_cast<uint8_t>(4);
    op->size = 0;
    return true;
  }
  op->kind = NEMRIK_OPERAND_IMMEDIATE;
  // Widened before the sign is applied, so even -FFFFFFFF fits.
  op->imm = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  op->imm_size = DigitBytes(k);
  op->size = op->imm_size;
  return true;
}

// Splits a list of operands at its commas into operands[count...].
void ParseOperands(const char* p, size_t n, nemrik_instruction* insn) {
  // Appends behind the operands already there, which lets Facts call it once for the text and
  // again for the remark. Four operands is the limit for both calls together.
  const char* const end = p + n;
  while (p < end && insn->operand_count < 4) {
    while (p < end && *p == ' ') ++p;
    const char* const q = Find(p, end, ',');
    const char* e = q;
    while (e > p && e[-1] == ' ') --e;
    nemrik_operand& op = insn->operands[insn->operand_count];
    // The count moves just for a piece that was understood; otherwise the next piece uses the same
    // slot again.
    if (ParseOperand(p, static_cast<size_t>(e - p), insn->mnemonic, &op)) ++insn->operand_count;
    p = q + 1;
  }
}

// Maps the spellings that the table lacks, then the compares with a built-in predicate, and
// searches the sorted table last.
unsigned MnemonicId(const char* p, size_t n) {
  if (Equal(p, n, "jpe")) return NEMRIK_MNEMONIC_JP;
  if (Equal(p, n, "jpo")) return NEMRIK_MNEMONIC_JNP;
  if (Equal(p, n, "SysCall")) return NEMRIK_MNEMONIC_SYSCALL;
  // cmpPREDps and cmpPREDss
  if (n >= 7 && std::memcmp(p, "cmp", 3) == 0 && (p[n - 1] == 's') &&
      (p[n - 2] == 'p' || p[n - 2] == 's') && n != 5) {
    static constexpr const char* kPredicates[] = {"eq",  "lt",  "le",  "unord",
                                                  "neq", "nlt", "nle", "ord"};
    // The predicate is what remains between "cmp" and the two-letter ending: "cmpltps" has 7
    // characters, so 7 - 5 = 2 leaves "lt" and gives CMPPS. If none fits, the search below still
    // gets its turn.
    for (const char* pred : kPredicates)
      if (Equal(p + 3, n - 5, pred))
        return p[n - 2] == 'p' ? NEMRIK_MNEMONIC_CMPPS : NEMRIK_MNEMONIC_CMPSS;
  }
  // The names are sorted after "???".
  unsigned lo = 1, hi = NEMRIK_MNEMONIC_COUNT;
  // A binary search over [lo, hi), which needs the names in byte order; a new mnemonic put in the
  // wrong place could be missed.
  while (lo < hi) {
    const unsigned mid = (lo + hi) / 2;
    const char* s = kMnemonicNames[mid];
    const size_t k = std::strlen(s);
    int c = std::memcmp(p, s, n < k ? n : k);
    // On a common start the shorter text sorts first: "cmp" is below "cmpps", so the search goes
    // on to the left.
    if (c == 0) c = n < k ? -1 : n > k ? 1 : 0;
    if (c == 0) return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return NEMRIK_MNEMONIC_INVALID;
}

bool IsPrefixByte(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

// Expects a byte that IsPrefixByte accepted: everything but the five listed values is reported as
// a segment override, which holds just for 26, 2E, 36, 3E, 64 and 65.
uint8_t PrefixKind(uint8_t b) {
  switch (b) {
    case 0x66:
      return NEMRIK_PREFIX_OPERAND_SIZE;
    case 0x67:
      return NEMRIK_PREFIX_ADDRESS_SIZE;
    case 0xF0:
      return NEMRIK_PREFIX_LOCK;
    case 0xF2:
      return NEMRIK_PREFIX_REPNE;
    case 0xF3:
      return NEMRIK_PREFIX_REP;
    default:
      return NEMRIK_PREFIX_SEGMENT;
  }
}

// A text that is not in the table is taken for operands, and Facts then parses it as such. A new
// fixed remark therefore has to be in kRemarkTexts, or it would be read as an operand list.
unsigned RemarkId(const char* p, size_t n) {
  if (n == 0) return NEMRIK_REMARK_NONE;
  for (unsigned i = NEMRIK_REMARK_OPERANDS + 1; i < NEMRIK_REMARK_COUNT; ++i)
    if (kRemarkTexts[i][0] == p[0] && Equal(p, n, kRemarkTexts[i])) return i;
  return NEMRIK_REMARK_OPERANDS;
}

bool IsInvalidRemark(unsigned remark) {
  return remark == NEMRIK_REMARK_INVALID || remark == NEMRIK_REMARK_INVALID_LOWER ||
         remark == NEMRIK_REMARK_INVALID_BANG || remark == NEMRIK_REMARK_ILLEGAL;
}

// A SIB address prints its index before its base ("[ebp+ecx]" is index
// ebp, base ecx) and its index alone like a base ("[ecx+00401000]"): the
// registers of a 32-bit memory operand of a ModRM form come from the SIB
// byte itself.
void FixSibOperands(nemrik_instruction* out) {
  // The first byte behind the prefixes is the opcode. Each limit test below stands before the
  // reads it covers.
  uint32_t at = out->prefix_total;
  if (at + 1 >= NEMRIK_INSTRUCTION_BYTES_MAX) return;
  const uint8_t op = out->bytes[at];
  if (op >= 0xA0 && op <= 0xA3) return;  // a bare offset, no ModRM byte
  // 0F opens a two-byte opcode, so the ModRM byte is one place further on.
  if (op == 0x0F) ++at;
  if (at + 2 >= NEMRIK_INSTRUCTION_BYTES_MAX) return;
  const uint8_t modrm = out->bytes[at + 1];
  // A SIB byte follows when the low three bits are 4 and the mode is not the register form (C0 and
  // up). Facts leaves 00 behind a short instruction, so one without a ModRM byte, such as a lone
  // A4, returns here.
  if ((modrm & 7) != 4 || modrm >= 0xC0) return;
  const uint8_t sib = out->bytes[at + 2];
  for (unsigned i = 0; i < out->operand_count; ++i) {
    nemrik_memory& m = out->operands[i].mem;
    // With 16-bit addressing the same ModRM value means [si] and there is no SIB byte, so such an
    // operand keeps what the text gave.
    if (out->operands[i].kind != NEMRIK_OPERAND_MEMORY || m.address_size != 4) continue;
    const uint8_t base = sib & 7, index = (sib >> 3) & 7;
    // Base 5 in mode 0 means a plain 32-bit displacement instead of ebp, and index 4 means no
    // index. SIB byte 8D in mode 1 gives base 5 (ebp), index 1 (ecx) and scale 1 << 2 = 4.
    m.base = (modrm >> 6) == 0 && base == 5 ? static_cast<uint8_t>(NEMRIK_REGISTER_NONE)
                                            : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + base);
    m.index = index == 4 ? static_cast<uint8_t>(NEMRIK_REGISTER_NONE)
                         : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + index);
    m.scale = index == 4 ? 1 : static_cast<uint8_t>(1u << (sib >> 6));
  }
}

// The facts of a record, read from its texts.
void Facts(const nemrik_record& r, const uint8_t* bytes, size_t size, nemrik_instruction* out) {
  // The rest depends on this clearing: status bits are or-ed in, operands are counted up from 0,
  // and the bytes past the instruction must read 00.
  std::memset(out, 0, sizeof *out);
  out->address = r.address;
  out->length = r.length;
  out->prefix_count = static_cast<uint8_t>(r.prefix_count);
  const uint32_t kept =
      r.length < NEMRIK_INSTRUCTION_BYTES_MAX ? r.length : NEMRIK_INSTRUCTION_BYTES_MAX;
  // Stops at the caller's size as well, since a truncated instruction is longer than the bytes
  // that were given.
  for (uint32_t i = 0; i < kept && i < size; ++i) out->bytes[i] = bytes[i];
  if (r.length > size) out->status |= NEMRIK_STATUS_TRUNCATED;
  // The prefixes are the "XX:" groups at the start of the hex field.
  uint8_t total = 0;
  // Each prefix takes three characters, so its colon stands at index 2, 5, 8 and so on. In "F3:A4"
  // the colon at 2 counts F3, and then index 5 is past the end.
  while (total < NEMRIK_PREFIXES_MAX && 3u * total + 2 < r.bytes_length &&
         r.bytes[3 * total + 2] == ':' && IsPrefixByte(out->bytes[total])) {
    out->prefixes[total] = out->bytes[total];
    out->prefix_kinds[total] = PrefixKind(out->bytes[total]);
    ++total;
  }
  out->prefix_total = total;
  out->remark = static_cast<uint16_t>(RemarkId(r.remark, r.remark_length));
  // Prefixes with no instruction behind them have no text, just a remark that names the prefix.
  // There is no mnemonic or operand to read, so the work ends here.
  if (r.text_length == 0 && r.remark_length > 7 && std::memcmp(r.remark, "Prefix ", 7) == 0) {
    out->status |= NEMRIK_STATUS_PREFIX;
    out->flow = NEMRIK_FLOW_NEXT;
    return;
  }
  const char* p = r.text;
  const char* const end = r.text + r.text_length;
  // Goes round until a pass strips nothing, so several words are removed in whatever order they
  // stand. Otherwise a leading "lock" would be taken for the mnemonic.
  for (;;) {  // the prefix words
    static constexpr const char* kWords[] = {"lock ", "rep ", "repe ", "repne "};
    bool any = false;
    for (const char* w : kWords) {
      const size_t k = std::strlen(w);
      if (static_cast<size_t>(end - p) >= k && std::memcmp(p, w, k) == 0) {
        p += k;
        any = true;
      }
    }
    if (!any) break;
  }
  const char* m = p;
  while (m < end && *m != ' ' && *m != ',') ++m;
  out->mnemonic = static_cast<uint16_t>(MnemonicId(p, static_cast<size_t>(m - p)));
  ParseOperands(m, static_cast<size_t>(end - m), out);
  // Must run before the remark's operands are added, as it rewrites each 32-bit memory operand in
  // the list from the one SIB byte.
  FixSibOperands(out);
  if (out->remark == NEMRIK_REMARK_OPERANDS) ParseOperands(r.remark, r.remark_length, out);
  if (out->mnemonic == NEMRIK_MNEMONIC_INVALID || IsInvalidRemark(out->remark))
    out->status |= NEMRIK_STATUS_INVALID;
  // An invalid instruction stops the flow whatever its mnemonic says. Otherwise the kind of the
  // first operand is passed along, which is why the operands have to be parsed by now.
  out->flow = out->status & NEMRIK_STATUS_INVALID
                  ? static_cast<uint8_t>(NEMRIK_FLOW_STOP)
                  : forms::Flow(out->mnemonic, out->operand_count ? out->operands[0].kind : 0u);
  if (out->flow == NEMRIK_FLOW_JUMP || out->flow == NEMRIK_FLOW_BRANCH ||
      out->flow == NEMRIK_FLOW_CALL) {
    // The displacement ends the instruction, behind its opcode.
    const uint32_t opcode = out->prefix_total + (out->bytes[out->prefix_total] == 0x0F ? 2u : 1u);
    // What is left behind prefixes and opcode: E8 with length 5 gives 5 - 1 = 4, EB with length 2
    // gives 1, and 0F 84 with length 6 gives 6 - 2 = 4.
    const uint32_t rel = out->length > opcode ? out->length - opcode : 0;
    for (unsigned i = 0; i < out->operand_count; ++i) {
      if (out->operands[i].kind != NEMRIK_OPERAND_TARGET) continue;
      out->target = static_cast<uint32_t>(out->operands[i].imm);
      out->operands[i].imm_size = static_cast<uint8_t>(rel < 4 ? rel : 4);
    }
  }
}

}  // namespace

// Whether the formatter can write the facts of an instruction of a row:
// what the decoder gave for it, or something of the same shape. Anything
// else is formatted from its bytes.
bool Formattable(const nemrik_instruction& in, const forms::Row& row) {
  if (in.status != row.head[7] || in.prefix_count != in.prefix_total ||
      in.length > NEMRIK_INSTRUCTION_BYTES_MAX)
    return false;
  // The writers index their tables with these fields whatever the row's
  // operands are: an instruction that a caller changed may hold anything.
  for (const nemrik_operand& o : in.operands)
    if (o.reg > NEMRIK_REGISTER_XMM7 || o.size > 16 || o.mem.segment > NEMRIK_REGISTER_GS ||
        o.mem.base > NEMRIK_REGISTER_EDI || o.mem.index > NEMRIK_REGISTER_EDI || o.mem.scale > 8)
      return false;
  // A row has at most three operands, and kNoOp ends a shorter list.
  unsigned count = 0;
  while (count < 3 && row.op[count] != forms::kNoOp) ++count;
  if (in.operand_count != count) return false;
  for (unsigned i = 0; i < count; ++i) {
    const nemrik_operand& o = in.operands[i];
    // Stricter than the loop above, which also covers unused slots: an operand in use must name a
    // register, and a kind without a case here, such as a far address, goes back to the bytes.
    switch (o.kind) {
      case NEMRIK_OPERAND_REGISTER:
        if (o.reg == NEMRIK_REGISTER_NONE || o.reg > NEMRIK_REGISTER_XMM7) return false;
        break;
      case NEMRIK_OPERAND_MEMORY:
        // The constant has bits 1, 2, 4, 8 and 16 set, which are the sizes accepted here; 6, 10
        // and 28 are refused. The size is compared with 16 first so that the shift stays below the
        // width of the constant.
        if (o.size > 16 || !(0x10116u >> o.size & 1) || o.mem.segment > NEMRIK_REGISTER_GS ||
            o.mem.base > NEMRIK_REGISTER_EDI || o.mem.index > NEMRIK_REGISTER_EDI ||
            o.mem.scale > 8)
          return false;
        break;
      case NEMRIK_OPERAND_IMMEDIATE:
      case NEMRIK_OPERAND_TARGET:
        // The magnitude must fit 32 bits, with either sign.
        if (o.imm < -0xFFFFFFFFll || o.imm > 0xFFFFFFFFll) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace nemrik

extern "C" {

// Returns the length of the instruction, or 0 for missing or empty input. Code that matches a row
// is decoded directly; the rest goes through a text record that Facts reads back. The length can
// exceed size, in which case the status has TRUNCATED set.
size_t nemrik_decode_instruction(const uint8_t* code, size_t size, uint32_t address,
                                 nemrik_instruction* out) {
  if (!code || !out || size == 0) return 0;
  // The rows of forms/ decode straight into the facts.
  uint8_t tail[2 * nemrik::kPadding];
  const uint8_t* buf = nemrik::PaddedCode(code, size, tail);
  unsigned prefix;
  if (const nemrik::forms::Row* row = nemrik::forms::FindPrefixed(buf, &prefix)) {
    *out = nemrik_instruction();
    const uint32_t n = nemrik::DecodeRow(row, buf, address, out, prefix);
    // The bytes past the instruction read 00.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t lo, hi;  // in whole blocks
    std::memcpy(&lo, out->bytes, 8);
    std::memcpy(&hi, out->bytes + 8, 8);
    // Keeps the low n bytes: for n = 5 the mask is 2^40 - 1 and hi becomes 0; for n = 10 lo stays
    // whole and hi keeps two bytes. The comparisons come first because shifting a 64-bit value by
    // 64 is undefined.
    lo &= n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    hi &= n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
    std::memcpy(out->bytes, &lo, 8);
    std::memcpy(out->bytes + 8, &hi, 8);
#else
    std::memset(out->bytes + n, 0, sizeof out->bytes - n);
#endif
    if (n > size) out->status |= NEMRIK_STATUS_TRUNCATED;
    return n;
  }
  nemrik_record r;
  if (!nemrik::DecodeRecord(code, size, address, &r)) return 0;
  nemrik::Facts(r, code, size, out);
  return out->length;
}

// Writes a record from the facts and returns its length, or 0 when a pointer is null or the length
// does not fit the stored bytes. It has three ways: prefixes alone, the fields of the instruction,
// or a new decoding of its bytes.
size_t nemrik_format_instruction(const nemrik_instruction* insn, nemrik_record* record) {
  if (!insn || !record || insn->length == 0 || insn->length > NEMRIK_INSTRUCTION_BYTES_MAX)
    return 0;
  if (insn->status & NEMRIK_STATUS_PREFIX) {
    std::memset(record, 0, sizeof *record);
    record->address = insn->address;
    record->length = insn->length;
    record->prefix_count = insn->prefix_count;
    char* w = record->bytes;
    for (uint32_t i = 0; i < insn->length; ++i) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      *w++ = kDigits[insn->bytes[i] >> 4];
      *w++ = kDigits[insn->bytes[i] & 15];
      *w++ = ':';
    }
    record->bytes_length = static_cast<uint16_t>(w - record->bytes);
    // The id comes from the caller, so one past the table gives an empty remark.
    const char* remark =
        insn->remark < NEMRIK_REMARK_COUNT ? nemrik::kRemarkTexts[insn->remark] : "";
    record->remark_length = static_cast<uint16_t>(std::strlen(remark));
    // One byte more than the length, to take the NUL along.
    std::memcpy(record->remark, remark, record->remark_length + 1u);
    return record->length;
  }
  unsigned prefix;
  if (const nemrik::forms::Row* row = nemrik::forms::FindPrefixed(insn->bytes, &prefix)) {
    // The row is found from the bytes but the text is written from the fields, so both must agree
    // in prefixes and shape. An operand changed within those limits shows up in the text.
    if (insn->prefix_total == prefix && nemrik::Formattable(*insn, *row))
      return nemrik::FormatRow(*insn, *row, record);
  }
  // Here the bytes decide: of the fields, just the length and the address are used, and changes to
  // the operands have no effect.
  return nemrik::DecodeRecord(insn->bytes, insn->length, insn->address, record);
}

// The names are static strings that the caller must not free; an id past the table gives nullptr.
const char* nemrik_mnemonic_name(unsigned id) {
  return id < NEMRIK_MNEMONIC_COUNT ? nemrik::kMnemonicNames[id] : nullptr;
}

// Id 0 is valid and gives an empty string, so no register differs from an unknown id, which gives
// nullptr.
const char* nemrik_register_name(unsigned id) {
  return id < NEMRIK_REGISTER_COUNT ? nemrik::kRegisterNames[id] : nullptr;
}

const char* nemrik_flow_name(unsigned id) {
  return id < NEMRIK_FLOW_COUNT ? nemrik::kFlowNames[id] : nullptr;
}

}  // extern "C"
