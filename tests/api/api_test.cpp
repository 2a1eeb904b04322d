// The public interface: the vectors through the C calls and the C++ range,
// the decode walk against the listing, exact-size buffers that end at an
// unreadable page, the edge arguments and the version.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nemrik/nemrik.h"
#include "nemrik/nemrik.hpp"
#include "tests/vectors.h"

namespace {

using nemrik_test::LoadVectors;
using nemrik_test::Vector;

std::vector<uint8_t> BytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Format(uint32_t address, std::string_view bytes, std::string_view text, uint32_t length,
                   std::string_view remark) {
  char a[16];
  std::snprintf(a, sizeof a, "%08X|", static_cast<unsigned>(address));
  std::string s = a;
  s.append(bytes).append("|").append(text).append("|").append(std::to_string(length));
  s.append("|").append(remark).append("#");
  return s;
}

// The listing of code, rebuilt from the C walk of nemrik_decode.
std::string CWalk(const uint8_t* code, size_t size, uint32_t address) {
  std::string out;
  nemrik_record r;
  size_t n;
  while ((n = nemrik_decode(code, size, address, &r)) != 0) {
    EXPECT_EQ(n, r.length);
    EXPECT_EQ(std::strlen(r.bytes), r.bytes_length);
    EXPECT_EQ(std::strlen(r.text), r.text_length);
    EXPECT_EQ(std::strlen(r.remark), r.remark_length);
    out += Format(r.address, r.bytes, r.text, r.length, r.remark);
    if (n >= size) break;
    code += n;
    size -= n;
    address += static_cast<uint32_t>(n);
  }
  return out;
}

// The same through the C++ range.
std::string RangeWalk(const void* code, size_t size, uint32_t address) {
  std::string out;
  for (const nemrik::Record& r : nemrik::records(code, size, address))
    out += Format(r.address, r.bytes, r.text, r.length, r.remark);
  return out;
}

std::string CListing(const std::string& hex, uint32_t address) {
  size_t n = 12345;
  char* p = nemrik_disasm(hex.data(), hex.size(), address, &n);
  EXPECT_NE(p, nullptr);
  if (!p) return "";
  std::string s(p, n);
  EXPECT_EQ(std::strlen(p), n);
  nemrik_free(p);
  return s;
}

std::string CBytesListing(const uint8_t* code, size_t size, uint32_t address) {
  size_t n = 12345;
  char* p = nemrik_disasm_bytes(code, size, address, &n);
  EXPECT_NE(p, nullptr);
  if (!p) return "";
  std::string s(p, n);
  nemrik_free(p);
  return s;
}

// A readable page followed by one with no access: bytes copied to end() - k
// are the last k readable ones.
class GuardedPage {
 public:
  GuardedPage() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    map_ = static_cast<uint8_t*>(p);
    if (mprotect(map_ + page_, page_, PROT_NONE) != 0) {
      munmap(map_, 2 * page_);
      map_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (map_) munmap(map_, 2 * page_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  bool ok() const { return map_ != nullptr; }
  uint8_t* end() const { return map_ + page_; }

 private:
  const size_t page_;
  uint8_t* map_ = nullptr;
};

TEST(Api, VectorsThroughEveryCall) {
  const std::vector<Vector> vectors = LoadVectors(NEMRIK_TEST_DATA_DIR);
  ASSERT_FALSE(vectors.empty());
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.file + ":" + std::to_string(v.line) + ": " + v.hex);
    EXPECT_EQ(CListing(v.hex, v.address), v.expected);
    EXPECT_EQ(nemrik::disasm(v.hex, v.address), v.expected);
    if (v.hex.size() % 2) continue;  // a last single digit is text-only
    const std::vector<uint8_t> bytes = BytesOf(v.hex);
    EXPECT_EQ(CBytesListing(bytes.data(), bytes.size(), v.address), v.expected);
    EXPECT_EQ(nemrik::disasm_bytes(bytes.data(), bytes.size(), v.address), v.expected);
    EXPECT_EQ(CWalk(bytes.data(), bytes.size(), v.address), v.expected);
    EXPECT_EQ(RangeWalk(bytes.data(), bytes.size(), v.address), v.expected);
  }
}

// Random bytes, and random bytes rich in prefixes, 0F and 00, at addresses
// that wrap around 2^32.
TEST(Api, DecodeWalkEqualsListingOnRandomBytes) {
  std::mt19937 rng(20261221);
  const uint8_t kRich[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x26, 0x64, 0x0F, 0x00};
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> code(1 + rng() % 300);
    for (uint8_t& b : code)
      b = round % 2 ? static_cast<uint8_t>(rng()) : kRich[rng() % sizeof kRich];
    const uint32_t address = round % 3 ? static_cast<uint32_t>(rng()) : 0xFFFFFFF0u;
    const std::string listing = CBytesListing(code.data(), code.size(), address);
    ASSERT_EQ(CWalk(code.data(), code.size(), address), listing) << "round " << round;
    ASSERT_EQ(RangeWalk(code.data(), code.size(), address), listing) << "round " << round;
  }
}

// The calls on threads give the one-thread listings: code long enough for
// every thread to have chunks, through the hex text and the bytes, and the
// edge arguments.
TEST(Api, ParallelCallsGiveTheOneThreadListings) {
  std::mt19937 rng(7);
  std::vector<uint8_t> code(300 * 1024);
  for (size_t i = 0; i < code.size(); ++i)  // stretches of 00 among random bytes
    code[i] = (i / 4096) % 5 == 3 ? 0 : static_cast<uint8_t>(rng());
  std::string hex;
  for (uint8_t b : code) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  const std::string want = CBytesListing(code.data(), code.size(), 0x401000);
  for (unsigned threads : {0u, 1u, 4u}) {
    size_t n = 0;
    char* p = nemrik_disasm_bytes_parallel(code.data(), code.size(), 0x401000, threads, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, n), want) << threads << " threads";
    nemrik_free(p);
    p = nemrik_disasm_parallel(hex.data(), hex.size(), 0x401000, threads, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, n), want) << threads << " threads, hex";
    EXPECT_EQ(std::strlen(p), n);
    nemrik_free(p);
  }
  size_t n = 99;
  EXPECT_EQ(nemrik_disasm_parallel(nullptr, 1, 0, 2, &n), nullptr);
  EXPECT_EQ(nemrik_disasm_bytes_parallel(nullptr, 1, 0, 2, &n), nullptr);
  char* p = nemrik_disasm_bytes_parallel(nullptr, 0, 0, 2, &n);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(n, 0u);
  nemrik_free(p);
}

// Every tail of some code placed so that its last byte is the last readable
// byte before a page with no access: the bytes past the end are never read.
TEST(Api, ExactSizeBuffersBeforeAnUnreadablePage) {
  const GuardedPage guarded;
  ASSERT_TRUE(guarded.ok());
  // Long forms whose bytes run on: prefixes, SIB with displacement and
  // immediate, the two-byte map, far pointers.
  const std::vector<uint8_t> code = BytesOf(
      "2EF066F30FC7848878563412"
      "8184C8785634127856341266C7840078563412AAAA"
      "9A785634121234F3A566EA7856341212340FAF8400000000");
  for (size_t k = 1; k <= code.size(); ++k) {
    uint8_t* at = guarded.end() - k;
    std::memcpy(at, code.data() + code.size() - k, k);
    const std::string listing = CBytesListing(at, k, 0x401000);
    EXPECT_EQ(CWalk(at, k, 0x401000), listing) << k;
    EXPECT_EQ(RangeWalk(at, k, 0x401000), listing) << k;
  }
}

// Long instructions (11 to 15 bytes: prefixes, SIB, disp32, imm32) cut at
// every length, each cut placed so that the buffer ends right before a page
// with no access: the record of the cut is the record of the same bytes
// followed by 00s, and no byte past the cut is read.
TEST(Api, DecodeOfEveryCutOfLongInstructionsBeforeAnUnreadablePage) {
  const GuardedPage guarded;
  ASSERT_TRUE(guarded.ok());
  const char* const kLong[] = {
      "2EF0668184C8785634127856",    // segment, lock, 66, SIB, disp32, imm16
      "3E67F0C780785634127856",      // 67 with a 16-bit displacement, imm32
      "26F08184887856341278563412",  // SIB, disp32, imm32 behind two prefixes
      "2EF0C784887856341278563412",  // C7 with SIB, disp32, imm32
      "6466F0C7848878563412AAAA",    // 66 C7 with SIB, disp32, imm16
      "2EF066F30F58848878563412",    // a repeat prefix before 0F, SIB, disp32
      "2EF066F30FC284887856341200",  // ... and the predicate byte of C2
      "3EF0660FA4848878563412EE",    // 0F A4 with SIB, disp32, imm8
      "2EF06984887856341278563412",  // imul with SIB, disp32, imm32
      "65F0678180785678563412",      // a 16-bit address form, imm32
      "2EF06669848878563412AAAA",    // 66 69 with SIB, disp32, imm16
  };
  for (const char* hex : kLong) {
    const std::vector<uint8_t> code = BytesOf(hex);
    for (size_t k = 1; k <= code.size(); ++k) {
      SCOPED_TRACE(std::string(hex) + " cut at " + std::to_string(k));
      std::vector<uint8_t> padded(code.begin(), code.begin() + k);
      padded.resize(k + 32, 0);
      nemrik_record want, got;
      const size_t n = nemrik_decode(padded.data(), padded.size(), 0x401000, &want);
      uint8_t* at = guarded.end() - k;
      std::memcpy(at, code.data(), k);
      ASSERT_EQ(nemrik_decode(at, k, 0x401000, &got), n);
      EXPECT_EQ(Format(got.address, got.bytes, got.text, got.length, got.remark),
                Format(want.address, want.bytes, want.text, want.length, want.remark));
      EXPECT_EQ(got.prefix_count, want.prefix_count);
      // The listing of the cut begins with the same record.
      const std::string listing = CBytesListing(at, k, 0x401000);
      EXPECT_EQ(listing.substr(0, listing.find('#') + 1),
                Format(got.address, got.bytes, got.text, got.length, got.remark));
    }
  }
}

// prefix_count against the prefixes in the bytes: the prefix kinds read
// once each, the repeat prefix counted only before a string instruction (in
// front of 0F it belongs to the instruction), and the one-byte records of a
// prefix that cannot be used.
TEST(Api, PrefixCountFollowsThePrefixBytes) {
  struct Case {
    const char* hex;
    uint32_t prefix_count;
    uint32_t length;
  };
  const Case kCases[] = {
      {"90", 0, 1},
      {"6690", 1, 2},
      {"6790", 1, 2},
      {"F090", 1, 2},
      {"2E90", 1, 2},
      {"2EF0666790", 4, 5},
      {"26F066678B00", 4, 6},
      {"F3A4", 1, 2},
      {"66F3A5", 2, 3},
      {"F2AE", 1, 2},
      {"F30F58C1", 0, 4},
      {"66F30F58C1", 1, 5},
      {"2EF066F30F5800", 3, 7},
      {"660FD6C1", 1, 4},
      {"F20FD6C1", 0, 4},
      {"6666", 0, 1},
      {"6767", 0, 1},
      {"F0F0", 0, 1},
      {"F390", 0, 1},
      {"2E2E90", 1, 1},
      {"2E662E90", 1, 1},
      {"3E0F8410000000", 1, 7},
      {"6681C07856", 1, 5},
      {"C3", 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hex);
    const std::vector<uint8_t> code = BytesOf(c.hex);
    nemrik_record r;
    ASSERT_EQ(nemrik_decode(code.data(), code.size(), 0x401000, &r), c.length) << r.bytes;
    EXPECT_EQ(r.prefix_count, c.prefix_count) << r.bytes << " " << r.text;
    EXPECT_EQ(r.length, c.length);
  }
  // On prefix-rich random bytes: every record whose text is not empty counts
  // the prefix groups ("XX:") of its bytes, except a repeat prefix that does
  // not stand before a string instruction.
  std::mt19937 rng(22);
  const uint8_t kRich[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x26, 0x64, 0x0F,
                           0xA4, 0xA5, 0xAE, 0x58, 0x10, 0x8B, 0x90, 0xC1, 0x00};
  std::vector<uint8_t> code(20000);
  for (uint8_t& b : code) b = kRich[rng() % sizeof kRich];
  size_t checked = 0;
  nemrik_record r;
  for (size_t at = 0, n; at < code.size(); at += n) {
    n = nemrik_decode(code.data() + at, code.size() - at, 0x401000, &r);
    ASSERT_NE(n, 0u);
    const std::string_view bytes(r.bytes, r.bytes_length);
    if (r.text_length == 0) continue;
    uint32_t groups = 0;
    bool repeat = false;
    size_t k = 0;
    for (; k + 2 < bytes.size() && bytes[k + 2] == ':'; k += 3) {
      const std::string_view g = bytes.substr(k, 2);
      if (g == "F2" || g == "F3")
        repeat = true;
      else
        ++groups;
    }
    const std::string_view op = bytes.substr(k, 2);
    const bool string_op = op == "A4" || op == "A5" || op == "A6" || op == "A7" || op == "AA" ||
                           op == "AB" || op == "AC" || op == "AD" || op == "AE" || op == "AF";
    ASSERT_EQ(r.prefix_count, groups + (repeat && string_op ? 1 : 0)) << bytes << " " << r.text;
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
}

// An odd number of digits through the conversion on threads: the last
// single digit is a byte that the last instruction reads.
TEST(Api, OddLengthHexOnThreadsReadsTheLastDigit) {
  std::mt19937 rng(5);
  std::string hex;
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 2 * 600 * 1024; ++i) hex += kDigits[rng() % 16];
  // 16 nops resynchronise whatever came before; then a call whose
  // displacement starts with the last digit.
  for (int i = 0; i < 16; ++i) hex += "90";
  hex += "E85";
  const std::string want = CListing(hex, 0x401000);
  ASSERT_NE(want.find("|E8 05000000|call "), std::string::npos);
  for (unsigned threads : {0u, 2u, 5u, 8u}) {
    size_t n = 0;
    char* p = nemrik_disasm_parallel(hex.data(), hex.size(), 0x401000, threads, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::string(p, n) == want) << threads << " threads";
    nemrik_free(p);
  }
}

TEST(Api, NullAndEmptyArguments) {
  size_t n = 99;
  char* p = nemrik_disasm(nullptr, 0, 0, &n);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(n, 0u);
  nemrik_free(p);
  EXPECT_EQ(nemrik_disasm(nullptr, 1, 0, &n), nullptr);
  EXPECT_EQ(nemrik_disasm_bytes(nullptr, 1, 0, &n), nullptr);
  p = nemrik_disasm_bytes(nullptr, 0, 0, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  nemrik_free(p);
  // One digit lists nothing; the length stops at a NUL.
  EXPECT_EQ(CListing("9", NEMRIK_DEFAULT_ADDRESS), "");
  EXPECT_EQ(CListing(std::string("90\0"
                                 "90",
                                 5),
                     NEMRIK_DEFAULT_ADDRESS),
            "00401000|90|nop|1|#");
  p = nemrik_disasm("9090", 2, NEMRIK_DEFAULT_ADDRESS, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "00401000|90|nop|1|#");
  nemrik_free(p);
  nemrik_free(nullptr);

  nemrik_record r;
  std::memset(&r, 0x5A, sizeof r);
  const uint8_t nop = 0x90;
  EXPECT_EQ(nemrik_decode(nullptr, 1, 0, &r), 0u);
  EXPECT_EQ(nemrik_decode(&nop, 0, 0, &r), 0u);
  EXPECT_EQ(nemrik_decode(&nop, 1, 0, nullptr), 0u);
  EXPECT_EQ(r.address, 0x5A5A5A5Au);  // untouched
  ASSERT_EQ(nemrik_decode(&nop, 1, 0xFFFFFFFFu, &r), 1u);
  EXPECT_EQ(r.address, 0xFFFFFFFFu);
  EXPECT_STREQ(r.text, "nop");
  EXPECT_EQ(r.reserved16, 0u);
  for (uint32_t w : r.reserved) EXPECT_EQ(w, 0u);

  EXPECT_EQ(nemrik::disasm(""), "");
  EXPECT_EQ(nemrik::disasm_bytes(nullptr, 0), "");
  EXPECT_EQ(RangeWalk(nullptr, 0, 0), "");
  EXPECT_EQ(RangeWalk(&nop, 0, 0), "");
}

TEST(Api, VersionOfTheLoadedLibraryMatchesTheHeader) {
  const std::string want = std::to_string(NEMRIK_VERSION_MAJOR) + "." +
                           std::to_string(NEMRIK_VERSION_MINOR) + "." +
                           std::to_string(NEMRIK_VERSION_PATCH);
  EXPECT_EQ(nemrik_version(), want);
  EXPECT_EQ(NEMRIK_DEFAULT_ADDRESS, 0x401000u);
}

// The range's iterators may be copied; each copy's record is its own.
TEST(Api, RangeIteratorsCopy) {
  const uint8_t code[] = {0x55, 0xC3};
  auto range = nemrik::records(code, sizeof code);
  auto it = range.begin();
  auto first = it;
  ++it;
  EXPECT_EQ(first->text, "push ebp");
  EXPECT_EQ(it->text, "ret");
  ++it;
  EXPECT_TRUE(it == range.end());
}

}  // namespace
