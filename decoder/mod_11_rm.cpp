// Placeholder until the one-byte register forms are in.
#include "decoder/decoder.h"

namespace nemrik {

void Mod_11_RM(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes&, uint8_t opcode,
               bool, bool, const char* mnemonic) {
  d.AsmText.Put(*mnemonic ? mnemonic : "???");
  if (opcode >= 0x91 && opcode <= 0x97) {
    d.HexText.Hex2(opcode);
    return;
  }
  d.HexText.HexBytes(buf + index, 2);
  d.InstrSize = 2;
  index += 1;
}

}  // namespace nemrik
