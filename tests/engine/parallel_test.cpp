// The listing on several threads must be the one-thread listing to the
// byte, whatever the number of threads and wherever the chunks are cut:
// inside instructions, inside runs of prefixes and inside runs of 00 bytes.
#include "builder/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "builder/listing.h"
#include "tests/vectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a hex text, with the padding that ListBytes needs behind
// them (not counted in the size handed over).
struct Padded {
  Bytes b;
  size_t count;
};
Padded Pad(const Bytes& bytes) {
  Padded p{bytes, bytes.size()};
  p.b.resize(bytes.size() + nemrik::kPadding, 0);
  return p;
}

std::string OneThread(const Padded& p, uint32_t address) {
  nemrik::ListingBuffer out;
  EXPECT_TRUE(nemrik::ListBytes(p.b.data(), p.count, address, &out));
  std::string s(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

std::string Parallel(const Padded& p, uint32_t address, unsigned threads, size_t chunk) {
  nemrik::ListingBuffer out;
  EXPECT_TRUE(nemrik::ListBytesParallel(p.b.data(), p.count, address, threads, &out, chunk));
  std::string s(out.data ? out.data : "", out.size);
  nemrik::ListingFree(&out);
  return s;
}

Bytes FromHex(const std::string& hex) {
  Bytes b((hex.size() + 1) / 2);
  nemrik::ConvertHex(hex.data(), hex.size(), b.data());
  b.resize(hex.size() / 2);
  return b;
}

// xorshift32: the same bytes on every build.
Bytes Random(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& c : b) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<uint8_t>(seed);
  }
  return b;
}

// Every vector's bytes, one after another.
Bytes Vectors() {
  Bytes b;
  for (const nemrik_test::Vector& v : nemrik_test::LoadVectors(NEMRIK_TEST_DATA_DIR)) {
    const Bytes one = FromHex(v.hex);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

// Machine code: a piece of this test program.
Bytes Code(size_t n) {
  Bytes b(n);
  FILE* f = std::fopen("/proc/self/exe", "rb");
  if (!f) return Random(n, 99);
  std::fseek(f, 4096, SEEK_SET);
  b.resize(std::fread(b.data(), 1, n, f));
  std::fclose(f);
  return b;
}

// Runs that keep decodings apart: 00 bytes (two decodings that never meet
// until the run ends), each prefix repeated, and the prefixes mixed, with
// a few instructions between them; the runs have odd and even lengths.
Bytes Runs() {
  Bytes b;
  auto run = [&b](uint8_t v, size_t n) { b.insert(b.end(), n, v); };
  const Bytes code = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0xC7, 0x45, 0xF8,
                      0x01, 0x00, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00};
  const uint8_t prefixes[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
  for (size_t n : {1, 2, 3, 200, 201, 1000, 4099}) {
    run(0x00, n);
    b.insert(b.end(), code.begin(), code.end());
  }
  for (uint8_t p : prefixes) {
    run(p, 37);
    b.push_back(0xA5);  // a string instruction after the run
    run(p, 40);
    b.insert(b.end(), code.begin(), code.end());
  }
  for (int k = 0; k < 200; ++k) b.push_back(prefixes[(k * 7) % 11]);
  b.push_back(0x0F);
  b.push_back(0x10);
  b.push_back(0xC1);
  run(0x00, 3001);  // the input ends in a run
  return b;
}

struct Case {
  const char* name;
  Bytes bytes;
};

std::vector<Case> Cases() {
  return {{"vectors", Vectors()},
          {"code", Code(96 * 1024)},
          {"random", Random(48 * 1024, 2463534242u)},
          {"runs", Runs()}};
}

TEST(Parallel, EveryThreadCountAndChunkGivesTheOneThreadListing) {
  for (const Case& c : Cases()) {
    const Padded p = Pad(c.bytes);
    const std::string want = OneThread(p, 0x401000);
    ASSERT_FALSE(want.empty()) << c.name;
    // Chunks shorter than an instruction, around the span of the decodings
    // that seek the start, and longer ones.
    for (size_t chunk : {1, 3, 16, 31, 32, 33, 100, 997, 4096, 65536}) {
      if (p.count / chunk > 5000) continue;  // keeps the run short
      for (unsigned threads : {2u, 3u, 7u, 16u}) {
        EXPECT_EQ(Parallel(p, 0x401000, threads, chunk), want)
            << c.name << ": " << threads << " threads, chunks of " << chunk;
      }
    }
    EXPECT_EQ(Parallel(p, 0x401000, 0, 0), want) << c.name << ": the default threads and chunk";
  }
}

// Into a buffer whose room runs out again and again: it grows between the
// copies of the chunks, which the threads make at their places.
TEST(Parallel, ABufferThatRunsFullGrowsBetweenTheCopies) {
  for (const Case& c : Cases()) {
    const Padded p = Pad(c.bytes);
    nemrik::ListingBuffer out;
    ASSERT_TRUE(nemrik::ListingReserve(&out, 16));
    ASSERT_TRUE(nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, 6, &out, 333));
    EXPECT_EQ(std::string(out.data, out.size), OneThread(p, 0x401000)) << c.name;
    nemrik::ListingFree(&out);
  }
}

TEST(Parallel, CutsOfTheInputAndAddressesThatWrap) {
  const Bytes all = Runs();
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{33}, size_t{5000}}) {
    const Padded p = Pad(Bytes(all.begin(), all.begin() + n));
    for (uint32_t address : {0x401000u, 0xFFFFFFF0u}) {
      EXPECT_EQ(Parallel(p, address, 4, 7), OneThread(p, address)) << n << " bytes at " << address;
    }
  }
}

TEST(Parallel, HexTextOnThreadsIsTheBuilderListing) {
  // Odd lengths end in a single digit; characters that are no digits read
  // as the one-thread conversion reads them.
  std::string text;
  for (uint8_t b : Code(140000)) {  // long enough to be converted in parts
    static const char kDigits[] = "0123456789ABCDEF";
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  text += " 1-F+gZ0";
  for (size_t n : {text.size(), text.size() - 1, size_t{9}, size_t{1}, size_t{0}}) {
    nemrik::ListingBuffer one, many;
    ASSERT_TRUE(nemrik::BuildListing(text.data(), n, 0x1000, &one));
    ASSERT_TRUE(nemrik::BuildListingParallel(text.data(), n, 0x1000, 5, &many, 997));
    EXPECT_EQ(std::string(many.data ? many.data : "", many.size),
              std::string(one.data ? one.data : "", one.size))
        << n << " characters";
    nemrik::ListingFree(&one);
    nemrik::ListingFree(&many);
  }
}

// A sink that stops the listing after a few pieces: the call ends, says so
// and leaves no thread behind.
TEST(Parallel, ASinkThatStopsEndsTheListing) {
  const Padded p = Pad(Code(64 * 1024));
  struct Count {
    int calls = 0;
    size_t bytes = 0;
  } count;
  auto stop_at_third = [](void* ctx, const nemrik::ListingPiece* pieces, size_t n) {
    Count* c = static_cast<Count*>(ctx);
    for (size_t i = 0; i < n; ++i) c->bytes += pieces[i].size;
    return ++c->calls < 3;
  };
  EXPECT_FALSE(
      nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, 4, stop_at_third, &count, 512));
  EXPECT_EQ(count.calls, 3);
  EXPECT_LT(count.bytes, OneThread(p, 0x401000).size());
}

// An output that takes the chunks where the threads put them: in order,
// one at a time, or each at its offset side by side; and a format that
// lists each chunk itself. The chunks tile the input, only the first opens
// the listing, and the text is the one-thread listing.
struct Collected {
  std::mutex mutex;
  std::string text;
  uint64_t next = 0;  // in order: where the next chunk must go
  bool in_order_kept = true;
  std::vector<std::pair<uint32_t, size_t>> chunks;  // address, bytes
  int firsts = 0;
  size_t stop_after = SIZE_MAX;
  size_t puts = 0;
};

bool PutChunk(void* ctx, uint64_t offset, const char* data, size_t size, bool in_order) {
  Collected* c = static_cast<Collected*>(ctx);
  std::lock_guard<std::mutex> lock(c->mutex);
  if (in_order && offset != c->next) c->in_order_kept = false;
  c->next = offset + size;
  if (c->text.size() < offset + size) c->text.resize(offset + size);
  c->text.replace(offset, size, data, size);
  return ++c->puts < c->stop_after;
}

TEST(Parallel, ChunksGoToAnOutputFromTheThreadsThatListedThem) {
  for (const Case& c : Cases()) {
    const Padded p = Pad(c.bytes);
    const std::string want = OneThread(p, 0x401000);
    for (bool in_order : {true, false}) {
      for (unsigned threads : {1u, 3u, 16u}) {
        Collected got;
        const nemrik::ChunkFormat format = {
            [](void* ctx, const uint8_t* bytes, size_t count, uint32_t address, bool first,
               nemrik::ListingBuffer* out) {
              Collected* g = static_cast<Collected*>(ctx);
              {
                std::lock_guard<std::mutex> lock(g->mutex);
                g->chunks.push_back({address, count});
                g->firsts += first;
              }
              return nemrik::ListBytes(bytes, count, address, out);
            },
            &got};
        typedef bool (*Put)(void*, uint64_t, const char*, size_t);
        const Put ordered = [](void* ctx, uint64_t offset, const char* data, size_t size) {
          return PutChunk(ctx, offset, data, size, true);
        };
        const Put anywhere = [](void* ctx, uint64_t offset, const char* data, size_t size) {
          return PutChunk(ctx, offset, data, size, false);
        };
        const nemrik::ChunkOutput output = {in_order ? ordered : anywhere, &got, in_order};
        uint64_t size = 0;
        const std::string what = std::string(c.name) +
                                 (in_order ? ", in order, " : ", at offsets, ") +
                                 std::to_string(threads) + " threads";
        ASSERT_TRUE(nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, threads, &format,
                                              output, &size, 997))
            << what;
        EXPECT_EQ(got.text, want) << what;
        EXPECT_EQ(size, want.size()) << what;
        EXPECT_TRUE(got.in_order_kept) << what;
        EXPECT_EQ(got.firsts, 1) << what;
        std::sort(got.chunks.begin(), got.chunks.end());
        uint32_t at = 0x401000;
        for (const auto& k : got.chunks) {
          EXPECT_EQ(k.first, at) << what;
          at = k.first + static_cast<uint32_t>(k.second);
        }
        EXPECT_EQ(at, 0x401000 + p.count) << what;
      }
    }
  }
}

// An output that refuses a chunk stops the sweep, on threads and on one.
TEST(Parallel, AnOutputThatRefusesEndsTheListing) {
  const Padded p = Pad(Code(64 * 1024));
  for (unsigned threads : {1u, 4u}) {
    Collected got;
    got.stop_after = 3;
    const nemrik::ChunkOutput output = {
        [](void* ctx, uint64_t offset, const char* data, size_t size) {
          return PutChunk(ctx, offset, data, size, true);
        },
        &got, true};
    EXPECT_FALSE(nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, threads, nullptr, output,
                                           nullptr, 512))
        << threads;
    EXPECT_EQ(got.puts, 3u) << threads;
  }
}

// When the system lets no thread start, or only one, every road still
// gives the whole listing: into a buffer, to a sink and to an output.
TEST(Parallel, WithFewerThreadsThanAskedTheListingIsWhole) {
  const Padded p = Pad(Code(96 * 1024));
  const std::string want = OneThread(p, 0x401000);
  for (const char* limit : {"0", "1"}) {
    setenv("NEMRIK_TEST_THREAD_LIMIT", limit, 1);
    EXPECT_EQ(Parallel(p, 0x401000, 8, 1000), want) << limit;
    std::string sunk;
    auto append = [](void* ctx, const nemrik::ListingPiece* pieces, size_t n) {
      for (size_t i = 0; i < n; ++i)
        static_cast<std::string*>(ctx)->append(pieces[i].data, pieces[i].size);
      return true;
    };
    EXPECT_TRUE(nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, 8, append, &sunk, 1000));
    EXPECT_EQ(sunk, want) << limit;
    Collected got;
    const nemrik::ChunkOutput output = {
        [](void* ctx, uint64_t offset, const char* data, size_t size) {
          return PutChunk(ctx, offset, data, size, true);
        },
        &got, true};
    EXPECT_TRUE(nemrik::ListBytesParallel(p.b.data(), p.count, 0x401000, 8, nullptr, output,
                                          nullptr, 1000));
    EXPECT_EQ(got.text, want) << limit;
    std::vector<int> runs(50, 0);
    auto task = [&](size_t k) { ++runs[k]; };
    nemrik::RunTasks(runs.size(), 8, task);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), 50) << limit;
  }
  unsetenv("NEMRIK_TEST_THREAD_LIMIT");
}

// Bytes without padding behind them are listed where they are, the last
// few KiB from a padded copy: the same listing, and (under the address
// sanitizer) no read past their end. Runs of 00 bytes at the end leave no
// meeting point there, and the whole input is copied.
TEST(Parallel, BytesWithoutPaddingGiveTheSameListing) {
  for (const Case& c : Cases()) {
    for (const Bytes& bytes :
         {c.bytes, Bytes(c.bytes.begin(), c.bytes.begin() + c.bytes.size() / 3)}) {
      const Padded q = Pad(bytes);
      const std::string one = OneThread(q, 0x401000);
      const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);  // nothing behind
      std::copy(bytes.begin(), bytes.end(), exact.get());
      for (unsigned threads : {2u, 7u}) {
        nemrik::ListingBuffer out;
        ASSERT_TRUE(
            nemrik::ListUnpaddedParallel(exact.get(), bytes.size(), 0x401000, threads, &out));
        EXPECT_EQ(std::string(out.data ? out.data : "", out.size), one)
            << c.name << ", " << bytes.size() << " bytes, " << threads << " threads";
        nemrik::ListingFree(&out);
      }
    }
  }
}

// Every task runs once, whatever the threads.
TEST(Parallel, RunTasksRunsEachTaskOnce) {
  for (unsigned threads : {1u, 2u, 7u, 64u}) {
    for (size_t tasks : {size_t{0}, size_t{1}, size_t{5}, size_t{1000}}) {
      std::vector<std::atomic<int>> runs(tasks);
      auto task = [&](size_t k) { runs[k].fetch_add(1); };
      nemrik::RunTasks(tasks, threads, task);
      for (size_t k = 0; k < tasks; ++k) EXPECT_EQ(runs[k].load(), 1) << tasks << " " << threads;
    }
  }
}

TEST(Parallel, ThreadsForZeroDependOnTheSize) {
  EXPECT_EQ(nemrik::ListingThreads(1000, 0), 1u);
  EXPECT_EQ(nemrik::ListingThreads(1000, 6), 6u);
  EXPECT_GE(nemrik::ListingThreads(size_t{1} << 30, 0), 1u);
}

// The meeting point is an instruction start of the one-thread walk, and
// none is found inside a run of 00 bytes that fills the whole search.
TEST(Parallel, SyncOffsetIsAnInstructionStart) {
  const Padded p = Pad(Code(32 * 1024));
  std::vector<bool> start(p.count + 1, false);
  auto mark = [](void* ctx, const nemrik::Decoded&, size_t offset) {
    (*static_cast<std::vector<bool>*>(ctx))[offset] = true;
    return true;
  };
  ASSERT_TRUE(nemrik::WalkBytes(p.b.data(), p.count, 0, mark, &start));
  for (size_t from = 0; from + 64 < p.count; from += 977) {
    const size_t at = nemrik::SyncOffset(p.b.data(), p.count, from, p.count);
    if (at >= p.count) {
      // No meeting point: only a run of 00 bytes up to the end keeps the
      // decodings apart (as the end of this program's code may be).
      EXPECT_EQ(p.b[p.count - 1], 0) << from;
      continue;
    }
    EXPECT_GE(at, from);
    EXPECT_TRUE(start[at]) << "from " << from << ": " << at;
  }
  const Padded zeros = Pad(Bytes(1000, 0));
  EXPECT_GE(nemrik::SyncOffset(zeros.b.data(), zeros.count, 10, 500), 500u);
}

}  // namespace
