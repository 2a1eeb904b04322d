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

// BuildListing on threads threads: the text is converted on them as well.
bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          PieceSink sink, void* ctx, size_t chunk = 0);
bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          ListingBuffer* out, size_t chunk = 0);

}  // namespace nemrik

#endif  // NEMRIK_BUILDER_PARALLEL_H_
