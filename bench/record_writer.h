// The output side shared by every road of the benchmark: one growable memory
// buffer and the listing builder's own writers (listing/text.h) for the
// fixed fields of a record (address as eight upper-case digits, the bytes two
// digits each, the length in decimal), so that every engine pays the same for
// them and differs only in decoding and in composing its instruction text.
#ifndef NEMRIK_BENCH_RECORD_WRITER_H_
#define NEMRIK_BENCH_RECORD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "listing/text.h"

namespace nemrik_bench {

using nemrik::PutDecimal;
using nemrik::PutHex8;
using nemrik::PutHexBytes;

// A buffer reused from pass to pass: Clear keeps the memory.
struct OutBuffer {
  char* data = nullptr;
  size_t size = 0;
  size_t cap = 0;

  OutBuffer() = default;
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() { std::free(data); }

  void Clear() { size = 0; }
  // Room for extra more characters; aborts when memory runs out, which a
  // benchmark has no way to report usefully.
  char* Reserve(size_t extra) {
    if (cap - size < extra) {
      size_t c = cap ? cap : 1 << 16;
      while (c - size < extra) c *= 2;
      char* p = static_cast<char*>(std::realloc(data, c));
      if (!p) std::abort();
      data = p;
      cap = c;
    }
    return data + size;
  }
  void Commit(char* end) { size = static_cast<size_t>(end - data); }
};

inline char* Put(char* w, const char* p, size_t k) {
  std::memcpy(w, p, k);
  return w + k;
}

// Room enough for one record of any peer: address, 15 bytes of hex, the
// texts (each peer's own bound is below 200) and the separators.
constexpr size_t kRecordRoom = 512;

// "ADDRESS|BYTES|" in front of the text of one instruction.
inline char* BeginRecord(char* w, uint32_t address, const uint8_t* p, size_t k) {
  w = PutHex8(w, address);
  *w++ = '|';
  w = PutHexBytes(w, p, k);
  *w++ = '|';
  return w;
}

// "|LENGTH||#" behind the text: the length and an empty remark, the shape
// of a listing record.
inline char* EndRecord(char* w, uint32_t length) {
  *w++ = '|';
  w = PutDecimal(w, length);
  *w++ = '|';
  *w++ = '#';
  return w;
}

}  // namespace nemrik_bench

#endif  // NEMRIK_BENCH_RECORD_WRITER_H_
