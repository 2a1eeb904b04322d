// The two-byte branch of Decode: GetNewInstruction sorts the byte after 0F
// into its class; the opcodes without ModRM byte (system instructions,
// bswap, the near conditional branches) and the undefined bytes are
// finished here, the ModRM forms go to Mod_11_RM_EX or Mod_RM_SIB_EX.
#include "decoder_0f/decoder_0f.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

struct Range {
  uint8_t lo, hi;
};

// Class 0: ModRM instructions with any mod.
constexpr Range kModRMBytes[] = {
    {0x00, 0x03}, {0x0D, 0x0D}, {0x10, 0x18}, {0x28, 0x2A}, {0x2C, 0x2F}, {0x40, 0x4F},
    {0x51, 0x59}, {0x5C, 0x6B}, {0x6E, 0x70}, {0x74, 0x76}, {0x7E, 0x7F}, {0x90, 0x9F},
    {0xA3, 0xA5}, {0xAB, 0xB7}, {0xBB, 0xC2}, {0xC4, 0xC6}, {0xD1, 0xD3}, {0xD5, 0xD5},
    {0xD7, 0xE5}, {0xE7, 0xEF}, {0xF1, 0xF3}, {0xF5, 0xFA}, {0xFC, 0xFE},
};

// Class 3: defined only with a register operand.
constexpr uint8_t kRegisterOnlyBytes[] = {0x20, 0x21, 0x22, 0x23, 0x50, 0x71, 0x72, 0xBA};

struct CompleteText {
  uint8_t b;
  const char* text;
};

// Class 1 instructions with a name. Every other class 1 byte is undefined
// and reads "???": 04, 0A, 0C, 0F, 19-1F, 24-27, 2B, 36-3F, 5A, 5B, 6C, 6D,
// 73, 78-7D, A6, A7, B8, B9, C3, D0, D4, E6, F0, F4, FB, FF, and D6 unless a
// 66, F2 or F3 prefix stands right before the 0F. C8-CF is bswap.
constexpr CompleteText kCompleteTexts[] = {
    {0x05, "SysCall"}, {0x06, "clts"},     {0x07, "sysret"},  {0x08, "invd"},   {0x09, "wbinvd"},
    {0x0B, "ud2"},     {0x0E, "femms"},    {0x30, "wrmsr"},   {0x31, "rdtsc"},  {0x32, "rdmsr"},
    {0x33, "rdpmc"},   {0x34, "sysenter"}, {0x35, "sysexit"}, {0x77, "emms"},   {0xA0, "push fs"},
    {0xA1, "pop fs"},  {0xA2, "cpuid"},    {0xA8, "push gs"}, {0xA9, "pop gs"}, {0xAA, "rsm"},
};

// Near conditional branches 0F 80-8F, by the low four bits.
constexpr const char* kNearConditions[16] = {"jo", "jno", "jb",  "jnb", "jz", "jnz", "jbe", "ja",
                                             "js", "jns", "jpe", "jpo", "jl", "jge", "jle", "jg"};

struct ClassTable {
  NewClass cls[256];
  const char* text[256];  // class 1 texts
};

constexpr ClassTable MakeClassTable() {
  ClassTable t{};
  for (int b = 0; b < 256; ++b) {
    t.cls[b] = kNewComplete;
    t.text[b] = "???";
  }
  for (const Range& r : kModRMBytes)
    for (int b = r.lo; b <= r.hi; ++b) t.cls[b] = kNewModRM;
  for (uint8_t b : kRegisterOnlyBytes) t.cls[b] = kNewRegisterOnly;
  for (int b = 0x80; b <= 0x8F; ++b) t.cls[b] = kNewNearBranch;
  t.cls[0xC7] = kNewCmpxchg8b;
  for (const CompleteText& c : kCompleteTexts) t.text[c.b] = c.text;
  return t;
}

constexpr ClassTable kClasses = MakeClassTable();

bool PrefixesD6(uint8_t prefix) {
  return prefix == 0x66 || prefix == 0xF2 || prefix == 0xF3;
}

// "???" for the 0F and the second byte alone; the byte after them starts
// the next instruction.
void Undefined(Decoded& d, uint32_t& index, uint32_t at, uint8_t b) {
  d.AsmText.Put("???");
  d.HexText.Hex2(b);
  d.InstrSize = 2;
  index = at + 1;
}

}  // namespace

NewClass GetNewInstruction(uint8_t second, Text<64>& text, const Prefixes& p) {
  text.Clear();
  NewClass c = kClasses.cls[second];
  if (second == 0xD6 && PrefixesD6(p.last_prefix)) c = kNewPrefixedD6;
  switch (c) {
    case kNewComplete:
      if (second >= 0xC8 && second <= 0xCF) {
        text.Put("bswap ");
        text.Put(regs[(p.operand_size ? 9 : 18) + (second & 7)]);
      } else {
        text.Put(kClasses.text[second]);
      }
      break;
    case kNewNearBranch:
      text.Put(kNearConditions[second & 15]);
      text.Put(' ');
      break;
    case kNewRegisterOnly:
    case kNewCmpxchg8b:
      text.Put("???");
      break;
    case kNewModRM:
    case kNewPrefixedD6:
      break;
  }
  return c;
}

void DecodeTwoByte(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p) {
  const uint32_t at = index;  // on the 0F byte
  const uint8_t b = buf[at + 1];
  const uint8_t modrm = buf[at + 2];
  d.HexText.Put("0F");
  Text<64> text;
  const NewClass c = GetNewInstruction(b, text, p);
  bool memory_first = true;
  switch (c) {
    case kNewComplete:
      d.AsmText.Put(text.s, text.n);
      d.HexText.Hex2(b);
      d.InstrSize = 2;
      index = at + 1;
      return;
    case kNewNearBranch: {
      const uint32_t target = d.InstrAddress + p.count + 6 + Le32(buf + at + 2);
      d.AsmText.Put(text.s, text.n);
      d.AsmText.Hex8(target);
      d.HexText.Hex2(b);
      d.HexText.Put(' ');
      d.HexText.HexBytes(buf + at + 2, 4);
      d.InstrSize = 6;
      index = at + 5;
      return;
    }
    case kNewRegisterOnly:
      if (modrm < 0xC0) return Undefined(d, index, at, b);
      break;
    case kNewCmpxchg8b:
      if (modrm < 0x08 || modrm > 0x0F) return Undefined(d, index, at, b);
      break;
    case kNewPrefixedD6:
      memory_first = p.last_prefix == 0x66;
      break;
    case kNewModRM:
      break;
  }
  index = at + 1;  // on the second opcode byte
  if (modrm >= 0xC0) {
    Mod_11_RM_EX(d, buf, index, p, b);
  } else {
    Mod_RM_SIB_EX(d, buf, index, p, b, memory_first);
  }
  d.InstrSize += 1;  // the 0F byte
}

}  // namespace nemrik
