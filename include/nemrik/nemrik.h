/*
 * Nemrik: an exact, fast disassembler for 32-bit x86 machine code.
 *
 * The C interface of the library. A listing is one string with a record per
 * instruction, "%08lX|%s|%s|%ld|%s#": the address as eight upper-case hex
 * digits, the instruction's bytes in hex (prefixes written "66:"), the
 * instruction in Intel syntax, its length in decimal and a remark, the
 * records concatenated without a separator. Bytes that form no instruction
 * still give a record, and the listing goes on after them.
 *
 *   size_t n;
 *   char *listing = nemrik_disasm("558BEC", 6, NEMRIK_DEFAULT_ADDRESS, &n);
 *   if (listing) { fwrite(listing, 1, n, stdout); nemrik_free(listing); }
 *
 * Every call is reentrant: the library keeps no mutable global state, so any
 * number of threads may call it at once, on the same or different inputs.
 *
 * This header includes only standard C headers and compiles as C99 and as
 * C++.
 */
#ifndef NEMRIK_NEMRIK_H_
#define NEMRIK_NEMRIK_H_

#include <stddef.h>
#include <stdint.h>

#define NEMRIK_VERSION_MAJOR 1
#define NEMRIK_VERSION_MINOR 1
#define NEMRIK_VERSION_PATCH 0

/* The address of the first record unless the caller names another: where a
 * 32-bit Windows program's code usually starts. */
#define NEMRIK_DEFAULT_ADDRESS 0x401000u

/* Capacities of the texts of a record, in characters with the terminating
 * NUL. They are larger than anything the decoder writes, so a record is
 * never cut. */
#define NEMRIK_BYTES_MAX 64
#define NEMRIK_TEXT_MAX 256
#define NEMRIK_REMARK_MAX 256

/* The export macro: the shared library exports exactly the functions below.
 * A program that links the static library (Nemrik::nemrik_static, or
 * pkg-config --static) is given NEMRIK_STATIC, which turns the macro off. */
#if defined(NEMRIK_STATIC)
#define NEMRIK_API
#elif defined(_WIN32)
#if defined(NEMRIK_BUILDING)
#define NEMRIK_API __declspec(dllexport)
#else
#define NEMRIK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(NEMRIK_BUILDING)
#define NEMRIK_API __attribute__((visibility("default")))
#else
#define NEMRIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* "MAJOR.MINOR.PATCH" of the library actually loaded, which may be newer
 * than the NEMRIK_VERSION_* macros a program was compiled with. A constant
 * string: do not free it. */
NEMRIK_API const char* nemrik_version(void);

/* The listing of a hex text, with the first record at `address`.
 *
 * The text is read exactly as the scriptable object's Disasm reads it: each
 * pair of characters is one byte, read as strtol reads it in base 16
 * (leading blanks and a sign count, reading stops at a non-digit, a pair
 * without digits is 00); a last single digit is a byte that no instruction
 * starts at; an instruction that runs past the end of the text is completed
 * with 00 bytes. No character is an error. Blanks, commas and "0x" are not
 * removed: hand over the digits alone for the usual reading.
 *
 * At most `length` characters are read, and reading stops at a NUL.
 * `hex` may be NULL when `length` is 0 (the empty text).
 *
 * Returns the listing as a NUL-terminated string from malloc (release it
 * with nemrik_free) and stores its length, without the NUL, in
 * `*out_length` when `out_length` is not NULL. The listing of a text with
 * fewer than two digits is "". Returns NULL, having leaked nothing, when
 * `hex` is NULL and `length` is not 0, or when memory ran out. */
NEMRIK_API char* nemrik_disasm(const char* hex, size_t length, uint32_t address,
                               size_t* out_length);

/* The listing of `size` raw bytes, with the first record at `address`:
 * the same string as the listing of their hex text. `code` may be NULL when
 * `size` is 0. Returns and fails as nemrik_disasm. */
NEMRIK_API char* nemrik_disasm_bytes(const uint8_t* code, size_t size, uint32_t address,
                                     size_t* out_length);

/* The same listings on several threads: byte-identical to those of
 * nemrik_disasm and nemrik_disasm_bytes for any number of threads.
 * `threads` 0 takes every processor the process may use when the input is
 * large enough to gain from them (about 128 KiB of code or more) and one
 * thread otherwise; any other value is the number of threads to list on.
 * The code is cut into chunks; each thread lists one at a time, starting it
 * where every decoding begun in its first bytes meets. Besides the listing,
 * the memory used is a few megabytes per thread. Returns and fails as the
 * one-thread calls. */
NEMRIK_API char* nemrik_disasm_parallel(const char* hex, size_t length, uint32_t address,
                                        unsigned threads, size_t* out_length);
NEMRIK_API char* nemrik_disasm_bytes_parallel(const uint8_t* code, size_t size, uint32_t address,
                                              unsigned threads, size_t* out_length);

/* Releases what the listing calls return; NULL is fine. */
NEMRIK_API void nemrik_free(void* p);

/* One record of a listing, held whole in the structure: no pointer into
 * the caller's code, nothing to free. The layout is stable within a major
 * version; the reserved words are zero and keep room for fields to come. */
typedef struct nemrik_record {
  uint32_t address;       /* the instruction's address */
  uint32_t length;        /* the record's length field: prefixes + instruction */
  uint32_t prefix_count;  /* the prefixes counted apart (written "66:" etc.) */
  uint16_t bytes_length;  /* strlen(bytes) */
  uint16_t text_length;   /* strlen(text) */
  uint16_t remark_length; /* strlen(remark) */
  uint16_t reserved16;
  uint32_t reserved[6];
  char bytes[NEMRIK_BYTES_MAX];   /* the instruction's bytes in hex */
  char text[NEMRIK_TEXT_MAX];     /* the instruction in Intel syntax; may be empty */
  char remark[NEMRIK_REMARK_MAX]; /* the remark; usually empty */
} nemrik_record;

/* Decodes the one instruction at code[0], at `address`, into `*record` and
 * returns its length (record->length, at least 1).
 *
 * Bytes at and past `size` read as 00, as the listing's zero padding does,
 * and are never read from memory: an exact-size buffer that ends at an
 * unmapped page is fine. Returns 0, leaving `*record` untouched, when
 * `size` is 0 or a pointer is NULL.
 *
 * Walking the code gives exactly the records of its listing:
 *
 *   nemrik_record r;
 *   size_t n;
 *   while ((n = nemrik_decode(code, size, address, &r)) != 0) {
 *     use(&r);
 *     if (n >= size) break;
 *     code += n; size -= n; address += (uint32_t)n;
 *   }
 *
 * The record's length may pass `size` for the last instruction, whose
 * missing bytes are the 00s shown in its `bytes`. */
NEMRIK_API size_t nemrik_decode(const uint8_t* code, size_t size, uint32_t address,
                                nemrik_record* record);

/* ---------------------------------------------------------------------
 * The instruction as data (since 1.1): what nemrik_decode's record says,
 * as fields instead of text. Every field agrees with the record's text:
 * where the listing follows a literal reading of the encoding (the target
 * of 66 E8, the operands of an invalid form), so do the fields.
 * ------------------------------------------------------------------- */

/* Register ids: stable, new ones are appended. NEMRIK_REGISTER_NONE marks
 * an absent register. The x87 registers print "st(0)"..."st(7)" (the
 * listing writes st(0) as "st" in some forms); YMM, ZMM and K are kept
 * for a later mode and never appear in the classic map. */
typedef enum nemrik_register {
  NEMRIK_REGISTER_NONE = 0,
  NEMRIK_REGISTER_AL = 1,
  NEMRIK_REGISTER_CL = 2,
  NEMRIK_REGISTER_DL = 3,
  NEMRIK_REGISTER_BL = 4,
  NEMRIK_REGISTER_AH = 5,
  NEMRIK_REGISTER_CH = 6,
  NEMRIK_REGISTER_DH = 7,
  NEMRIK_REGISTER_BH = 8,
  NEMRIK_REGISTER_AX = 9,
  NEMRIK_REGISTER_CX = 10,
  NEMRIK_REGISTER_DX = 11,
  NEMRIK_REGISTER_BX = 12,
  NEMRIK_REGISTER_SP = 13,
  NEMRIK_REGISTER_BP = 14,
  NEMRIK_REGISTER_SI = 15,
  NEMRIK_REGISTER_DI = 16,
  NEMRIK_REGISTER_EAX = 17,
  NEMRIK_REGISTER_ECX = 18,
  NEMRIK_REGISTER_EDX = 19,
  NEMRIK_REGISTER_EBX = 20,
  NEMRIK_REGISTER_ESP = 21,
  NEMRIK_REGISTER_EBP = 22,
  NEMRIK_REGISTER_ESI = 23,
  NEMRIK_REGISTER_EDI = 24,
  NEMRIK_REGISTER_ES = 25,
  NEMRIK_REGISTER_CS = 26,
  NEMRIK_REGISTER_SS = 27,
  NEMRIK_REGISTER_DS = 28,
  NEMRIK_REGISTER_FS = 29,
  NEMRIK_REGISTER_GS = 30,
  NEMRIK_REGISTER_CR0 = 31,
  NEMRIK_REGISTER_CR1 = 32,
  NEMRIK_REGISTER_CR2 = 33,
  NEMRIK_REGISTER_CR3 = 34,
  NEMRIK_REGISTER_CR4 = 35,
  NEMRIK_REGISTER_CR5 = 36,
  NEMRIK_REGISTER_CR6 = 37,
  NEMRIK_REGISTER_CR7 = 38,
  NEMRIK_REGISTER_DR0 = 39,
  NEMRIK_REGISTER_DR1 = 40,
  NEMRIK_REGISTER_DR2 = 41,
  NEMRIK_REGISTER_DR3 = 42,
  NEMRIK_REGISTER_DR4 = 43,
  NEMRIK_REGISTER_DR5 = 44,
  NEMRIK_REGISTER_DR6 = 45,
  NEMRIK_REGISTER_DR7 = 46,
  NEMRIK_REGISTER_ST0 = 47,
  NEMRIK_REGISTER_ST1 = 48,
  NEMRIK_REGISTER_ST2 = 49,
  NEMRIK_REGISTER_ST3 = 50,
  NEMRIK_REGISTER_ST4 = 51,
  NEMRIK_REGISTER_ST5 = 52,
  NEMRIK_REGISTER_ST6 = 53,
  NEMRIK_REGISTER_ST7 = 54,
  NEMRIK_REGISTER_MM0 = 55,
  NEMRIK_REGISTER_MM1 = 56,
  NEMRIK_REGISTER_MM2 = 57,
  NEMRIK_REGISTER_MM3 = 58,
  NEMRIK_REGISTER_MM4 = 59,
  NEMRIK_REGISTER_MM5 = 60,
  NEMRIK_REGISTER_MM6 = 61,
  NEMRIK_REGISTER_MM7 = 62,
  NEMRIK_REGISTER_XMM0 = 63,
  NEMRIK_REGISTER_XMM1 = 64,
  NEMRIK_REGISTER_XMM2 = 65,
  NEMRIK_REGISTER_XMM3 = 66,
  NEMRIK_REGISTER_XMM4 = 67,
  NEMRIK_REGISTER_XMM5 = 68,
  NEMRIK_REGISTER_XMM6 = 69,
  NEMRIK_REGISTER_XMM7 = 70,
  NEMRIK_REGISTER_YMM0 = 71,
  NEMRIK_REGISTER_YMM1 = 72,
  NEMRIK_REGISTER_YMM2 = 73,
  NEMRIK_REGISTER_YMM3 = 74,
  NEMRIK_REGISTER_YMM4 = 75,
  NEMRIK_REGISTER_YMM5 = 76,
  NEMRIK_REGISTER_YMM6 = 77,
  NEMRIK_REGISTER_YMM7 = 78,
  NEMRIK_REGISTER_ZMM0 = 79,
  NEMRIK_REGISTER_ZMM1 = 80,
  NEMRIK_REGISTER_ZMM2 = 81,
  NEMRIK_REGISTER_ZMM3 = 82,
  NEMRIK_REGISTER_ZMM4 = 83,
  NEMRIK_REGISTER_ZMM5 = 84,
  NEMRIK_REGISTER_ZMM6 = 85,
  NEMRIK_REGISTER_ZMM7 = 86,
  NEMRIK_REGISTER_K0 = 87,
  NEMRIK_REGISTER_K1 = 88,
  NEMRIK_REGISTER_K2 = 89,
  NEMRIK_REGISTER_K3 = 90,
  NEMRIK_REGISTER_K4 = 91,
  NEMRIK_REGISTER_K5 = 92,
  NEMRIK_REGISTER_K6 = 93,
  NEMRIK_REGISTER_K7 = 94,
  NEMRIK_REGISTER_COUNT = 95
} nemrik_register;

/* Mnemonic ids: one per instruction whatever the listing's spelling
 * (7A "jp" and 0F 8A "jpe" are NEMRIK_MNEMONIC_JP; the text keeps its
 * spelling; the compare forms cmpltps, cmpnless... are NEMRIK_MNEMONIC_CMPPS
 * and NEMRIK_MNEMONIC_CMPSS with their predicate in the name). Stable, new
 * ones are appended; 0 is the invalid "???". */
typedef enum nemrik_mnemonic {
  NEMRIK_MNEMONIC_INVALID = 0, /* "???" */
  NEMRIK_MNEMONIC_AAA = 1,
  NEMRIK_MNEMONIC_AAD = 2,
  NEMRIK_MNEMONIC_AAM = 3,
  NEMRIK_MNEMONIC_AAS = 4,
  NEMRIK_MNEMONIC_ADC = 5,
  NEMRIK_MNEMONIC_ADD = 6,
  NEMRIK_MNEMONIC_ADDPS = 7,
  NEMRIK_MNEMONIC_ADDSS = 8,
  NEMRIK_MNEMONIC_AND = 9,
  NEMRIK_MNEMONIC_ANDNPS = 10,
  NEMRIK_MNEMONIC_ANDPS = 11,
  NEMRIK_MNEMONIC_ARPL = 12,
  NEMRIK_MNEMONIC_BOUND = 13,
  NEMRIK_MNEMONIC_BSF = 14,
  NEMRIK_MNEMONIC_BSR = 15,
  NEMRIK_MNEMONIC_BSWAP = 16,
  NEMRIK_MNEMONIC_BT = 17,
  NEMRIK_MNEMONIC_BTC = 18,
  NEMRIK_MNEMONIC_BTR = 19,
  NEMRIK_MNEMONIC_BTS = 20,
  NEMRIK_MNEMONIC_CALL = 21,
  NEMRIK_MNEMONIC_CBW = 22,
  NEMRIK_MNEMONIC_CDQ = 23,
  NEMRIK_MNEMONIC_CLC = 24,
  NEMRIK_MNEMONIC_CLD = 25,
  NEMRIK_MNEMONIC_CLI = 26,
  NEMRIK_MNEMONIC_CLTS = 27,
  NEMRIK_MNEMONIC_CMC = 28,
  NEMRIK_MNEMONIC_CMOVA = 29,
  NEMRIK_MNEMONIC_CMOVB = 30,
  NEMRIK_MNEMONIC_CMOVBE = 31,
  NEMRIK_MNEMONIC_CMOVE = 32,
  NEMRIK_MNEMONIC_CMOVG = 33,
  NEMRIK_MNEMONIC_CMOVGE = 34,
  NEMRIK_MNEMONIC_CMOVL = 35,
  NEMRIK_MNEMONIC_CMOVLE = 36,
  NEMRIK_MNEMONIC_CMOVNB = 37,
  NEMRIK_MNEMONIC_CMOVNE = 38,
  NEMRIK_MNEMONIC_CMOVNO = 39,
  NEMRIK_MNEMONIC_CMOVNS = 40,
  NEMRIK_MNEMONIC_CMOVO = 41,
  NEMRIK_MNEMONIC_CMOVPE = 42,
  NEMRIK_MNEMONIC_CMOVPO = 43,
  NEMRIK_MNEMONIC_CMOVS = 44,
  NEMRIK_MNEMONIC_CMP = 45,
  NEMRIK_MNEMONIC_CMPPS = 46,
  NEMRIK_MNEMONIC_CMPS = 47,
  NEMRIK_MNEMONIC_CMPSS = 48,
  NEMRIK_MNEMONIC_CMPXCHG = 49,
  NEMRIK_MNEMONIC_CMPXCHG8B = 50,
  NEMRIK_MNEMONIC_COMISS = 51,
  NEMRIK_MNEMONIC_CPUID = 52,
  NEMRIK_MNEMONIC_CVTPI2PS = 53,
  NEMRIK_MNEMONIC_CVTPS2PI = 54,
  NEMRIK_MNEMONIC_CVTSI2SS = 55,
  NEMRIK_MNEMONIC_CVTSS2SI = 56,
  NEMRIK_MNEMONIC_CVTTPS2PI = 57,
  NEMRIK_MNEMONIC_CVTTSS2SI = 58,
  NEMRIK_MNEMONIC_CWD = 59,
  NEMRIK_MNEMONIC_CWDE = 60,
  NEMRIK_MNEMONIC_DAA = 61,
  NEMRIK_MNEMONIC_DAS = 62,
  NEMRIK_MNEMONIC_DEC = 63,
  NEMRIK_MNEMONIC_DIV = 64,
  NEMRIK_MNEMONIC_DIVPS = 65,
  NEMRIK_MNEMONIC_DIVSS = 66,
  NEMRIK_MNEMONIC_EMMS = 67,
  NEMRIK_MNEMONIC_ENTER = 68,
  NEMRIK_MNEMONIC_F2XM1 = 69,
  NEMRIK_MNEMONIC_FABS = 70,
  NEMRIK_MNEMONIC_FADD = 71,
  NEMRIK_MNEMONIC_FADDP = 72,
  NEMRIK_MNEMONIC_FBLD = 73,
  NEMRIK_MNEMONIC_FBSTP = 74,
  NEMRIK_MNEMONIC_FCHS = 75,
  NEMRIK_MNEMONIC_FCLEX = 76,
  NEMRIK_MNEMONIC_FCMOVB = 77,
  NEMRIK_MNEMONIC_FCMOVBE = 78,
  NEMRIK_MNEMONIC_FCMOVE = 79,
  NEMRIK_MNEMONIC_FCMOVNB = 80,
  NEMRIK_MNEMONIC_FCMOVNBE = 81,
  NEMRIK_MNEMONIC_FCMOVNE = 82,
  NEMRIK_MNEMONIC_FCMOVNU = 83,
  NEMRIK_MNEMONIC_FCMOVU = 84,
  NEMRIK_MNEMONIC_FCOM = 85,
  NEMRIK_MNEMONIC_FCOMI = 86,
  NEMRIK_MNEMONIC_FCOMIP = 87,
  NEMRIK_MNEMONIC_FCOMP = 88,
  NEMRIK_MNEMONIC_FCOMPP = 89,
  NEMRIK_MNEMONIC_FCOS = 90,
  NEMRIK_MNEMONIC_FDECSTP = 91,
  NEMRIK_MNEMONIC_FDISI = 92,
  NEMRIK_MNEMONIC_FDIV = 93,
  NEMRIK_MNEMONIC_FDIVP = 94,
  NEMRIK_MNEMONIC_FDIVR = 95,
  NEMRIK_MNEMONIC_FDIVRP = 96,
  NEMRIK_MNEMONIC_FEMMS = 97,
  NEMRIK_MNEMONIC_FENI = 98,
  NEMRIK_MNEMONIC_FFREE = 99,
  NEMRIK_MNEMONIC_FFREEP = 100,
  NEMRIK_MNEMONIC_FIADD = 101,
  NEMRIK_MNEMONIC_FICOM = 102,
  NEMRIK_MNEMONIC_FICOMP = 103,
  NEMRIK_MNEMONIC_FIDIV = 104,
  NEMRIK_MNEMONIC_FIDIVR = 105,
  NEMRIK_MNEMONIC_FILD = 106,
  NEMRIK_MNEMONIC_FIMUL = 107,
  NEMRIK_MNEMONIC_FINCSTP = 108,
  NEMRIK_MNEMONIC_FINIT = 109,
  NEMRIK_MNEMONIC_FIST = 110,
  NEMRIK_MNEMONIC_FISTP = 111,
  NEMRIK_MNEMONIC_FISUB = 112,
  NEMRIK_MNEMONIC_FISUBR = 113,
  NEMRIK_MNEMONIC_FLD = 114,
  NEMRIK_MNEMONIC_FLD1 = 115,
  NEMRIK_MNEMONIC_FLDCW = 116,
  NEMRIK_MNEMONIC_FLDENV = 117,
  NEMRIK_MNEMONIC_FLDL2E = 118,
  NEMRIK_MNEMONIC_FLDL2T = 119,
  NEMRIK_MNEMONIC_FLDLG2 = 120,
  NEMRIK_MNEMONIC_FLDLN2 = 121,
  NEMRIK_MNEMONIC_FLDPI = 122,
  NEMRIK_MNEMONIC_FLDZ = 123,
  NEMRIK_MNEMONIC_FMUL = 124,
  NEMRIK_MNEMONIC_FMULP = 125,
  NEMRIK_MNEMONIC_FNOP = 126,
  NEMRIK_MNEMONIC_FNSTSW = 127,
  NEMRIK_MNEMONIC_FPATAN = 128,
  NEMRIK_MNEMONIC_FPREM = 129,
  NEMRIK_MNEMONIC_FPREM1 = 130,
  NEMRIK_MNEMONIC_FPTAN = 131,
  NEMRIK_MNEMONIC_FRNDINT = 132,
  NEMRIK_MNEMONIC_FRSTOR = 133,
  NEMRIK_MNEMONIC_FSAVE = 134,
  NEMRIK_MNEMONIC_FSCALE = 135,
  NEMRIK_MNEMONIC_FSIN = 136,
  NEMRIK_MNEMONIC_FSINCOS = 137,
  NEMRIK_MNEMONIC_FSQRT = 138,
  NEMRIK_MNEMONIC_FST = 139,
  NEMRIK_MNEMONIC_FSTCW = 140,
  NEMRIK_MNEMONIC_FSTENV = 141,
  NEMRIK_MNEMONIC_FSTP = 142,
  NEMRIK_MNEMONIC_FSTSW = 143,
  NEMRIK_MNEMONIC_FSUB = 144,
  NEMRIK_MNEMONIC_FSUBP = 145,
  NEMRIK_MNEMONIC_FSUBR = 146,
  NEMRIK_MNEMONIC_FSUBRP = 147,
  NEMRIK_MNEMONIC_FTST = 148,
  NEMRIK_MNEMONIC_FUCOM = 149,
  NEMRIK_MNEMONIC_FUCOMI = 150,
  NEMRIK_MNEMONIC_FUCOMIP = 151,
  NEMRIK_MNEMONIC_FUCOMP = 152,
  NEMRIK_MNEMONIC_FXAM = 153,
  NEMRIK_MNEMONIC_FXCH = 154,
  NEMRIK_MNEMONIC_FXRSTOR = 155,
  NEMRIK_MNEMONIC_FXSAVE = 156,
  NEMRIK_MNEMONIC_FXTRACT = 157,
  NEMRIK_MNEMONIC_FYL2X = 158,
  NEMRIK_MNEMONIC_FYL2XP1 = 159,
  NEMRIK_MNEMONIC_HLT = 160,
  NEMRIK_MNEMONIC_IDIV = 161,
  NEMRIK_MNEMONIC_IMUL = 162,
  NEMRIK_MNEMONIC_IN = 163,
  NEMRIK_MNEMONIC_INC = 164,
  NEMRIK_MNEMONIC_INSB = 165,
  NEMRIK_MNEMONIC_INSD = 166,
  NEMRIK_MNEMONIC_INSW = 167,
  NEMRIK_MNEMONIC_INT = 168,
  NEMRIK_MNEMONIC_INT1 = 169,
  NEMRIK_MNEMONIC_INT3 = 170,
  NEMRIK_MNEMONIC_INTO = 171,
  NEMRIK_MNEMONIC_INVD = 172,
  NEMRIK_MNEMONIC_INVLPG = 173,
  NEMRIK_MNEMONIC_IRETD = 174,
  NEMRIK_MNEMONIC_IRETW = 175,
  NEMRIK_MNEMONIC_JA = 176,
  NEMRIK_MNEMONIC_JB = 177,
  NEMRIK_MNEMONIC_JBE = 178,
  NEMRIK_MNEMONIC_JCXZ = 179,
  NEMRIK_MNEMONIC_JECXZ = 180,
  NEMRIK_MNEMONIC_JG = 181,
  NEMRIK_MNEMONIC_JGE = 182,
  NEMRIK_MNEMONIC_JL = 183,
  NEMRIK_MNEMONIC_JLE = 184,
  NEMRIK_MNEMONIC_JMP = 185,
  NEMRIK_MNEMONIC_JNB = 186,
  NEMRIK_MNEMONIC_JNO = 187,
  NEMRIK_MNEMONIC_JNP = 188,
  NEMRIK_MNEMONIC_JNS = 189,
  NEMRIK_MNEMONIC_JNZ = 190,
  NEMRIK_MNEMONIC_JO = 191,
  NEMRIK_MNEMONIC_JP = 192,
  NEMRIK_MNEMONIC_JS = 193,
  NEMRIK_MNEMONIC_JZ = 194,
  NEMRIK_MNEMONIC_LAHF = 195,
  NEMRIK_MNEMONIC_LAR = 196,
  NEMRIK_MNEMONIC_LDMXCSR = 197,
  NEMRIK_MNEMONIC_LDS = 198,
  NEMRIK_MNEMONIC_LEA = 199,
  NEMRIK_MNEMONIC_LEAVE = 200,
  NEMRIK_MNEMONIC_LES = 201,
  NEMRIK_MNEMONIC_LFENCE = 202,
  NEMRIK_MNEMONIC_LFS = 203,
  NEMRIK_MNEMONIC_LGDT = 204,
  NEMRIK_MNEMONIC_LGS = 205,
  NEMRIK_MNEMONIC_LIDT = 206,
  NEMRIK_MNEMONIC_LLDT = 207,
  NEMRIK_MNEMONIC_LMSW = 208,
  NEMRIK_MNEMONIC_LODS = 209,
  NEMRIK_MNEMONIC_LOOP = 210,
  NEMRIK_MNEMONIC_LOOPE = 211,
  NEMRIK_MNEMONIC_LOOPNE = 212,
  NEMRIK_MNEMONIC_LSL = 213,
  NEMRIK_MNEMONIC_LSS = 214,
  NEMRIK_MNEMONIC_LTR = 215,
  NEMRIK_MNEMONIC_MASKMOVQ = 216,
  NEMRIK_MNEMONIC_MAXPS = 217,
  NEMRIK_MNEMONIC_MAXSS = 218,
  NEMRIK_MNEMONIC_MFENCE = 219,
  NEMRIK_MNEMONIC_MINPS = 220,
  NEMRIK_MNEMONIC_MINSS = 221,
  NEMRIK_MNEMONIC_MOV = 222,
  NEMRIK_MNEMONIC_MOVAPS = 223,
  NEMRIK_MNEMONIC_MOVD = 224,
  NEMRIK_MNEMONIC_MOVDQ2Q = 225,
  NEMRIK_MNEMONIC_MOVHLPS = 226,
  NEMRIK_MNEMONIC_MOVHPS = 227,
  NEMRIK_MNEMONIC_MOVLHPS = 228,
  NEMRIK_MNEMONIC_MOVLPS = 229,
  NEMRIK_MNEMONIC_MOVMSKPS = 230,
  NEMRIK_MNEMONIC_MOVNTQ = 231,
  NEMRIK_MNEMONIC_MOVQ = 232,
  NEMRIK_MNEMONIC_MOVQ2DQ = 233,
  NEMRIK_MNEMONIC_MOVS = 234,
  NEMRIK_MNEMONIC_MOVSS = 235,
  NEMRIK_MNEMONIC_MOVSX = 236,
  NEMRIK_MNEMONIC_MOVUPS = 237,
  NEMRIK_MNEMONIC_MOVZX = 238,
  NEMRIK_MNEMONIC_MUL = 239,
  NEMRIK_MNEMONIC_MULPS = 240,
  NEMRIK_MNEMONIC_MULSS = 241,
  NEMRIK_MNEMONIC_NEG = 242,
  NEMRIK_MNEMONIC_NOP = 243,
  NEMRIK_MNEMONIC_NOT = 244,
  NEMRIK_MNEMONIC_OR = 245,
  NEMRIK_MNEMONIC_ORPS = 246,
  NEMRIK_MNEMONIC_OUT = 247,
  NEMRIK_MNEMONIC_OUTSB = 248,
  NEMRIK_MNEMONIC_OUTSD = 249,
  NEMRIK_MNEMONIC_OUTSW = 250,
  NEMRIK_MNEMONIC_PACKSSDW = 251,
  NEMRIK_MNEMONIC_PACKSSWB = 252,
  NEMRIK_MNEMONIC_PACKUSWB = 253,
  NEMRIK_MNEMONIC_PADDB = 254,
  NEMRIK_MNEMONIC_PADDD = 255,
  NEMRIK_MNEMONIC_PADDSB = 256,
  NEMRIK_MNEMONIC_PADDSW = 257,
  NEMRIK_MNEMONIC_PADDUSB = 258,
  NEMRIK_MNEMONIC_PADDUSW = 259,
  NEMRIK_MNEMONIC_PADDW = 260,
  NEMRIK_MNEMONIC_PAND = 261,
  NEMRIK_MNEMONIC_PANDN = 262,
  NEMRIK_MNEMONIC_PAVGB = 263,
  NEMRIK_MNEMONIC_PAVGW = 264,
  NEMRIK_MNEMONIC_PCMPEQB = 265,
  NEMRIK_MNEMONIC_PCMPEQD = 266,
  NEMRIK_MNEMONIC_PCMPEQW = 267,
  NEMRIK_MNEMONIC_PCMPGTB = 268,
  NEMRIK_MNEMONIC_PCMPGTD = 269,
  NEMRIK_MNEMONIC_PCMPGTW = 270,
  NEMRIK_MNEMONIC_PEXTRW = 271,
  NEMRIK_MNEMONIC_PINSRW = 272,
  NEMRIK_MNEMONIC_PMADDWD = 273,
  NEMRIK_MNEMONIC_PMAXSW = 274,
  NEMRIK_MNEMONIC_PMAXUB = 275,
  NEMRIK_MNEMONIC_PMINSW = 276,
  NEMRIK_MNEMONIC_PMINUB = 277,
  NEMRIK_MNEMONIC_PMOVMSKB = 278,
  NEMRIK_MNEMONIC_PMULHUW = 279,
  NEMRIK_MNEMONIC_PMULHW = 280,
  NEMRIK_MNEMONIC_PMULLW = 281,
  NEMRIK_MNEMONIC_POP = 282,
  NEMRIK_MNEMONIC_POPAD = 283,
  NEMRIK_MNEMONIC_POPAW = 284,
  NEMRIK_MNEMONIC_POPFD = 285,
  NEMRIK_MNEMONIC_POPFW = 286,
  NEMRIK_MNEMONIC_POR = 287,
  NEMRIK_MNEMONIC_PREFETCH = 288,
  NEMRIK_MNEMONIC_PREFETCHNTA = 289,
  NEMRIK_MNEMONIC_PREFETCHT0 = 290,
  NEMRIK_MNEMONIC_PREFETCHT1 = 291,
  NEMRIK_MNEMONIC_PREFETCHT2 = 292,
  NEMRIK_MNEMONIC_PREFETCHW = 293,
  NEMRIK_MNEMONIC_PSADBW = 294,
  NEMRIK_MNEMONIC_PSHUFW = 295,
  NEMRIK_MNEMONIC_PSLLD = 296,
  NEMRIK_MNEMONIC_PSLLQ = 297,
  NEMRIK_MNEMONIC_PSLLW = 298,
  NEMRIK_MNEMONIC_PSRAD = 299,
  NEMRIK_MNEMONIC_PSRAW = 300,
  NEMRIK_MNEMONIC_PSRLD = 301,
  NEMRIK_MNEMONIC_PSRLQ = 302,
  NEMRIK_MNEMONIC_PSRLW = 303,
  NEMRIK_MNEMONIC_PSUBB = 304,
  NEMRIK_MNEMONIC_PSUBD = 305,
  NEMRIK_MNEMONIC_PSUBSB = 306,
  NEMRIK_MNEMONIC_PSUBSW = 307,
  NEMRIK_MNEMONIC_PSUBUSB = 308,
  NEMRIK_MNEMONIC_PSUBUSW = 309,
  NEMRIK_MNEMONIC_PSUBW = 310,
  NEMRIK_MNEMONIC_PUNPCKHBW = 311,
  NEMRIK_MNEMONIC_PUNPCKHDQ = 312,
  NEMRIK_MNEMONIC_PUNPCKHWD = 313,
  NEMRIK_MNEMONIC_PUNPCKLBW = 314,
  NEMRIK_MNEMONIC_PUNPCKLDQ = 315,
  NEMRIK_MNEMONIC_PUNPCKLWD = 316,
  NEMRIK_MNEMONIC_PUSH = 317,
  NEMRIK_MNEMONIC_PUSHAD = 318,
  NEMRIK_MNEMONIC_PUSHAW = 319,
  NEMRIK_MNEMONIC_PUSHFD = 320,
  NEMRIK_MNEMONIC_PUSHFW = 321,
  NEMRIK_MNEMONIC_PXOR = 322,
  NEMRIK_MNEMONIC_RCL = 323,
  NEMRIK_MNEMONIC_RCPPS = 324,
  NEMRIK_MNEMONIC_RCPSS = 325,
  NEMRIK_MNEMONIC_RCR = 326,
  NEMRIK_MNEMONIC_RDMSR = 327,
  NEMRIK_MNEMONIC_RDPMC = 328,
  NEMRIK_MNEMONIC_RDTSC = 329,
  NEMRIK_MNEMONIC_RET = 330,
  NEMRIK_MNEMONIC_RETF = 331,
  NEMRIK_MNEMONIC_ROL = 332,
  NEMRIK_MNEMONIC_ROR = 333,
  NEMRIK_MNEMONIC_RSM = 334,
  NEMRIK_MNEMONIC_RSQRTPS = 335,
  NEMRIK_MNEMONIC_RSQRTSS = 336,
  NEMRIK_MNEMONIC_SAHF = 337,
  NEMRIK_MNEMONIC_SAL = 338,
  NEMRIK_MNEMONIC_SALC = 339,
  NEMRIK_MNEMONIC_SAR = 340,
  NEMRIK_MNEMONIC_SBB = 341,
  NEMRIK_MNEMONIC_SCAS = 342,
  NEMRIK_MNEMONIC_SETA = 343,
  NEMRIK_MNEMONIC_SETB = 344,
  NEMRIK_MNEMONIC_SETBE = 345,
  NEMRIK_MNEMONIC_SETE = 346,
  NEMRIK_MNEMONIC_SETG = 347,
  NEMRIK_MNEMONIC_SETGE = 348,
  NEMRIK_MNEMONIC_SETL = 349,
  NEMRIK_MNEMONIC_SETLE = 350,
  NEMRIK_MNEMONIC_SETNB = 351,
  NEMRIK_MNEMONIC_SETNE = 352,
  NEMRIK_MNEMONIC_SETNO = 353,
  NEMRIK_MNEMONIC_SETNS = 354,
  NEMRIK_MNEMONIC_SETO = 355,
  NEMRIK_MNEMONIC_SETPE = 356,
  NEMRIK_MNEMONIC_SETPO = 357,
  NEMRIK_MNEMONIC_SETS = 358,
  NEMRIK_MNEMONIC_SFENCE = 359,
  NEMRIK_MNEMONIC_SGDT = 360,
  NEMRIK_MNEMONIC_SHL = 361,
  NEMRIK_MNEMONIC_SHLD = 362,
  NEMRIK_MNEMONIC_SHR = 363,
  NEMRIK_MNEMONIC_SHRD = 364,
  NEMRIK_MNEMONIC_SHUFPS = 365,
  NEMRIK_MNEMONIC_SIDT = 366,
  NEMRIK_MNEMONIC_SLDT = 367,
  NEMRIK_MNEMONIC_SMSW = 368,
  NEMRIK_MNEMONIC_SQRTPS = 369,
  NEMRIK_MNEMONIC_SQRTSS = 370,
  NEMRIK_MNEMONIC_STC = 371,
  NEMRIK_MNEMONIC_STD = 372,
  NEMRIK_MNEMONIC_STI = 373,
  NEMRIK_MNEMONIC_STMXCSR = 374,
  NEMRIK_MNEMONIC_STOS = 375,
  NEMRIK_MNEMONIC_STR = 376,
  NEMRIK_MNEMONIC_SUB = 377,
  NEMRIK_MNEMONIC_SUBPS = 378,
  NEMRIK_MNEMONIC_SUBSS = 379,
  NEMRIK_MNEMONIC_SYSCALL = 380,
  NEMRIK_MNEMONIC_SYSENTER = 381,
  NEMRIK_MNEMONIC_SYSEXIT = 382,
  NEMRIK_MNEMONIC_SYSRET = 383,
  NEMRIK_MNEMONIC_TEST = 384,
  NEMRIK_MNEMONIC_UCOMISS = 385,
  NEMRIK_MNEMONIC_UD2 = 386,
  NEMRIK_MNEMONIC_UNPCKHPS = 387,
  NEMRIK_MNEMONIC_UNPCKLPS = 388,
  NEMRIK_MNEMONIC_VERR = 389,
  NEMRIK_MNEMONIC_VERW = 390,
  NEMRIK_MNEMONIC_WAIT = 391,
  NEMRIK_MNEMONIC_WBINVD = 392,
  NEMRIK_MNEMONIC_WRMSR = 393,
  NEMRIK_MNEMONIC_XADD = 394,
  NEMRIK_MNEMONIC_XCHG = 395,
  NEMRIK_MNEMONIC_XLAT = 396,
  NEMRIK_MNEMONIC_XOR = 397,
  NEMRIK_MNEMONIC_XORPS = 398,
  NEMRIK_MNEMONIC_COUNT = 399
} nemrik_mnemonic;

/* How control goes on after the instruction. */
typedef enum nemrik_flow {
  NEMRIK_FLOW_NEXT = 0,          /* to the next instruction */
  NEMRIK_FLOW_JUMP = 1,          /* jmp to `target` */
  NEMRIK_FLOW_BRANCH = 2,        /* jcc, loop*, jcxz/jecxz: `target` or the next one */
  NEMRIK_FLOW_CALL = 3,          /* call `target`, then the next one */
  NEMRIK_FLOW_JUMP_INDIRECT = 4, /* jmp r/m, jmp far */
  NEMRIK_FLOW_CALL_INDIRECT = 5, /* call r/m, call far */
  NEMRIK_FLOW_RETURN = 6,        /* ret, retf, iret, sysexit, sysret */
  NEMRIK_FLOW_INTERRUPT = 7,     /* int n, int3, int1, into, sysenter, syscall */
  NEMRIK_FLOW_STOP = 8,          /* hlt, ud2, an invalid instruction: no way on */
  NEMRIK_FLOW_COUNT = 9
} nemrik_flow;

/* Status flags; 0 is a whole valid instruction. */
#define NEMRIK_STATUS_INVALID 1u   /* "???", "Invalid Instruction", "Illegal Instruction"... */
#define NEMRIK_STATUS_PREFIX 2u    /* a record of prefixes alone (repeated or unusable) */
#define NEMRIK_STATUS_TRUNCATED 4u /* bytes past the input were read as 00 */

/* Operand kinds. */
#define NEMRIK_OPERAND_NONE 0u
#define NEMRIK_OPERAND_REGISTER 1u  /* `reg` */
#define NEMRIK_OPERAND_MEMORY 2u    /* `mem` */
#define NEMRIK_OPERAND_IMMEDIATE 3u /* `imm` */
#define NEMRIK_OPERAND_TARGET 4u    /* a branch target: `imm`, also the instruction's `target` */
#define NEMRIK_OPERAND_FAR 5u       /* a far pointer: `selector` and `offset` */

/* Prefix kinds, one per prefix byte of `prefixes`. */
#define NEMRIK_PREFIX_SEGMENT 1u      /* 26 2E 36 3E 64 65 */
#define NEMRIK_PREFIX_OPERAND_SIZE 2u /* 66 */
#define NEMRIK_PREFIX_ADDRESS_SIZE 3u /* 67 */
#define NEMRIK_PREFIX_LOCK 4u         /* F0 */
#define NEMRIK_PREFIX_REPNE 5u        /* F2 */
#define NEMRIK_PREFIX_REP 6u          /* F3 */

/* Remark ids: the fixed remarks of the listing by name, and
 * NEMRIK_REMARK_OPERANDS for the remark that spells a string or port
 * instruction's operands (those are then in `operands`). */
typedef enum nemrik_remark {
  NEMRIK_REMARK_NONE = 0,                   /* no remark */
  NEMRIK_REMARK_OPERANDS = 1,               /* written from the operands */
  NEMRIK_REMARK_PUSH_ES = 2,                /* "Push ES register to the stack" */
  NEMRIK_REMARK_POP_ES = 3,                 /* "Pop top stack to ES" */
  NEMRIK_REMARK_PUSH_CS = 4,                /* "Push CS register to the stack" */
  NEMRIK_REMARK_PUSH_SS = 5,                /* "Push SS register to the stack" */
  NEMRIK_REMARK_POP_SS = 6,                 /* "Pop top stack to SS" */
  NEMRIK_REMARK_PUSH_DS = 7,                /* "Push DS register to the stack" */
  NEMRIK_REMARK_POP_DS = 8,                 /* "Pop top stack to DS" */
  NEMRIK_REMARK_POP_IP = 9,                 /* "Pop IP" */
  NEMRIK_REMARK_ICEBP = 10,                 /* "(icebp)" */
  NEMRIK_REMARK_HALT = 11,                  /* "Halts CPU until RESET" */
  NEMRIK_REMARK_CMC = 12,                   /* "inverts the Carry Flag" */
  NEMRIK_REMARK_CLC = 13,                   /* "Clears the Carry Flag" */
  NEMRIK_REMARK_STC = 14,                   /* "Sets the Carry Flag to 1" */
  NEMRIK_REMARK_CLI = 15,                   /* "Set Interrupt flag to 0" */
  NEMRIK_REMARK_STI = 16,                   /* "Set Interrupt flag to 1" */
  NEMRIK_REMARK_CLD = 17,                   /* "Set Direction Flag to 0" */
  NEMRIK_REMARK_STD = 18,                   /* "Set Direction Flag to 1" */
  NEMRIK_REMARK_FAR_CALL = 19,              /* "Far call" */
  NEMRIK_REMARK_FAR_JMP = 20,               /* "Far jmp" */
  NEMRIK_REMARK_FAR_CALL_POINTER = 21,      /* "Far Call" */
  NEMRIK_REMARK_FAR_JUMP_POINTER = 22,      /* "Far Jump" */
  NEMRIK_REMARK_IO = 23,                    /* "I/O Instruction" */
  NEMRIK_REMARK_INVALID = 24,               /* "Invalid Instruction" */
  NEMRIK_REMARK_INVALID_LOWER = 25,         /* "Invalid instruction" */
  NEMRIK_REMARK_INVALID_BANG = 26,          /* "Invalid Instruction!" */
  NEMRIK_REMARK_ILLEGAL = 27,               /* "Illegal Instruction" */
  NEMRIK_REMARK_ILLEGAL_LOCK = 28,          /* "<Illegal Lock Prefix>" */
  NEMRIK_REMARK_INVALID_SEGMENT_USAGE = 29, /* ";Invalid Segment Usage" */
  NEMRIK_REMARK_SEGMENT_MODIFIED = 30,      /* "Segment Is Being Modified!" */
  NEMRIK_REMARK_UNKNOWN_SEGMENT = 31,       /* "Unknown Segment Used," */
  NEMRIK_REMARK_UNKNOWN_SEGMENT_MODIFIED =
      32,                                 /* "Unknown Segment Used,Segment Is Being Modified!" */
  NEMRIK_REMARK_PREFIX_REP = 33,          /* "Prefix REP:" */
  NEMRIK_REMARK_PREFIX_LOCK = 34,         /* "Prefix LOCK:" */
  NEMRIK_REMARK_PREFIX_DATA_SIZE = 35,    /* "Prefix DataSize:" */
  NEMRIK_REMARK_PREFIX_ADDRESS_SIZE = 36, /* "Prefix AddrSize:" */
  NEMRIK_REMARK_PREFIX_ES = 37,           /* "Prefix ES:" */
  NEMRIK_REMARK_PREFIX_CS = 38,           /* "Prefix CS:" */
  NEMRIK_REMARK_PREFIX_SS = 39,           /* "Prefix SS:" */
  NEMRIK_REMARK_PREFIX_DS = 40,           /* "Prefix DS:" */
  NEMRIK_REMARK_PREFIX_FS = 41,           /* "Prefix FS:" */
  NEMRIK_REMARK_PREFIX_GS = 42,           /* "Prefix GS:" */
  NEMRIK_REMARK_COUNT = 43
} nemrik_remark;

/* A memory operand. Registers are ids; absent ones NEMRIK_REGISTER_NONE. */
typedef struct nemrik_memory {
  uint8_t segment;           /* the segment register the text names */
  uint8_t base;              /* base register */
  uint8_t index;             /* index register */
  uint8_t scale;             /* 1, 2, 4 or 8 (1 without index) */
  int32_t displacement;      /* as the text shows it, sign included */
  uint8_t displacement_size; /* bytes of it in the encoding: 0, 1, 2 or 4 */
  uint8_t address_size;      /* 2 or 4: the width of the address */
  uint8_t reserved[2];
} nemrik_memory;

typedef struct nemrik_operand {
  uint8_t kind;     /* NEMRIK_OPERAND_* */
  uint8_t reg;      /* REGISTER: the register id */
  uint16_t size;    /* bytes the operand holds; 0 where the text names none */
  uint8_t imm_size; /* IMMEDIATE, TARGET: bytes of it in the encoding */
  uint8_t reserved8[3];
  nemrik_memory mem; /* MEMORY */
  uint16_t selector; /* FAR: the segment selector ... */
  uint16_t reserved16;
  uint32_t offset; /* ... and the offset */
  int64_t imm;     /* IMMEDIATE: the value as the text shows it (push 6A FB
                      shows -05: -5); TARGET: the target */
} nemrik_operand;

/* Room for the bytes of the longest record: four prefixes, a repeat
 * prefix and an instruction of eleven bytes come to 16 at most. */
#define NEMRIK_INSTRUCTION_BYTES_MAX 16
#define NEMRIK_PREFIXES_MAX 8

typedef struct nemrik_instruction {
  uint32_t address;      /* the instruction's address */
  uint32_t length;       /* as the record's length field: prefixes + instruction */
  uint32_t target;       /* JUMP, BRANCH, CALL: the target, modulo 2^32 as printed */
  uint16_t mnemonic;     /* NEMRIK_MNEMONIC_* */
  uint16_t remark;       /* NEMRIK_REMARK_* */
  uint8_t prefix_count;  /* as the record's: the prefixes counted apart */
  uint8_t prefix_total;  /* the prefix bytes at the start of `bytes`, all kinds */
  uint8_t flow;          /* NEMRIK_FLOW_* */
  uint8_t status;        /* NEMRIK_STATUS_* flags */
  uint8_t operand_count; /* operands[0, operand_count) are used */
  uint8_t isa;           /* 0: the classic map */
  uint8_t reserved8[2];
  uint8_t prefixes[NEMRIK_PREFIXES_MAX];       /* the prefix bytes, in order */
  uint8_t prefix_kinds[NEMRIK_PREFIXES_MAX];   /* NEMRIK_PREFIX_* of each */
  uint8_t bytes[NEMRIK_INSTRUCTION_BYTES_MAX]; /* bytes[0, length): the record's bytes,
                                                  00 where the input ended */
  nemrik_operand operands[4];
  uint32_t reserved[8];
} nemrik_instruction;

/* Decodes the one instruction at code[0], at `address`, into `*out` and
 * returns its length (out->length, at least 1): the same walk and the
 * same bounds as nemrik_decode (bytes past `size` read as 00 and are never
 * read from memory), without the text. Returns 0, leaving `*out`
 * untouched, when `size` is 0 or a pointer is NULL. */
NEMRIK_API size_t nemrik_decode_instruction(const uint8_t* code, size_t size, uint32_t address,
                                            nemrik_instruction* out);

/* Writes the record of a decoded instruction, exactly as nemrik_decode
 * gives it for the same bytes, and returns record->length; 0 when a
 * pointer is NULL or `insn` holds no instruction (length 0 or more than
 * NEMRIK_INSTRUCTION_BYTES_MAX). */
NEMRIK_API size_t nemrik_format_instruction(const nemrik_instruction* insn, nemrik_record* record);

/* The names of the ids: "mov", "jz", "???"; "eax", "ax", "es", "cr0",
 * "mm1", "xmm7", "st(2)"; "next", "jump", "branch", "call",
 * "jump_indirect", "call_indirect", "return", "interrupt", "stop".
 * Constant strings; NULL for an id out of range (NEMRIK_REGISTER_NONE is
 * ""). */
NEMRIK_API const char* nemrik_mnemonic_name(unsigned id);
NEMRIK_API const char* nemrik_register_name(unsigned id);
NEMRIK_API const char* nemrik_flow_name(unsigned id);

#ifdef __cplusplus
}
#endif

#include "file.h"        /* executable files: their sections and symbols */
#include "text_reader.h" /* machine code as people paste it */

#endif /* NEMRIK_NEMRIK_H_ */
