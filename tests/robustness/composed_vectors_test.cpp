// Long inputs whose listing is known without the code under test: test
// vectors laid end to end, many times over in a shuffled order, at a start
// address near 2^32 and at the default one. The expected listing is the
// vectors' own expected records, one after the other, with the addresses
// moved to where each vector now lies. Every road must give it: the
// builder on the text and on the bytes, the C interface and the plug-in
// module through the runtime.
//
// A vector joins only when its listing cannot depend on where it lies or on
// what follows it: its records cover exactly its bytes (none runs into the
// zero padding), its last record is a whole instruction rather than a
// prefix standing alone (which the next byte may change), and it holds no
// relative branch, whose target moves with the address.
#include <gtest/gtest.h>
#include <nemrik/nemrik.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "runtime/host.h"
#include "runtime/module_loader.h"
#include "tests/listing_check.h"
#include "tests/vectors.h"

namespace {

using nemrik_test::Record;
using nemrik_test::Vector;

struct Piece {
  std::string hex;
  std::vector<Record> records;
};

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The opcode bytes of a record's hex text, prefixes ("XX:") left out.
std::vector<int> OpcodeBytes(const std::string& hex) {
  std::string digits;
  const size_t colon = hex.rfind(':');
  for (char c : hex.substr(colon == std::string::npos ? 0 : colon + 1))
    if (Nibble(c) >= 0) digits += c;
  std::vector<int> bytes;
  for (size_t i = 0; i + 1 < digits.size() && bytes.size() < 2; i += 2)
    bytes.push_back(Nibble(digits[i]) * 16 + Nibble(digits[i + 1]));
  return bytes;
}

// Jcc short (70-7F), loop and jcxz (E0-E3), call and jmp (E8, E9, EB) and
// Jcc near (0F 80-8F): the records whose text names an address relative to
// their own.
bool IsRelativeBranch(const Record& r) {
  const std::vector<int> op = OpcodeBytes(r.hex);
  if (op.empty()) return false;
  const int b = op[0];
  if ((b >= 0x70 && b <= 0x7F) || (b >= 0xE0 && b <= 0xE3) || b == 0xE8 || b == 0xE9 || b == 0xEB)
    return true;
  return b == 0x0F && op.size() > 1 && op[1] >= 0x80 && op[1] <= 0x8F;
}

std::vector<Piece> Pieces() {
  std::vector<Piece> pieces;
  for (const Vector& v : nemrik_test::LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    Piece p{v.hex, {}};
    if (v.hex.empty() || v.hex.size() % 2 || v.expected.empty()) continue;
    bool digits = true;
    for (char c : v.hex) digits = digits && Nibble(c) >= 0;
    if (!digits || !nemrik_test::CheckListing(v.expected, v.address, &p.records).empty()) continue;
    uint64_t covered = 0;
    bool relative = false;
    for (const Record& r : p.records) {
      covered += r.length;
      relative = relative || IsRelativeBranch(r);
    }
    const Record& last = p.records.back();
    const bool lone_prefix = !last.hex.empty() && last.hex.back() == ':';
    if (covered * 2 != v.hex.size() || relative || lone_prefix) continue;
    pieces.push_back(p);
  }
  return pieces;
}

// The pieces in a shuffled order, repeated until the text has at least
// `digits` digits, and the listing they must give from `address` on.
struct Composed {
  std::string hex;
  std::string listing;
  size_t pieces = 0;
};

Composed Compose(const std::vector<Piece>& pieces, size_t digits, uint32_t address, uint32_t seed) {
  Composed c;
  uint32_t at = address;
  uint32_t x = seed;
  char addr[16];
  while (c.hex.size() < digits) {
    x = x * 1103515245u + 12345u;
    const Piece& p = pieces[(x >> 8) % pieces.size()];
    c.hex += p.hex;
    for (const Record& r : p.records) {
      std::snprintf(addr, sizeof addr, "%08X", static_cast<unsigned>(at));
      c.listing += std::string(addr) + "|" + r.hex + "|" + r.text + "|" + std::to_string(r.length) +
                   "|" + r.remark + "#";
      at += static_cast<uint32_t>(r.length);
    }
    ++c.pieces;
  }
  return c;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(Nibble(hex[i]) * 16 + Nibble(hex[i + 1])));
  return b;
}

// Where two listings first differ, to keep a failure short.
std::string FirstDifference(const std::string& want, const std::string& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const size_t from = i < 80 ? 0 : i - 80;
  return "at character " + std::to_string(i) + "\n  expected ..." + want.substr(from, 160) +
         "\n  got      ..." + got.substr(from, 160);
}

class ComposedVectors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pieces_ = new std::vector<Piece>(Pieces()); }
  static void TearDownTestSuite() {
    delete pieces_;
    pieces_ = nullptr;
  }
  static std::vector<Piece>* pieces_;
};
std::vector<Piece>* ComposedVectors::pieces_ = nullptr;

// At the default address and close enough to 2^32 that the addresses wrap.
const uint32_t kStarts[] = {nemrik::kDefaultAddress, 0xFFFF0000u};
constexpr size_t kDigits = 2 << 20;  // 1 MiB of code

TEST_F(ComposedVectors, EnoughVectorsJoin) {
  // Most vectors qualify; a handful would make a weak test.
  EXPECT_GT(pieces_->size(), 500u);
}

TEST_F(ComposedVectors, TheBuilderOnTextAndBytes) {
  for (uint32_t start : kStarts) {
    SCOPED_TRACE(start);
    const Composed c = Compose(*pieces_, kDigits, start, start ^ 0x9E3779B9u);
    ASSERT_GT(c.pieces, 1000u);
    const std::string text = nemrik::Listing(c.hex, start);
    EXPECT_TRUE(text == c.listing) << FirstDifference(c.listing, text);

    std::vector<uint8_t> bytes = Bytes(c.hex);
    const size_t count = bytes.size();
    bytes.resize(count + nemrik::kPadding, 0);
    nemrik::ListingBuffer out;
    ASSERT_TRUE(nemrik::ListBytes(bytes.data(), count, start, &out));
    const std::string listed(out.data ? out.data : "", out.size);
    nemrik::ListingFree(&out);
    EXPECT_TRUE(listed == c.listing) << FirstDifference(c.listing, listed);
  }
}

TEST_F(ComposedVectors, TheCInterface) {
  for (uint32_t start : kStarts) {
    SCOPED_TRACE(start);
    const Composed c = Compose(*pieces_, kDigits, start, start + 17);
    size_t n = 0;
    char* text = nemrik_disasm(c.hex.data(), c.hex.size(), start, &n);
    ASSERT_NE(text, nullptr);
    const std::string got(text, n);
    nemrik_free(text);
    EXPECT_TRUE(got == c.listing) << FirstDifference(c.listing, got);

    const std::vector<uint8_t> bytes = Bytes(c.hex);
    char* raw = nemrik_disasm_bytes(bytes.data(), bytes.size(), start, &n);
    ASSERT_NE(raw, nullptr);
    const std::string got_bytes(raw, n);
    nemrik_free(raw);
    EXPECT_TRUE(got_bytes == c.listing) << FirstDifference(c.listing, got_bytes);
  }
}

// The module always lists from the default address.
TEST_F(ComposedVectors, ThePlugInModule) {
  nemrik::LoadedModule m;
  std::string error;
  ASSERT_TRUE(nemrik::LoadModule(NEMRIK_MODULE_PATH, &m, &error)) << error;
  const Composed c = Compose(*pieces_, kDigits, nemrik::kDefaultAddress, 4242);
  std::string listing;
  ASSERT_TRUE(nemrik::HostDisasm(m.entry, c.hex.data(), c.hex.size(), &listing, &error)) << error;
  EXPECT_TRUE(listing == c.listing) << FirstDifference(c.listing, listing);
  nemrik::UnloadModule(&m);
}

}  // namespace
