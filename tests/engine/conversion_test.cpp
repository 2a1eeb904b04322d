// The conversion of hex text into bytes and the loop of the listing builder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "builder/listing.h"

namespace {

uint8_t Convert(const std::string& pair) {
  uint8_t out[2] = {0, 0};
  nemrik::ConvertHex(pair.data(), pair.size(), out);
  return out[0];
}

// Every pair of characters converts as strtol reads it in base 16.
TEST(Conversion, EveryPairReadsAsStrtol) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char s[3] = {static_cast<char>(a), static_cast<char>(b), 0};
      const uint8_t want = static_cast<uint8_t>(std::strtol(s, nullptr, 16) & 0xFF);
      const std::string pair(s, b ? 2 : 1);
      ASSERT_EQ(Convert(pair), want) << "pair " << a << "," << b;
    }
  }
}

TEST(Conversion, NamedCases) {
  struct Case {
    const char* text;
    uint8_t byte;
  } cases[] = {
      {"90", 0x90}, {"e8", 0xE8},  {"Ff", 0xFF}, {"-1", 0xFF}, {"+F", 0x0F}, {"1G", 0x01},
      {" C", 0x0C}, {"\tA", 0x0A}, {"GG", 0x00}, {"0x", 0x00}, {"  ", 0x00}, {"- ", 0x00},
      {"-0", 0x00}, {"-F", 0xF1},  {"x1", 0x00}, {"9", 0x09},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.text), c.byte) << '"' << c.text << '"';
}

TEST(Conversion, LengthOfTheBuffer) {
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(nemrik::ConvertHex("90909", 5, out), 3u);
  EXPECT_EQ(out[2], 0x09);
  EXPECT_EQ(out[3], 0xAA);
}

TEST(Builder, LoopBoundAndPadding) {
  struct Case {
    std::string text, listing;
  } cases[] = {
      {"", ""},
      {"9", ""},
      {"90", "00401000|90|nop|1|#"},
      {"9090", "00401000|90|nop|1|#00401001|90|nop|1|#"},
      {"909", "00401000|90|nop|1|#"},
      {"e8", "00401000|E8 00000000|call 00401005|5|#"},
      // The last single digit is a byte of the buffer: E8 reads 01 00 00 00.
      {"e81", "00401000|E8 01000000|call 00401006|5|#"},
      {"F3", "00401000|F3:||1|Prefix REP:#"},
      // The pair " C" reads as 0C; its immediate comes from the padding.
      {" C", "00401000|0C00|or al, 00|2|#"},
  };
  for (const Case& c : cases) EXPECT_EQ(nemrik::Listing(c.text), c.listing) << '"' << c.text << '"';
}

TEST(Builder, AddressWrapsAtFourGigabytes) {
  EXPECT_EQ(nemrik::Listing("9090", 0xFFFFFFFF), "FFFFFFFF|90|nop|1|#00000000|90|nop|1|#");
  EXPECT_EQ(nemrik::Listing("E8FFEFBFFF"), "00401000|E8 FFEFBFFF|call 00000004|5|#");
}

// A long input grows the listing without cutting any record.
TEST(Builder, LongInput) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "90";
  const std::string got = nemrik::Listing(text);
  ASSERT_EQ(got.size(), 100000u * 19);
  EXPECT_EQ(got.substr(got.size() - 19), "0041969F|90|nop|1|#");
}

// The streaming road hands over whole records and gives the same listing.
TEST(Builder, ChunksAreWholeRecords) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "8B4D08E8FBFFFFFF90";
  std::string joined;
  struct Ctx {
    std::string* joined;
    bool whole = true;
  } ctx{&joined};
  nemrik::ListingBuffer work;
  ASSERT_TRUE(nemrik::BuildListing(
      text.data(), text.size(), nemrik::kDefaultAddress, &work,
      [](void* c, const char* p, size_t n) {
        Ctx* x = static_cast<Ctx*>(c);
        if (n == 0 || p[n - 1] != '#') x->whole = false;
        x->joined->append(p, n);
        return true;
      },
      &ctx, 1000));
  nemrik::ListingFree(&work);
  EXPECT_TRUE(ctx.whole);
  EXPECT_EQ(joined, nemrik::Listing(text));
}

}  // namespace

namespace {

// A caller's allocator pair: the buffer grows by allocating anew, copying
// and releasing, and every block is released in the end.
int g_live_blocks = 0;
void* CountingAlloc(size_t bytes) {
  ++g_live_blocks;
  return std::malloc(bytes);
}
void CountingRelease(void* p) {
  if (p) --g_live_blocks;
  std::free(p);
}

TEST(Builder, CallerAllocatorGrowsPastTheEstimate) {
  // F3 alone makes a "Prefix REP:" record of 26 characters per two hex
  // digits, far more than the estimate of real code reserves.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "F3";
  nemrik::ListingBuffer out;
  out.alloc = CountingAlloc;
  out.release = CountingRelease;
  ASSERT_TRUE(nemrik::BuildListing(text.data(), text.size(), nemrik::kDefaultAddress, &out));
  EXPECT_EQ(std::string(out.data, out.size), nemrik::Listing(text));
  EXPECT_GT(out.size, nemrik::ListingEstimate(text.size()));
  nemrik::ListingFree(&out);
  EXPECT_EQ(g_live_blocks, 0);
}

}  // namespace
