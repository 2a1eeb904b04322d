/*
 * Turns --start, --stop, --range and --symbol into a Selection and applies it to the code.
 * ParseSelectionOption fills the Selection one option at a time; CheckRange then holds the result
 * against the blocks of code, and Clip cuts one run of bytes down to the range. The stop is
 * exclusive and may be 100000000, one more than 32 bits hold, so addresses are compared in 64
 * bits. ParseSelectionOption and CheckRange report problems as text.
 */
#include "cli/select.h"

#include <algorithm>
#include <cstring>

#include "listing/text.h"

namespace nemrik {

namespace {

bool HexDigitValue(char c, int* d) {
  if (c >= '0' && c <= '9') {
    *d = c - '0';
  } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
    *d = (c | 0x20) - 'a' + 10;
  } else {
    return false;
  }
  return true;
}

// A hex number of n characters at s, below limit.
bool ParseHex(const char* s, size_t n, uint64_t limit, uint64_t* v) {
  // "0x" alone leaves no digits and fails like an empty string.
  if (n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2, n -= 2;
  if (n == 0) return false;
  uint64_t x = 0;
  for (size_t k = 0; k < n; ++k) {
    int d;
    if (!HexDigitValue(s[k], &d)) return false;
    x = x * 16 + static_cast<uint64_t>(d);
    // Testing after each digit keeps x below limit before the next multiplication, so a long run
    // of digits is refused before 64 bits can overflow.
    if (x >= limit) return false;
  }
  *v = x;
  return true;
}

// --range START:STOP or START+LEN.
std::string ParseRange(const std::string& v, Selection* s) {
  const std::string bad = "--range needs START:STOP or START+LENGTH in hex, not '" + v + "'";
  const size_t cut = v.find_first_of(":+");
  if (cut == std::string::npos) return bad;
  uint64_t start, second;
  // The second number gets a wider limit so that it can be 100000000: FFFFFFF0+10 and
  // FFFFFFF0:100000000 give the same stop. A stop at or before the start is left to CheckRange.
  if (!ParseHex(v.data(), cut, uint64_t{1} << 32, &start) ||
      !ParseHex(v.data() + cut + 1, v.size() - cut - 1, uint64_t{1} << 33, &second))
    return bad;
  const uint64_t stop = v[cut] == '+' ? start + second : second;
  if (v[cut] == '+' && second == 0) return "--range " + v + " is empty: give a length of 1 or more";
  if (stop > uint64_t{1} << 32) return "--range " + v + " runs past the last address, FFFFFFFF";
  s->start = static_cast<uint32_t>(start);
  s->stop = stop;
  s->has_start = s->has_stop = true;
  s->by_range = true;
  return "";
}

// Whether a is an address of b, or (for a stop) past one of its addresses.
bool InBlock(uint64_t a, const Block& b, bool stop) {
  // For a block 401000 to 402000, a start may be 401000 but not 402000, and a stop may be 402000
  // but not 401000.
  return stop ? a > b.begin && a <= b.end : a >= b.begin && a < b.end;
}

}  // namespace

bool ParseAddress(const char* s, uint32_t* v) {
  uint64_t x;
  if (!ParseHex(s, std::strlen(s), uint64_t{1} << 32, &x)) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

std::string Hex8(uint32_t v) {
  char s[8];
  PutHex8(s, v);
  return std::string(s, 8);
}

const char* Selection::option() const {
  if (!symbol.empty()) return "--symbol";
  if (by_range) return "--range";
  return has_start ? "--start" : "--stop";
}

bool ParseSelectionOption(int argc, char** argv, int* i, Selection* s, std::string* error) {
  static const char* const kNames[] = {"--start", "--stop", "--range", "--symbol"};
  const std::string a = argv[*i];
  const char* name = nullptr;
  std::string v;
  for (const char* n : kNames) {
    const size_t k = std::strlen(n);
    if (a == n) {
      name = n;
      if (*i + 1 >= argc) {
        *error = a + (a == "--symbol"  ? " needs the name of a function"
                      : a == "--range" ? " needs START:STOP or START+LENGTH"
                                       : " needs an address");
        // True despite the missing argument: the option was recognised, and *error tells what is
        // wrong with it.
        return true;
      }
      v = argv[++*i];
    } else if (a.compare(0, k, n) == 0 && a.size() > k && a[k] == '=') {
      name = n;
      v = a.substr(k + 1);
    }
    if (name) break;
  }
  if (!name) return false;
  const std::string option = name;
  // A repeated option of the same kind replaces the earlier value; --symbol is accepted beside
  // either kind.
  if (option != "--symbol" && s->ranged() && s->by_range != (option == "--range")) {
    *error = "--range does not combine with --start or --stop";
    return true;
  }
  if (option == "--symbol") {
    if (v.empty()) *error = "--symbol needs the name of a function";
    s->symbol = v;
  } else if (option == "--range") {
    *error = ParseRange(v, s);
  } else {
    uint32_t address;
    if (!ParseAddress(v.c_str(), &address)) {
      *error = option + " needs a hex address, not '" + v + "'";
    } else if (option == "--start") {
      s->start = address;
      s->has_start = true;
    } else {
      s->stop = address;
      s->has_stop = true;
    }
  }
  return true;
}

std::string CheckRange(const Selection& s, const std::vector<Block>& blocks,
                       const std::string& where) {
  // The end of the address space is 100000000.
  const std::string start = Hex8(s.start);
  const std::string stop = s.stop >> 32 ? "100000000" : Hex8(static_cast<uint32_t>(s.stop));
  if (s.has_start && s.has_stop && s.stop <= s.start)
    return s.by_range ? "--range ends at " + stop + ", before it starts at " + start
                      : "--stop " + stop + " is not past --start " + start;
  const auto holds = [&](uint64_t a, bool end_too) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const Block& b) { return InBlock(a, b, end_too); });
  };
  // Start and stop are tested separately, so they may lie in different blocks with a gap between
  // them.
  if (s.has_start && !holds(s.start, false))
    return (s.by_range ? "--range starts at " + start + ", which is" : "--start " + start + " is") +
           " outside " + where;
  if (s.has_stop && !holds(s.stop, true))
    return (s.by_range ? "--range ends at " + stop + ", which is" : "--stop " + stop + " is") +
           " outside " + where;
  return "";
}

bool Clip(const Selection& s, uint32_t address, size_t count, size_t* from, size_t* to) {
  const uint64_t begin = address;
  const uint64_t end = begin + count;
  // With 1000 hex bytes at 401000 and the range 401010:403000, lo is 401010 and hi is 402000,
  // giving the offsets 10 to 1000 (hex). When nothing overlaps, *from and *to stay untouched.
  const uint64_t lo = s.has_start ? std::max<uint64_t>(s.start, begin) : begin;
  const uint64_t hi = s.has_stop ? std::min<uint64_t>(s.stop, end) : end;
  if (lo >= hi) return false;
  *from = static_cast<size_t>(lo - begin);
  *to = static_cast<size_t>(hi - begin);
  return true;
}

}  // namespace nemrik
