// Invariants every listing keeps, whatever its input: records of exactly
// five fields, no '|' or '#' inside a field, eight-digit addresses that
// follow each other by the lengths (modulo 2^32), decimal lengths.
#ifndef NEMRIK_TESTS_LISTING_CHECK_H_
#define NEMRIK_TESTS_LISTING_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace nemrik_test {

struct Record {
  uint32_t address;
  std::string hex, text;
  uint64_t length;
  std::string remark;
};

// Splits a listing into records; returns an empty string when it is
// well-formed and starts at address, otherwise what is wrong.
inline std::string CheckListing(const std::string& listing, uint32_t address,
                                std::vector<Record>* records = nullptr) {
  size_t pos = 0;
  uint32_t expect = address;
  int index = 0;
  while (pos < listing.size()) {
    size_t end = listing.find('#', pos);
    if (end == std::string::npos) return "record " + std::to_string(index) + " has no '#'";
    std::string rec = listing.substr(pos, end - pos);
    std::vector<std::string> f;
    size_t s = 0;
    for (;;) {
      size_t bar = rec.find('|', s);
      f.push_back(rec.substr(s, bar == std::string::npos ? std::string::npos : bar - s));
      if (bar == std::string::npos) break;
      s = bar + 1;
    }
    const std::string where = "record " + std::to_string(index) + " '" + rec + "': ";
    if (f.size() != 5) return where + "has " + std::to_string(f.size()) + " fields";
    if (f[0].size() != 8) return where + "address is not eight digits";
    uint32_t a = 0;
    for (char c : f[0]) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return where + "address is not upper-case hex";
      a = a * 16 + static_cast<uint32_t>(d);
    }
    if (a != expect) return where + "address does not follow the previous record";
    if (f[3].empty() || f[3].size() > 10) return where + "bad length";
    uint64_t len = 0;
    for (char c : f[3]) {
      if (c < '0' || c > '9') return where + "length is not decimal";
      len = len * 10 + static_cast<uint64_t>(c - '0');
    }
    if (len == 0) return where + "length 0";
    if (records) records->push_back(Record{a, f[1], f[2], len, f[4]});
    expect = static_cast<uint32_t>(expect + len);
    pos = end + 1;
    ++index;
  }
  return std::string();
}

}  // namespace nemrik_test

#endif  // NEMRIK_TESTS_LISTING_CHECK_H_
