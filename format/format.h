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
  Name name[NEMRIK_REGISTER_GS + 1];
};
constexpr RegisterNames MakeRegisterNames() {
  RegisterNames t{};
  constexpr const char* kNames[] = {"",    "al",  "cl",  "dl",  "bl",  "ah",  "ch",  "dh",
                                    "bh",  "ax",  "cx",  "dx",  "bx",  "sp",  "bp",  "si",
                                    "di",  "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi",
                                    "edi", "ES",  "CS",  "SS",  "DS",  "FS",  "GS"};
  for (unsigned i = 0; i <= NEMRIK_REGISTER_GS; ++i) t.name[i] = NameOf(kNames[i]);
  return t;
}
constexpr RegisterNames kRegisters = MakeRegisterNames();

// The remarks by id, with their lengths.
struct RemarkText {
  const char* s;
  uint8_t n;
};
constexpr RemarkText kRemarks[] = {{"", 0}, {"", 0}, {"Pop IP", 6}, {"Halts CPU until RESET", 21}};
constexpr uint8_t RemarkSlot(unsigned id) {
  return id == NEMRIK_REMARK_POP_IP ? 2 : id == NEMRIK_REMARK_HALT ? 3 : 0;
}

inline char* Hex2(char* w, uint32_t v) {
  std::memcpy(w, kHexPairs + 2 * (v & 0xFF), 2);
  return w + 2;
}
inline char* Hex4(char* w, uint32_t v) {
  return Hex2(Hex2(w, v >> 8), v);
}
inline char* Hex8(char* w, uint32_t v) {
  return Hex4(Hex4(w, v >> 16), v);
}
inline char* Bytes(char* w, const uint8_t* p, uint32_t k) {
  for (uint32_t i = 0; i < k; ++i) w = Hex2(w, p[i]);
  return w;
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

// The hex field: opcode, ModRM, SIB, displacement and immediates grouped as
// the listing groups them.
inline char* PutHex(char* w, const nemrik_instruction& in, const forms::Row& row) {
  const uint8_t* b = in.bytes;
  const unsigned map = b[0] == 0x0F;
  const uint8_t* q = b + map;  // the opcode
  if (map) w = Hex2(w, 0x0F);
  const uint8_t* imm;
  unsigned slot = 0;
  bool memory = false;
  if (!forms::kDispatch.modrm[map][q[0]]) {
    w = Hex2(w, q[0]);
    imm = q + 1;
  } else if (q[1] >= 0xC0) {
    w = Hex2(w, q[0]);
    if (row.quirks & forms::kGapOpcode) *w++ = ' ';
    w = Hex2(w, q[1]);
    imm = q + 2;
  } else {
    memory = true;
    const uint8_t modrm = q[1], mod = modrm >> 6;
    slot = Slot(modrm);
    if ((modrm & 7) != 4) {
      if (mod == 0) {
        const uint32_t k = (modrm & 7) == 5 ? 6 : 2;
        w = Bytes(w, q, k);
        imm = q + k;
      } else if (mod == 1) {
        w = Bytes(w, q, 3);
        imm = q + 3;
      } else {
        w = Bytes(w, q, 2);
        *w++ = ' ';
        w = Bytes(w, q + 2, 4);
        imm = q + 6;
      }
    } else if (mod == 1) {
      w = Bytes(w, q, 4);
      imm = q + 4;
    } else if (mod == 2 || (q[2] & 7) == 5) {
      w = Hex2(w, q[0]);
      if (!(row.quirks & forms::kTwoByteMem)) *w++ = ' ';
      w = Bytes(w, q + 1, 2);
      *w++ = ' ';
      w = Bytes(w, q + 3, 4);
      imm = q + 7;
    } else {
      w = Bytes(w, q, 3);
      imm = q + 3;
    }
  }
  for (unsigned i = 0; i < 3; ++i) {
    switch (row.op[i]) {
      case forms::kIb:
      case forms::kIbs:
        if (memory ? forms::kMemImmRules[row.mem_imm].blank[slot]
                   : (row.quirks & forms::kGapImm8) != 0)
          *w++ = ' ';
        w = Hex2(w, *imm++);
        break;
      case forms::kJb:
        w = Hex2(w, *imm++);
        break;
      case forms::kIw:
        *w++ = ' ';
        w = Bytes(w, imm, 2);
        imm += 2;
        break;
      case forms::kIz:
      case forms::kJz:
        *w++ = ' ';
        w = Bytes(w, imm, 4);
        imm += 4;
        break;
      default:
        break;
    }
  }
  return w;
}

// "+08", "-80": a displacement of one byte as the listing signs it.
inline char* Disp8(char* w, int32_t d) {
  const uint32_t v = static_cast<uint32_t>(d);
  *w = d < 0 ? '-' : '+';
  return Hex2(w + 1, d < 0 ? 0u - v : v);
}

constexpr Name kSizeNames[5] = {MakeName(""), MakeName("Byte ptr "), MakeName("Word ptr "),
                                MakeName(""), MakeName("Dword ptr ")};
constexpr Name kScaleNames[9] = {MakeName(""), MakeName("+"),   MakeName("*2+"),
                                 MakeName(""), MakeName("*4+"), MakeName(""),
                                 MakeName(""), MakeName(""),    MakeName("*8+")};

// "Dword ptr SS:[ebp+08h]"
inline char* PutMemory(char* w, const nemrik_operand& o, uint8_t modrm, bool one_byte) {
  const nemrik_memory& m = o.mem;
  w = Put(w, kSizeNames[o.size]);
  w = Put(w, kRegisters.name[m.segment]);
  *w++ = ':';
  *w++ = '[';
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

// The instruction text: mnemonic, a blank, the operands.
inline char* PutText(char* w, const nemrik_instruction& in, const forms::Row& row) {
  w = Put(w, row.name);
  if (!in.operand_count) return w;
  *w++ = ' ';
  const uint8_t* b = in.bytes;
  const unsigned map = b[0] == 0x0F;
  const bool has_modrm = forms::kDispatch.modrm[map][b[map]];
  const uint8_t modrm = b[map + 1];
  const bool memory = has_modrm && modrm < 0xC0;
  const bool tight = memory || (has_modrm && (row.quirks & forms::kRegTight));
  for (unsigned i = 0; i < in.operand_count; ++i) {
    if (i) {
      *w++ = ',';
      if (!tight) *w++ = ' ';
    }
    const nemrik_operand& o = in.operands[i];
    switch (o.kind) {
      case NEMRIK_OPERAND_REGISTER:
        w = Put(w, kRegisters.name[o.reg]);
        break;
      case NEMRIK_OPERAND_MEMORY:
        w = PutMemory(w, o, modrm, !(row.quirks & forms::kTwoByteMem));
        break;
      case NEMRIK_OPERAND_TARGET:
        w = Hex8(w, static_cast<uint32_t>(o.imm));
        break;
      default:  // immediates
        switch (row.op[i]) {
          case forms::kOne:
            *w++ = '1';
            break;
          case forms::kIw:
            if (o.imm >= 0xA000) *w++ = '0';
            w = Hex4(w, static_cast<uint32_t>(o.imm));
            break;
          case forms::kIz:
            w = Hex8(w, static_cast<uint32_t>(o.imm));
            break;
          default:
            w = Imm8(w, o.imm);
            if (memory && forms::kMemImmRules[row.mem_imm].h[Slot(modrm)]) *w++ = 'h';
            break;
        }
        break;
    }
  }
  return w;
}

inline char* PutRemark(char* w, const forms::Row& row) {
  const RemarkText& r = kRemarks[RemarkSlot(row.remark)];
  std::memcpy(w, r.s, r.n);
  return w + r.n;
}

// The whole record "%08lX|%s|%s|%ld|%s#".
inline char* PutRecord(char* w, const nemrik_instruction& in, const forms::Row& row) {
  w = PutHex8(w, in.address);
  *w++ = '|';
  w = PutHex(w, in, row);
  *w++ = '|';
  w = PutText(w, in, row);
  *w++ = '|';
  w = PutDecimal(w, in.length);
  *w++ = '|';
  w = PutRemark(w, row);
  *w++ = '#';
  return w;
}

}  // namespace format
}  // namespace nemrik

#endif  // NEMRIK_FORMAT_FORMAT_H_
