// Placeholder until the one-byte memory forms are in.
#include "decoder/decoder.h"
#include "listing/tables.h"

namespace nemrik {

void Mod_RM_SIB(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p,
                uint8_t opcode, const char* mnemonic) {
  MemOperand m;
  FormatMemOperand(buf, index, p, regSize[(opcode & 1) ? kDword : kByte], MemStyle::kOneByte, &m,
                   d.HexText);
  d.AsmText.Put(*mnemonic ? mnemonic : "???");
  d.AsmText.Put(' ');
  d.AsmText.Put(m.text.s, m.text.n);
  d.InstrSize = m.size;
  index += m.size - 1;
}

}  // namespace nemrik
