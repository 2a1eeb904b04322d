// Placeholder until the two-byte map is in: 0F and the second byte as "???".
#include "decoder_0f/decoder_0f.h"

namespace nemrik {

void DecodeTwoByte(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes&) {
  d.AsmText.Put("???");
  d.HexText.Put("0F");
  d.HexText.Hex2(buf[index + 1]);
  d.InstrSize = 2;
  index += 1;
}

}  // namespace nemrik
