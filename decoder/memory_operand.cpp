// Memory operands: Keyword ptr SEG:[address] for every ModRM addressing form,
// 32-bit without and with SIB byte and 16-bit, with the hexadecimal text of
// the opcode and address bytes.
#include "decoder/decoder.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

// "+" and the magnitude for a clear bit 7, "-" and 256 minus the byte for a
// set one: F0 reads -10, 80 reads -80, 00 reads +00.
template <uint32_t N>
void PutDisp8(Text<N>& t, uint8_t b) {
  if (b & 0x80) {
    t.Put(Scale[0]);
    t.Hex2(0x100 - b);
  } else {
    t.Put('+');
    t.Hex2(b);
  }
}

}  // namespace

void FormatMemOperand(const uint8_t* buf, uint32_t op_pos, const Prefixes& p, const char* keyword,
                      MemStyle style, MemOperand* out, Text<64>& hex) {
  const uint8_t* b = buf + op_pos;  // b[0] opcode, b[1] ModRM
  const uint8_t modrm = b[1];
  const uint8_t mod = modrm >> 6;
  const uint8_t rm = modrm & 7;
  const bool one_byte = style == MemStyle::kOneByte;
  out->mod = mod;
  out->reg = (modrm >> 3) & 7;
  out->rm = rm;

  Text<128>& t = out->text;
  t.Clear();
  t.Put(keyword);
  t.Put(" ptr ");
  // The segment name goes in once the address form is known; remember where.
  bool stack = false;
  Text<96> addr;  // the bracketed address without its brackets
  addr.Clear();

  if (p.address_size) {
    out->form = AddrForm::k16;
    const char* base = rm == 6 ? addr16[7] : rm == 7 ? addr16[6] : addr16[rm];
    if (mod == 0 && rm == 6) {
      addr.Hex4(Le16(b + 2));
      hex.HexBytes(b, 4);
      out->size = 4;
    } else {
      stack = rm == 2 || rm == 3 || (rm == 6 && mod != 0);
      addr.Put(base);
      if (mod == 0) {
        hex.HexBytes(b, 2);
        out->size = 2;
      } else if (mod == 1) {
        PutDisp8(addr, b[2]);
        hex.HexBytes(b, 3);
        out->size = 3;
      } else {
        addr.Put('+');
        addr.Hex4(Le16(b + 2));
        hex.HexBytes(b, 4);
        out->size = 4;
      }
    }
  } else if (rm != 4) {
    out->form = AddrForm::kNoSib;
    const char* base = regs[18 + rm];
    if (mod == 0 && rm == 5) {
      addr.Hex8(Le32(b + 2));
      hex.HexBytes(b, 6);
      out->size = 6;
    } else if (mod == 0) {
      addr.Put(base);
      hex.HexBytes(b, 2);
      out->size = 2;
    } else if (mod == 1) {
      stack = rm == 5;
      addr.Put(base);
      PutDisp8(addr, b[2]);
      if (one_byte) addr.Put('h');
      hex.HexBytes(b, 3);
      out->size = 3;
    } else {
      stack = rm == 5;
      addr.Put(base);
      addr.Put('+');
      addr.Hex8(Le32(b + 2));
      hex.HexBytes(b, 2);
      hex.Put(' ');
      hex.HexBytes(b + 2, 4);
      out->size = 6;
    }
  } else {
    out->form = AddrForm::kSib;
    const uint8_t sib = b[2];
    const uint8_t scale = sib >> 6;
    const uint8_t index = (sib >> 3) & 7;
    const uint8_t base = sib & 7;
    if (index != 4) {
      addr.Put(regs[18 + index]);
      addr.Put(Scale[1 + scale]);
    }
    if (mod == 0 && base == 5) {
      // No base register: a bare 32-bit displacement, never "h".
      addr.Hex8(Le32(b + 3));
    } else {
      stack = base == 4 || (base == 5 && mod != 0);
      addr.Put(regs[18 + base]);
      if (mod == 1) {
        PutDisp8(addr, b[3]);
        if (one_byte) addr.Put('h');
      } else if (mod == 2) {
        addr.Put('+');
        addr.Hex8(Le32(b + 3));
        if (one_byte) addr.Put('h');
      }
    }
    if (mod == 1) {
      hex.HexBytes(b, 4);
      out->size = 4;
    } else if (mod == 2 || base == 5) {
      hex.Hex2(b[0]);
      if (one_byte) hex.Put(' ');
      hex.HexBytes(b + 1, 2);
      hex.Put(' ');
      hex.HexBytes(b + 3, 4);
      out->size = 7;
    } else {
      hex.HexBytes(b, 3);
      out->size = 3;
    }
  }

  // A segment prefix wins; otherwise an address formed from a stack
  // register reads from SS, everything else from the segment passed in.
  const uint8_t seg = p.segment_override ? p.segment : stack ? 2 : p.segment;
  t.Put(segs[seg]);
  t.Put(":[");
  t.Put(addr.s, addr.n);
  t.Put(']');
}

}  // namespace nemrik
