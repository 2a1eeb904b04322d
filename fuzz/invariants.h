// What every listing must satisfy whatever its input, on top of the record
// shape that tests/listing_check.h checks: printable fields, lengths that
// cover exactly the bytes listed, and independence of the split point (a
// listing cut at a record boundary and listed in two calls is the same
// listing). The first call of a split still sees the bytes behind the cut,
// as the whole listing does, because a record may depend on the bytes after
// it: 3E 3E 00 lists as a record "3E:" (Prefix DS:) only because another 3E
// follows, while 3E alone is the prefix of 3E 00 00; 0F with a byte of no
// instruction leaves the next byte unread. The second call gets a buffer of
// its own, so that a look back across the cut is an out-of-bounds read.
// The fuzz targets call these and stop at the first violation.
#ifndef NEMRIK_FUZZ_INVARIANTS_H_
#define NEMRIK_FUZZ_INVARIANTS_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder/listing.h"
#include "listing/decoded.h"
#include "tests/listing_check.h"

namespace nemrik_fuzz {

// Reports a broken invariant with the input that broke it and aborts, so
// that libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void Broken(const std::string& what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "\nINVARIANT BROKEN: %s\ninput (%zu bytes):", what.c_str(), size);
  for (size_t i = 0; i < size && i < 256; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fprintf(stderr, size > 256 ? " ...\n" : "\n");
  std::abort();
}

// The longest instruction form stays below this many bytes from its first
// byte, so the last record passes the end of the input by less than that.
constexpr uint64_t kMaxOverrun = 16;

// One record of a listing, its fields pointing into the listing text.
struct RecordView {
  uint32_t address;
  std::string_view hex, text;
  uint64_t length;
  std::string_view remark;
};

// Checks the listing of count bytes at address: what CheckListing checks
// (five fields per record, each ended by '#', eight upper-case digits of
// address following the previous record, a decimal length of at least 1),
// nothing but printable ASCII, and lengths that add up to the bytes (the
// last record may reach into the zero padding, by less than kMaxOverrun).
// It allocates nothing while the listing is sound, which keeps the fuzz
// loop fast; on a fault CheckListing's own diagnosis is added to the
// message. Returns what is wrong, or an empty string.
inline std::string CheckListingOf(const std::string& listing, uint32_t address, uint64_t count,
                                  std::vector<RecordView>* records) {
  records->clear();
  auto fail = [&](const std::string& what) {
    return what + " (CheckListing: '" + nemrik_test::CheckListing(listing, address) + "')";
  };
  const std::string_view all(listing);
  uint32_t expect = address;
  uint64_t sum = 0;
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t end = all.find('#', pos);
    if (end == std::string_view::npos)
      return fail("a record without '#' at " + std::to_string(pos));
    const std::string_view rec = all.substr(pos, end - pos);
    std::string_view f[5];
    size_t n = 0, start = 0;
    for (size_t i = 0; i <= rec.size(); ++i) {
      if (i < rec.size() && rec[i] != '|') continue;
      if (n < 5) f[n] = rec.substr(start, i - start);
      ++n;
      start = i + 1;
    }
    auto bad = [&](const std::string& what) {
      return fail("record " + std::to_string(records->size()) + " '" + std::string(rec) + "' " +
                  what);
    };
    if (n != 5) return bad("has " + std::to_string(n) + " fields");
    for (char c : rec)
      if (c < 0x20 || c > 0x7E)
        return bad("has the character " + std::to_string(static_cast<unsigned char>(c)));
    if (f[0].size() != 8) return bad("has a bad address");
    uint32_t a = 0;
    for (char c : f[0]) {
      const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return bad("has a bad address");
      a = a * 16 + static_cast<uint32_t>(d);
    }
    if (a != expect) return bad("does not follow the previous record");
    if (f[3].empty() || f[3].size() > 10) return bad("has a bad length");
    uint64_t len = 0;
    for (char c : f[3]) {
      if (c < '0' || c > '9') return bad("has a bad length");
      len = len * 10 + static_cast<uint64_t>(c - '0');
    }
    if (len == 0) return bad("has length 0");
    // Every record but the last starts and ends inside the input.
    if (sum >= count) return bad("starts past the input");
    records->push_back(RecordView{a, f[1], f[2], len, f[4]});
    sum += len;
    expect = static_cast<uint32_t>(expect + len);
    pos = end + 1;
  }
  if (count == 0) return records->empty() ? "" : "records for no bytes";
  if (sum < count)
    return "the lengths cover " + std::to_string(sum) + " of " + std::to_string(count) + " bytes";
  if (sum - count >= kMaxOverrun)
    return "the last record runs " + std::to_string(sum - count) + " bytes past the input";
  return "";
}

// The bytes before each record: offsets[i] is where record i starts.
inline std::vector<uint64_t> RecordOffsets(const std::vector<RecordView>& records) {
  std::vector<uint64_t> offsets;
  uint64_t at = 0;
  for (const RecordView& r : records) {
    offsets.push_back(at);
    at += r.length;
  }
  return offsets;
}

// The records to split at: the second, the middle and the last one (the
// first boundary is the start, which splits nothing), plus one chosen by
// the input.
inline std::vector<size_t> SplitPoints(size_t records, uint64_t choice) {
  std::vector<size_t> at;
  if (records < 2) return at;
  const size_t cand[] = {1, records / 2, records - 1,
                         1 + static_cast<size_t>(choice % (records - 1))};
  for (size_t c : cand) {
    bool seen = false;
    for (size_t a : at) seen = seen || a == c;
    if (!seen) at.push_back(c);
  }
  return at;
}

// The listing of count bytes, copied into a buffer of exactly count +
// kPadding bytes so that the sanitizer sees any read past the padding.
inline std::string ListCopy(const uint8_t* bytes, size_t count, uint32_t address) {
  std::vector<uint8_t> buf(count + nemrik::kPadding, 0);
  if (count) std::memcpy(buf.data(), bytes, count);
  nemrik::ListingBuffer out;
  std::string s;
  if (nemrik::ListBytes(buf.data(), count, address, &out))
    s.assign(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

// The listing of the instructions that start in bytes[0, count) of a
// longer buffer, which carries the padding behind its own end.
inline std::string ListStart(const uint8_t* bytes, size_t count, uint32_t address) {
  nemrik::ListingBuffer out;
  std::string s;
  if (nemrik::ListBytes(bytes, count, address, &out)) s.assign(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

// Collects the chunks a sink receives; each must end on a record.
struct ChunkCollector {
  std::string all;
  bool torn = false;
  static bool Take(void* ctx, const char* data, size_t n) {
    ChunkCollector* c = static_cast<ChunkCollector*>(ctx);
    if (n == 0 || data[n - 1] != '#') c->torn = true;
    c->all.append(data, n);
    return true;
  }
};

}  // namespace nemrik_fuzz

#endif  // NEMRIK_FUZZ_INVARIANTS_H_
