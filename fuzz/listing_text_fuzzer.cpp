// The listing builder on arbitrary text: any bytes, hex or not, as the page
// may pass them. Checks the record invariants, the conversion of every pair
// against the C library's strtol, the chunked road the tool uses, and that
// cutting the text at a record boundary and listing both halves gives the
// same listing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "fuzz/invariants.h"

namespace {

using nemrik_fuzz::Broken;

constexpr uint32_t kAddress = nemrik::kDefaultAddress;

std::string ListText(const char* text, size_t n, uint32_t address, const uint8_t* data,
                     size_t size) {
  nemrik::ListingBuffer out;
  if (!nemrik::BuildListing(text, n, address, &out)) Broken("BuildListing failed", data, size);
  std::string s(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

// Each pair (and a last single character) gives the low 8 bits of what
// strtol reads from it in base 16.
void CheckConversion(const char* text, size_t n, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes((n + 1) / 2 + 1, 0xAA);
  const size_t got = nemrik::ConvertHex(text, n, bytes.data());
  if (got != (n + 1) / 2) Broken("ConvertHex returned a wrong count", data, size);
  for (size_t i = 0; i < got; ++i) {
    const char pair[3] = {text[2 * i], 2 * i + 1 < n ? text[2 * i + 1] : '\0', '\0'};
    const uint8_t want = static_cast<uint8_t>(std::strtol(pair, nullptr, 16) & 0xFF);
    if (bytes[i] != want)
      Broken("pair " + std::to_string(i) + " converts to " + std::to_string(bytes[i]) +
                 ", strtol reads " + std::to_string(want),
             data, size);
  }
  if (bytes[got] != 0xAA) Broken("ConvertHex wrote past its bytes", data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t pairs = size / 2;

  CheckConversion(text, size, data, size);

  const std::string listing = ListText(text, size, kAddress, data, size);
  std::vector<nemrik_fuzz::RecordView> records;
  const std::string e = nemrik_fuzz::CheckListingOf(listing, kAddress, pairs, &records);
  if (!e.empty()) Broken(e, data, size);

  // The tool's road: records handed over in small chunks, each a run of
  // whole records, together the same listing.
  nemrik_fuzz::ChunkCollector chunks;
  nemrik::ListingBuffer work;
  const size_t chunk = 1 + size % 97;
  if (!nemrik::BuildListing(text, size, kAddress, &work, nemrik_fuzz::ChunkCollector::Take, &chunks,
                            chunk))
    Broken("BuildListing with a sink failed", data, size);
  nemrik::ListingFree(&work);
  if (chunks.torn) Broken("a chunk does not end on a record", data, size);
  if (chunks.all != listing) Broken("the chunked listing differs", data, size);

  // Cut at a record boundary: the converted bytes before it (the bytes
  // behind the cut still readable), then the text after it (two characters
  // a byte) on its own, listed at the address where the cut falls.
  std::vector<uint8_t> bytes((size + 1) / 2 + nemrik::kPadding, 0);
  nemrik::ConvertHex(text, size, bytes.data());
  const std::vector<uint64_t> offsets = nemrik_fuzz::RecordOffsets(records);
  for (size_t k : nemrik_fuzz::SplitPoints(records.size(), size * 31 + listing.size())) {
    const size_t cut = static_cast<size_t>(offsets[k]) * 2;
    const uint32_t second = static_cast<uint32_t>(kAddress + offsets[k]);
    const std::string halves = nemrik_fuzz::ListStart(bytes.data(), offsets[k], kAddress) +
                               ListText(text + cut, size - cut, second, data, size);
    if (halves != listing)
      Broken("cut before record " + std::to_string(k) + " (byte " + std::to_string(offsets[k]) +
                 "), the two listings differ:\n  whole:  " + listing + "\n  halves: " + halves,
             data, size);
  }
  return 0;
}
