#include "cli/parallel_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "builder/listing.h"
#include "builder/parallel.h"
#include "listing/decoded.h"

namespace nemrik {
namespace {

using containers::Symbol;

// A write that failed on a worker ends the tool there: quietly when the
// reader has gone (| head), with the reason otherwise.
[[noreturn]] void WriteFailed(int error) {
  if (error == EPIPE) _exit(0);
  std::fprintf(stderr, "nemrik: cannot write the output: %s\n", std::strerror(error));
  _exit(1);
}

// Standard output as the workers write it: a regular file at the chunks'
// offsets, anything else (a pipe, a terminal, a file opened to append) in
// order.
struct Stdout {
  bool at_offsets = false;
  uint64_t start = 0;  // the file's offset when the listing began

  Stdout() {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0) return;
#if defined(F_SETPIPE_SZ)
    // A chunk goes into a pipe in a few writes, not in dozens.
    if (S_ISFIFO(st.st_mode)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    if (!S_ISREG(st.st_mode)) return;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    if (flags < 0 || (flags & O_APPEND) || at < 0) return;
    at_offsets = true;
    start = static_cast<uint64_t>(at);
  }

  static bool Put(void* ctx, uint64_t offset, const char* p, size_t n) {
    const Stdout* s = static_cast<const Stdout*>(ctx);
    while (n) {
      const ssize_t k = s->at_offsets
                            ? pwrite(STDOUT_FILENO, p, n, static_cast<off_t>(s->start + offset))
                            : write(STDOUT_FILENO, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        WriteFailed(errno);
      }
      p += k;
      n -= static_cast<size_t>(k);
      offset += static_cast<uint64_t>(k);
    }
    return true;
  }

  // Later writes go on behind the listing.
  void End(uint64_t size) const {
    if (at_offsets) lseek(STDOUT_FILENO, static_cast<off_t>(start + size), SEEK_SET);
  }
};

// Labels the records of a walk: the symbols come in address order, and one
// that starts inside an instruction is passed over.
struct Labeled {
  Output* out;
  const std::vector<Symbol>* symbols;
  size_t next;

  Labeled(Output* o, const std::vector<Symbol>* s, uint32_t address) : out(o), symbols(s), next(0) {
    if (s)
      next = static_cast<size_t>(
          std::lower_bound(s->begin(), s->end(), address,
                           [](const Symbol& y, uint32_t a) { return y.address < a; }) -
          s->begin());
  }

  static bool Visit(void* ctx, const Decoded& d, size_t) {
    Labeled* w = static_cast<Labeled*>(ctx);
    if (w->symbols) {
      const std::vector<Symbol>& s = *w->symbols;
      while (w->next < s.size() && s[w->next].address < d.InstrAddress) ++w->next;
      if (w->next < s.size() && s[w->next].address == d.InstrAddress)
        w->out->Label(s[w->next].name);
    }
    w->out->Record(d);
    return true;
  }
};

bool RawChunk(void* ctx, const char* data, size_t n) {
  static_cast<Output*>(ctx)->Write(data, n);
  return true;
}

// The chunks of a table or JSON listing: each made by an Output of its own
// with the settings of the tool's, into the chunk's buffer.
struct Pieces {
  const Output* like;
  const uint8_t* code;  // the bytes of the whole sweep
  bool opens;           // whether the first chunk opens the listing
  const std::vector<Symbol>* symbols;

  struct Into {
    ListingBuffer* buf;
    bool failed;
  };
  static void Append(void* ctx, const char* p, size_t n) {
    Into* to = static_cast<Into*>(ctx);
    ListingBuffer* b = to->buf;
    const bool room = b->cap - b->size >= n || ListingReserve(b, std::max(n, b->size / 2));
    if (to->failed || !room) {
      to->failed = true;
      return;
    }
    std::memcpy(to->buf->data + to->buf->size, p, n);
    to->buf->size += n;
  }

  static bool List(void* ctx, const uint8_t* bytes, size_t count, uint32_t address, bool first,
                   ListingBuffer* buf) {
    const Pieces* s = static_cast<const Pieces*>(ctx);
    Into to{buf, false};
    Output piece(*s->like, Append, &to, first && s->opens, static_cast<uint64_t>(bytes - s->code));
    Labeled walk(&piece, s->symbols, address);
    WalkBytes(bytes, count, address, Labeled::Visit, &walk);
    piece.Finish();
    return !to.failed;
  }
};

}  // namespace

bool ListToOutput(const uint8_t* bytes, size_t count, size_t avail, uint32_t base, unsigned jobs,
                  Output* out, const std::vector<Symbol>* symbols) {
  const unsigned threads = ListingThreads(count, jobs);
  const bool raw = out->format() == Format::kRaw;
  if (!raw) out->SetCode(bytes, avail);
  if (threads <= 1 || !out->to_stdout()) {
    if (raw) {
      ListingBuffer work;
      const bool ok = ListBytes(bytes, count, base, &work, RawChunk, out);
      ListingFree(&work);
      return ok;
    }
    Labeled walk(out, symbols, base);
    return WalkBytes(bytes, count, base, Labeled::Visit, &walk);
  }
  out->Flush();  // what went before the listing
  Stdout to;
  const ChunkOutput output = {Stdout::Put, &to, !to.at_offsets};
  Pieces pieces = {out, bytes, !out->started(), symbols};
  const ChunkFormat format = {Pieces::List, &pieces};
  // A table or JSON chunk is several times the raw one (JSON with the facts
  // some ten times): smaller chunks keep the buffers on each thread small.
  const size_t chunk = raw ? 0 : std::max<size_t>(16 * 1024, ListingChunk(count, threads) / 16);
  uint64_t size = 0;
  const bool ok =
      ListBytesParallel(bytes, count, base, threads, raw ? nullptr : &format, output, &size, chunk);
  to.End(size);
  if (count) out->Continue(count);
  return ok;
}

}  // namespace nemrik
