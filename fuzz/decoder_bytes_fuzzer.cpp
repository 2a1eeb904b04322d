// The decoders on arbitrary bytes. Beyond the listing invariants it walks
// the bytes with Decode itself, as the listing builder does, and checks each
// record against the bytes it covers and against the builder's record: the
// index advance equals the record's length, the hexadecimal text spells
// exactly those bytes, no text reaches the capacity of its field (where it
// would have been cut), and the builder wrote the three texts unchanged. The
// address must change nothing but the addresses and the branch targets (the
// last operand of a relative branch, moved by the same amount unless the
// operand size is 16 bits), and a cut at any record boundary must not change
// the listing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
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

// The builder's loop, record by record, checked against the records of the
// builder's listing of the same bytes.
void Walk(const uint8_t* buf, size_t count, const std::vector<nemrik_fuzz::RecordView>& records,
          const uint8_t* data, size_t size) {
  nemrik::Decoded d;
  d.InstrAddress = kAddress;
  nemrik::FlushDecoded(&d);
  uint32_t index = 0;
  size_t seen = 0;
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
    const size_t k = seen++;
    if (k >= records.size()) Broken(At(start) + "the builder listed fewer records", data, size);
    const nemrik_fuzz::RecordView& r = records[k];
    if (r.length != length || r.hex != d.HexText.View() || r.text != d.AsmText.View() ||
        r.remark != d.RemarkText.View())
      Broken(At(start) + "the builder's record '" + std::string(r.hex) + "|" + std::string(r.text) +
                 "|" + std::to_string(r.length) + "|" + std::string(r.remark) + "' differs from '" +
                 d.HexText.Str() + "|" + d.AsmText.Str() + "|" + std::to_string(length) + "|" +
                 d.RemarkText.Str() + "'",
             data, size);
    d.InstrAddress += length;
    nemrik::FlushDecoded(&d);
    index += 1;
  }
  if (seen != records.size()) Broken("the builder listed more records than Decode", data, size);
}

// The value of the eight hexadecimal digits that end text, or -1.
int64_t TrailingTarget(std::string_view text) {
  if (text.size() < 9 || text[text.size() - 9] != ' ') return -1;
  int64_t v = 0;
  for (char c : text.substr(text.size() - 8)) {
    const int d = Digit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Record i listed at two addresses delta apart: the same text and remark,
// but for the target that ends a relative branch.
void CheckMoved(const nemrik_fuzz::RecordView& low, const nemrik_fuzz::RecordView& high,
                uint32_t delta, size_t i, const uint8_t* data, size_t size) {
  const std::string what = "the address changes record " + std::to_string(i) + " ('" +
                           std::string(low.text) + "' and '" + std::string(high.text) + "')";
  if (high.hex != low.hex || high.length != low.length || high.remark != low.remark)
    Broken(what, data, size);
  if (high.text == low.text) return;
  const int64_t a = TrailingTarget(low.text), b = TrailingTarget(high.text);
  const size_t stem = low.text.size() - 8;
  if (a < 0 || b < 0 || high.text.size() != low.text.size() ||
      high.text.substr(0, stem) != low.text.substr(0, stem))
    Broken(what + ": not only in a branch target", data, size);
  // With the 16-bit operand size the target is a 16-bit offset, which does
  // not move with the address.
  const bool word = low.hex.find("66:") != std::string_view::npos;
  if (!word && static_cast<uint32_t>(b - a) != delta)
    Broken(what + ": the target moved by another amount", data, size);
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

  const std::string listing = nemrik_fuzz::ListCopy(data, size, kAddress);
  std::vector<nemrik_fuzz::RecordView> records;
  std::string e = nemrik_fuzz::CheckListingOf(listing, kAddress, size, &records);
  if (!e.empty()) Broken(e, data, size);
  Walk(buf.data(), size, records, data, size);

  // Another start address: the same bytes and lengths record by record.
  const std::string high = nemrik_fuzz::ListCopy(data, size, kHighAddress);
  std::vector<nemrik_fuzz::RecordView> high_records;
  e = nemrik_fuzz::CheckListingOf(high, kHighAddress, size, &high_records);
  if (!e.empty()) Broken("at " + std::to_string(kHighAddress) + ": " + e, data, size);
  if (high_records.size() != records.size()) Broken("the address changes the records", data, size);
  for (size_t i = 0; i < records.size(); ++i)
    CheckMoved(records[i], high_records[i], kHighAddress - kAddress, i, data, size);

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
