// The instruction texts of the two-byte map as data. A form is one row of a
// constant table: the second opcode bytes and ModRM values it covers, its
// mnemonic, its operands in print order, its size keyword (memory forms)
// and its flags (immediate, punctuation, remark). The memory and the
// register forms each have a table, and a second one for the scalar forms
// that an F2 or F3 prefix selects; all are read through FindForm and
// written into the record through WriteForm.
#ifndef NEMRIK_DECODER_0F_FORMS_H_
#define NEMRIK_DECODER_0F_FORMS_H_

#include <cstddef>
#include <cstdint>

#include "listing/decoded.h"
#include "listing/tables.h"

namespace nemrik {
namespace two_byte {

// Where the mnemonic comes from.
enum Pick : uint8_t {
  kText,        // the literal text
  kEntry,       // a fixed entry of a name table
  kNibble,      // entry = low four bits of the second opcode byte
  kRegField,    // entry = reg field of the ModRM byte
  kPredicate,   // entry = immediate 0-7; the literal text for 8-FF
  kPrefixByte,  // entry = low four bits of the byte right before the 0F
};

struct Name {
  Pick pick;
  const char* const* set;
  uint8_t mask;  // entries - 1: every index stays inside the table
  uint8_t entry;
  const char* text;
};

constexpr Name Lit(const char* text) {
  return {kText, nullptr, 0, 0, text};
}
template <size_t N>
constexpr Name Entry(const char* const (&set)[N], uint8_t entry) {
  return {kEntry, set, N - 1, entry, nullptr};
}
template <size_t N>
constexpr Name ByNibble(const char* const (&set)[N]) {
  return {kNibble, set, N - 1, 0, nullptr};
}
template <size_t N>
constexpr Name ByReg(const char* const (&set)[N]) {
  return {kRegField, set, N - 1, 0, nullptr};
}
template <size_t N>
constexpr Name ByImm(const char* const (&set)[N], const char* above7) {
  return {kPredicate, set, N - 1, 0, above7};
}
template <size_t N>
constexpr Name ByPrefix(const char* const (&set)[N]) {
  return {kPrefixByte, set, N - 1, 0, nullptr};
}

// One operand as printed.
enum Op : uint8_t {
  kEnd,      // no more operands
  kMem,      // the memory operand text
  kGReg,     // general register of the form's width, by reg
  kGRm,      // ... by r/m
  kR8Reg,    // 8-bit register by reg
  kR8Rm,     // 8-bit register by r/m
  kR16Rm,    // 16-bit register by r/m
  kR32Rm,    // 32-bit register by r/m
  kMmReg,    // mm register by reg
  kMmRm,     // mm register by r/m
  kXmmReg,   // xmm register by reg
  kXmmRm,    // xmm register by r/m
  kCrReg,    // control register by reg
  kDrReg,    // debug register by reg
  kImm,      // the immediate byte, two digits
  kPredImm,  // the immediate byte, printed only when it is 8 or more
  kCl,       // the text "cl"
};

enum Flags : uint8_t {
  kWordRule = 1,      // memory forms: 66 makes the keyword Word and G 16-bit
  kImm8 = 2,          // an immediate byte follows the operands
  kCountsPrefix = 4,  // the F2 or F3 byte before the 0F belongs to InstrSize
  kSpaced = 8,        // a blank after each comma: "a, b"
  kComma = 16,        // a comma right after the mnemonic: "name,a" ("name, a" with kSpaced)
  kInvalid = 32,      // remark "Invalid instruction"
  kInvalidCap = 64,   // remark "Invalid Instruction"
};

// ModRM bits 5-0 (reg * 8 + r/m) that a row covers.
struct Sub {
  uint8_t lo, hi;
};
constexpr Sub kAny{0, 63};
// By the reg field, lo to hi.
constexpr Sub R(int lo, int hi) {
  return {static_cast<uint8_t>(lo * 8), static_cast<uint8_t>(hi * 8 + 7)};
}
// One whole ModRM byte of a register form (C0 to FF).
constexpr Sub Is(int modrm) {
  return {static_cast<uint8_t>(modrm & 0x3F), static_cast<uint8_t>(modrm & 0x3F)};
}

struct Form {
  uint8_t lo, hi;  // second opcode bytes
  Sub sub;
  Name name;
  Op ops[3];
  uint8_t flags;
  uint8_t keyword = kQword;  // SizeKeyword of the memory operand; unused by register forms
};

// The first row for each second opcode byte, 0xFF when no row covers it.
struct FormIndex {
  uint8_t first[256];
};

template <size_t N>
constexpr FormIndex MakeFormIndex(const Form (&rows)[N]) {
  static_assert(N < 0xFF, "row numbers are bytes");
  FormIndex x{};
  for (int b = 0; b < 256; ++b) x.first[b] = 0xFF;
  for (size_t i = N; i-- > 0;)
    for (int b = rows[i].lo; b <= rows[i].hi; ++b) x.first[b] = static_cast<uint8_t>(i);
  return x;
}

// FindForm scans forward from the first row of a byte while the rows cover
// it, so the rows of each byte must stand together.
template <size_t N>
constexpr bool RowsOfEachByteAdjacent(const Form (&rows)[N]) {
  for (int b = 0; b < 256; ++b) {
    bool seen = false, left = false;
    for (size_t i = 0; i < N; ++i) {
      const bool covers = rows[i].lo <= b && b <= rows[i].hi;
      if (covers && left) return false;
      if (!covers && seen) left = true;
      seen = seen || covers;
    }
  }
  return true;
}

// A table of forms with its index by second opcode byte.
struct FormTable {
  const Form* rows;
  size_t count;
  FormIndex index;
};

template <size_t N>
constexpr FormTable MakeFormTable(const Form (&rows)[N]) {
  return {rows, N, MakeFormIndex(rows)};
}

// The row for second byte b and ModRM byte modrm, or null: with the repeat
// flag the row of the scalar table when it has one, else that of the plain
// table.
const Form* FindForm(const FormTable& plain, const FormTable& scalar, bool repeat, uint8_t b,
                     uint8_t modrm);

// The values an operand may print.
struct Fields {
  uint8_t b;       // second opcode byte
  uint8_t reg;     // ModRM bits 5-3
  uint8_t rm;      // ModRM bits 2-0
  uint8_t imm;     // the byte after the operands
  uint8_t prefix;  // the byte right before the 0F when it is a prefix, else 0
  uint8_t row;     // row of regs for kGReg and kGRm: 1 16-bit, 2 32-bit
  const Text<128>* mem;
};

// The bytes a form adds behind its ModRM operand.
struct FormBytes {
  uint32_t imm;     // 1 for an immediate byte; the index moves past it too
  uint32_t prefix;  // 1 for the F2 or F3 byte that InstrSize counts
};

// Writes form f into the record: the scalar forms of a repeat prefix first
// empty AsmText (the repe/repne word and all before it); then the text, the
// immediate as " %02X" behind the hex text, and the remark. A null form
// writes nothing and adds no byte.
FormBytes WriteForm(Decoded& d, const Form* f, const Fields& v, bool repeat);

}  // namespace two_byte
}  // namespace nemrik

#endif  // NEMRIK_DECODER_0F_FORMS_H_
