// Lookup and printing of the two-byte map's instruction forms.
#include "decoder_0f/forms.h"

namespace nemrik {
namespace two_byte {
namespace {

// The index is cut by the mask, so a pick cannot leave its table: byte 4C with kNibble gives entry
// 12 before the mask. A predicate of 8 or more has no entry and takes the literal text.
const char* NameText(const Name& n, const Fields& v) {
  switch (n.pick) {
    case kEntry:
      return n.set[n.entry & n.mask];
    case kNibble:
      return n.set[v.b & 15 & n.mask];
    case kRegField:
      return n.set[v.reg & n.mask];
    case kPredicate:
      return v.imm < 8 ? n.set[v.imm & n.mask] : n.text;
    case kPrefixByte:
      return n.set[v.prefix & 15 & n.mask];
    case kText:
    default:
      return n.text;
  }
}

void PutOperand(Text<255>& out, Op op, const Fields& v) {
  switch (op) {
    case kMem:
      out.Put(v.mem->s, v.mem->n);
      break;
    case kGReg:
      // The rows of RegNames start nine entries apart, so row 2 with reg 3 is entry 21.
      out.Put(RegNames[v.row * 9 + v.reg]);
      break;
    case kGRm:
      out.Put(RegNames[v.row * 9 + v.rm]);
      break;
    case kR8Reg:
      out.Put(RegNames[v.reg]);
      break;
    case kR8Rm:
      out.Put(RegNames[v.rm]);
      break;
    case kR16Rm:
      out.Put(RegNames[9 + v.rm]);
      break;
    case kR32Rm:
      out.Put(RegNames[18 + v.rm]);
      break;
    case kMmReg:
      out.Put(Regs3DNow[v.reg]);
      break;
    case kMmRm:
      out.Put(Regs3DNow[v.rm]);
      break;
    case kXmmReg:
      out.Put(MMXRegs[v.reg]);
      break;
    case kXmmRm:
      out.Put(MMXRegs[v.rm]);
      break;
    case kCrReg:
      out.Put(ControlRegs[v.reg]);
      break;
    case kDrReg:
      out.Put(DebugRegs[v.reg]);
      break;
    case kImm:
    case kPredImm:
      out.Hex2(v.imm);
      break;
    case kCl:
      out.Put("cl");
      break;
    case kEnd:
      break;
  }
}

// The first matching row wins, so a kAny row that catches the rest has to stand after the narrower
// rows of its byte. The mod bits are masked off and play no part.
const Form* FindRow(const FormTable& t, uint8_t b, uint8_t modrm) {
  const uint8_t sub = modrm & 0x3F;
  // A byte without a row starts at 255, which is past every count, so the loop does not run.
  for (size_t i = t.index.first[b]; i < t.count; ++i) {
    const Form& f = t.rows[i];
    if (b < f.lo || b > f.hi) break;
    if (sub >= f.sub.lo && sub <= f.sub.hi) return &f;
  }
  return nullptr;
}

void PutForm(Text<255>& out, const Form& f, const Fields& v) {
  const bool spaced = f.flags & kSpaced;
  // A blank before the first operand, unless the form puts the separator
  // there too; the separator is "," or ", ".
  const bool comma_first = f.flags & kComma;
  out.Put(NameText(f.name, v));
  bool first = true;
  for (int i = 0; i < 3 && f.ops[i] != kEnd; ++i) {
    // The skip comes before the separator, so a predicate of 0-7, already named by the mnemonic,
    // leaves no trailing comma.
    if (f.ops[i] == kPredImm && v.imm < 8) continue;
    if (first && !comma_first) {
      out.Put(' ');
    } else {
      out.Put(',');
      if (spaced) out.Put(' ');
    }
    first = false;
    PutOperand(out, f.ops[i], v);
  }
}

}  // namespace

const Form* FindForm(const FormTable& plain, const FormTable& scalar, bool repeat, uint8_t b,
                     uint8_t modrm) {
  if (repeat) {
    if (const Form* f = FindRow(scalar, b, modrm)) return f;
  }
  return FindRow(plain, b, modrm);
}

FormBytes WriteForm(Decoded& d, const Form* f, const Fields& v, bool repeat) {
  if (!f) return {0, 0};
  // Emptying must precede PutForm, which appends; a null form has returned by now and leaves the
  // earlier text alone.
  if (repeat) d.AsmText.Clear();
  PutForm(d.AsmText, *f, v);
  const uint32_t imm = f->flags & kImm8 ? 1 : 0;
  if (imm) {
    d.HexText.Put(' ');
    d.HexText.Hex2(v.imm);
  }
  if (f->flags & kInvalid) d.RemarkText.Put("Invalid instruction");
  if (f->flags & kInvalidCap) d.RemarkText.Put("Invalid Instruction");
  return {imm, repeat || (f->flags & kCountsPrefix) ? 1u : 0u};
}

}  // namespace two_byte
}  // namespace nemrik
