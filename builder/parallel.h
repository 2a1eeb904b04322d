// The listing on several threads, byte-identical to the listing of one.
//
// The bytes are cut into chunks. A chunk's records start at a boundary that
// the one-thread listing is known to reach: decodings started at every
// offset of the first kSyncSpan bytes of the chunk run side by side until
// they all meet at one instruction. The one-thread decoding enters the
// chunk at one of those offsets (no record is longer than kSyncSpan bytes),
// so it meets them there too. Each chunk is listed from its meeting point to
// the next chunk's; a chunk whose decodings do not meet within it (a run of
// 00 bytes keeps two of them apart until it ends) is listed by the chunk
// before it. The records come out in order, from a ring of buffers that the
// threads reuse.
#ifndef NEMRIK_BUILDER_PARALLEL_H_
#define NEMRIK_BUILDER_PARALLEL_H_

#include <cstddef>
#include <cstdint>

#include "builder/listing.h"

namespace nemrik {

// Consecutive pieces of a listing, in order; the sink returns false to stop
// the listing. The pieces stay valid until the sink returns.
struct ListingPiece {
  const char* data;
  size_t size;
};
typedef bool (*PieceSink)(void* ctx, const ListingPiece* pieces, size_t count);

// The offsets side by side at the start of a chunk: more than the longest
// record.
constexpr size_t kSyncSpan = kPadding;

// The first offset p >= from at which the decodings that start at from,
// from + 1, ..., from + kSyncSpan - 1 all have an instruction, sought while
// the offsets stay below limit; limit or more when there is none. Offsets
// at or past count count as count. (bytes carries the padding of ListBytes.)
size_t SyncOffset(const uint8_t* bytes, size_t count, size_t from, size_t limit);

// The threads a listing of count bytes runs on: threads when it is not 0;
// for 0, every processor the process may use when the input is large
// enough to gain from them, one otherwise.
unsigned ListingThreads(size_t count, unsigned threads);

// The chunk size that ListBytesParallel uses for count bytes on threads
// threads when it is given 0.
size_t ListingChunk(size_t count, unsigned threads);

// The listing of bytes[0, count) as ListBytes gives it, on threads threads
// (0: ListingThreads), chunk bytes per chunk (0: ListingChunk), handed to
// sink in order. The padding rule of ListBytes holds. Returns false when
// memory ran out or the sink asked to stop.
bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       PieceSink sink, void* ctx, size_t chunk = 0);

// The same into out, which grows as ListBytes grows it; into an empty
// buffer, the usual size of a listing is reserved first.
bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       ListingBuffer* out, size_t chunk = 0);

// How a sweep lists one chunk: appends to out the records of the
// instructions that start in bytes[0, count), the first at address; first
// says whether they open the listing. Called on the workers, for several
// chunks at once; returns false when memory ran out.
struct ChunkFormat {
  bool (*list)(void* ctx, const uint8_t* bytes, size_t count, uint32_t address, bool first,
               ListingBuffer* out);
  void* ctx;
};

// Where a sweep's chunks go: put receives a chunk's text on the thread that
// listed it, at offset characters into the listing. With in_order the calls
// come one at a time in the chunks' order; otherwise they may run side by
// side (each at its own offset). Returns false to stop the sweep.
struct ChunkOutput {
  bool (*put)(void* ctx, uint64_t offset, const char* data, size_t size);
  void* ctx;
  bool in_order;
};

// The listing of bytes[0, count), each chunk listed by format (nullptr: the
// records of ListBytes) and handed to output. Returns false when memory ran
// out or output asked to stop; *size (when not null) gets the characters
// handed over.
bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       const ChunkFormat* format, const ChunkOutput& output,
                       uint64_t* size = nullptr, size_t chunk = 0);

// Runs task(ctx, k) once for every k in [0, tasks) on at most threads
// threads, the calling thread among them, each taking the next task when it
// is done with one; the calling thread runs what no other thread could be
// started for.
void RunTasks(size_t tasks, unsigned threads, void (*task)(void* ctx, size_t k), void* ctx);
template <typename F>
void RunTasks(size_t tasks, unsigned threads, F& f) {
  RunTasks(
      tasks, threads, [](void* ctx, size_t k) { (*static_cast<F*>(ctx))(k); }, &f);
}

// Gives the pages inside [p, p + n) back to the system on threads threads,
// their contents lost, so that freeing the memory afterwards is quick; does
// nothing for less than a few MiB. For memory about to be freed.
void ReleasePages(void* p, size_t n, unsigned threads);

// The same for bytes without padding behind them: only the last few KiB
// are copied to a padded buffer.
bool ListUnpaddedParallel(const uint8_t* code, size_t size, uint32_t address, unsigned threads,
                          ListingBuffer* out);

// BuildListing on threads threads: the text is converted on them as well.
bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          PieceSink sink, void* ctx, size_t chunk = 0);
bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          ListingBuffer* out, size_t chunk = 0);

}  // namespace nemrik

#endif  // NEMRIK_BUILDER_PARALLEL_H_
