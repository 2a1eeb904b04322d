// The decoders on arbitrary bytes. Beyond the listing invariants it walks
// the bytes with Decode itself, as the listing builder does, and checks each
// record against the bytes it covers: the index advance equals the record's
// length, the hexadecimal text spells exactly those bytes, and no text
// reaches the capacity of its field (where it would have been cut). The
// address must change nothing but the addresses and the branch targets, and
// a cut at any record boundary must not change the listing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "decoder/decoder.h"
#include "fuzz/invariants.h"
#include "listing/decoded.h"

namespace {

using nemrik_fuzz::Broken;

constexpr uint32_t kAddress = nemrik::kDefaultAddress;
// A start close to 2^32, so that the addresses wrap within a few records.
constexpr uint32_t kHighAddress = 0xFFFFFFF4u;

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string At(uint32_t start) {
  return "record at byte " + std::to_string(start) + ": ";
}

template <uint32_t N>
void CheckRoom(const nemrik::Text<N>& t, const char* field, uint32_t start, const uint8_t* data,
               size_t size) {
  if (t.n >= N)
    Broken(At(start) + field + " fills its " + std::to_string(N) + " characters", data, size);
}

// The hexadecimal text without its separators (':' after a prefix, blanks
// between groups) must be the record's bytes, upper-case, in stored order.
void CheckHexText(const nemrik::Decoded& d, const uint8_t* buf, uint32_t start, uint32_t length,
                  const uint8_t* data, size_t size) {
  uint32_t nibbles = 0;
  for (char c : d.HexText.View()) {
    if (c == ':' || c == ' ') continue;
    const int v = Digit(c);
    const uint32_t byte = nibbles / 2;
    if (v < 0 || byte >= length ||
        ((nibbles & 1 ? buf[start + byte] : buf[start + byte] >> 4) & 15) != v)
      Broken(At(start) + "hex text '" + d.HexText.Str() + "' differs from the " +
                 std::to_string(length) + " bytes at nibble " + std::to_string(nibbles),
             data, size);
    ++nibbles;
  }
  if (nibbles != 2 * length)
    Broken(At(start) + "hex text '" + d.HexText.Str() + "' does not have " +
               std::to_string(length) + " bytes",
           data, size);
}

// The builder's loop, record by record. Returns the lengths.
std::vector<uint32_t> Walk(const uint8_t* buf, size_t count, const uint8_t* data, size_t size) {
  std::vector<uint32_t> lengths;
  nemrik::Decoded d;
  d.InstrAddress = kAddress;
  nemrik::FlushDecoded(&d);
  uint32_t index = 0;
  while (index < count) {
    const uint32_t start = index;
    nemrik::Decode(&d, buf, &index);
    const uint32_t length = d.PrefixCount + d.InstrSize;
    if (index < start) Broken(At(start) + "the index went back", data, size);
    if (index + 1 - start != length)
      Broken(At(start) + "the index advanced by " + std::to_string(index + 1 - start) +
                 " but the length is " + std::to_string(length),
             data, size);
    if (length >= nemrik_fuzz::kMaxOverrun)
      Broken(At(start) + "length " + std::to_string(length), data, size);
    CheckRoom(d.AsmText, "the instruction text", start, data, size);
    CheckRoom(d.RemarkText, "the remark", start, data, size);
    CheckRoom(d.HexText, "the hex text", start, data, size);
    CheckHexText(d, buf, start, length, data, size);
    lengths.push_back(length);
    d.InstrAddress += length;
    nemrik::FlushDecoded(&d);
    index += 1;
  }
  return lengths;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes and the padding, so that any read past it is seen.
  std::vector<uint8_t> buf(size + nemrik::kPadding, 0);
  if (size) std::memcpy(buf.data(), data, size);
  const std::vector<uint32_t> lengths = Walk(buf.data(), size, data, size);

  const std::string listing = nemrik_fuzz::ListCopy(data, size, kAddress);
  std::vector<nemrik_fuzz::RecordView> records;
  std::string e = nemrik_fuzz::CheckListingOf(listing, kAddress, size, &records);
  if (!e.empty()) Broken(e, data, size);
  if (records.size() != lengths.size())
    Broken("ListBytes and Decode disagree on the records", data, size);
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].length != lengths[i])
      Broken("record " + std::to_string(i) + ": wrong length", data, size);

  // Another start address: the same bytes and lengths record by record.
  const std::string high = nemrik_fuzz::ListCopy(data, size, kHighAddress);
  std::vector<nemrik_fuzz::RecordView> high_records;
  e = nemrik_fuzz::CheckListingOf(high, kHighAddress, size, &high_records);
  if (!e.empty()) Broken("at " + std::to_string(kHighAddress) + ": " + e, data, size);
  if (high_records.size() != records.size()) Broken("the address changes the records", data, size);
  for (size_t i = 0; i < records.size(); ++i)
    if (high_records[i].hex != records[i].hex || high_records[i].length != records[i].length)
      Broken("the address changes record " + std::to_string(i), data, size);

  // The text road gives the same listing as the bytes.
  if (nemrik::Listing(Hex(data, size), kAddress) != listing)
    Broken("the hex text of the bytes lists differently", data, size);

  const std::vector<uint64_t> offsets = nemrik_fuzz::RecordOffsets(records);
  for (size_t k : nemrik_fuzz::SplitPoints(records.size(), size * 131 + listing.size())) {
    const size_t cut = static_cast<size_t>(offsets[k]);
    const std::string halves =
        nemrik_fuzz::ListStart(buf.data(), cut, kAddress) +
        nemrik_fuzz::ListCopy(data + cut, size - cut, static_cast<uint32_t>(kAddress + cut));
    if (halves != listing)
      Broken("cut before record " + std::to_string(k) + " (byte " + std::to_string(cut) +
                 "), the two listings differ:\n  whole:  " + listing + "\n  halves: " + halves,
             data, size);
  }
  return 0;
}
