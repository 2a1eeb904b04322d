// What every instruction of nemrik_decode_instruction must satisfy, checked
// by the fuzz target fuzz_instruction on arbitrary bytes and by the
// reference enumeration (tests/reference) on every form:
//   - the fields are sound: a length of 1 to 16 whose bytes are the input's
//     (00 past its end, and then the truncated flag), known ids and kinds,
//     at most four operands, the prefixes the first bytes;
//   - a target is present exactly for the flow kinds that have one: one
//     operand of kind TARGET holding it, printed in the text as eight
//     digits; the other kinds have neither;
//   - an invalid instruction stops the flow;
//   - every register an operand names (a register, a segment, a base, an
//     index) appears in the record's text or remark.
// Over the public interface only.
#ifndef NEMRIK_FUZZ_INSTRUCTION_INVARIANTS_H_
#define NEMRIK_FUZZ_INSTRUCTION_INVARIANTS_H_

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "nemrik/nemrik.h"

namespace nemrik_fuzz {

// Whether the name of a register is in the text or the remark, in any
// case (segment names and 16-bit address registers are upper case; st(0)
// is also written "st").
inline bool Appears(const nemrik_record& r, unsigned id) {
  if (id == NEMRIK_REGISTER_NONE) return true;
  const char* name = nemrik_register_name(id);
  if (!name || !*name) return false;
  if (id == NEMRIK_REGISTER_ST0) name = "st";
  const size_t n = std::strlen(name);
  for (const char* text : {r.text, r.remark}) {
    for (const char* p = text; *p; ++p) {
      size_t k = 0;
      while (k < n && p[k] && std::tolower(static_cast<unsigned char>(p[k])) == name[k]) ++k;
      if (k == n) return true;
    }
  }
  return false;
}

inline bool SameRecord(const nemrik_record& a, const nemrik_record& b) {
  return a.address == b.address && a.length == b.length && a.prefix_count == b.prefix_count &&
         a.bytes_length == b.bytes_length && a.text_length == b.text_length &&
         a.remark_length == b.remark_length && std::strcmp(a.bytes, b.bytes) == 0 &&
         std::strcmp(a.text, b.text) == 0 && std::strcmp(a.remark, b.remark) == 0;
}

inline void AppendRecord(std::string& s, const nemrik_record& r) {
  char address[16];
  std::snprintf(address, sizeof address, "%08X|", static_cast<unsigned>(r.address));
  s += address;
  s.append(r.bytes, r.bytes_length).append("|").append(r.text, r.text_length).append("|");
  s += std::to_string(r.length);
  s.append("|").append(r.remark, r.remark_length).append("#");
}

inline bool HasTarget(unsigned flow) {
  return flow == NEMRIK_FLOW_JUMP || flow == NEMRIK_FLOW_BRANCH || flow == NEMRIK_FLOW_CALL;
}

// The invariants of one instruction decoded from code[0, size), whose
// record (nemrik_decode's) is r: what is wrong, or "" (the first fault).
inline std::string CheckInstruction(const nemrik_instruction& insn, const nemrik_record& r,
                                    const uint8_t* code, size_t size) {
  std::string fault;
  auto broken = [&](const char* what) {
    if (!fault.empty()) return;
    char address[16];
    std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(r.address));
    fault = std::string("at ") + address + " (" + r.bytes + "|" + r.text + "|" +
            std::to_string(r.length) + "|" + r.remark + "): " + what;
  };
  if (insn.length < 1 || insn.length > NEMRIK_INSTRUCTION_BYTES_MAX) broken("the length");
  for (uint32_t i = 0; i < insn.length; ++i)
    if (insn.bytes[i] != (i < size ? code[i] : 0)) broken("the bytes are not the input's");
  if (((insn.status & NEMRIK_STATUS_TRUNCATED) != 0) != (insn.length > size))
    broken("the truncated flag");
  if (insn.status & ~7u) broken("an unknown status flag");
  if (insn.prefix_total > insn.length || insn.prefix_total > NEMRIK_PREFIXES_MAX)
    broken("the prefix total");
  for (unsigned i = 0; i < insn.prefix_total; ++i)
    if (insn.prefixes[i] != insn.bytes[i]) broken("the prefixes are not the first bytes");
  if (!nemrik_mnemonic_name(insn.mnemonic)) broken("an unknown mnemonic id");
  if (!nemrik_flow_name(insn.flow)) broken("an unknown flow kind");
  if ((insn.status & NEMRIK_STATUS_INVALID) && insn.flow != NEMRIK_FLOW_STOP)
    broken("an invalid instruction that does not stop");
  if (insn.operand_count > 4) broken("more than four operands");

  unsigned targets = 0;
  for (unsigned i = 0; i < insn.operand_count; ++i) {
    const nemrik_operand& op = insn.operands[i];
    switch (op.kind) {
      case NEMRIK_OPERAND_REGISTER:
        if (!nemrik_register_name(op.reg)) broken("an unknown register id");
        if (!Appears(r, op.reg)) broken("a register operand is not in the text");
        break;
      case NEMRIK_OPERAND_MEMORY:
        if (!Appears(r, op.mem.segment) || !Appears(r, op.mem.base) || !Appears(r, op.mem.index))
          broken("a register of a memory operand is not in the text");
        if (op.mem.segment == NEMRIK_REGISTER_NONE) broken("a memory operand without segment");
        if (op.mem.scale != 1 && op.mem.scale != 2 && op.mem.scale != 4 && op.mem.scale != 8)
          broken("a scale");
        if (op.mem.address_size != 2 && op.mem.address_size != 4) broken("an address size");
        break;
      case NEMRIK_OPERAND_TARGET:
        ++targets;
        if (op.imm != static_cast<int64_t>(insn.target)) broken("the target operand");
        break;
      case NEMRIK_OPERAND_IMMEDIATE:
      case NEMRIK_OPERAND_FAR:
        break;
      default:
        broken("an unknown operand kind");
    }
  }
  for (unsigned i = insn.operand_count; i < 4; ++i)
    if (insn.operands[i].kind != NEMRIK_OPERAND_NONE) broken("an operand past the count");
  if (HasTarget(insn.flow)) {
    if (targets != 1) broken("a branch without one target operand");
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(insn.target));
    if (!std::strstr(r.text, digits)) broken("the target is not the one in the text");
  } else if (targets != 0 || insn.target != 0) {
    broken("a target on a flow kind that has none");
  }
  return fault;
}

}  // namespace nemrik_fuzz

#endif  // NEMRIK_FUZZ_INSTRUCTION_INVARIANTS_H_
