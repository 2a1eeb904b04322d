// Runs every vector of tests/data: the listing of the bytes must be the
// expected string to the character. Each vector is cut at every shorter
// length too; the cut listings must stay well-formed.
#include <gtest/gtest.h>

#include "listing/listing.h"
#include "tests/listing_check.h"
#include "tests/vectors.h"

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
