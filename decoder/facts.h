// The decoder of the forms in forms/: reads one instruction's bytes into an
// instruction's facts (nemrik_instruction) and writes no text. One piece
// of code per operand form; the row says which forms an opcode has.
#ifndef NEMRIK_DECODER_FACTS_H_
#define NEMRIK_DECODER_FACTS_H_

#include <cstdint>
#include <cstring>

#include "forms/forms.h"
#include "nemrik/nemrik.h"

namespace nemrik {

// The 32-bit memory operand of the ModRM byte at p (p[1] the SIB byte where
// one follows): its facts, and the bytes of ModRM, SIB and displacement.
inline uint32_t DecodeMemory(const uint8_t* p, nemrik_memory* m) {
  const uint8_t modrm = p[0];
  const uint8_t mod = modrm >> 6, rm = modrm & 7;
  uint32_t size = 1;
  bool stack;
  const uint8_t* disp = p + 1;
  m->scale = 1;
  m->index = NEMRIK_REGISTER_NONE;
  m->address_size = 4;
  m->reserved[0] = m->reserved[1] = 0;
  if (rm != 4) {
    stack = rm == 5 && mod != 0;
    m->base = mod == 0 && rm == 5 ? uint8_t{NEMRIK_REGISTER_NONE}
                                  : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + rm);
  } else {
    const uint8_t sib = p[1];
    const uint8_t base = sib & 7, index = (sib >> 3) & 7;
    stack = base == 4 || (base == 5 && mod != 0);
    m->base = mod == 0 && base == 5 ? uint8_t{NEMRIK_REGISTER_NONE}
                                    : static_cast<uint8_t>(NEMRIK_REGISTER_EAX + base);
    if (index != 4) {
      m->index = static_cast<uint8_t>(NEMRIK_REGISTER_EAX + index);
      m->scale = static_cast<uint8_t>(1u << (sib >> 6));
    }
    ++size;
    ++disp;
  }
  m->segment = stack ? uint8_t{NEMRIK_REGISTER_SS} : uint8_t{NEMRIK_REGISTER_DS};
  if (mod == 1) {
    m->displacement = static_cast<int8_t>(disp[0]);
    m->displacement_size = 1;
    return size + 1;
  }
  if (mod == 2 || m->base == NEMRIK_REGISTER_NONE) {
    m->displacement = static_cast<int32_t>(uint32_t{disp[0]} | uint32_t{disp[1]} << 8 |
                                           uint32_t{disp[2]} << 16 | uint32_t{disp[3]} << 24);
    m->displacement_size = 4;
    return size + 4;
  }
  m->displacement = 0;
  m->displacement_size = 0;
  return size;
}

inline void SetRegister(nemrik_operand* o, unsigned reg, uint16_t size) {
  o->kind = NEMRIK_OPERAND_REGISTER;
  o->reg = static_cast<uint8_t>(reg);
  o->size = size;
  o->imm_size = 0;
}

inline void SetImmediate(nemrik_operand* o, int64_t v, uint8_t size) {
  o->kind = NEMRIK_OPERAND_IMMEDIATE;
  o->reg = 0;
  o->size = size;
  o->imm_size = size;
  o->imm = v;
}

// Decodes the instruction at b, which has at least 16 readable bytes and
// is one of row (forms::Find), into *in and returns its length. Fills every
// field but the operands past operand_count, the prefix arrays and the
// reserved words.
inline uint32_t DecodeRow(const forms::Row* row, const uint8_t* b, uint32_t address,
                          nemrik_instruction* in) {
  const unsigned map = b[0] == 0x0F;
  const uint8_t op = b[map];
  const uint8_t* p = b + map + 1;  // behind the opcode
  const bool has_modrm = forms::kDispatch.modrm[map][op];
  const uint8_t modrm = p[0];
  const uint8_t reg = (modrm >> 3) & 7, rm = modrm & 7;
  const bool memory = has_modrm && modrm < 0xC0;
  if (has_modrm) p += memory ? 0 : 1;
  unsigned count = 0;
  for (unsigned i = 0; i < 3 && row->op[i] != forms::kNoOp; ++i) {
    nemrik_operand* o = &in->operands[count++];
    switch (row->op[i]) {
      case forms::kEb:
      case forms::kEw:
      case forms::kEv:
      case forms::kM: {
        const uint16_t size = row->op[i] == forms::kEb ? 1 : row->op[i] == forms::kEw ? 2 : 4;
        if (memory) {
          o->kind = NEMRIK_OPERAND_MEMORY;
          o->reg = 0;
          o->size = size;
          o->imm_size = 0;
          p += DecodeMemory(p, &o->mem);
        } else {
          SetRegister(o,
                      (size == 1   ? NEMRIK_REGISTER_AL
                       : size == 2 ? NEMRIK_REGISTER_AX
                                   : NEMRIK_REGISTER_EAX) +
                          rm,
                      size);
        }
        break;
      }
      case forms::kGb:
        SetRegister(o, NEMRIK_REGISTER_AL + reg, 1);
        break;
      case forms::kGv:
        SetRegister(o, NEMRIK_REGISTER_EAX + reg, 4);
        break;
      case forms::kZb:
        SetRegister(o, NEMRIK_REGISTER_AL + (op & 7), 1);
        break;
      case forms::kZv:
        SetRegister(o, NEMRIK_REGISTER_EAX + (op & 7), 4);
        break;
      case forms::kAL:
        SetRegister(o, NEMRIK_REGISTER_AL, 1);
        break;
      case forms::kEAX:
        SetRegister(o, NEMRIK_REGISTER_EAX, 4);
        break;
      case forms::kCL:
        SetRegister(o, NEMRIK_REGISTER_CL, 1);
        break;
      case forms::kOne:
        SetImmediate(o, 1, 0);
        break;
      case forms::kIb:
        // The register forms of 80 show their immediate signed.
        SetImmediate(o,
                     !memory && (row->quirks & forms::kRegSigned)
                         ? int64_t{static_cast<int8_t>(p[0])}
                         : int64_t{p[0]},
                     1);
        p += 1;
        break;
      case forms::kIbs:
        SetImmediate(o, static_cast<int8_t>(p[0]), 1);
        p += 1;
        break;
      case forms::kIw:
        SetImmediate(o, uint32_t{p[0]} | uint32_t{p[1]} << 8, 2);
        p += 2;
        break;
      case forms::kIz:
        SetImmediate(
            o, uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24,
            4);
        p += 4;
        break;
      case forms::kJb:
      case forms::kJz: {
        const bool rel8 = row->op[i] == forms::kJb;
        const uint32_t end = static_cast<uint32_t>(p + (rel8 ? 1 : 4) - b);
        const uint32_t disp =
            rel8 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])))
                 : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                       uint32_t{p[3]} << 24;
        in->target = address + end + disp;
        o->kind = NEMRIK_OPERAND_TARGET;
        o->reg = 0;
        o->size = 0;
        o->imm_size = rel8 ? 1 : 4;
        o->imm = in->target;
        p += rel8 ? 1 : 4;
        break;
      }
      default:
        --count;
        break;
    }
  }
  const uint32_t length = static_cast<uint32_t>(p - b);
  in->address = address;
  in->length = length;
  in->mnemonic = row->mnemonic;
  in->remark = row->remark;
  in->prefix_count = 0;
  in->prefix_total = 0;
  in->status = 0;
  in->operand_count = static_cast<uint8_t>(count);
  in->isa = 0;
  in->flow = forms::Flow(row->mnemonic, count ? in->operands[0].kind : 0u);
  if (in->flow != NEMRIK_FLOW_JUMP && in->flow != NEMRIK_FLOW_BRANCH &&
      in->flow != NEMRIK_FLOW_CALL)
    in->target = 0;
  std::memcpy(in->bytes, b, NEMRIK_INSTRUCTION_BYTES_MAX);
  return length;
}

// The same for any bytes: 0, leaving *in undefined, when no row covers them.
inline uint32_t DecodeForm(const uint8_t* b, uint32_t address, nemrik_instruction* in) {
  const forms::Row* row = forms::Find(b);
  return row ? DecodeRow(row, b, address, in) : 0;
}

}  // namespace nemrik

#endif  // NEMRIK_DECODER_FACTS_H_
