// The instruction as data against Capstone (detail on) on real code: the
// .text of 32-bit ELF files, walked with nemrik_decode_instruction. Where
// both decoders give the instruction the same length and mnemonic (up to
// the alias table below), the flow kind, the branch target and each
// operand's kind, registers, scale and displacement are compared. Prints
// the agreement and the disagreements by kind, each with an example and,
// where it is known, the reason.
//
//   capstone_diff [--min PERCENT] [--examples N] FILE...
//
// The exit status is 1 when the agreement is below --min (default 0: never).
#include <capstone/capstone.h>
#include <nemrik/nemrik.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/elf_text.h"

namespace {

// Our mnemonic's name -> Capstone's, where they differ. String
// instructions take the size suffix of their operand (see Mnemonic).
const std::map<std::string, std::string> kAliases = {
    {"jnb", "jae"},       {"jz", "je"},         {"jnz", "jne"},        {"setnb", "setae"},
    {"setpe", "setp"},    {"setpo", "setnp"},   {"cmovnb", "cmovae"},  {"cmovpe", "cmovp"},
    {"cmovpo", "cmovnp"}, {"pushad", "pushal"}, {"popad", "popal"},    {"xlat", "xlatb"},
    {"fstsw", "fnstsw"},  {"fstcw", "fnstcw"},  {"fstenv", "fnstenv"}, {"fsave", "fnsave"},
    {"fclex", "fnclex"},  {"finit", "fninit"},
};

// Reasons for the differences that follow from the listing's format rather
// than from a fault: by "mnemonic: field", or by the field alone.
const std::map<std::string, std::string> kReasons = {
    {"stos: operand count", "Capstone adds the accumulator; the listing names the memory alone"},
    {"lods: operand count", "Capstone adds the accumulator; the listing names the memory alone"},
    {"scas: operand count", "Capstone adds the accumulator; the listing names the memory alone"},
    {"outsb: address registers", "the listing names ES:[edi] for outs, the processor DS:[esi]"},
    {"outsd: address registers", "the listing names ES:[edi] for outs, the processor DS:[esi]"},
    {"outsw: address registers", "the listing names ES:[edi] for outs, the processor DS:[esi]"},
    {"arpl: register", "the listing names 63's registers from the 32-bit row (arpl is 16-bit)"},
    {"mov: register", "the listing names the 16-bit register of 8C/8E, Capstone the 32-bit one"},
    {"movd: register", "the listing names an mm register for the r/m of 0F 6E (its format)"},
    {"pmovmskb: register", "under 66 the listing names the 16-bit row for the destination"},
    {"call: target", "66 E8: the listing's 16-bit target (address - 400000 + length + d)"},
    {"jmp: target", "66 E9: the listing's 16-bit target (address - 400000 + length + d)"},
    {"mm where 66 makes xmm",
     "66 0F xx is decoded as its MMX form: no prefix switches mm to xmm in the listing"},
};

using nemrik_tools::ReadText;
using nemrik_tools::Section;

// Two uppercase digits a byte with no blanks: the bytes 0F 6E give "0F6E".
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// Our mnemonic as Capstone spells it.
std::string Mnemonic(const nemrik_instruction& insn) {
  // The suffix comes from the size of the first operand, so movs on one byte becomes movsb and on
  // two movsw. Any other size, and an instruction without operands, gets d.
  std::string m = nemrik_mnemonic_name(insn.mnemonic);
  if (m == "movs" || m == "cmps" || m == "stos" || m == "lods" || m == "scas") {
    const unsigned size = insn.operand_count ? insn.operands[0].size : 0;
    return m + (size == 1 ? "b" : size == 2 ? "w" : "d");
  }
  auto it = kAliases.find(m);
  // A name outside the alias table is taken to be spelled alike and passes unchanged; jz becomes
  // je.
  return it == kAliases.end() ? m : it->second;
}

// Capstone's mnemonic without the prefix words, and the far branches
// under the names of the near ones (the listing writes call, jmp).
std::string CapstoneMnemonic(const cs_insn* in, const nemrik_instruction& insn) {
  std::string m = in->mnemonic;
  // Each word includes its blank, so "rep " cannot cut into "repe ". The loop goes on after a
  // match, so "lock " followed by a repeat prefix loses both.
  for (const char* word : {"lock ", "rep ", "repe ", "repne ", "repz ", "repnz "}) {
    const size_t n = std::strlen(word);
    if (m.compare(0, n, word) == 0) m.erase(0, n);
  }
  // The far test looks at our operand, not at Capstone's name, so an ljmp whose operand is memory
  // keeps its l.
  const bool far = insn.operand_count == 1 && insn.operands[0].kind == NEMRIK_OPERAND_FAR;
  if (far && (m == "ljmp" || m == "lcall")) m.erase(0, 1);
  return m;
}

// The groups are part of the detail that main switches on; only the first groups_count entries are
// valid.
bool InGroup(const cs_detail* d, uint8_t group) {
  for (uint8_t i = 0; i < d->groups_count; ++i)
    if (d->groups[i] == group) return true;
  return false;
}

// Capstone's instruction as one of our flow kinds.
unsigned Flow(const cs_insn* in) {
  // The first match decides, so the order matters: instructions picked out by name, such as hlt
  // and ud2, are settled before the broader groups are asked.
  const std::string m = in->mnemonic;
  const cs_x86& x = in->detail->x86;
  // A call or jump to a fixed address has one immediate operand. call eax has a register there, so
  // it is not direct and becomes NEMRIK_FLOW_CALL_INDIRECT.
  const bool direct = x.op_count == 1 && x.operands[0].type == X86_OP_IMM;
  if (m == "hlt" || m == "ud2") return NEMRIK_FLOW_STOP;
  if (m == "sysexit" || m == "sysret" || InGroup(in->detail, CS_GRP_RET) ||
      InGroup(in->detail, CS_GRP_IRET))
    return NEMRIK_FLOW_RETURN;
  if (m == "syscall" || m == "sysenter" || m == "int" || m == "int1" || m == "int3" ||
      m == "into" || InGroup(in->detail, CS_GRP_INT))
    return NEMRIK_FLOW_INTERRUPT;
  if (InGroup(in->detail, CS_GRP_CALL))
    return direct ? NEMRIK_FLOW_CALL : NEMRIK_FLOW_CALL_INDIRECT;
  if (m == "loop" || m == "loope" || m == "loopne" || m == "jecxz" || m == "jcxz")
    return NEMRIK_FLOW_BRANCH;  // Capstone puts them in no group
  if (InGroup(in->detail, CS_GRP_JUMP)) {
    // The jump group holds conditional jumps too, so the unconditional ones are told apart by name
    // and the rest fall through to NEMRIK_FLOW_BRANCH.
    if (m == "jmp" || m == "ljmp") return direct ? NEMRIK_FLOW_JUMP : NEMRIK_FLOW_JUMP_INDIRECT;
    return NEMRIK_FLOW_BRANCH;
  }
  return NEMRIK_FLOW_NEXT;
}

std::string CapstoneRegister(csh handle, unsigned reg) {
  // No register gives an empty string, by which Compare sees that there is no index or no segment.
  // The "?" for a register without a name keeps a NULL out of std::string and shows up as a
  // difference.
  if (reg == X86_REG_INVALID) return "";
  const char* name = cs_reg_name(handle, reg);
  return name ? name : "?";
}

// How often one kind occurred, with the text of its first occurrence.
struct Disagreement {
  size_t count = 0;
  std::string example;
};

// Every walked instruction is counted in exactly one of ours_invalid, capstone_none,
// length_differs, mnemonic_differs and compared. agreed and explained are separate parts of
// compared. by_kind counts differing fields, so an instruction with two of them adds two there.
struct Tally {
  size_t walked = 0, ours_invalid = 0, capstone_none = 0, length_differs = 0, mnemonic_differs = 0,
         compared = 0, agreed = 0, explained = 0;
  std::map<std::string, Disagreement> by_kind;
  std::map<std::string, Disagreement> mnemonics;  // the pairs that differ
  std::map<std::string, Disagreement> lengths;    // the pairs whose lengths differ
};

// Compares the facts of one instruction both decode alike; returns the
// kinds of the fields that differ.
std::vector<std::string> Compare(csh handle, const nemrik_instruction& insn, const cs_insn* in) {
  std::vector<std::string> kinds;
  const cs_x86& x = in->detail->x86;
  // Flow is compared before the operands, so the early returns below still report it.
  if (Flow(in) != insn.flow) kinds.push_back("flow");
  // Capstone's operands, a far pointer (two immediates) taken as one.
  std::vector<cs_x86_op> ops(x.operands, x.operands + x.op_count);
  const bool far = insn.operand_count == 1 && insn.operands[0].kind == NEMRIK_OPERAND_FAR;
  // Our single far operand faces two immediates, the selector first and the offset second, so they
  // are checked here and the pairing by index below is skipped.
  if (far && ops.size() == 2 && ops[0].type == X86_OP_IMM && ops[1].type == X86_OP_IMM) {
    if (insn.operands[0].selector != static_cast<uint16_t>(ops[0].imm) ||
        insn.operands[0].offset != static_cast<uint32_t>(ops[1].imm))
      kinds.push_back("far pointer");
    return kinds;
  }
  // The listing names st(0) where Capstone leaves it implicit (fadd
  // st,st(1); faddp st(1),st): without it the operands are the same.
  std::vector<nemrik_operand> ours(insn.operands, insn.operands + insn.operand_count);
  // Done only when we have exactly one operand more, and only the first st(0) goes: fadd st,st(1)
  // is left with st(1), which then lines up with Capstone's single operand.
  if (ours.size() == ops.size() + 1) {
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i].kind == NEMRIK_OPERAND_REGISTER && ours[i].reg == NEMRIK_REGISTER_ST0) {
        ours.erase(ours.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  // The operands below are paired by index, which means nothing for lists of different lengths.
  if (ops.size() != ours.size()) {
    kinds.push_back("operand count");
    return kinds;
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    const nemrik_operand& o = ours[i];
    const cs_x86_op& c = ops[i];
    switch (o.kind) {
      case NEMRIK_OPERAND_REGISTER:
        // An xmm register against one of mm0 to mm7 gets a kind of its own, which one entry of
        // kReasons explains for every mnemonic; any other mismatch is a plain "register".
        if (c.type != X86_OP_REG)
          kinds.push_back("operand kind");
        else if (const std::string theirs = CapstoneRegister(handle, c.reg);
                 theirs != nemrik_register_name(o.reg))
          kinds.push_back(theirs.compare(0, 3, "xmm") == 0 && o.reg >= NEMRIK_REGISTER_MM0 &&
                                  o.reg <= NEMRIK_REGISTER_MM7
                              ? "mm where 66 makes xmm"
                              : "register");
        break;
      case NEMRIK_OPERAND_MEMORY: {
        if (c.type != X86_OP_MEM) {
          kinds.push_back("operand kind");
          break;
        }
        const std::string base = CapstoneRegister(handle, c.mem.base);
        const std::string index = CapstoneRegister(handle, c.mem.index);
        std::string segment = CapstoneRegister(handle, c.mem.segment);
        // On x86 an address based on the stack or frame pointer defaults to the stack segment:
        // [ebp-4] is ss, [eax] is ds.
        if (segment.empty())  // the default segment, which the listing names
          segment = base == "esp" || base == "ebp" || base == "bp" ? "ss" : "ds";
        // The segment is looked at only if base and index agree, since a different base can also
        // change the default segment and one difference would be reported twice.
        if (base != nemrik_register_name(o.mem.base) || index != nemrik_register_name(o.mem.index))
          kinds.push_back("address registers");
        else if (segment != nemrik_register_name(o.mem.segment))
          kinds.push_back("segment");
        // Without an index the scale has no effect on the address, so it is not compared.
        if (!index.empty() && c.mem.scale != o.mem.scale) kinds.push_back("scale");
        // A 16-bit address keeps only the low 16 bits of its displacement, so FFFE and its
        // sign-extended form FFFFFFFE must count as equal.
        const uint32_t mask = o.mem.address_size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        if ((static_cast<uint32_t>(c.mem.disp) & mask) !=
            (static_cast<uint32_t>(o.mem.displacement) & mask))
          kinds.push_back("displacement");
        break;
      }
      // Only the kind is checked here; the immediate's value is not compared.
      case NEMRIK_OPERAND_IMMEDIATE:
        if (c.type != X86_OP_IMM) kinds.push_back("operand kind");
        break;
      case NEMRIK_OPERAND_TARGET:
        // Checked against insn.target, not a field of the operand. Capstone's immediate is 64 bits
        // wide, and the cast keeps the 32 that matter in this mode.
        if (c.type != X86_OP_IMM)
          kinds.push_back("operand kind");
        else if (static_cast<uint32_t>(c.imm) != insn.target)
          kinds.push_back("target");
        break;
      default:
        kinds.push_back("operand kind");
    }
  }
  return kinds;
}

// The listed reason of a disagreement "mnemonic: field", or NULL.
const char* Reason(const std::string& kind) {
  // The full key goes first, so a reason for one mnemonic wins over a general one. "paddb: mm
  // where 66 makes xmm" is not listed as such and is then found by the part after ": ", which kind
  // must contain. The pointer stays valid because kReasons never changes.
  auto it = kReasons.find(kind);
  if (it == kReasons.end()) it = kReasons.find(kind.substr(kind.find(": ") + 2));
  return it == kReasons.end() ? nullptr : it->second.c_str();
}

void Note(Disagreement& d, const std::string& example) {
  if (d.count++ == 0) d.example = example;
}

}  // namespace

// Walks each section from its start, decodes at each position with our decoder and then gives
// Capstone the same bytes and address. Our length alone sets the next position, so a disagreement
// cannot put the two decoders out of step. The results gather in one Tally over all files and are
// printed at the end. The exit status is 2 for wrong usage or when Capstone does not open.
int main(int argc, char** argv) {
  double min = 0;
  size_t examples = 40;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    // An option that comes last, with no value behind it, falls through and is taken as a file
    // name.
    if (!std::strcmp(argv[i], "--min") && i + 1 < argc)
      min = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--examples") && i + 1 < argc)
      examples = static_cast<size_t>(std::atoi(argv[++i]));
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: capstone_diff [--min PERCENT] [--examples N] FILE...\n");
    return 2;
  }
  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
    std::fprintf(stderr, "capstone_diff: cs_open failed\n");
    return 2;
  }
  // Flow and Compare read in->detail. The option has to be set before cs_malloc, which allocates
  // the detail only when it is on.
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* in = cs_malloc(handle);
  Tally t;
  for (const char* file : files) {
    Section s;
    std::string why;
    // A file that cannot be used is reported and passed over; it does not change the exit status.
    if (!ReadText(file, &s, &why)) {
      std::printf("%s: %s, skipped\n", file, why.c_str());
      continue;
    }
    size_t at = 0;
    while (at < s.code.size()) {
      nemrik_instruction insn;
      const size_t n = nemrik_decode_instruction(s.code.data() + at, s.code.size() - at,
                                                 s.address + static_cast<uint32_t>(at), &insn);
      // A length of 0 would leave at where it is and the loop would not end.
      if (n == 0) break;
      ++t.walked;
      // cs_disasm_iter moves the pointer, size and address it is given, so it gets copies and the
      // walk keeps its own position.
      const uint8_t* p = s.code.data() + at;
      size_t left = s.code.size() - at;
      uint64_t address = s.address + at;
      // Moved before the checks, so each continue below goes on to the next instruction. From here
      // this instruction starts at at - n.
      at += n;
      if (insn.status) {
        ++t.ours_invalid;
        continue;
      }
      if (!cs_disasm_iter(handle, &p, &left, &address, in)) {
        ++t.capstone_none;
        continue;
      }
      nemrik_record r;
      nemrik_format_instruction(&insn, &r);
      const std::string text = std::string(Hex(in->bytes, in->size)) + " at " +
                               std::to_string(insn.address) + ": " + r.text + " (" +
                               nemrik_flow_name(insn.flow) + ") | capstone: " + in->mnemonic + " " +
                               in->op_str;
      // Settled before the names, because with different lengths the two have not read the same
      // bytes as the instruction.
      if (in->size != n) {
        ++t.length_differs;
        Note(t.lengths[std::string(nemrik_mnemonic_name(insn.mnemonic)) + " / " + in->mnemonic],
             Hex(s.code.data() + at - n, n) + ": " + r.text + " | capstone: " + in->mnemonic + " " +
                 in->op_str + " (" + std::to_string(in->size) + " bytes)");
        continue;
      }
      const std::string ours = Mnemonic(insn);
      if (ours != CapstoneMnemonic(in, insn)) {
        ++t.mnemonic_differs;
        Note(t.mnemonics[ours + " / " + in->mnemonic], text);
        continue;
      }
      ++t.compared;
      const std::vector<std::string> kinds = Compare(handle, insn, in);
      if (kinds.empty()) {
        ++t.agreed;
        continue;
      }
      // Stays true only if every differing field has a listed reason. Note comes first in the
      // loop, so each difference is counted whether or not it is explained.
      bool explained = true;
      for (const std::string& k : kinds) {
        const std::string kind = std::string(nemrik_mnemonic_name(insn.mnemonic)) + ": " + k;
        Note(t.by_kind[kind], text);
        explained = explained && Reason(kind);
      }
      if (explained) ++t.explained;
    }
  }
  cs_free(in, 1);
  cs_close(&handle);

  // With nothing compared the share is 0, so any --min above 0 then fails.
  const double share = t.compared ? 100.0 * t.agreed / t.compared : 0;
  std::printf(
      "instructions walked: %zu; invalid or prefix records (ours): %zu; none for "
      "Capstone: %zu; lengths differ: %zu; mnemonics differ: %zu\n",
      t.walked, t.ours_invalid, t.capstone_none, t.length_differs, t.mnemonic_differs);
  std::printf("compared: %zu; every field agrees: %zu (%.3f%%)\n", t.compared, t.agreed, share);
  std::printf("differ for a listed reason: %zu; agree or differ for a listed reason: %.3f%%\n",
              t.explained, t.compared ? 100.0 * (t.agreed + t.explained) / t.compared : 0);
  std::printf("\ndisagreements by mnemonic and field (count, example, reason):\n");
  size_t shown = 0;
  for (const auto& [kind, d] : t.by_kind) {
    // Stops after the given number of kinds, so 0 prints none. The map is sorted by name, so these
    // are the first by name, not the most frequent.
    if (shown++ == examples) break;
    const char* reason = Reason(kind);
    std::printf("  %-32s %8zu  %s\n      %s\n", kind.c_str(), d.count, d.example.c_str(),
                reason ? reason : "(no reason listed)");
  }
  std::printf("\nlengths that differ (ours / Capstone's; not compared):\n");
  for (const auto& [pair, d] : t.lengths)
    std::printf("  %-28s %8zu  %s\n", pair.c_str(), d.count, d.example.c_str());
  std::printf("\nmnemonics that differ (ours / Capstone's; not compared):\n");
  shown = 0;
  for (const auto& [pair, d] : t.mnemonics) {
    if (shown++ == examples) break;
    std::printf("  %-28s %8zu  %s\n", pair.c_str(), d.count, d.example.c_str());
  }
  // The small addend absorbs rounding, so a share equal to min passes. Only full agreement counts
  // here: differences with a listed reason do not raise the share.
  return share + 1e-9 < min ? 1 : 0;
}
