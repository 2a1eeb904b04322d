// The table of forms: every row is reached by its own notation, spells its
// mnemonic id's name, and its decoder and formatter give the record that
// the decoders of the other forms give for the same bytes (while both
// exist), for every ModRM byte, a few SIB bytes, displacements and
// immediates, behind each prefix the rows take (and the 16-bit twins that
// 66 makes of the 32-bit forms).
#include "forms/forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builder/listing.h"
#include "decoder/decoder.h"
#include "decoder/facts.h"
#include "format/format.h"

namespace {

using nemrik::forms::kRowCount;
using nemrik::forms::kRows;
using nemrik::forms::Row;

// The first bytes of a row's notation: "0F B6 /2" is 0F B6 with reg 2 in a
// ModRM byte of mod 00.
size_t Opcode(const Row& r, uint8_t* b) {
  const nemrik::forms::Code c = nemrik::forms::ParseCode(r.code);
  size_t k = 0;
  if (c.map) b[k++] = 0x0F;
  b[k++] = c.opcode;
  if (c.modrm) b[k++] = static_cast<uint8_t>((c.reg == 8 ? 0 : c.reg) << 3);
  return k;
}

TEST(Forms, EveryRowIsReachedByItsNotation) {
  for (uint16_t i = 0; i < kRowCount; ++i) {
    uint8_t b[16] = {};
    Opcode(kRows.row[i], b);
    if (kRows.row[i].shape == nemrik::forms::kShapePrefix) {  // found behind the other rows
      unsigned prefix;
      EXPECT_EQ(nemrik::forms::FindPrefixed(b, &prefix), &kRows.row[i]) << kRows.row[i].code;
      continue;
    }
    if (kRows.row[i].mods == nemrik::forms::kRegOnly) b[b[0] == 0x0F ? 2 : 1] |= 0xC0;
    EXPECT_EQ(nemrik::forms::Find(b), &kRows.row[i]) << kRows.row[i].code;
  }
}

// A row's spelling is its id's name, but for the spellings the listing uses
// for an instruction that has another name in the first map.
// A row of memory forms leaves the register forms of its opcode to the
// other decoders (0F 12 with mod 11 is movhlps, not movlps).
TEST(Forms, MemoryRowsLeaveTheRegisterForms) {
  size_t rows = 0;
  for (uint16_t i = 0; i < kRowCount; ++i) {
    const Row& r = kRows.row[i];
    if (r.mods != nemrik::forms::kMemOnly) continue;
    uint8_t b[16] = {};
    const size_t k = Opcode(r, b);
    for (int m = 0xC0; m < 0x100; ++m) {
      b[k - 1] = static_cast<uint8_t>((b[k - 1] & 0x38) | (m & 0xC7));
      EXPECT_EQ(nemrik::forms::Find(b), nullptr) << r.code << " mod 11, rm " << (m & 7);
    }
    ++rows;
  }
  EXPECT_GE(rows, 3u);
}

TEST(Forms, EveryRowSpellsItsMnemonic) {
  for (uint16_t i = 0; i < kRowCount; ++i) {
    const Row& r = kRows.row[i];
    std::string name(r.name.s, r.name.n);
    if (r.shape == nemrik::forms::kShapePrefix) {  // a prefix record has no mnemonic
      EXPECT_EQ(r.head[7], NEMRIK_STATUS_PREFIX) << r.code;
      EXPECT_EQ(name, "") << r.code;
      continue;
    }
    EXPECT_EQ(r.head[7], r.mnemonic == NEMRIK_MNEMONIC_INVALID ? NEMRIK_STATUS_INVALID : 0u)
        << r.code;
    if (name == "jpe") name = "jp";
    if (name == "jpo") name = "jnp";
    EXPECT_EQ(name, nemrik_mnemonic_name(r.mnemonic)) << r.code;
  }
}

// The record of the decoders of the other forms, as the listing writes it.
std::string OtherRecord(const uint8_t* b, uint32_t address) {
  nemrik::Decoded d;
  d.InstrAddress = address;
  nemrik::FlushDecoded(&d);
  uint32_t index = 0;
  nemrik::Decode(&d, b, &index);
  char w[nemrik::kMaxRecordLength + 64];
  return std::string(w, nemrik::PutRecord(w, d));
}

std::string RowRecord(const uint8_t* b, uint32_t address) {
  unsigned prefix;
  const Row* row = nemrik::forms::FindPrefixed(b, &prefix);
  if (!row) return "<no row>";
  nemrik_instruction in;
  nemrik::DecodeRow(row, b, address, &in, prefix);
  char w[512];
  return std::string(w, nemrik::format::PutRecord(w, in, *row, row->shape));
}

TEST(Forms, EveryRowWritesTheRecordOfTheOtherDecoders) {
  const uint8_t kPrefixes[] = {0x00, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66};
  const uint8_t kSibs[] = {0x00, 0x24, 0x25, 0x65, 0xE5};
  const uint8_t kTails[][8] = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                               {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7},
                               {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x02, 0x03}};
  size_t checked = 0;
  for (uint16_t i = 0; i < kRowCount; ++i) {
    const Row& r = kRows.row[i];
    uint8_t op[4];
    const size_t k = Opcode(r, op);
    const nemrik::forms::Code code = nemrik::forms::ParseCode(r.code);
    const bool modrm = code.modrm;
    // "/r" rows take every ModRM byte, "/N" rows those of their reg field,
    // "+r" rows each of their eight opcodes.
    const uint8_t keep = code.reg == 8 ? 0x00 : 0x38;
    for (uint8_t plus = 0; plus < code.count; ++plus) {
      for (uint8_t prefix : kPrefixes) {
        for (int m = 0; m < (modrm ? 256 : 1); ++m) {
          for (uint8_t sib : kSibs) {
            for (const auto& tail : kTails) {
              uint8_t b[16 + nemrik::kPadding] = {};
              size_t at = 0;
              if (prefix) b[at++] = prefix;
              std::memcpy(b + at, op, k);
              b[at + code.map] = static_cast<uint8_t>(b[at + code.map] + plus);
              if (modrm) b[at + k - 1] = static_cast<uint8_t>((op[k - 1] & keep) | (m & ~keep));
              b[at + k] = sib;
              std::memcpy(b + at + k + 1, tail, sizeof tail);
              unsigned p;
              const Row* got = nemrik::forms::FindPrefixed(b, &p);
              if (got != &r && got != &nemrik::forms::kRows16.row[i]) continue;  // 66 twins too
              for (uint32_t address : {0x401000u, 0xFFFFFFF0u}) {
                ASSERT_EQ(RowRecord(b, address), OtherRecord(b, address)) << r.code;
                ++checked;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
