// The listing calls on threads when threads cannot be had, when a copy is
// slow, and the number of threads they start. pthread_create and memcpy
// are the program's own (thread_hooks.c), so the faults happen every time,
// not by chance. Not built with the sanitizers, whose run-time library
// brings its own pthread_create and memcpy.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nemrik/nemrik.h"
#include "tests/api/thread_hooks.h"

namespace {

constexpr size_t kPerThread = 64 * 1024;  // the input that makes a thread worth starting

std::vector<uint8_t> RandomCode(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> code(n);
  for (uint8_t& b : code) b = static_cast<uint8_t>(rng());
  return code;
}

std::string HexOf(const std::vector<uint8_t>& code) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * code.size());
  for (uint8_t b : code) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The listing a call returns, as a string ("<NULL>" when it failed).
template <typename Call>
std::string Take(Call call) {
  size_t n = 0;
  char* p = call(&n);
  std::string s = p ? std::string(p, n) : std::string("<NULL>");
  nemrik_free(p);
  return s;
}

unsigned Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return 1;
}

class ThreadFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    hooks_allow_threads(-1);
    hooks_slow_copies_from(0);
    hooks_moving_realloc(0);
  }
};

// The hex text is converted on threads before it is listed. Whichever
// thread fails to start (the first, one in the middle, the last, all of
// them, and then every listing thread too), the listing is the one-thread
// listing: no part of the text is left unconverted.
TEST_F(ThreadFaults, ConversionThreadsThatCannotStart) {
  const std::vector<uint8_t> code = RandomCode(8 * kPerThread + 123, 1);
  const std::string hex = HexOf(code);
  const std::string want =
      Take([&](size_t* n) { return nemrik_disasm(hex.data(), hex.size(), 0x401000, n); });
  for (long allowed : {0L, 1L, 3L, 6L, 7L, 8L, 12L}) {
    hooks_allow_threads(allowed);
    const std::string got = Take(
        [&](size_t* n) { return nemrik_disasm_parallel(hex.data(), hex.size(), 0x401000, 8, n); });
    EXPECT_LE(hooks_threads_created(), allowed);
    EXPECT_TRUE(got == want) << allowed << " threads could start; " << got.size() << " vs "
                             << want.size() << " characters";
  }
}

// The listing threads themselves: none, one, some of those asked for.
TEST_F(ThreadFaults, ListingThreadsThatCannotStart) {
  const std::vector<uint8_t> code = RandomCode(6 * kPerThread, 2);
  const std::string want =
      Take([&](size_t* n) { return nemrik_disasm_bytes(code.data(), code.size(), 0x401000, n); });
  for (long allowed : {0L, 1L, 2L, 5L}) {
    hooks_allow_threads(allowed);
    const std::string got = Take([&](size_t* n) {
      return nemrik_disasm_bytes_parallel(code.data(), code.size(), 0x401000, 6, n);
    });
    EXPECT_TRUE(got == want) << allowed << " threads could start";
  }
}

// A listing much longer than the room reserved for it (each F5 byte gives
// a record of 41 characters) grows its buffer while chunks are placed.
// Every large copy sleeps, so each growth comes while copies of earlier
// chunks are under way, and every growth moves the buffer: it must wait
// for them.
TEST_F(ThreadFaults, BufferGrowsWhileChunkCopiesRun) {
  const std::vector<uint8_t> code(512 * 1024, 0xF5);
  const std::string want =
      Take([&](size_t* n) { return nemrik_disasm_bytes(code.data(), code.size(), 0x401000, n); });
  ASSERT_EQ(want.size(), code.size() * 41);
  hooks_slow_copies_from(256 * 1024);
  hooks_moving_realloc(1);
  const std::string got = Take([&](size_t* n) {
    return nemrik_disasm_bytes_parallel(code.data(), code.size(), 0x401000, 4, n);
  });
  const long slept = hooks_slow_copies();
  hooks_slow_copies_from(0);
  hooks_moving_realloc(0);
  EXPECT_GE(slept, 4) << "the chunk copies did not go through memcpy";
  EXPECT_TRUE(got == want) << got.size() << " vs " << want.size() << " characters";
}

// threads = 0: one thread (none started) below two threads' worth of
// input; above it, one per 64 KiB of input up to the processors there are.
TEST_F(ThreadFaults, ThreadsForZeroFollowTheInputSize) {
  const unsigned cpus = Processors();
  struct Case {
    size_t size;
    long threads;
  };
  std::vector<Case> cases = {{0, 0}, {1000, 0}, {2 * kPerThread - 1, 0}};
  for (size_t k : {2u, 3u, 5u, 9u, 40u}) {
    const long want = cpus < 2 ? 0 : static_cast<long>(k < cpus ? k : cpus);
    cases.push_back({k * kPerThread, want});
  }
  for (const Case& c : cases) {
    const std::vector<uint8_t> code = RandomCode(c.size, 3);
    const std::string want =
        Take([&](size_t* n) { return nemrik_disasm_bytes(code.data(), code.size(), 0x401000, n); });
    hooks_allow_threads(-1);
    const std::string got = Take([&](size_t* n) {
      return nemrik_disasm_bytes_parallel(code.data(), code.size(), 0x401000, 0, n);
    });
    EXPECT_EQ(hooks_threads_created(), c.threads) << c.size << " bytes, " << cpus << " processors";
    EXPECT_TRUE(got == want) << c.size << " bytes";
  }
}

}  // namespace
