#include "builder/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "decoder/decoder.h"
#include "listing/decoded.h"

// A WebAssembly build without threads has std::thread but cannot start one.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define NEMRIK_NO_THREADS 1
#endif

namespace nemrik {
namespace {

// Below this many bytes per thread, starting the threads costs more than
// they save.
constexpr size_t kBytesPerThread = 64 * 1024;
// Chunk sizes: a chunk's buffer holds about seven times its bytes.
constexpr size_t kMinChunk = 16 * 1024;
constexpr size_t kMaxChunk = 256 * 1024;
// Memory that is given back on several threads, from this much on.
[[maybe_unused]] constexpr size_t kReleaseOnThreads = size_t{8} << 20;

unsigned Processors() {
#if defined(NEMRIK_NO_THREADS)
  return 1;
#endif
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int k = CPU_COUNT(&set);
    if (k > 0) return static_cast<unsigned>(k);
  }
#endif
  const unsigned k = std::thread::hardware_concurrency();
  return k ? k : 1;
}

// The threads that the system lets a call start: every one asked for,
// unless a test sets NEMRIK_TEST_THREAD_LIMIT to the most that may start (0
// and up), to see the roads taken when the system has no more.
[[maybe_unused]] unsigned ThreadLimit(unsigned n) {
  const char* v = std::getenv("NEMRIK_TEST_THREAD_LIMIT");
  if (!v || *v < '0' || *v > '9') return n;
  const unsigned long k = std::strtoul(v, nullptr, 10);
  return k < n ? static_cast<unsigned>(k) : n;
}

// Starts f(t) for t in [0, n) on threads of their own; returns how many
// started (fewer when the system has no more).
template <typename F>
unsigned StartThreads(std::vector<std::thread>* threads, unsigned n, F f) {
#if defined(NEMRIK_NO_THREADS)
  (void)threads;
  (void)n;
  (void)f;
  return 0;
#else
  n = ThreadLimit(n);
  for (unsigned t = 0; t < n; ++t) {
#if defined(__cpp_exceptions)
    try {
      threads->emplace_back(f, t);
    } catch (...) {
      break;
    }
#else
    threads->emplace_back(f, t);
#endif
  }
  return static_cast<unsigned>(threads->size());
#endif
}

void JoinThreads(std::vector<std::thread>* threads) {
  for (std::thread& t : *threads) t.join();
}

// Grows a buffer by half its size at least, so that a listing longer than
// its reservation is not copied over and over.
bool GrowBy(ListingBuffer* out, size_t k) {
  if (out->cap - out->size >= k) return true;
  const size_t more = std::max(k, out->size / 2);
  return ListingReserve(out, more) || ListingReserve(out, k);
}

// Appends the pieces to a buffer.
struct BufferSink {
  ListingBuffer* out;
  static bool Append(void* ctx, const ListingPiece* pieces, size_t count) {
    ListingBuffer* out = static_cast<BufferSink*>(ctx)->out;
    for (size_t i = 0; i < count; ++i) {
      const size_t k = pieces[i].size;
      if (!GrowBy(out, k)) return false;
      std::memcpy(out->data + out->size, pieces[i].data, k);
      out->size += k;
    }
    return true;
  }
};

// The one-thread listing, handed to a piece sink chunk by chunk.
struct OneThreadSink {
  PieceSink sink;
  void* ctx;
  static bool Records(void* ctx, const char* data, size_t n) {
    const OneThreadSink* s = static_cast<const OneThreadSink*>(ctx);
    const ListingPiece piece = {data, n};
    return s->sink(s->ctx, &piece, 1);
  }
};
bool OneThread(const uint8_t* bytes, size_t count, uint32_t address, PieceSink sink, void* ctx) {
  OneThreadSink one = {sink, ctx};
  ListingBuffer work;
  const bool ok = ListBytes(bytes, count, address, &work, OneThreadSink::Records, &one);
  ListingFree(&work);
  return ok;
}

// The listing of the chunks on worker threads, in order. With a sink, the
// calling thread hands the chunks' records to it. Into a buffer or an
// output, the calling thread gives each chunk its place, in order, and the
// thread that listed the chunk puts it there: the copies (and the first
// touch of a buffer's pages, or the kernel's copy of a write) run on every
// thread. An output that takes its chunks in order gets them one at a
// time, each from the thread that listed it.
class Sweep {
 public:
  Sweep(const uint8_t* bytes, size_t count, uint32_t address, size_t chunk, unsigned workers,
        const ChunkFormat* format, ListingBuffer* into, const ChunkOutput* output)
      : bytes_(bytes),
        count_(count),
        address_(address),
        chunk_(chunk),
        chunks_((count + chunk - 1) / chunk),
        format_(format),
        into_(into),
        output_(output),
        workers_(workers),
        starts_(new std::atomic<size_t>[chunks_]()),
        slots_(2 * size_t{workers}),
        slot_changed_(new std::condition_variable[slots_.size()]) {}

  ~Sweep() {
    for (Slot& s : slots_) ListingFree(&s.buf);  // those that no worker freed
  }

  // Returns false with *started 0 when no thread could be started.
  bool Run(unsigned workers, PieceSink sink, void* ctx, unsigned* started) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    pieces_.reserve(slots_.size());  // nothing is allocated once threads run
    *started = StartThreads(&threads, workers, [this](unsigned t) { Work(t); });
    if (*started == 0) return false;
    const bool ok = into_ || output_ ? Place() : Hand(sink, ctx);
    JoinThreads(&threads);
    return ok;
  }

  // The whole sweep on the calling thread, chunk by chunk, into the output.
  bool RunHere() {
    ListingBuffer buf;
    bool ok = true;
    for (size_t c = 0; ok && c < chunks_; ++c) {
      buf.size = 0;
      ok = List(c, &buf);
      if (ok && buf.size) ok = output_->put(output_->ctx, placed_, buf.data, buf.size);
      placed_ += buf.size;
    }
    ListingFree(&buf);
    return ok;
  }

  // The characters placed (all of them when Run succeeded).
  uint64_t placed() const { return placed_; }

 private:
  struct Slot {
    ListingBuffer buf;
    size_t chunk = SIZE_MAX;  // the chunk whose records it holds, when ready
    bool ready = false;
    bool placed = false;  // into a buffer or an output: the place is given ...
    uint64_t offset = 0;  // ... at this offset
    bool copied = false;  // and the records are there
  };

  // Where chunk c's records start, or count_ + 1 when its decodings do not
  // meet within it. Computed once by whichever thread asks first (any
  // other that asks meanwhile computes the same).
  size_t StartOf(size_t c) {
    if (c == 0) return 0;
    size_t v = starts_[c].load(std::memory_order_relaxed);
    if (v) return v - 1;
    const size_t from = c * chunk_;
    const size_t limit = std::min(from + chunk_, count_);
    size_t p = SyncOffset(bytes_, count_, from, limit);
    if (p >= limit) p = count_ + 1;
    starts_[c].store(p + 1, std::memory_order_relaxed);
    return p;
  }

  // Lists chunk c into buf.
  bool List(size_t c, ListingBuffer* buf) {
    const size_t from = StartOf(c);
    if (from > count_) return true;
    size_t to = count_;
    for (size_t d = c + 1; d < chunks_; ++d) {
      const size_t p = StartOf(d);
      if (p <= count_) {
        to = p;
        break;
      }
    }
    const uint32_t at = address_ + static_cast<uint32_t>(from);
    if (format_) return format_->list(format_->ctx, bytes_ + from, to - from, at, c == 0, buf);
    return ListBytes(bytes_ + from, to - from, at, buf);
  }

  // Puts a placed chunk at its place; false when the output asked to stop.
  bool Put(const Slot& s) {
    if (s.buf.size == 0) return true;
    if (into_) {
      std::memcpy(into_->data + s.offset, s.buf.data, s.buf.size);  // the buffer stays meanwhile
      return true;
    }
    return output_->put(output_->ctx, s.offset, s.buf.data, s.buf.size);
  }

  // A worker: lists chunks, and once the sweep is over frees its share of
  // the slots, so that the system takes their pages back on every thread.
  void Work(unsigned t) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++busy_;
    }
    WorkOnChunks();
    std::unique_lock<std::mutex> lock(mutex_);
    --busy_;
    ended_.notify_all();
    // A worker that stopped may still be listing into its slot.
    ended_.wait(lock, [&] { return done_ && busy_ == 0; });
    lock.unlock();
    for (size_t k = t; k < slots_.size(); k += workers_) ListingFree(&slots_[k].buf);
  }

  // Takes the chunks in order and lists each into a free slot (and, into a
  // buffer or an output, puts it at its place).
  void WorkOnChunks() {
    const bool in_order = output_ && output_->in_order;
    for (;;) {
      const size_t c = next_.fetch_add(1);
      if (c >= chunks_) return;
      Slot& s = slots_[c % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        SlotChanged(c).wait(lock, [&] { return stop_ || handed_ + slots_.size() > c; });
        if (stop_) return;
      }
      s.buf.size = 0;
      const bool ok = List(c, &s.buf);
      std::unique_lock<std::mutex> lock(mutex_);
      if (!ok) Stop(true);
      s.chunk = c;
      s.ready = true;
      caller_.notify_one();
      if (!into_ && !output_) continue;
      SlotChanged(c).wait(lock,
                          [&] { return stop_ || (s.placed && (!in_order || written_ == c)); });
      if (!s.placed) return;
      // A placed chunk goes into a buffer even when the listing stops, but
      // not to an output that stopped it.
      if (output_ && (stop_ || (in_order && written_ != c))) {
        --copying_;
        caller_.notify_one();
        return;
      }
      lock.unlock();
      const bool put = Put(s);
      lock.lock();
      if (!put) Stop(false);
      written_ = c + 1;
      if (in_order) SlotChanged(c + 1).notify_all();
      s.copied = true;
      --copying_;
      caller_.notify_one();
      // The slots free in order, each for the chunk that waits for it.
      while (handed_ < chunks_) {
        Slot& h = slots_[handed_ % slots_.size()];
        if (h.chunk != handed_ || !h.copied) break;
        h.ready = h.placed = h.copied = false;
        SlotChanged(handed_++).notify_all();
      }
    }
  }

  // The calling thread with a sink: hands the chunks' records to it in
  // order, as many ready chunks at a time as there are, and frees their
  // slots.
  bool Hand(PieceSink sink, void* ctx) {
    std::vector<ListingPiece>& pieces = pieces_;
    size_t c = 0;
    while (c < chunks_) {
      size_t end = c;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        caller_.wait(lock, [&] { return stop_ || IsReady(c); });
        if (stop_) break;
        while (end < chunks_ && end - c < slots_.size() && IsReady(end)) ++end;
      }
      pieces.clear();
      for (size_t k = c; k < end; ++k) {
        const ListingBuffer& b = slots_[k % slots_.size()].buf;
        if (b.size) pieces.push_back({b.data, b.size});
      }
      const bool ok = pieces.empty() || sink(ctx, pieces.data(), pieces.size());
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = c; k < end; ++k) {
        slots_[k % slots_.size()].ready = false;
        SlotChanged(k).notify_all();
      }
      handed_ = end;
      if (!ok) Stop(false);
      if (!ok) break;
      c = end;
    }
    return Finish();
  }

  // The calling thread into a buffer or an output: gives the chunks their
  // places in order (growing a buffer when no copy runs), and waits for
  // the puts.
  bool Place() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t c = 0; c < chunks_ && !stop_; ++c) {
      caller_.wait(lock, [&] { return stop_ || IsReady(c); });
      if (stop_) break;
      Slot& s = slots_[c % slots_.size()];
      if (into_ && into_->cap - into_->size < s.buf.size) {
        caller_.wait(lock, [&] { return stop_ || copying_ == 0; });
        if (stop_) break;
        if (!GrowBy(into_, s.buf.size)) {
          Stop(true);
          break;
        }
      }
      s.offset = placed_;
      placed_ += s.buf.size;
      if (into_) into_->size += s.buf.size;
      s.placed = true;
      ++copying_;
      SlotChanged(c).notify_all();
    }
    caller_.wait(lock, [&] { return copying_ == 0; });
    lock.unlock();
    return Finish();
  }

  bool Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool ok = !stop_;
    done_ = true;  // no slot is read any more
    Stop(false);   // and the workers still waiting for a slot give up
    return ok && !failed_;
  }

  // Stops the sweep (failed: memory ran out) and wakes every thread that
  // waits; called with the lock held.
  void Stop(bool failed) {
    stop_ = true;
    if (failed) failed_ = true;
    for (size_t k = 0; k < slots_.size(); ++k) slot_changed_[k].notify_all();
    caller_.notify_all();
    ended_.notify_all();
  }

  // What the threads that list chunk c (and c + the slots) wait on.
  std::condition_variable& SlotChanged(size_t c) { return slot_changed_[c % slots_.size()]; }

  bool IsReady(size_t c) const {
    const Slot& s = slots_[c % slots_.size()];
    return s.ready && s.chunk == c;
  }

  const uint8_t* const bytes_;
  const size_t count_;
  const uint32_t address_;
  const size_t chunk_;
  const size_t chunks_;
  const ChunkFormat* const format_;
  ListingBuffer* const into_;
  const ChunkOutput* const output_;
  const unsigned workers_;
  std::unique_ptr<std::atomic<size_t>[]> starts_;  // 0: not yet known
  std::vector<Slot> slots_;
  std::vector<ListingPiece> pieces_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  // Each thread waits for its own event: a worker for its slot to free or
  // its chunk to be placed or its turn to write, the calling thread for
  // the next chunk; a worker at the end for the others.
  std::unique_ptr<std::condition_variable[]> slot_changed_;
  std::condition_variable caller_;
  std::condition_variable ended_;
  size_t handed_ = 0;    // chunks whose slots are free again
  size_t copying_ = 0;   // chunks placed and not yet put
  size_t written_ = 0;   // chunks put
  uint64_t placed_ = 0;  // characters given a place
  bool stop_ = false;
  bool done_ = false;
  unsigned busy_ = 0;  // workers that may still use a slot
  bool failed_ = false;
};

// Converts the text on threads threads into bytes + padding; nullptr when
// memory ran out.
uint8_t* ConvertParallel(const char* text, size_t n, unsigned threads) {
  const size_t bytes = n / 2 + (n & 1);
  if (bytes > SIZE_MAX - kPadding) return nullptr;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(bytes + kPadding));
  if (!buf) return nullptr;
  const size_t pairs = n / 2;
  const size_t part = (pairs + threads - 1) / threads;
  // Part t is pairs [t * part, (t + 1) * part); the last one takes the odd
  // character as well.
  auto convert = [&](size_t t) {
    const size_t a = std::min(pairs, t * part);
    const size_t b = std::min(pairs, a + part);
    const bool last = b == pairs;
    if (a < b || (last && (n & 1)))
      ConvertHex(text + 2 * a, 2 * (b - a) + (last ? (n & 1) : 0), buf + a);
  };
  RunTasks(threads, threads, convert);
  std::memset(buf + bytes, 0, kPadding);
  return buf;
}

}  // namespace

void RunTasks(size_t tasks, unsigned threads, void (*task)(void* ctx, size_t k), void* ctx) {
  std::atomic<size_t> next{0};
  const auto run = [&](unsigned) {
    for (size_t k = next.fetch_add(1); k < tasks; k = next.fetch_add(1)) task(ctx, k);
  };
  std::vector<std::thread> others;
  if (threads > 1 && tasks > 1) {
    StartThreads(&others, static_cast<unsigned>(std::min<size_t>(threads, tasks) - 1), run);
  }
  run(0);
  JoinThreads(&others);
}

void ReleasePages(void* p, size_t n, unsigned threads) {
#if defined(__linux__)
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) / page * page;
  if (threads <= 1 || to <= from || to - from < kReleaseOnThreads) return;
  const size_t part = kReleaseOnThreads / 2;
  const size_t parts = (to - from + part - 1) / part;
  auto drop = [&](size_t k) {
    const uintptr_t a = from + k * part;
    const uintptr_t b = std::min<uintptr_t>(to, a + part);
    madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
  };
  RunTasks(parts, threads, drop);
#else
  (void)p;
  (void)n;
  (void)threads;
#endif
}

size_t SyncOffset(const uint8_t* bytes, size_t count, size_t from, size_t limit) {
  // The distinct positions of the decodings, ascending; the lowest one
  // moves on, and decodings that land on the same position are one from
  // then on.
  size_t pos[kSyncSpan];
  size_t n = 0;
  for (size_t k = 0; k < kSyncSpan; ++k) {
    const size_t p = from + k < count ? from + k : count;
    if (n == 0 || pos[n - 1] != p) pos[n++] = p;
  }
  while (n > 1 && pos[0] < limit) {
    const size_t q = pos[0] + RecordLength(bytes + pos[0]);
    const size_t next = q < count ? q : count;
    // Drop pos[0] and insert next in order, once.
    size_t i = 1;
    while (i < n && pos[i] < next) {
      pos[i - 1] = pos[i];
      ++i;
    }
    if (i < n && pos[i] == next) {
      std::memmove(pos + i - 1, pos + i, (n - i) * sizeof pos[0]);
      --n;
    } else {
      pos[i - 1] = next;
    }
  }
  return n == 1 ? pos[0] : (limit > pos[0] ? limit : pos[0]);
}

unsigned ListingThreads(size_t count, unsigned threads) {
  if (threads) return threads;
  const size_t useful = count / kBytesPerThread;
  if (useful < 2) return 1;
  const unsigned cores = Processors();
  return useful < cores ? static_cast<unsigned>(useful) : cores;
}

size_t ListingChunk(size_t count, unsigned threads) {
  // Four chunks per thread at least, so that the threads take turns.
  const size_t chunk = count / (4 * size_t{threads ? threads : 1});
  return std::min(kMaxChunk, std::max(kMinChunk, chunk));
}

namespace {

// Every kind of listing: to the sink, into the buffer into when it is not
// null, or to output when it is not null; each chunk made by format when it
// is not null.
bool ListOnThreads(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                   PieceSink sink, void* ctx, ListingBuffer* into, size_t chunk,
                   const ChunkFormat* format = nullptr, const ChunkOutput* output = nullptr,
                   uint64_t* size = nullptr) {
  BufferSink to = {into};
  if (into) {
    sink = BufferSink::Append;
    ctx = &to;
  }
  threads = ListingThreads(count, threads);
  if (chunk == 0) chunk = ListingChunk(count, threads);
  const bool one = threads <= 1 || count <= chunk;
  if (one && !format && !output) return OneThread(bytes, count, address, sink, ctx);
  if (one) threads = 1;
  // No more threads than chunks.
  const size_t chunks = count ? (count + chunk - 1) / chunk : 1;
  if (chunks < threads) threads = static_cast<unsigned>(chunks);
  unsigned started = 0;
#if defined(__cpp_exceptions)
  try {
#endif
    Sweep sweep(bytes, count ? count : 0, address, count ? chunk : 1, threads, format, into,
                output);
    if (!one) {
      const bool ok = sweep.Run(threads, sink, ctx, &started);
      if (size) *size = sweep.placed();
      if (started) return ok;
    }
    if (output) {  // on this thread: no other, or none to be had
      const bool ok = sweep.RunHere();
      if (size) *size = sweep.placed();
      return ok;
    }
#if defined(__cpp_exceptions)
  } catch (const std::bad_alloc&) {
    if (started || output) return false;
  }
#endif
  return OneThread(bytes, count, address, sink, ctx);  // no thread to be had
}

bool BuildOnThreads(const char* text, size_t n, uint32_t address, unsigned threads, PieceSink sink,
                    void* ctx, ListingBuffer* into, size_t chunk) {
  threads = ListingThreads(n / 2, threads);
  // Parts of the conversion of at least kBytesPerThread bytes.
  const size_t parts = std::max<size_t>(1, n / 2 / kBytesPerThread);
  uint8_t* buf = ConvertParallel(text, n, parts < threads ? static_cast<unsigned>(parts) : threads);
  if (!buf) return false;
  const bool ok = ListOnThreads(buf, n / 2, address, threads, sink, ctx, into, chunk);
  std::free(buf);
  return ok;
}

}  // namespace

bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       PieceSink sink, void* ctx, size_t chunk) {
  return ListOnThreads(bytes, count, address, threads, sink, ctx, nullptr, chunk);
}

bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       ListingBuffer* out, size_t chunk) {
  if (out->cap == 0 && count <= SIZE_MAX / 2) ListingReserve(out, ListingEstimate(2 * count));
  return ListOnThreads(bytes, count, address, threads, nullptr, nullptr, out, chunk);
}

bool ListBytesParallel(const uint8_t* bytes, size_t count, uint32_t address, unsigned threads,
                       const ChunkFormat* format, const ChunkOutput& output, uint64_t* size,
                       size_t chunk) {
  return ListOnThreads(bytes, count, address, threads, nullptr, nullptr, nullptr, chunk, format,
                       &output, size);
}

bool ListUnpaddedParallel(const uint8_t* code, size_t size, uint32_t address, unsigned threads,
                          ListingBuffer* out) {
  // The records up to an instruction start some way before the end come
  // from the bytes themselves (every decoding there reads bytes that are
  // there); the rest from a copy with the padding behind it.
  constexpr size_t kTail = 4096;
  threads = ListingThreads(size, threads);  // the threads the whole input gains from
  size_t head = 0;
  if (size >= 4 * kTail && threads > 1) {
    head = SyncOffset(code, size, size - 2 * kTail, size - kTail);
    if (head >= size - kTail) head = 0;  // none: all of it from a copy
  }
  const size_t tail = size - head;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(tail + kPadding));
  if (!copy) return false;
  if (tail) std::memcpy(copy, code + head, tail);
  std::memset(copy + tail, 0, kPadding);
  if (out->cap == 0 && size <= SIZE_MAX / 2) ListingReserve(out, ListingEstimate(2 * size));
  const bool ok = (head == 0 || ListOnThreads(code, head, address, threads, nullptr, nullptr, out,
                                              ListingChunk(size, threads))) &&
                  ListBytes(copy, tail, address + static_cast<uint32_t>(head), out);
  std::free(copy);
  return ok;
}

bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          PieceSink sink, void* ctx, size_t chunk) {
  return BuildOnThreads(text, n, address, threads, sink, ctx, nullptr, chunk);
}

bool BuildListingParallel(const char* text, size_t n, uint32_t address, unsigned threads,
                          ListingBuffer* out, size_t chunk) {
  if (out->cap == 0) ListingReserve(out, ListingEstimate(n));
  return BuildOnThreads(text, n, address, threads, nullptr, nullptr, out, chunk);
}

}  // namespace nemrik
