// Memory operands: Keyword ptr SEG:[address] for every ModRM addressing form,
// 32-bit without and with SIB byte and 16-bit, with the hexadecimal text of
// the opcode and address bytes.
#include "operand/memory_operand.h"

#include "listing/tables.h"

namespace nemrik {
namespace {

// "+" and the magnitude for a clear bit 7, "-" and 256 minus the byte for a
// set one: F0 reads -10, 80 reads -80, 00 reads +00.
void PutDisp8(Cursor& t, uint8_t b) {
  if (b & 0x80) {
    t.Put('-');
    t.Hex2(0x100 - b);
  } else {
    t.Put('+');
    t.Hex2(b);
  }
}

// The operand behind the text in t; the keyword is a Name or a plain text.
template <uint32_t N, typename Keyword>
void Format(Text<N>& text, const uint8_t* buf, uint32_t op_pos, const Prefixes& p, Keyword keyword,
            MemStyle style, MemAddress* out, Text<64>& hex_text) {
  const uint8_t* b = buf + op_pos;  // b[0] opcode, b[1] ModRM
  const uint8_t modrm = b[1];
  const uint8_t mod = modrm >> 6;
  const uint8_t rm = modrm & 7;
  const uint8_t sib = b[2];
  const uint8_t sib_base = sib & 7;
  const bool one_byte = style == MemStyle::kOneByte;
  out->mod = mod;
  out->reg = (modrm >> 3) & 7;
  out->rm = rm;

  // A segment prefix wins; otherwise an address formed from a stack
  // register (a base of bp, ebp or esp) reads from SS, everything else from
  // the segment passed in.
  bool stack;
  if (p.address_size)
    stack = rm == 2 || rm == 3 || (rm == 6 && mod != 0);
  else if (rm != 4)
    stack = rm == 5 && mod != 0;
  else
    stack = sib_base == 4 || (sib_base == 5 && mod != 0);
  const uint8_t seg = p.segment_override ? p.segment : stack ? 2 : p.segment;
  text.Put(keyword);
  // At most 45 characters and 17 hexadecimal digits and blanks follow.
  Cursor t = text.Open();
  Cursor hex = hex_text.Open();
  t.Put(" ptr ");
  t.Put(SegNames[seg]);
  t.Put(":[");

  if (p.address_size) {
    out->form = AddrForm::k16;
    const Name& base = Addr16Names[rm == 6 ? 7 : rm == 7 ? 6 : rm];
    if (mod == 0 && rm == 6) {
      t.Hex4(Le16(b + 2));
      hex.HexBytes(b, 4);
      out->size = 4;
    } else {
      t.Put(base);
      if (mod == 0) {
        hex.HexBytes(b, 2);
        out->size = 2;
      } else if (mod == 1) {
        PutDisp8(t, b[2]);
        hex.HexBytes(b, 3);
        out->size = 3;
      } else {
        t.Put('+');
        t.Hex4(Le16(b + 2));
        hex.HexBytes(b, 4);
        out->size = 4;
      }
    }
  } else if (rm != 4) {
    out->form = AddrForm::kNoSib;
    const Name& base = RegNames[18 + rm];
    if (mod == 0 && rm == 5) {
      t.Hex8(Le32(b + 2));
      hex.HexBytes(b, 6);
      out->size = 6;
    } else if (mod == 0) {
      t.Put(base);
      hex.HexBytes(b, 2);
      out->size = 2;
    } else if (mod == 1) {
      t.Put(base);
      PutDisp8(t, b[2]);
      if (one_byte) t.Put('h');
      hex.HexBytes(b, 3);
      out->size = 3;
    } else {
      t.Put(base);
      t.Put('+');
      t.Hex8(Le32(b + 2));
      hex.HexBytes(b, 2);
      hex.Put(' ');
      hex.HexBytes(b + 2, 4);
      out->size = 6;
    }
  } else {
    out->form = AddrForm::kSib;
    const uint8_t scale = sib >> 6;
    const uint8_t index = (sib >> 3) & 7;
    if (index != 4) {
      t.Put(RegNames[18 + index]);
      t.Put(ScaleNames[1 + scale]);
    }
    if (mod == 0 && sib_base == 5) {
      // No base register: a bare 32-bit displacement, never "h".
      t.Hex8(Le32(b + 3));
    } else {
      t.Put(RegNames[18 + sib_base]);
      if (mod == 1) {
        PutDisp8(t, b[3]);
        if (one_byte) t.Put('h');
      } else if (mod == 2) {
        t.Put('+');
        t.Hex8(Le32(b + 3));
        if (one_byte) t.Put('h');
      }
    }
    if (mod == 1) {
      hex.HexBytes(b, 4);
      out->size = 4;
    } else if (mod == 2 || sib_base == 5) {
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
  t.Put(']');
  text.Close(t);
  hex_text.Close(hex);
}

}  // namespace

template <uint32_t N>
void PutMemOperand(Text<N>& t, const uint8_t* buf, uint32_t op_pos, const Prefixes& p,
                   const Name& keyword, MemStyle style, MemAddress* out, Text<64>& hex) {
  Format<N, const Name&>(t, buf, op_pos, p, keyword, style, out, hex);
}

template void PutMemOperand<255>(Text<255>&, const uint8_t*, uint32_t, const Prefixes&, const Name&,
                                 MemStyle, MemAddress*, Text<64>&);

void FormatMemOperand(const uint8_t* buf, uint32_t op_pos, const Prefixes& p, const char* keyword,
                      MemStyle style, MemOperand* out, Text<64>& hex) {
  out->text.Clear();
  Format<128, const char*>(out->text, buf, op_pos, p, keyword, style, out, hex);
}

}  // namespace nemrik
