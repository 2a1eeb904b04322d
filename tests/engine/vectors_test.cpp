// Runs every vector of tests/data: the listing of the bytes must be the
// expected string to the character. Each vector is cut at every shorter
// length too; the cut listings must stay well-formed.
#include "tests/vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "builder/listing.h"
#include "tests/listing_check.h"

namespace {

using nemrik_test::CheckListing;
using nemrik_test::LoadVectors;
using nemrik_test::Vector;

TEST(Vectors, DataFilesArePresent) {
  EXPECT_FALSE(LoadVectors(NEMRIK_TEST_DATA_DIR).empty());
}

TEST(Vectors, ListingsMatch) {
  for (const Vector& v : LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    const std::string got = nemrik::Listing(v.hex, v.address);
    EXPECT_EQ(got, v.expected) << v.file << ":" << v.line << ": " << v.hex;
  }
}

// A vector whose records cover exactly its bytes ends where its last
// instruction ends: a nop after it must be a record of its own at the next
// address, and the records before it must not change.
TEST(Vectors, NextInstructionStartsRightAfter) {
  for (const Vector& v : LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    std::vector<nemrik_test::Record> records;
    if (!CheckListing(v.expected, v.address, &records).empty()) continue;
    uint64_t covered = 0;
    for (const nemrik_test::Record& r : records) covered += r.length;
    if (covered * 2 != v.hex.size()) continue;
    char next[32];
    std::snprintf(next, sizeof next, "%08X|90|nop|1|#",
                  static_cast<unsigned>(v.address + static_cast<uint32_t>(covered)));
    EXPECT_EQ(nemrik::Listing(v.hex + "90", v.address), v.expected + next)
        << v.file << ":" << v.line << ": " << v.hex << " 90";
  }
}

TEST(Vectors, EveryTruncationIsWellFormed) {
  for (const Vector& v : LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    for (size_t k = 0; k <= v.hex.size(); ++k) {
      const std::string got = nemrik::Listing(v.hex.substr(0, k), v.address);
      EXPECT_EQ(CheckListing(got, v.address), "")
          << v.file << ":" << v.line << ": cut to " << k << " digits: " << got;
    }
  }
}

}  // namespace
