// The listing on threads on arbitrary bytes.
//
// Every input: the bytes are cut into chunks of 1 to 97 bytes, so that the
// chunks' starts fall inside instructions and runs of prefixes or 00 bytes,
// and each chunk's meeting point (where the threaded listing starts the
// chunk's records) must be the start of a record of the one-thread listing,
// or lie past the chunk (which the chunk before then lists). This is what
// makes the threaded listing exact, and it needs no thread.
//
// One input in 16 (by a hash of the whole input, so that the fuzzer's
// mutations do not crowd into it) is also listed on two to five threads,
// in at most kMaxChunks chunks, into a buffer or through a sink that may
// stop early: the buffer must hold the one-thread listing, and the sink
// must get it in order (a prefix of it, and false back, when it stops).
// Starting threads and handing chunks between them costs about a
// millisecond of processor time per input, which every input paying would
// keep the bytes-dependent part above from its count of executions.
//
// Input: data[0] sets the address (near the top of the address space, so
// that records wrap), data[1] the threads, the road and where the sink
// stops, data[2] the chunk size.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "builder/parallel.h"
#include "fuzz/invariants.h"

namespace {

using nemrik_fuzz::Broken;

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxChunks = 48;

// Collects the pieces and asks to stop after stop_after calls (0: never).
struct Collect {
  std::string got;
  size_t calls = 0;
  size_t stop_after = 0;
  static bool Pieces(void* ctx, const nemrik::ListingPiece* pieces, size_t count) {
    Collect* c = static_cast<Collect*>(ctx);
    for (size_t i = 0; i < count; ++i) c->got.append(pieces[i].data, pieces[i].size);
    return ++c->calls != c->stop_after;
  }
};

bool MarkStart(void* ctx, const nemrik::Decoded&, size_t offset) {
  (*static_cast<std::vector<bool>*>(ctx))[offset] = true;
  return true;
}

uint32_t Hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void OnThreads(const uint8_t* data, size_t size, const uint8_t* bytes, uint32_t address,
               const std::string& expected) {
  const unsigned threads = 2 + data[1] % 4;
  const bool to_sink = data[1] & 0x10;
  size_t chunk = 1 + data[2] % 97;
  if (size / chunk >= kMaxChunks) chunk = size / kMaxChunks + 1 + data[2] % 7;

  if (!to_sink) {
    nemrik::ListingBuffer many;
    if (!nemrik::ListBytesParallel(bytes, size, address, threads, &many, chunk))
      Broken("the parallel listing failed", data, size);
    if (std::string(many.data ? many.data : "", many.size) != expected)
      Broken("the parallel listing is not the listing", data, size);
    nemrik::ListingFree(&many);
    return;
  }
  Collect c;
  c.stop_after = data[1] >> 5;  // 0 to 7; 0 never stops
  const bool ok =
      nemrik::ListBytesParallel(bytes, size, address, threads, Collect::Pieces, &c, chunk);
  if (ok) {
    if (c.got != expected) Broken("the pieces are not the listing", data, size);
    if (c.stop_after && c.calls >= c.stop_after)
      Broken("a stopped sink reported success", data, size);
  } else {
    if (!c.stop_after || c.calls != c.stop_after)
      Broken("the listing failed without the sink stopping it", data, size);
    if (expected.compare(0, c.got.size(), c.got) != 0)
      Broken("the pieces before the stop are not the listing's start", data, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  const uint32_t address = 0xFFFFFF00u + data[0];

  std::string padded(reinterpret_cast<const char*>(data), size);
  padded.append(nemrik::kPadding, '\0');
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(padded.data());

  std::vector<bool> starts(size + 1);
  if (!nemrik::WalkBytes(bytes, size, address, MarkStart, &starts))
    Broken("the walk failed", data, size);
  const size_t chunk = 1 + data[2] % 97;
  for (size_t from = chunk; from < size; from += chunk) {
    const size_t limit = from + chunk < size ? from + chunk : size;
    const size_t p = nemrik::SyncOffset(bytes, size, from, limit);
    if (p < limit && (p < from || !starts[p]))
      Broken("a chunk's records start where the listing has no record", data, size);
  }

  if (Hash(data, size) % 16 != 0) return 0;
  nemrik::ListingBuffer one;
  if (!nemrik::ListBytes(bytes, size, address, &one)) Broken("the listing failed", data, size);
  const std::string expected(one.data ? one.data : "", one.size);
  nemrik::ListingFree(&one);
  OnThreads(data, size, bytes, address, expected);
  return 0;
}
