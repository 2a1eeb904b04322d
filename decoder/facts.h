// The decoder of the forms in forms/: reads one instruction's bytes into an
// instruction's facts (nemrik_instruction) and writes no text. One piece
// of code per operand form; the row says which forms an opcode has.
#ifndef NEMRIK_DECODER_FACTS_H_
#define NEMRIK_DECODER_FACTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "forms/forms.h"
#include "listing/tables.h"
#include "nemrik/nemrik.h"

namespace nemrik {

// The 32-bit memory operand of the ModRM byte at p (p[1] the SIB byte where
// one follows): its facts, and the bytes of ModRM, SIB and displacement.
NEMRIK_INLINE uint32_t DecodeMemory(const uint8_t* p, nemrik_memory* out) {
  // Built in a local and stored at once: the byte stores into *out could
  // alias p for the compiler.
  const uint8_t modrm = p[0], sib = p[1];
  const uint8_t mod = modrm >> 6, rm = modrm & 7;
  nemrik_memory m{};
  uint32_t size = 1;
  bool stack;
  const uint8_t* disp = p + 1;
  m.scale = 1;
  m.address_size = 4;
  if (rm != 4) {
    stack = rm == 5 && mod != 0;
    m.base = mod == 0 && rm == 5 ? uint8_t{NEMRIK_REGISTER_NONE}
                                 : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + rm);
  } else {
    const uint8_t base = sib & 7, index = (sib >> 3) & 7;
    stack = base == 4 || (base == 5 && mod != 0);
    m.base = mod == 0 && base == 5 ? uint8_t{NEMRIK_REGISTER_NONE}
                                   : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + base);
    if (index != 4) {
      m.index = static_cast<uint8_t>(NEMRIK_REGISTER_EAX + index);
      m.scale = static_cast<uint8_t>(1u << (sib >> 6));
    }
    ++size;
    ++disp;
  }
  m.segment = stack ? uint8_t{NEMRIK_REGISTER_SS} : uint8_t{NEMRIK_REGISTER_DS};
  if (mod == 1) {
    m.displacement = static_cast<int8_t>(disp[0]);
    m.displacement_size = 1;
    size += 1;
  } else if (mod == 2 || m.base == NEMRIK_REGISTER_NONE) {
    m.displacement = static_cast<int32_t>(Le32(disp));
    m.displacement_size = 4;
    size += 4;
  }
  *out = m;
  return size;
}

// The first eight bytes of an operand (kind, reg, size, imm_size and the
// reserved bytes) in one store.
static_assert(offsetof(nemrik_operand, kind) == 0 && offsetof(nemrik_operand, reg) == 1 &&
                  offsetof(nemrik_operand, size) == 2 && offsetof(nemrik_operand, imm_size) == 4 &&
                  offsetof(nemrik_operand, mem) == 8,
              "the operand's head is eight bytes");
inline void SetHead(nemrik_operand* o, unsigned kind, unsigned reg, unsigned size,
                    unsigned imm_size) {
  const uint64_t head = kind | reg << 8 | uint64_t{size} << 16 | uint64_t{imm_size} << 32;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(o, &head, 8);
#else
  o->kind = static_cast<uint8_t>(kind);
  o->reg = static_cast<uint8_t>(reg);
  o->size = static_cast<uint16_t>(size);
  o->imm_size = static_cast<uint8_t>(imm_size);
  o->reserved8[0] = o->reserved8[1] = o->reserved8[2] = 0;
  (void)head;
#endif
}

inline void SetRegister(nemrik_operand* o, unsigned reg, unsigned size) {
  SetHead(o, NEMRIK_OPERAND_REGISTER, reg, size, 0);
}

inline void SetImmediate(nemrik_operand* o, int64_t v, unsigned size) {
  SetHead(o, NEMRIK_OPERAND_IMMEDIATE, 0, size, size);
  o->imm = v;
}

// The immediate (or 1, or CL) of operand form o at p into *o; returns its
// bytes. Register forms of a row with kRegSigned show an 8-bit one signed.
inline uint32_t DecodeLast(forms::Op form, const uint8_t* p, bool sign8, nemrik_operand* o) {
  switch (form) {
    case forms::kIb:
      SetImmediate(o, sign8 ? int64_t{static_cast<int8_t>(p[0])} : int64_t{p[0]}, 1);
      return 1;
    case forms::kIbs:
      SetImmediate(o, static_cast<int8_t>(p[0]), 1);
      return 1;
    case forms::kIw:
      SetImmediate(o, uint32_t{p[0]} | uint32_t{p[1]} << 8, 2);
      return 2;
    case forms::kIz:
      SetImmediate(o, Le32(p), 4);
      return 4;
    case forms::kIzw:
      SetImmediate(o, uint32_t{p[0]} | uint32_t{p[1]} << 8, 2);
      return 2;
    case forms::kOne:
      SetImmediate(o, 1, 0);
      return 0;
    default:  // kCL
      SetRegister(o, NEMRIK_REGISTER_CL, 1);
      return 0;
  }
}

// Decodes the instruction at b, which has at least 16 readable bytes and
// is one of row behind prefix bytes of prefix (forms::FindPrefixed), into
// *in and returns its length. Fills every field but the operands past
// operand_count, the prefix arrays past the prefixes and the reserved words.
NEMRIK_INLINE uint32_t DecodeRow(const forms::Row* row, const uint8_t* b, uint32_t address,
                                 nemrik_instruction* in, unsigned prefix, forms::Shape shape) {
  const uint8_t* const ob = b + prefix;  // the opcode
  const unsigned map = ob[0] == 0x0F;
  const uint8_t op = ob[map];
  const uint8_t* p = ob + map + 1;  // behind the opcode
  // A segment prefix names the segment of the memory operand.
  const uint8_t segment = prefix ? forms::kSegmentPrefixes.reg[b[0]] : 0;
  in->target = 0;
  uint8_t flow = 0;
  switch (shape) {
    case forms::kShapePlain:
      break;
    case forms::kShapePrefix:
      in->prefixes[0] = op;
      in->prefix_kinds[0] = op == 0xF3 ? NEMRIK_PREFIX_REP : NEMRIK_PREFIX_REPNE;
      break;
    case forms::kShapeReg:
      if (row->op[0] == forms::kZw)
        SetRegister(&in->operands[0], NEMRIK_REGISTER_AX + (op & 7), 2);
      else
        SetRegister(&in->operands[0], NEMRIK_REGISTER_EAX + (op & 7), 4);
      break;
    case forms::kShapeRegImm: {
      const forms::Op r = row->op[0];
      const unsigned reg = r == forms::kZb   ? NEMRIK_REGISTER_AL + (op & 7)
                           : r == forms::kZv ? NEMRIK_REGISTER_EAX + (op & 7)
                           : r == forms::kZw ? NEMRIK_REGISTER_AX + (op & 7)
                           : r == forms::kAL ? unsigned{NEMRIK_REGISTER_AL}
                           : r == forms::kAX ? unsigned{NEMRIK_REGISTER_AX}
                                             : unsigned{NEMRIK_REGISTER_EAX};
      SetRegister(&in->operands[0], reg,
                  reg < NEMRIK_REGISTER_AX    ? 1
                  : reg < NEMRIK_REGISTER_EAX ? 2
                                              : 4);
      p += DecodeLast(row->last, p, false, &in->operands[1]);
      break;
    }
    case forms::kShapeImm:
      p += DecodeLast(row->op[0], p, false, &in->operands[0]);
      break;
    case forms::kShapeJump: {
      const bool rel8 = row->op[0] == forms::kJb;
      const uint32_t disp =
          rel8 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0]))) : Le32(p);
      p += rel8 ? 1 : 4;
      in->target = address + static_cast<uint32_t>(p - b) + disp;
      nemrik_operand* o = &in->operands[0];
      SetHead(o, NEMRIK_OPERAND_TARGET, 0, 0, rel8 ? 1 : 4);
      o->imm = in->target;
      flow = forms::Flow(row->mnemonic, NEMRIK_OPERAND_TARGET);
      break;
    }
    case forms::kShapeOffset: {
      nemrik_operand* m = &in->operands[row->e];
      SetHead(m, NEMRIK_OPERAND_MEMORY, 0, row->esize, 0);
      m->mem.segment = segment ? segment : uint8_t{NEMRIK_REGISTER_DS};
      m->mem.base = m->mem.index = NEMRIK_REGISTER_NONE;
      m->mem.scale = 1;
      m->mem.displacement = static_cast<int32_t>(Le32(p));
      m->mem.displacement_size = 4;
      m->mem.address_size = 4;
      m->mem.reserved[0] = m->mem.reserved[1] = 0;
      SetRegister(&in->operands[1 - row->e],
                  row->esize == 1   ? NEMRIK_REGISTER_AL
                  : row->esize == 2 ? NEMRIK_REGISTER_AX
                                    : NEMRIK_REGISTER_EAX,
                  row->esize);
      p += 4;
      break;
    }
    default: {  // kShapeModRM
      const uint8_t modrm = p[0];
      nemrik_operand* e = &in->operands[row->e];
      const uint16_t size = row->esize;
      const bool memory = modrm < 0xC0;
      if (memory) {
        SetHead(e, NEMRIK_OPERAND_MEMORY, 0, size, 0);
        p += DecodeMemory(p, &e->mem);
        if (segment) e->mem.segment = segment;
      } else {
        SetRegister(e, row->ereg + (modrm & 7u), size);
        ++p;
      }
      if (row->g != forms::kNoOp)
        SetRegister(&in->operands[1 - row->e], row->greg + ((modrm >> 3) & 7u), row->gsize);
      if (row->last != forms::kNoOp)
        p += DecodeLast(row->last, p, !memory && (row->quirks & forms::kRegSigned),
                        &in->operands[row->count - 1]);
      break;
    }
  }
  const uint32_t length = static_cast<uint32_t>(p - b);
  in->address = address;
  in->length = length;
  // mnemonic, remark, prefix_count, prefix_total, flow, status, operand_count,
  // isa and the reserved bytes behind them: the row's head.
  static_assert(
      offsetof(nemrik_instruction, remark) == offsetof(nemrik_instruction, mnemonic) + 2 &&
          offsetof(nemrik_instruction, flow) == offsetof(nemrik_instruction, mnemonic) + 6 &&
          offsetof(nemrik_instruction, operand_count) ==
              offsetof(nemrik_instruction, mnemonic) + 8 &&
          offsetof(nemrik_instruction, prefixes) == offsetof(nemrik_instruction, mnemonic) + 12,
      "the row's head matches the instruction");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&in->mnemonic, row->head, 12);
#else
  in->mnemonic = row->mnemonic;
  in->remark = row->remark;
  in->prefix_count = in->prefix_total = in->status = in->isa = 0;
  in->flow = row->head[6];
  in->operand_count = row->count;
  in->reserved8[0] = in->reserved8[1] = 0;
#endif
  if (flow) in->flow = flow;
  if (prefix) {
    in->prefix_count = in->prefix_total = 1;
    in->prefixes[0] = b[0];
    in->prefix_kinds[0] = segment ? NEMRIK_PREFIX_SEGMENT : NEMRIK_PREFIX_OPERAND_SIZE;
  }
  std::memcpy(in->bytes, b, NEMRIK_INSTRUCTION_BYTES_MAX);
  return length;
}

// The same with the row's own shape; callers that loop pass it as a
// constant of each branch of forms::ForShape, so that the shape's code alone
// is left.
NEMRIK_INLINE uint32_t DecodeRow(const forms::Row* row, const uint8_t* b, uint32_t address,
                                 nemrik_instruction* in, unsigned prefix = 0) {
  return DecodeRow(row, b, address, in, prefix, row->shape);
}

}  // namespace nemrik

#endif  // NEMRIK_DECODER_FACTS_H_
