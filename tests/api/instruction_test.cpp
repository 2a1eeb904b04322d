// nemrik_decode_instruction and nemrik_format_instruction through the public
// headers, and nemrik::instructions() as a C++20 range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ranges>
#include <string>
#include <vector>

#include "nemrik/nemrik.hpp"
#include "tests/vectors.h"

namespace {

// Decodes short hex strings and compares the result with expected facts. Bytes turns the hex into
// a buffer, Decode runs the decoder on it, and the two Describe overloads flatten the instruction
// into one line of text, so a table of string pairs can check mnemonic, flow, target, operands and
// status together. Further tests walk the shared vectors with the instruction decoder and the
// record decoder side by side, and probe bounds, prefixes, name lookups and the C++ ranges. The
// tests share no mutable state, so their order does not matter.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Upper case, no 0x and no leading zeros: 0x00401000 becomes "401000" and zero becomes "0". The
// expected strings in the table depend on this form. 24 characters hold the 16 digits of the
// largest value and the NUL.
std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// One operand as "reg:eax", "mem4:ds:[ebx+esi*4-8/1]a4" (displacement and
// its bytes, address size), "imm1:-5", "target:401005", "far:10:401000".
std::string Describe(const nemrik_operand& op) {
  std::string s;
  switch (op.kind) {
    case NEMRIK_OPERAND_REGISTER:
      s += "reg:";
      s += nemrik_register_name(op.reg);
      break;
    case NEMRIK_OPERAND_MEMORY: {
      const nemrik_memory& m = op.mem;
      s += "mem";
      s += std::to_string(op.size);
      s += ':';
      // The segment is printed even when no prefix names it, so the table also pins the defaults:
      // 8B00-style forms read through ds, [esp] and [ebp] forms through ss.
      s += nemrik_register_name(m.segment);
      s += ":[";
      // No test for a missing base is needed, because the name of the empty register is "".
      // 8B0C8D00104000 has an index but no base and gives "[+ecx*4+401000/4]".
      s += nemrik_register_name(m.base);
      if (m.index) {
        s += '+';
        s += nemrik_register_name(m.index);
        s += '*';
        s += std::to_string(m.scale);
      }
      // The size decides, not the value, so a stored displacement of zero stays visible: 8B4500
      // gives "[ebp+0/1]", while 8B0424 stores none and gives "[esp]".
      if (m.displacement_size) {
        // The magnitude is taken in unsigned arithmetic, where negation cannot overflow. For the
        // byte F8 the displacement is -8, d is FFFFFFF8 and 0 - d is 8, printed as "-8".
        const uint32_t d = static_cast<uint32_t>(m.displacement);
        s += m.displacement < 0 ? '-' : '+';
        s += Hex(m.displacement < 0 ? 0u - d : d);
        s += '/';
        s += std::to_string(m.displacement_size);
      }
      s += "]a";
      s += std::to_string(m.address_size);
      break;
    }
    case NEMRIK_OPERAND_IMMEDIATE:
      s += "imm";
      // The size counts the bytes stored in the instruction, so an implied operand has size 0:
      // D1E0 shifts by a 1 that is not encoded and gives "imm0:1", while C1E005 gives "imm1:5".
      s += std::to_string(op.imm_size);
      s += ':';
      // The sign shows whether the decoder extended the value: 6AFB gives "-5", but the byte
      // operand of 8000FF stays "FF".
      if (op.imm < 0) s += '-';
      s += Hex(static_cast<uint64_t>(op.imm < 0 ? -op.imm : op.imm));
      break;
    case NEMRIK_OPERAND_TARGET:
      // This address comes from the operand. The instruction's own target field is printed
      // separately after the flow, so a direct branch shows the address twice and both fields are
      // checked.
      s += "target:";
      s += Hex(static_cast<uint64_t>(op.imm));
      break;
    case NEMRIK_OPERAND_FAR:
      s += "far:";
      // Selector first, although the bytes hold the offset first: 9A785634121000 gives
      // "far:10:12345678".
      s += Hex(op.selector);
      s += ':';
      s += Hex(op.offset);
      break;
    default:
      // No expected string contains "none", so an operand of an unexpected kind makes its table
      // case fail.
      s += "none";
  }
  return s;
}

// "mnemonic flow [target] operands... [status]"
std::string Describe(const nemrik_instruction& in) {
  std::string s = nemrik_mnemonic_name(in.mnemonic);
  s += ' ';
  s += nemrik_flow_name(in.flow);
  // Indirect transfers have their own flow values and print no target here; their operand tells
  // where the address comes from, as in "call call_indirect reg:eax".
  if (in.flow == NEMRIK_FLOW_JUMP || in.flow == NEMRIK_FLOW_BRANCH || in.flow == NEMRIK_FLOW_CALL) {
    s += ' ';
    s += Hex(in.target);
  }
  for (unsigned i = 0; i < in.operand_count; ++i) {
    s += ' ';
    s += Describe(in.operands[i]);
  }
  // The bits are tested one by one and appended in a fixed order, so an expected string with
  // several of them must keep the order invalid, prefix, truncated.
  if (in.status & NEMRIK_STATUS_INVALID) s += " invalid";
  if (in.status & NEMRIK_STATUS_PREFIX) s += " prefix";
  if (in.status & NEMRIK_STATUS_TRUNCATED) s += " truncated";
  return s;
}

// The default address is the origin for the relative targets in the table: 7405 is two bytes long
// and jumps 5 further, so 401000 + 2 + 5 gives 401007. EXPECT is used because the ASSERT macros
// return without a value, which a function returning an instruction cannot do.
nemrik_instruction Decode(const std::string& hex, uint32_t address = 0x401000) {
  const std::vector<uint8_t> b = Bytes(hex);
  nemrik_instruction in;
  EXPECT_NE(nemrik_decode_instruction(b.data(), b.size(), address, &in), 0u) << hex;
  return in;
}

// facts must match the output of Describe character for character, including the spaces and the
// order of the operands.
struct Case {
  const char* hex;
  const char* facts;
};

// The facts of one instruction each, as its record's text says them: the
// operands of a string or port instruction come from its remark, the
// listing's literal reading of 66 E8 gives its target, a prefix record has
// no mnemonic and goes on.
const Case kCases[] = {
    {"55", "push next reg:ebp"},
    {"8BEC", "mov next reg:ebp reg:esp"},
    {"6AFB", "push next imm1:-5"},
    {"6A05", "push next imm1:5"},
    {"6878563412", "push next imm4:12345678"},
    {"666878563412", "push next imm2:5678"},
    {"E800000000", "call call 401005 target:401005"},
    {"66E80010", "call call 2004 target:2004"},
    {"E9FBFFFFFF", "jmp jump 401000 target:401000"},
    {"EBFE", "jmp jump 401000 target:401000"},
    {"7405", "jz branch 401007 target:401007"},
    {"7AFE", "jp branch 401000 target:401000"},
    {"0F8AFEFFFFFF", "jp branch 401004 target:401004"},
    {"E3FE", "jecxz branch 401000 target:401000"},
    {"67E3FE", "jcxz branch 401001 target:401001"},
    {"E2FE", "loop branch 401000 target:401000"},
    {"FF1500104000", "call call_indirect mem4:ds:[+401000/4]a4"},
    {"FFD0", "call call_indirect reg:eax"},
    {"66FF18", "call call_indirect mem2:ds:[eax]a4"},
    {"FF20", "jmp jump_indirect mem4:ds:[eax]a4"},
    {"FF28", "jmp jump_indirect mem6:ds:[eax]a4"},
    {"FFE0", "jmp jump_indirect reg:eax"},
    {"9A785634121000", "call call_indirect far:10:12345678"},
    {"EA785634121000", "jmp jump_indirect far:10:12345678"},
    {"C3", "ret return"},
    {"C20800", "ret return imm2:8"},
    {"CB", "retf return"},
    {"CF", "iretd return"},
    {"CD80", "int interrupt imm1:80"},
    {"CC", "int3 interrupt"},
    {"CE", "into interrupt"},
    {"F1", "int1 interrupt"},
    {"F4", "hlt stop"},
    {"0F0B", "ud2 stop"},
    {"0F34", "sysenter interrupt"},
    {"0F35", "sysexit return"},
    {"0F05", "syscall interrupt"},
    {"0F07", "sysret return"},
    {"8B4C2404", "mov next reg:ecx mem4:ss:[esp+4/1]a4"},
    {"8B0C8D00104000", "mov next reg:ecx mem4:ds:[+ecx*4+401000/4]a4"},
    {"8B448DF8", "mov next reg:eax mem4:ss:[ebp+ecx*4-8/1]a4"},
    {"8B848500010000", "mov next reg:eax mem4:ss:[ebp+eax*4+100/4]a4"},
    {"8B4500", "mov next reg:eax mem4:ss:[ebp+0/1]a4"},
    {"8B0424", "mov next reg:eax mem4:ss:[esp]a4"},
    {"8B0C29", "mov next reg:ecx mem4:ds:[ecx+ebp*1]a4"},
    {"8B0C0D00104000", "mov next reg:ecx mem4:ds:[+ecx*1+401000/4]a4"},
    {"8B8900104000", "mov next reg:ecx mem4:ds:[ecx+401000/4]a4"},
    {"678B00", "mov next reg:eax mem4:ds:[bx+si*1]a2"},
    {"678B4608", "mov next reg:eax mem4:ss:[bp+8/1]a2"},
    {"678B0E0010", "mov next reg:ecx mem4:ds:[+1000/2]a2"},
    {"268B00", "mov next reg:eax mem4:es:[eax]a4"},
    {"64A100000000", "mov next reg:eax mem4:fs:[+0/4]a4"},
    {"A078563412", "mov next reg:al mem1:ds:[+12345678/4]a4"},
    {"67A03412", "mov next reg:al mem1:ds:[+1234/2]a2"},
    {"C60000", "mov next mem1:ds:[eax]a4 imm1:0"},
    {"C744240478563412", "mov next mem4:ss:[esp+4/1]a4 imm4:12345678"},
    {"66C7C03412", "mov next reg:ax imm2:1234"},
    {"8000FF", "add next mem1:ds:[eax]a4 imm1:FF"},
    {"83C0FF", "add next reg:eax imm1:-1"},
    {"83C07F", "add next reg:eax imm1:7F"},
    {"6BC0FB", "imul next reg:eax reg:eax imm1:-5"},
    {"69C078563412", "imul next reg:eax reg:eax imm4:12345678"},
    {"D1E0", "shl next reg:eax imm0:1"},
    {"D3E0", "shl next reg:eax reg:cl"},
    {"C1E005", "shl next reg:eax imm1:5"},
    {"0FA4C005", "shld next reg:eax reg:eax imm1:5"},
    {"0FA5C0", "shld next reg:eax reg:eax reg:cl"},
    {"8CD8", "mov next reg:ax reg:ds"},
    {"8ED8", "mov next reg:ds reg:ax"},
    {"8CF0", "mov next reg:ax reg:"},
    {"0F20C0", "mov next reg:eax reg:cr0"},
    {"0F22D8", "mov next reg:cr3 reg:eax"},
    {"0F21E8", "mov next reg:eax reg:dr5"},
    {"0F23C8", "mov next reg:dr1 reg:eax"},
    {"D8C1", "fadd next reg:st(0) reg:st(1)"},
    {"DCC9", "fmul next reg:st(1) reg:st(0)"},
    {"D9C9", "fxch next reg:st(1)"},
    {"D9E8", "fld1 next"},
    {"DD1C24", "fstp next mem8:ss:[esp]a4"},
    {"DB2C24", "fld next mem10:ss:[esp]a4"},
    {"D93C24", "fstcw next mem2:ss:[esp]a4"},
    {"DF2C24", "fild next mem8:ss:[esp]a4"},
    {"D92424", "fldenv next mem28:ss:[esp]a4"},
    {"DD3424", "fsave next mem108:ss:[esp]a4"},
    {"0F6FC1", "movq next reg:mm0 reg:mm1"},
    {"0F7F0424", "movq next mem8:ss:[esp]a4 reg:mm0"},
    {"0F28C1", "movaps next reg:xmm0 reg:xmm1"},
    {"0F580424", "addps next reg:xmm0 mem16:ss:[esp]a4"},
    {"F30F58C1", "addss next reg:xmm0 reg:xmm1"},
    {"0FC2C100", "cmpps next reg:xmm0 reg:xmm1"},
    {"0FC2C101", "cmpps next reg:xmm0 reg:xmm1"},
    {"F30FC2C105", "cmpss next reg:xmm0 reg:xmm1"},
    {"0FC2C109", "cmpps next reg:xmm0 reg:xmm1 imm1:9"},
    {"0F1800", "prefetchnta next mem8:ds:[eax]a4"},
    {"0FAE00", "fxsave next mem512:ds:[eax]a4"},
    {"0FC708", "cmpxchg8b next mem8:ds:[eax]a4"},
    {"A4", "movs next mem1:es:[edi]a4 mem1:ds:[esi]a4"},
    {"F3A4", "movs next mem1:es:[edi]a4 mem1:ds:[esi]a4"},
    {"F3A5", "movs next mem4:es:[edi]a4 mem4:ds:[esi]a4"},
    {"66A5", "movs next mem2:es:[edi]a4 mem2:ds:[esi]a4"},
    {"F2AE", "scas next mem1:es:[edi]a4"},
    {"F3A6", "cmps next mem1:es:[edi]a4 mem1:ds:[esi]a4"},
    {"AC", "lods next mem1:ds:[esi]a4"},
    {"26AC", "lods next mem1:ds:[esi]a4"},
    {"6C", "insb next mem1:es:[edi]a4 reg:dx"},
    {"6F", "outsd next reg:dx mem4:es:[edi]a4"},
    {"E460", "in next reg:al imm1:60"},
    {"E660", "out next imm1:60 reg:al"},
    {"EC", "in next reg:al reg:dx"},
    {"EE", "out next reg:dx reg:al"},
    {"D7", "xlat next mem1:ds:[ebx+al*1]a4"},
    {"C8100001", "enter next imm2:10 imm1:1"},
    {"9C", "pushfd next"},
    {"669C", "pushfw next"},
    {"F00000", "add next mem1:ds:[eax]a4 reg:al"},
    {"F0C3", "ret return"},
    {"2626", "??? next prefix"},
    {"6666", "??? next prefix"},
    {"F390", "??? next prefix"},
    {"F30FD6C0", "movq2dq next reg:xmm0 reg:mm0"},
    {"660FD6C0", "movq next reg:xmm0 reg:xmm0"},
    {"F20FD6C0", "movdq2q next reg:mm0 reg:xmm0"},
    {"C4C0", "les next reg:eax reg:eax"},
    {"8DC0", "lea stop reg:eax reg:eax invalid"},
    {"0F00D8", "ltr next reg:ax"},
    {"8FC0", "pop next reg:eax"},
    {"FEF8", "??? stop reg:al invalid"},
    {"FFF8", "??? stop reg:eax invalid"},
    {"0F01C8", "sidt next reg:eax"},
    {"0FB6C0", "movzx next reg:eax reg:al"},
    {"0FBFC0", "movsx next reg:eax reg:ax"},
    {"0FC8", "bswap next reg:eax"},
    {"660FC8", "bswap next reg:ax"},
    {"0F0D00", "prefetch next mem8:ds:[eax]a4"},
    {"0F0FC1", "??? stop invalid"},
    {"9E", "sahf next"},
    {"E8", "call call 401005 target:401005 truncated"},
    {"0F85", "jnz branch 401006 target:401006 truncated"},
    {"2E3EA4", "??? next prefix"},
};

TEST(Instruction, FactsOfEachForm) {
  for (const Case& c : kCases) {
    const nemrik_instruction in = Decode(c.hex);
    // EXPECT lets the remaining cases run after a mismatch, and the hex names the one that failed.
    EXPECT_EQ(Describe(in), c.facts) << c.hex;
  }
}

// Every vector's bytes, walked as instructions: the lengths walk the
// listing's records, and each instruction formats to its record.
TEST(Instruction, FormatsToTheRecordOfEveryVector) {
  const auto vectors = nemrik_test::LoadVectors(NEMRIK_TEST_DATA_DIR);
  // With no vectors loaded the loop would check nothing and the test would still pass.
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors) {
    // Bytes drops an unpaired last digit, so the walk covers whole bytes only.
    const std::vector<uint8_t> b = Bytes(v.hex);
    const uint8_t* p = b.data();
    size_t left = b.size();
    uint32_t address = v.address;
    nemrik_instruction in;
    nemrik_record want, got;
    while (left) {
      const size_t n = nemrik_decode_instruction(p, left, address, &in);
      // The call inside the assertion also fills want; the macro evaluates its arguments once. A
      // difference in length ends the test, since the two decoders would no longer agree on where
      // the next instruction starts.
      ASSERT_EQ(n, nemrik_decode(p, left, address, &want)) << v.file << ":" << v.line;
      ASSERT_EQ(nemrik_format_instruction(&in, &got), n);
      // Making one side a std::string compares the characters; two plain C strings would be
      // compared by address.
      EXPECT_EQ(std::string(got.bytes), want.bytes) << v.file << ":" << v.line;
      EXPECT_EQ(std::string(got.text), want.text) << v.file << ":" << v.line;
      EXPECT_EQ(std::string(got.remark), want.remark) << v.file << ":" << v.line;
      EXPECT_EQ(got.prefix_count, want.prefix_count);
      EXPECT_EQ(in.prefix_count, want.prefix_count);
      EXPECT_EQ(in.address, address);
      EXPECT_EQ(in.length, want.length);
      // A cut-off instruction is longer than what is left: a final lone E8 has length 5 with one
      // byte remaining. The smaller number keeps memcmp inside the vector's bytes.
      EXPECT_EQ(std::memcmp(in.bytes, p, n < left ? n : left), 0);
      // This must come before the subtraction: with left 1 and n 5, left would wrap to a huge
      // value and the loop would run past the buffer.
      if (n >= left) break;
      p += n;
      left -= n;
      address += static_cast<uint32_t>(n);
    }
  }
}

TEST(Instruction, BoundsAndStatus) {
  nemrik_instruction in;
  // The pattern makes a write visible: after the three refused calls the length must still be made
  // of AB bytes.
  std::memset(&in, 0xAB, sizeof in);
  const uint8_t code[] = {0xE8, 0x01};
  EXPECT_EQ(nemrik_decode_instruction(code, 0, 0, &in), 0u);
  EXPECT_EQ(nemrik_decode_instruction(nullptr, 2, 0, &in), 0u);
  EXPECT_EQ(nemrik_decode_instruction(code, 2, 0, nullptr), 0u);
  EXPECT_EQ(in.length, 0xABABABABu);  // untouched
  // Cut off: the missing bytes are 00 in the instruction and its record.
  ASSERT_EQ(nemrik_decode_instruction(code, 2, 0xFFFFFFF0u, &in), 5u);
  EXPECT_EQ(in.status, NEMRIK_STATUS_TRUNCATED);
  // The target counts the full five-byte length, not the two bytes supplied, and the displacement
  // reads as 00000001: FFFFFFF0 + 5 + 1 is FFFFFFF6.
  EXPECT_EQ(in.target, 0xFFFFFFF0u + 5 + 1);
  EXPECT_EQ(in.bytes[1], 0x01);
  EXPECT_EQ(in.bytes[2], 0x00);
  nemrik_record r;
  ASSERT_EQ(nemrik_format_instruction(&in, &r), 5u);
  EXPECT_STREQ(r.bytes, "E8 01000000");
  // A target past FFFFFFFF wraps as the text prints it.
  const uint8_t jmp[] = {0xEB, 0x10};
  ASSERT_EQ(nemrik_decode_instruction(jmp, 2, 0xFFFFFFF8u, &in), 2u);
  // FFFFFFF8 + 2 + 10 hex is 10000000A, of which the low 32 bits remain.
  EXPECT_EQ(in.target, 0x0000000Au);
  EXPECT_EQ(nemrik_format_instruction(nullptr, &r), 0u);
  EXPECT_EQ(nemrik_format_instruction(&in, nullptr), 0u);
  // The instruction was formattable until now, so the refusal below comes from the zero length
  // alone.
  in.length = 0;
  EXPECT_EQ(nemrik_format_instruction(&in, &r), 0u);
}

// The prefix bytes in order with their kinds, counted or not.
TEST(Instruction, Prefixes) {
  nemrik_instruction in = Decode("2E66F3A5");
  // ASSERT, because the lines below read the first three prefix entries.
  ASSERT_EQ(in.prefix_total, 3u);
  EXPECT_EQ(in.prefix_count, 3u);  // as the record: 2E 66 and the kept F3
  EXPECT_EQ(in.prefixes[0], 0x2E);
  EXPECT_EQ(in.prefix_kinds[0], NEMRIK_PREFIX_SEGMENT);
  EXPECT_EQ(in.prefix_kinds[1], NEMRIK_PREFIX_OPERAND_SIZE);
  EXPECT_EQ(in.prefix_kinds[2], NEMRIK_PREFIX_REP);
  // Operand 1 is the source at [esi]. The 2E prefix moves it to cs; in the table, F3A5 without
  // that prefix reads it through ds.
  EXPECT_EQ(in.operands[1].mem.segment, NEMRIK_REGISTER_CS);
  in = Decode("F390");
  EXPECT_EQ(in.status, NEMRIK_STATUS_PREFIX);
  EXPECT_EQ(in.remark, NEMRIK_REMARK_PREFIX_REP);
  // F3 cannot be used before 90, so it becomes an instruction of its own, one byte long, and 90 is
  // left for the next decode.
  EXPECT_EQ(in.length, 1u);
  in = Decode("6467E3FE");
  EXPECT_EQ(in.prefix_kinds[1], NEMRIK_PREFIX_ADDRESS_SIZE);
  EXPECT_EQ(in.remark, NEMRIK_REMARK_NONE);
  in = Decode("F4");
  EXPECT_EQ(in.remark, NEMRIK_REMARK_HALT);
  EXPECT_EQ(in.prefix_total, 0u);
}

TEST(Instruction, Names) {
  EXPECT_STREQ(nemrik_mnemonic_name(NEMRIK_MNEMONIC_INVALID), "???");
  EXPECT_STREQ(nemrik_mnemonic_name(NEMRIK_MNEMONIC_MOV), "mov");
  EXPECT_STREQ(nemrik_mnemonic_name(NEMRIK_MNEMONIC_JZ), "jz");
  // COUNT is one past the last id. The lookups answer it with null, unlike the "no register" id,
  // whose name is a real, empty string.
  EXPECT_EQ(nemrik_mnemonic_name(NEMRIK_MNEMONIC_COUNT), nullptr);
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_NONE), "");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_EAX), "eax");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_GS), "gs");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_CR4), "cr4");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_DR5), "dr5");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_ST2), "st(2)");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_MM1), "mm1");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_XMM7), "xmm7");
  EXPECT_STREQ(nemrik_register_name(NEMRIK_REGISTER_K7), "k7");
  EXPECT_EQ(nemrik_register_name(NEMRIK_REGISTER_COUNT), nullptr);
  EXPECT_STREQ(nemrik_flow_name(NEMRIK_FLOW_JUMP_INDIRECT), "jump_indirect");
  EXPECT_STREQ(nemrik_flow_name(NEMRIK_FLOW_STOP), "stop");
  EXPECT_EQ(nemrik_flow_name(NEMRIK_FLOW_COUNT), nullptr);
  // Every id has a distinct name.
  std::vector<std::string> seen;
  for (unsigned i = 0; i < NEMRIK_MNEMONIC_COUNT; ++i) seen.push_back(nemrik_mnemonic_name(i));
  // adjacent_find sees only neighbours, so equal names have to be sorted next to each other first.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Both walks are C++20 input ranges that the range algorithms take.
static_assert(std::ranges::input_range<nemrik::InstructionRange>);
static_assert(std::ranges::input_range<nemrik::RecordRange>);
// These checks run at compile time: an iterator that stops meeting the concept breaks the build,
// not a test run.
static_assert(std::input_iterator<nemrik::InstructionIterator>);

TEST(Instruction, Ranges) {
  // Six instructions in 13 bytes: 55, 8BEC, E800000000, C3, EBFE and 66A5.
  const std::vector<uint8_t> code = Bytes("558BECE800000000C3EBFE66A5");
  const auto calls = std::ranges::count_if(
      nemrik::instructions(code.data(), code.size()),
      [](const nemrik::Instruction& i) { return i.flow == NEMRIK_FLOW_CALL; });
  EXPECT_EQ(calls, 1);
  std::vector<uint32_t> lengths;
  for (const nemrik::Instruction& i : nemrik::instructions(code.data(), code.size(), 0x1000))
    lengths.push_back(i.length);
  // The lengths add up to 13, so the walk neither skips a byte nor stops early.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{1, 2, 5, 1, 2, 2}));
  // The range is a temporary that is gone after this line, so an iterator may depend on the code
  // buffer but not on the range object it came from.
  auto it = nemrik::records(code.data(), code.size()).begin();
  it++;
  EXPECT_EQ(it->text, "mov ebp, esp");
  EXPECT_EQ(it->prefix_count, 0u);
  auto last = nemrik::instructions(code.data(), code.size()).begin();
  // Five steps from the first instruction reach the sixth, 66A5, whose single prefix is counted.
  for (int k = 0; k < 5; ++k) ++last;
  EXPECT_EQ(last->prefix_count, 1u);
  EXPECT_EQ(last->mnemonic_name(), "movs");
  EXPECT_EQ(std::string(last->record().text), "movs");
  // A null pointer with a nonzero size must give an empty range: begin equals the sentinel at
  // once, in line with the decoder returning 0 for null code.
  EXPECT_FALSE(nemrik::instructions(nullptr, 4).begin() != nemrik::InstructionRange::sentinel{});
}

}  // namespace
