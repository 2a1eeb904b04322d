// The per-instruction record that every decoder fills and the listing
// builder turns into one line of the listing.
#ifndef NEMRIK_LISTING_DECODED_H_
#define NEMRIK_LISTING_DECODED_H_

#include <cstdint>

#include "listing/text.h"

namespace nemrik {

struct Decoded {
  Text<255> AsmText;     // prefix words, mnemonic, operands
  Text<255> RemarkText;  // prefix diagnostics, notes, string operands
  Text<64> HexText;      // the instruction's bytes; the longest form needs 35
  uint32_t InstrAddress;
  uint32_t InstrSize;  // bytes without those counted in PrefixCount
  uint8_t PrefixCount;
};

inline void FlushDecoded(Decoded* d) {
  d->AsmText.Clear();
  d->RemarkText.Clear();
  d->HexText.Clear();
  d->InstrSize = 1;
  d->PrefixCount = 0;
}

// Bytes of zero padding behind the converted input. No instruction reads
// more than 16 bytes from its first byte; the extra room is a margin.
constexpr uint32_t kPadding = 32;

}  // namespace nemrik

#endif  // NEMRIK_LISTING_DECODED_H_
