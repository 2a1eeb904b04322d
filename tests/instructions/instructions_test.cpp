// The structured vectors of tests/data/instructions (their grammar is in
// the README there): each line through the C interface (check_case.c) and
// through the C++ range, and the vectors together name every mnemonic and
// every register of the classic map.
#include <dirent.h>
#include <gtest/gtest.h>
#include <nemrik/nemrik.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nemrik/nemrik.hpp>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vector_case.h"

namespace {

// One vector as read, with enough of its origin to name it in a failure message. The empty braces
// zero the case, and the parsing relies on it: sizes and counts grow from 0, and a name nobody
// sets stays "".
struct Line {
  std::string where;  // file:line
  std::string source;
  vector_case c{};
};

// An empty text gives no pieces at all, and a separator at the very end adds no empty piece, while
// "a::b" does give an empty one in the middle.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  return out;
}

// At most 16 digits, so the value fits 64 bits, and the whole text must be read. On failure *value
// may already hold the digits before the bad character, so it counts only after true.
bool Hex(const std::string& s, uint64_t* value) {
  if (s.empty() || s.size() > 16) return false;
  char* end = nullptr;
  *value = std::strtoull(s.c_str(), &end, 16);
  return *end == '\0';
}

// Cuts a name to 23 characters plus the NUL; the target must be one of the VECTOR_NAME_MAX arrays.
void CopyName(char* to, const std::string& from) {
  std::snprintf(to, VECTOR_NAME_MAX, "%s", from.c_str());
}

// BASE+INDEX*SCALE+DISP, as the README says.
std::string ParseAddress(const std::string& text, vector_operand* op) {
  // What an address that names neither a scale nor a displacement means.
  op->scale = 1;
  op->displacement = 0;
  std::string regs[2];
  int nregs = 0;
  size_t i = 0;
  while (i < text.size()) {
    char sign = '+';
    // The first term may go without a sign and counts as positive. Stepping over the sign here
    // lets the search below find the end of this term, not its start.
    if (text[i] == '+' || text[i] == '-') sign = text[i++];
    size_t j = text.find_first_of("+-", i);
    if (j == std::string::npos) j = text.size();
    const std::string term = text.substr(i, j - i);
    i = j;
    // Catches a trailing or doubled sign, as in "ebx+", before term[0] is looked at.
    if (term.empty()) return "an empty term in " + text;
    const size_t star = term.find('*');
    uint64_t v = 0;
    if (star != std::string::npos) {
      // A scaled term is the index wherever it stands: "ecx*4" stores index "ecx" and scale 4.
      CopyName(op->index, term.substr(0, star));
      op->scale = static_cast<unsigned>(std::atoi(term.c_str() + star + 1));
    } else if (std::islower(static_cast<unsigned char>(term[0])) && term != "a" && !Hex(term, &v)) {
      // A term comes here when it starts in lower case and does not read wholly as hex: "ebx"
      // stops at the x. Base and index are the only two places for a register, so a third is an
      // error.
      if (nregs == 2) return "three registers in " + text;
      regs[nregs++] = term;
    } else if (Hex(term, &v)) {
      // Negation wraps, then the low 32 bits are kept: "-8" becomes FFFFFFF8.
      op->displacement = static_cast<uint32_t>(sign == '-' ? 0 - v : v);
    } else {
      return "cannot read '" + term + "' in " + text;
    }
  }
  // Unscaled registers are placed only now, in the order written: the first is the base, the
  // second the index. With "ecx*4" alone the base stays "".
  if (nregs >= 1) CopyName(op->base, regs[0]);
  if (nregs == 2) {
    // A scaled term has already taken the index, so "ebx+esi+ecx*4" has one register too many.
    if (op->index[0]) return "two index registers in " + text;
    CopyName(op->index, regs[1]);
  }
  return "";
}

// The first piece between colons picks the kind, and the number of pieces must suit it. Returns ""
// or the reason, like the other parsers here.
std::string ParseOperand(const std::string& text, vector_operand* op) {
  const std::vector<std::string> f = Split(text, ':');
  // Stays -1, meaning the size is not checked, unless the operand gives one.
  op->size = -1;
  uint64_t v = 0;
  // "op0=" with nothing behind it ends here, before f[0] is read.
  if (f.empty()) return "an empty operand";
  if (f[0] == "reg" && (f.size() == 2 || f.size() == 3)) {
    op->kind = NEMRIK_OPERAND_REGISTER;
    // "reg:none" expects an operand without a register, which the case stores as "".
    CopyName(op->reg, f[1] == "none" ? "" : f[1]);
    if (f.size() == 3) op->size = std::atoi(f[2].c_str());
    return "";
  }
  // Segment, address and size are all required; a fifth piece may only be "a16", which makes the
  // address size 2 in place of 4.
  if (f[0] == "mem" && (f.size() == 4 || (f.size() == 5 && f[4] == "a16"))) {
    op->kind = NEMRIK_OPERAND_MEMORY;
    CopyName(op->segment, f[1]);
    op->size = std::atoi(f[3].c_str());
    op->address_size = f.size() == 5 ? 2 : 4;
    return ParseAddress(f[2], op);
  }
  if (f[0] == "imm" && (f.size() == 2 || f.size() == 3)) {
    op->kind = NEMRIK_OPERAND_IMMEDIATE;
    const bool negative = !f[1].empty() && f[1][0] == '-';
    if (!Hex(negative ? f[1].substr(1) : f[1], &v)) return "a bad immediate " + f[1];
    // The sign is taken off before the digits are read and put back here: "-8" gives -8. Without a
    // sign, 16 digits are a bit pattern, so sixteen F's give -1.
    op->imm = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (f.size() == 3) op->size = std::atoi(f[2].c_str());
    return "";
  }
  // Carries no value of its own: the address is the one written after the flow kind.
  if (f[0] == "target" && f.size() == 1) {
    op->kind = NEMRIK_OPERAND_TARGET;
    return "";
  }
  uint64_t s = 0;
  if (f[0] == "far" && f.size() == 3 && Hex(f[1], &s) && Hex(f[2], &v)) {
    op->kind = NEMRIK_OPERAND_FAR;
    op->selector = static_cast<uint32_t>(s);
    op->offset = static_cast<uint32_t>(v);
    return "";
  }
  // Unknown kinds and known ones with the wrong number of pieces both fall through to here.
  return "cannot read the operand " + text;
}

// The words a vector may use for its flow kind; any other word makes ParseLine reject the line.
const std::map<std::string, unsigned> kFlows = {
    {"next", NEMRIK_FLOW_NEXT},
    {"jump", NEMRIK_FLOW_JUMP},
    {"branch", NEMRIK_FLOW_BRANCH},
    {"call", NEMRIK_FLOW_CALL},
    {"jump-indirect", NEMRIK_FLOW_JUMP_INDIRECT},
    {"call-indirect", NEMRIK_FLOW_CALL_INDIRECT},
    {"return", NEMRIK_FLOW_RETURN},
    {"interrupt", NEMRIK_FLOW_INTERRUPT},
    {"stop", NEMRIK_FLOW_STOP},
};

// The words accepted after "remark="; a remark needs an entry here before a vector can name it.
const std::map<std::string, int> kRemarks = {
    {"none", NEMRIK_REMARK_NONE},
    {"operands", NEMRIK_REMARK_OPERANDS},
    {"push-es", NEMRIK_REMARK_PUSH_ES},
    {"pop-es", NEMRIK_REMARK_POP_ES},
    {"push-cs", NEMRIK_REMARK_PUSH_CS},
    {"push-ss", NEMRIK_REMARK_PUSH_SS},
    {"pop-ss", NEMRIK_REMARK_POP_SS},
    {"push-ds", NEMRIK_REMARK_PUSH_DS},
    {"pop-ds", NEMRIK_REMARK_POP_DS},
    {"pop-ip", NEMRIK_REMARK_POP_IP},
    {"icebp", NEMRIK_REMARK_ICEBP},
    {"halt", NEMRIK_REMARK_HALT},
    {"cmc", NEMRIK_REMARK_CMC},
    {"clc", NEMRIK_REMARK_CLC},
    {"stc", NEMRIK_REMARK_STC},
    {"cli", NEMRIK_REMARK_CLI},
    {"sti", NEMRIK_REMARK_STI},
    {"cld", NEMRIK_REMARK_CLD},
    {"std", NEMRIK_REMARK_STD},
    {"far-call", NEMRIK_REMARK_FAR_CALL},
    {"far-jmp", NEMRIK_REMARK_FAR_JMP},
    {"far-call-pointer", NEMRIK_REMARK_FAR_CALL_POINTER},
    {"far-jump-pointer", NEMRIK_REMARK_FAR_JUMP_POINTER},
    {"io", NEMRIK_REMARK_IO},
    {"invalid", NEMRIK_REMARK_INVALID},
    {"invalid-lower", NEMRIK_REMARK_INVALID_LOWER},
    {"invalid-bang", NEMRIK_REMARK_INVALID_BANG},
    {"illegal", NEMRIK_REMARK_ILLEGAL},
    {"illegal-lock", NEMRIK_REMARK_ILLEGAL_LOCK},
    {"invalid-segment-usage", NEMRIK_REMARK_INVALID_SEGMENT_USAGE},
    {"segment-modified", NEMRIK_REMARK_SEGMENT_MODIFIED},
    {"unknown-segment", NEMRIK_REMARK_UNKNOWN_SEGMENT},
    {"unknown-segment-modified", NEMRIK_REMARK_UNKNOWN_SEGMENT_MODIFIED},
    {"prefix-rep", NEMRIK_REMARK_PREFIX_REP},
    {"prefix-lock", NEMRIK_REMARK_PREFIX_LOCK},
    {"prefix-data-size", NEMRIK_REMARK_PREFIX_DATA_SIZE},
    {"prefix-address-size", NEMRIK_REMARK_PREFIX_ADDRESS_SIZE},
    {"prefix-es", NEMRIK_REMARK_PREFIX_ES},
    {"prefix-cs", NEMRIK_REMARK_PREFIX_CS},
    {"prefix-ss", NEMRIK_REMARK_PREFIX_SS},
    {"prefix-ds", NEMRIK_REMARK_PREFIX_DS},
    {"prefix-fs", NEMRIK_REMARK_PREFIX_FS},
    {"prefix-gs", NEMRIK_REMARK_PREFIX_GS},
};

// Reads one line into *c; returns "" or what is wrong with it.
std::string ParseLine(std::string text, vector_case* c) {
  // Only a '#' with a blank before it starts a trailing comment.
  if (size_t hash = text.find(" #"); hash != std::string::npos) text.resize(hash);
  const size_t arrow = text.find("=>");
  if (arrow == std::string::npos) return "no =>";
  std::istringstream left(text.substr(0, arrow));
  c->address = NEMRIK_DEFAULT_ADDRESS;
  // Marks these fields as not named by the line. 0 cannot serve, since a vector may expect exactly
  // that.
  c->length = c->prefix_count = c->prefix_total = c->remark = -1;
  std::string hex;
  for (std::string word; left >> word;) {
    uint64_t v = 0;
    if (word[0] == '@') {
      if (!Hex(word.substr(1), &v)) return "a bad address " + word;
      c->address = static_cast<uint32_t>(v);
    } else if (word == "|") {
      // Two digits to a byte, counting what came before the bar: "90 | F4" gives skip 1. Without a
      // bar skip stays 0 and the first instruction is the one meant.
      c->skip = hex.size() / 2;
    } else {
      hex += word;
    }
  }
  // Must come before the loop below, which stores into c->bytes without a bound of its own.
  if (hex.empty() || hex.size() % 2 || hex.size() / 2 > VECTOR_BYTES_MAX) return "bad bytes";
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint64_t v = 0;
    if (!Hex(hex.substr(i, 2), &v)) return "bad bytes " + hex;
    c->bytes[c->size++] = static_cast<uint8_t>(v);
  }
  std::istringstream right(text.substr(arrow + 2));
  std::string word;
  if (!(right >> word)) return "no mnemonic";
  CopyName(c->mnemonic, word);
  if (!(right >> word) || !kFlows.count(word)) return "no flow kind";
  c->flow = kFlows.at(word);
  // These three kinds carry a fixed address, so the line has to give it; for other kinds a bare
  // word is an error.
  const bool has_target =
      c->flow == NEMRIK_FLOW_JUMP || c->flow == NEMRIK_FLOW_BRANCH || c->flow == NEMRIK_FLOW_CALL;
  bool target_read = false;
  while (right >> word) {
    uint64_t v = 0;
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
      // The target is the only word without '=', given once and as exactly eight digits.
      if (!has_target || target_read || word.size() != 8 || !Hex(word, &v))
        return "unexpected '" + word + "'";
      c->target = static_cast<uint32_t>(v);
      target_read = true;
      continue;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key.size() == 3 && key.compare(0, 2, "op") == 0) {
      const unsigned i = static_cast<unsigned>(key[2] - '0');
      // Operands must run op0, op1 and so on without gap or repeat: "op1" first fails because the
      // count is still 0. A character below '0' wraps to a huge number and fails too.
      if (i != c->operand_count || i >= 4) return "operands out of order at " + key;
      if (std::string why = ParseOperand(value, &c->operands[i]); !why.empty()) return why;
      ++c->operand_count;
    } else if (key == "status") {
      // Several states join with '+': "prefix+truncated" sets both bits.
      for (const std::string& s : Split(value, '+')) {
        if (s == "invalid")
          c->status |= NEMRIK_STATUS_INVALID;
        else if (s == "prefix")
          c->status |= NEMRIK_STATUS_PREFIX;
        else if (s == "truncated")
          c->status |= NEMRIK_STATUS_TRUNCATED;
        else
          return "an unknown status " + s;
      }
    } else if (key == "remark") {
      if (!kRemarks.count(value)) return "an unknown remark " + value;
      c->remark = kRemarks.at(value);
    } else if (key == "len") {
      c->length = std::atoi(value.c_str());
    } else if (key == "count") {
      c->prefix_count = std::atoi(value.c_str());
    } else if (key == "prefixes") {
      // Leaves -1 as soon as the key appears, so an empty "prefixes=" expects a list of none.
      c->prefix_total = 0;
      for (const std::string& p : Split(value, ',')) {
        // The count is tested before the store, as the array has eight places.
        if (!Hex(p, &v) || c->prefix_total >= 8) return "bad prefixes " + value;
        c->prefixes[c->prefix_total++] = static_cast<uint8_t>(v);
      }
    } else {
      // A misspelt key is an error, so it cannot quietly drop a check.
      return "an unknown field " + key;
    }
  }
  if (has_target && !target_read) return "no target after the flow kind";
  return "";
}

// Reads each .txt file of the data directory. A directory that cannot be opened gives an empty
// list, which FilesArePresent turns into a failure.
std::vector<Line> LoadLines() {
  const std::string dir = NEMRIK_INSTRUCTION_DATA_DIR;
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length test keeps size() - 4 from wrapping and leaves out a file called just ".txt".
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) files.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting makes the order of the vectors repeatable.
  std::sort(files.begin(), files.end());
  std::vector<Line> lines;
  for (const std::string& name : files) {
    std::ifstream in(dir + "/" + name);
    std::string text;
    // Blank and comment lines are counted too, so the number in where is the real line of the
    // file.
    for (int n = 1; std::getline(in, text); ++n) {
      const size_t first = text.find_first_not_of(" \t");
      if (first == std::string::npos || text[first] == '#') continue;
      Line line;
      line.where = name + ":" + std::to_string(n);
      line.source = text;
      const std::string why = ParseLine(text, &line.c);
      // A bad line is reported but still added, holding whatever was read before the error.
      if (!why.empty()) ADD_FAILURE() << line.where << ": " << why << "\n  " << text;
      lines.push_back(line);
    }
  }
  return lines;
}

// Loads once, on the first call, so parse errors are reported in whichever test asks first.
const std::vector<Line>& Lines() {
  static const std::vector<Line> lines = LoadLines();
  return lines;
}

// Without this the loops over the vectors would pass on an empty list.
TEST(InstructionVectors, FilesArePresent) {
  EXPECT_GT(Lines().size(), 500u);
}

TEST(InstructionVectors, FieldsMatchThroughC) {
  for (const Line& line : Lines()) {
    char why[4096];
    nemrik_instruction insn;
    EXPECT_TRUE(check_vector_case(&line.c, &insn, why, sizeof why))
        << line.where << ":" << why << "\n  " << line.source;
  }
}

// The C++ range walks the same bytes into the same instructions, and the
// record range into the same records.
TEST(InstructionVectors, CppRangeGivesTheSameInstructions) {
  static_assert(std::ranges::input_range<nemrik::InstructionRange>);
  for (const Line& line : Lines()) {
    const vector_case& c = line.c;
    // Offset of the current instruction from the first byte, kept by adding up the lengths.
    size_t at = 0;
    bool found = false;
    for (const nemrik::Instruction& i : nemrik::instructions(c.bytes, c.size, c.address)) {
      if (at == c.skip) {
        nemrik_instruction direct;
        // Decodes afresh at the same offset and address, to show that reaching an instruction by
        // iteration gives what a direct call gives.
        nemrik_decode_instruction(c.bytes + at, c.size - at, c.address + static_cast<uint32_t>(at),
                                  &direct);
        const nemrik_instruction& got = i;
        // Compares whole structs byte by byte, so a difference in a field the vector never names
        // shows up as well.
        EXPECT_EQ(std::memcmp(&got, &direct, sizeof direct), 0) << line.where;
        EXPECT_EQ(i.mnemonic_name(), std::string_view(c.mnemonic)) << line.where;
        EXPECT_EQ(i.has_target(), c.flow == NEMRIK_FLOW_JUMP || c.flow == NEMRIK_FLOW_BRANCH ||
                                      c.flow == NEMRIK_FLOW_CALL)
            << line.where;
        nemrik_record from_range = i.record(), decoded;
        nemrik_decode(c.bytes + at, c.size - at, c.address + static_cast<uint32_t>(at), &decoded);
        EXPECT_STREQ(from_range.text, decoded.text) << line.where;
        found = true;
        break;
      }
      // If an instruction reaches across the skip point, say 2 bytes long with skip 1, the offset
      // never equals skip and found stays false.
      at += i.length;
    }
    EXPECT_TRUE(found) << line.where << ": no instruction starts at byte " << c.skip;
  }
}

// Every mnemonic id and every register of the classic map has a vector.
TEST(InstructionVectors, EveryMnemonicAndRegisterIsCovered) {
  std::set<std::string> mnemonics, registers;
  for (const Line& line : Lines()) {
    mnemonics.insert(line.c.mnemonic);
    // Registers count wherever they occur: as an operand, a segment, a base or an index.
    for (unsigned i = 0; i < line.c.operand_count; ++i) {
      const vector_operand& op = line.c.operands[i];
      for (const char* name : {op.reg, op.segment, op.base, op.index}) registers.insert(name);
    }
  }
  for (unsigned id = 0; id < NEMRIK_MNEMONIC_COUNT; ++id)
    EXPECT_TRUE(mnemonics.count(nemrik_mnemonic_name(id)))
        << "no vector names the mnemonic " << nemrik_mnemonic_name(id);
  // Walks the ids from AL to XMM7, both included, so a register id added between them needs a
  // vector too.
  for (unsigned id = NEMRIK_REGISTER_AL; id <= NEMRIK_REGISTER_XMM7; ++id)
    EXPECT_TRUE(registers.count(nemrik_register_name(id)))
        << "no vector names the register " << nemrik_register_name(id);
}

}  // namespace
