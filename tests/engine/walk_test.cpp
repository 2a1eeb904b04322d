// The byte walk behind every listing: its windows (which restart the
// decoders' 32-bit index on inputs over 1 GiB) must not show, and the
// record walk must give the listing's records at their offsets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "builder/listing.h"

namespace {

// About two bytes in three can be any value, the rest come from kRich. std::mt19937 gives the same
// sequence for a seed on every build, so a seed named in a failure brings back the same bytes.
std::vector<uint8_t> RandomCode(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  // Prefixes, 0F and long forms often, so that instructions straddle the
  // seams.
  const uint8_t kRich[] = {0x66, 0x67, 0xF0, 0xF3, 0x2E, 0x0F, 0x81, 0x84, 0x9A, 0xC7, 0x00};
  // The kPadding bytes behind the first n stay zero; callers pass n, not code.size(), as the
  // count.
  std::vector<uint8_t> code(n + nemrik::kPadding, 0);
  for (size_t i = 0; i < n; ++i)
    code[i] = rng() % 3 ? static_cast<uint8_t>(rng()) : kRich[rng() % sizeof kRich];
  return code;
}

// The listing starts at FFFFFF00, 256 bytes below the wrap, so longer inputs also run past address
// zero: the 274 bytes of seed 2 in WindowSeamsDoNotShow do, the 237 of seed 1 do not.
std::string ListWithWindow(const std::vector<uint8_t>& code, size_t n, uint32_t window) {
  nemrik::ListingBuffer out;
  EXPECT_TRUE(
      nemrik::ListBytes(code.data(), n, 0xFFFFFF00u, &out, nullptr, nullptr, 1 << 20, window));
  std::string s(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

TEST(Walk, WindowSeamsDoNotShow) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const size_t n = 200 + seed * 37;
    const std::vector<uint8_t> code = RandomCode(seed, n);
    const std::string whole = ListWithWindow(code, n, nemrik::kWindow);
    // The smallest windows are shorter than many instructions, so seams fall inside instructions
    // as well as between them.
    for (uint32_t window : {1u, 2u, 3u, 5u, 7u, 16u, 31u, 64u})
      ASSERT_EQ(ListWithWindow(code, n, window), whole) << "seed " << seed << " window " << window;
  }
}

struct Walked {
  std::string listing;
  std::vector<size_t> offsets;
};

bool Collect(void* ctx, const nemrik::Decoded& d, size_t offset) {
  Walked* w = static_cast<Walked*>(ctx);
  char rec[nemrik::kMaxRecordLength + 32];
  // PutRecord returns the end of what it wrote, so the difference is the record's length.
  w->listing.append(rec, static_cast<size_t>(nemrik::PutRecord(rec, d) - rec));
  w->offsets.push_back(offset);
  return true;
}

TEST(Walk, RecordsAtTheirOffsets) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const size_t n = 100 + seed * 53;
    const std::vector<uint8_t> code = RandomCode(seed, n);
    // A window of 3 restarts the index often: offsets counted from a window's start instead of the
    // input's would break the rising order checked below.
    for (uint32_t window : {3u, nemrik::kWindow}) {
      Walked w;
      ASSERT_TRUE(nemrik::WalkBytes(code.data(), n, 0xFFFFFF00u, Collect, &w, window));
      EXPECT_EQ(w.listing, ListWithWindow(code, n, nemrik::kWindow)) << seed;
      ASSERT_FALSE(w.offsets.empty());
      EXPECT_EQ(w.offsets.front(), 0u);
      for (size_t i = 1; i < w.offsets.size(); ++i) EXPECT_GT(w.offsets[i], w.offsets[i - 1]);
      EXPECT_LT(w.offsets.back(), n);
    }
  }
}

// The third call returns false (3 < 3), which must end the walk.
bool StopAtThird(void* ctx, const nemrik::Decoded&, size_t) {
  return ++*static_cast<int*>(ctx) < 3;
}

TEST(Walk, VisitorEndsTheWalk) {
  const std::vector<uint8_t> code(100 + nemrik::kPadding, 0x90);
  int seen = 0;
  EXPECT_FALSE(nemrik::WalkBytes(code.data(), 100, 0, StopAtThird, &seen));
  EXPECT_EQ(seen, 3);
}

}  // namespace
