#include "cli/input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/listing.h"
#include "builder/parallel.h"
#include "listing/decoded.h"
#include "nemrik/text_reader.h"

namespace nemrik {

constexpr char Source::kEmpty[64];

namespace {

// A read asks for this much room at least; a pipe is widened to it.
constexpr size_t kReadBlock = size_t{1} << 20;
// Blocks of text that one thread cleans and converts at a time.
constexpr size_t kTextBlock = size_t{1} << 20;

constexpr bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',';
}

constexpr bool IsX(char c) {
  return c == 'x' || c == 'X';
}

// Hex digits by character, for the runs that move as they are.
struct HexDigitTable {
  bool is[256];
};
constexpr HexDigitTable MakeHexDigitTable() {
  HexDigitTable t{};
  for (int c = 0; c < 256; ++c) t.is[c] = IsHexDigit(static_cast<char>(c));
  return t;
}
constexpr HexDigitTable kHexDigit = MakeHexDigitTable();

size_t DigitsFrom(const char* p, size_t i, size_t end) {
  while (i < end && kHexDigit.is[static_cast<uint8_t>(p[i])]) ++i;
  return i;
}

// Cleans the characters p[from, to) of the n characters at p and hands
// what is left to out, as runs (Run) and single characters (Put). A token
// starts after a separator and at the start of the text; 0x there, or \x
// anywhere, is a prefix. The state at a block's start follows from the
// characters just before it: after a separator a token starts; between a
// prefix's first character and its x, the block before took the prefix
// (and gave its byte the leading zero), so the x is skipped; anywhere else
// the characters go on as they are until a separator. A prefix's digits
// may run past the block: its leading zero depends on all of them, and the
// block gives out only its own.
template <typename Out>
void Clean(const char* p, size_t n, size_t from, size_t to, Out* out) {
  bool token_start = true;
  size_t i = from;
  if (from > 0 && !IsSeparator(p[from - 1])) {
    token_start = false;
    const char c = p[from - 1];
    const bool zero_starts = c == '0' && (from == 1 || IsSeparator(p[from - 2]));
    if (IsX(p[from]) && (c == '\\' || zero_starts)) ++i;
  }
  while (i < to) {
    if (!token_start) {
      // Inside a token the digits stay as they are: the whole run at once
      // (most texts are one run of digits).
      const size_t j = DigitsFrom(p, i, to);
      if (j > i) {
        out->Run(p + i, j - i);
        i = j;
        continue;
      }
    }
    const char c = p[i];
    if (IsHexDigit(c) && !(c == '0' && token_start)) {
      out->Put(c);
      token_start = false;
      ++i;
      continue;
    }
    if (IsSeparator(c)) {
      token_start = true;
      ++i;
      continue;
    }
    const bool x_next = i + 1 < n && IsX(p[i + 1]);
    if (x_next && (c == '\\' || (c == '0' && token_start))) {
      i += 2;
      const size_t j = DigitsFrom(p, i, n);
      if ((j - i) % 2) out->Put('0');
      const size_t end = std::min(j, to);
      if (i < end) out->Run(p + i, end - i);
      i = j;
      token_start = true;
      continue;
    }
    token_start = false;
    out->Put(c);
    ++i;
  }
}

// Writes what is left in place.
struct TextOut {
  char* w;  // never past the characters read
  void Run(const char* s, size_t k) {
    if (w != s) std::memmove(w, s, k);
    w += k;
  }
  void Put(char c) { *w++ = c; }
};

// Counts what a block gives out: its characters up to its first NUL, and
// the first and last of them.
struct CountOut {
  size_t n = 0;
  size_t nul = SIZE_MAX;  // where the first NUL is, when there is one
  char first = 0;
  char last = 0;  // the last before the NUL
  void Run(const char* s, size_t k) {
    if (k == 0) return;
    if (n == 0) first = s[0];
    if (nul == SIZE_MAX) {
      const void* z = std::memchr(s, 0, k);
      if (z) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(z) - s);
        nul = n + at;
        if (at) last = s[at - 1];
      } else {
        last = s[k - 1];
      }
    }
    n += k;
  }
  void Put(char c) { Run(&c, 1); }
};

// Converts what a block gives out into bytes, from a known place in the
// cleaned text: its first character when it is the second of a pair
// (skip), and its last one when it is the first of a pair, belong to the
// bytes at the seams, which are made apart.
struct ByteOut {
  uint8_t* w;
  size_t left;  // the characters before the end of the text
  bool skip;
  bool has_half = false;
  char half = 0;
  void Run(const char* s, size_t k) {
    if (k > left) k = left;
    left -= k;
    if (k && skip) {
      ++s;
      --k;
      skip = false;
    }
    if (k == 0) return;
    if (has_half) {
      const char pair[2] = {half, s[0]};
      ConvertHex(pair, 2, w++);
      ++s;
      --k;
      has_half = false;
    }
    const size_t whole = k & ~size_t{1};
    ConvertHex(s, whole, w);
    w += whole / 2;
    if (k & 1) {
      has_half = true;
      half = s[k - 1];
    }
  }
  void Put(char c) { Run(&c, 1); }
};

// Hands the characters of a block to out: cleaned, or as they are.
template <typename Out>
void Take(const char* p, size_t n, size_t from, size_t to, bool exact, Out* out) {
  if (exact)
    out->Run(p + from, to - from);
  else
    Clean(p, n, from, to, out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

Source::~Source() {
  Release();
}

void Source::Close(unsigned threads) {
  if (map_)
    ReleasePages(map_, map_size_, threads);
  else if (data_)
    ReleasePages(data_, size_, threads);
  Release();
}

void Source::Release() {
  if (map_)
    munmap(map_, map_size_);
  else
    std::free(data_);
  data_ = nullptr;
  map_ = nullptr;
  size_ = cap_ = map_size_ = 0;
}

bool Source::Reserve(size_t extra) {
  if (data_ && cap_ - size_ >= extra) return true;
  size_t c = cap_ ? cap_ : kReadBlock;
  while (c - size_ < extra) {
    if (c > (SIZE_MAX - kPadding) / 2) return false;
    c *= 2;
  }
  char* q = static_cast<char*>(std::realloc(data_, c + kPadding));
  if (!q) return false;
  data_ = q;
  cap_ = c;
  return true;
}

bool Source::Append(const char* p, size_t n) {
  if (map_ && !Unmap()) return false;
  if (!Reserve(n)) return false;
  if (n) std::memcpy(data_ + size_, p, n);
  size_ += n;
  std::memset(data_ + size_, 0, kPadding);
  return true;
}

// A mapped input becomes a copy before it grows.
bool Source::Unmap() {
  char* copy = static_cast<char*>(std::malloc(size_ + kPadding));
  if (!copy) return false;
  std::memcpy(copy, data_, size_ + kPadding);
  const size_t n = size_;
  Release();
  data_ = copy;
  size_ = cap_ = n;
  return true;
}

bool Source::Read(int fd, const std::string& what, std::string* error) {
  Release();
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t at = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  if (regular && at >= 0 && st.st_size > at) {
    // Mapped: the pages come in on the threads that read them. Zero pages
    // follow the file's last one, so that the padding is there.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t skip = static_cast<size_t>(at) % page;
    const uint64_t left = static_cast<uint64_t>(st.st_size - at);
    if (left <= SIZE_MAX - skip - kPadding - page) {
      const size_t n = static_cast<size_t>(left);
      const size_t whole = (skip + n + kPadding + page - 1) / page * page;
      void* area = mmap(nullptr, whole, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (area != MAP_FAILED) {
        void* file = mmap(area, skip + n, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, at - skip);
        if (file != MAP_FAILED) {
          madvise(area, skip + n, MADV_SEQUENTIAL);
          map_ = area;
          map_size_ = whole;
          data_ = static_cast<char*>(area) + skip;
          size_ = n;
          lseek(fd, st.st_size, SEEK_SET);
          return true;
        }
        munmap(area, whole);
      }
    }
  }
#if defined(F_SETPIPE_SZ)
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kReadBlock));  // fewer, larger reads
#endif
  if (regular && st.st_size > 0 && static_cast<uint64_t>(st.st_size) < SIZE_MAX / 2 &&
      !Reserve(static_cast<size_t>(st.st_size))) {
    *error = "out of memory";
    return false;
  }
  for (;;) {
    if (!Reserve(kReadBlock / 4)) {
      *error = "out of memory";
      return false;
    }
    const ssize_t k = read(fd, data_ + size_, cap_ - size_);
    if (k == 0) break;
    if (k < 0) {
      if (errno == EINTR) continue;
      *error = "cannot read " + what + ": " + std::strerror(errno);
      return false;
    }
    size_ += static_cast<size_t>(k);
  }
  std::memset(data_ + size_, 0, kPadding);
  return true;
}

// ---------------------------------------------------------------------------
// Cleaning and converting.

size_t Normalize(const char* p, size_t n, char* out) {
  TextOut to{out};
  Clean(p, n, 0, n, &to);
  return static_cast<size_t>(to.w - out);
}

namespace {

// The head that tells a large text's form.
constexpr size_t kHeadChars = size_t{1} << 16;

// Reads the first n characters at p into a new buffer with kPadding zeros
// behind the bytes; nullptr when memory ran out.
uint8_t* ReadText(const char* p, size_t n, nemrik_text_reading* r) {
  const size_t room = NEMRIK_TEXT_BYTES_MAX(n);
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(room + kPadding));
  if (!bytes) return nullptr;
  nemrik_read_text(n ? p : nullptr, n, bytes, room, r);
  std::memset(bytes + r->size, 0, kPadding);
  return bytes;
}

}  // namespace

bool ReadPasted(const char* p, size_t n, Pasted* out) {
  size_t head = n;
  if (n > kHeadChars) {
    const void* line = memrchr(p, '\n', kHeadChars);
    head = line ? static_cast<size_t>(static_cast<const char*>(line) - p) + 1 : kHeadChars;
  }
  nemrik_text_reading r;
  uint8_t* bytes = ReadText(p, head, &r);
  if (!bytes) return false;
  if (r.form == NEMRIK_FORM_HEX) {
    std::free(bytes);
    *out = Pasted{};
    out->plain = out->listable = true;
    return true;
  }
  if (head < n) {
    std::free(bytes);
    bytes = ReadText(p, n, &r);
    if (!bytes) return false;
  }
  // The message quotes the text: a short one, made once.
  std::vector<char> message(nemrik_text_message(&r, p, n, nullptr, 0) + 1);
  nemrik_text_message(&r, p, n, message.data(), message.size());
  *out = Pasted{};
  out->plain = r.form == NEMRIK_FORM_HEX;
  out->listable = r.form != NEMRIK_FORM_NONE;
  out->message.assign(message.data(), message.size() - 1);
  if (out->plain) {
    std::free(bytes);
  } else {
    out->bytes = bytes;
    out->size = r.size;
  }
  return true;
}

size_t BlockFromEnvironment() {
  const char* v = std::getenv("NEMRIK_BLOCK");
  if (!v || !*v) return 0;
  char* end = nullptr;
  const unsigned long long k = std::strtoull(v, &end, 10);
  return end && !*end ? static_cast<size_t>(k) : 0;
}

uint8_t* HexToBytes(const char* p, size_t n, bool exact, unsigned threads, size_t block,
                    size_t* length) {
  if (block == 0) block = kTextBlock;
  const size_t blocks = n ? (n - 1) / block + 1 : 0;
  if (blocks < threads) threads = static_cast<unsigned>(blocks ? blocks : 1);
  std::vector<CountOut> counts;
#if defined(__cpp_exceptions)
  try {
#endif
    counts.resize(blocks);
#if defined(__cpp_exceptions)
  } catch (...) {
    return nullptr;
  }
#endif
  auto range = [&](size_t b, size_t* from, size_t* to) {
    *from = b * block;
    *to = n - *from > block ? *from + block : n;
  };
  // What each block gives out.
  auto count_block = [&](size_t b) {
    size_t from, to;
    range(b, &from, &to);
    Take(p, n, from, to, exact, &counts[b]);
  };
  RunTasks(blocks, threads, count_block);
  // Where each block's characters go, and where the text ends.
  std::vector<size_t> offsets(blocks);
  size_t total = 0;
  size_t used = 0;  // the blocks before the end of the text
  for (; used < blocks; ++used) {
    offsets[used] = total;
    if (counts[used].nul != SIZE_MAX) {
      total += counts[used].nul;
      ++used;
      break;
    }
    total += counts[used].n;
  }
  const size_t bytes = total / 2 + (total & 1);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(bytes + kPadding));
  if (!out) return nullptr;
  auto convert_block = [&](size_t b) {
    size_t from, to;
    range(b, &from, &to);
    ByteOut w{out + (offsets[b] + 1) / 2, total - offsets[b], (offsets[b] & 1) != 0};
    Take(p, n, from, to, exact, &w);
  };
  RunTasks(used, threads, convert_block);
  // The bytes at the seams: a pair split between two blocks (empty ones
  // between them), and a last single digit.
  char prev = 0;
  bool has_prev = false;
  for (size_t b = 0; b < used; ++b) {
    const size_t k = std::min(counts[b].n, total - offsets[b]);
    if (k == 0) continue;
    if (offsets[b] & 1) {
      const char pair[2] = {prev, counts[b].first};
      ConvertHex(pair, 2, out + offsets[b] / 2);
    }
    prev = counts[b].last;
    has_prev = true;
  }
  if ((total & 1) && has_prev) ConvertHex(&prev, 1, out + total / 2);
  std::memset(out + bytes, 0, kPadding);
  *length = total;
  return out;
}

}  // namespace nemrik
