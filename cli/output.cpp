#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builder/listing.h"
#include "listing/text.h"

namespace nemrik {
namespace {

constexpr size_t kChunk = 1 << 20;
// The table's colours on a terminal, by what they mark: SGR sequences, each
// field ended by a reset so that every line stands alone (in a pager too).
enum Paint {
  kPaintNone,
  kPaintAddress,
  kPaintBytes,
  kPaintRemark,
  kPaintLabel,
  kPaintHeading,
  kPaintCount
};
constexpr std::string_view kPaint[kPaintCount] = {
    "", "\x1b[33m", "\x1b[2m", "\x1b[36m", "\x1b[1;32m", "\x1b[1m",
};
constexpr std::string_view kPaintEnd = "\x1b[m";
constexpr size_t kPaintRoom = 8 * 16;  // the sequences of one line

// Room for any one record in any format: the raw record, padded table
// columns with their colours, or JSON with every character escaped as
// \u00XX.
constexpr size_t kRecordRoom = 6 * kMaxRecordLength + 256 + kPaintRoom;

// Table columns: each field is padded to its width, with at least one blank
// behind a field that fills it.
constexpr size_t kAddressWidth = 10;
constexpr size_t kBytesWidth = 26;
constexpr size_t kTextWidth = 44;
constexpr size_t kLengthWidth = 4;

constexpr char kBlanks[64 + 1] = "                                                                ";

inline char* Put(char* w, std::string_view s) {
  std::memcpy(w, s.data(), s.size());
  return w + s.size();
}

// A field of a record decoded here: its text has slack behind it (the
// texts of a Decoded), so it moves in 16-byte blocks and the writes behind
// it cover what the last block carries too much. The room of a record
// leaves space for that.
inline char* PutPadded(char* w, std::string_view s) {
  for (size_t i = 0; i < s.size(); i += 16) std::memcpy(w + i, s.data() + i, 16);
  return w + s.size();
}

inline char* Put(char* w, std::string_view s, bool padded) {
  return padded ? PutPadded(w, s) : Put(w, s);
}

inline char* Column(char* w, std::string_view s, size_t width, bool padded,
                    std::string_view paint = std::string_view()) {
  if (!paint.empty()) w = Put(w, paint);
  w = Put(w, s, padded);
  if (!paint.empty()) w = Put(w, kPaintEnd);
  const size_t pad = s.size() < width ? width - s.size() : 1;
  std::memcpy(w, kBlanks, 64);  // width < 64; the next field covers the rest
  return w + pad;
}

// Whether a padded text holds a quote, a backslash or a control character,
// looked for eight characters at a time.
inline bool NeedsEscape(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  for (size_t i = 0; i < s.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    const uint64_t quote = x ^ (kOnes * '"');
    const uint64_t slash = x ^ (kOnes * '\\');
    uint64_t hit =
        ((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
    hit &= kHigh;
    if (s.size() - i < 8) hit &= (uint64_t{1} << (8 * (s.size() - i))) - 1;  // past the text
    if (hit) return true;
  }
  return false;
}

template <size_t K>
inline char* Put(char* w, const char (&s)[K]) {
  std::memcpy(w, s, K - 1);
  return w + K - 1;
}

// A JSON string: quotes, backslashes and control characters escaped.
char* PutJsonString(char* w, std::string_view s, bool padded = false) {
  *w++ = '"';
  if (padded && !NeedsEscape(s)) {
    w = PutPadded(w, s);
    *w++ = '"';
    return w;
  }
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      *w++ = '\\';
      *w++ = static_cast<char>(c);
    } else if (c < 0x20) {
      w = Put(w, "\\u00");
      std::memcpy(w, kHexPairs + 2 * c, 2);
      w[1] |= static_cast<char>((w[1] >= 'A') << 5);  // lower-case hex digit
      w += 2;
    } else {
      *w++ = static_cast<char>(c);
    }
  }
  *w++ = '"';
  return w;
}

[[noreturn]] void WriteFailed() {
  if (errno == EPIPE) std::exit(0);
  std::fprintf(stderr, "nemrik: cannot write the output: %s\n", std::strerror(errno));
  std::exit(1);
}

void WriteOut(const char* p, size_t n) {
  while (n) {
    const ssize_t k = ::write(STDOUT_FILENO, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      WriteFailed();
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
}

}  // namespace

Output::Output(Format format, OutputSink sink, void* ctx)
    : format_(format), sink_(sink), ctx_(ctx) {
  buf_ = static_cast<char*>(std::malloc(kChunk + kRecordRoom));
  if (!buf_) {
    std::fputs("nemrik: out of memory\n", stderr);
    std::exit(2);
  }
}

Output::~Output() {
  std::free(buf_);
}

void Output::Send(const char* p, size_t n) {
  if (sink_)
    sink_(ctx_, p, n);
  else
    WriteOut(p, n);
}

void Output::Flush() {
  Send(buf_, size_);
  size_ = 0;
}

char* Output::Room(size_t n) {
  if (size_ + n > kChunk + kRecordRoom) Flush();
  return buf_ + size_;
}

void Output::Write(const char* p, size_t n) {
  if (n >= kChunk / 2) {  // large pieces go out as they are
    Flush();
    Send(p, n);
    return;
  }
  std::memcpy(Room(n), p, n);
  size_ += n;
  if (size_ >= kChunk) Flush();
}

void Output::Record(const RecordFields& r) {
  // Names are JSON-escaped at worst six characters for one.
  char* const start = Room(kRecordRoom + 6 * (section_.size() + symbol_.size()));
  char* w = start;
  char address[16] = {};  // padded: the address moves as one block
  PutHex8(address, r.address);
  const std::string_view addr(address, 8);
  char digits[24];
  const std::string_view length(digits, static_cast<size_t>(PutDecimal(digits, r.length) - digits));
  switch (format_) {
    case Format::kRaw:
      w = Put(w, addr);
      *w++ = '|';
      w = Put(w, r.bytes);
      *w++ = '|';
      w = Put(w, r.text);
      *w++ = '|';
      w = Put(w, length);
      *w++ = '|';
      w = Put(w, r.remark);
      *w++ = '#';
      break;
    case Format::kTable: {
      const bool c = style_.color;
      w = Column(w, addr, kAddressWidth, false, kPaint[c ? kPaintAddress : kPaintNone]);
      if (style_.bytes)
        w = Column(w, r.bytes, kBytesWidth, r.padded, kPaint[c ? kPaintBytes : kPaintNone]);
      w = Column(w, r.text, kTextWidth, r.padded);
      if (r.remark.empty()) {
        w = Put(w, length);
      } else {
        w = Column(w, length, kLengthWidth, false);
        if (c) w = Put(w, kPaint[kPaintRemark]);
        w = Put(w, r.remark, r.padded);
        if (c) w = Put(w, kPaintEnd);
      }
      *w++ = '\n';
      break;
    }
    case Format::kJson:
      w = first_ ? Put(w, "[\n  {\"address\": ") : Put(w, ",\n  {\"address\": ");
      w = PutJsonString(w, addr, true);
      if (style_.bytes) {
        w = Put(w, ", \"bytes\": ");
        w = PutJsonString(w, r.bytes, r.padded);
      }
      w = Put(w, ", \"text\": ");
      w = PutJsonString(w, r.text, r.padded);
      w = Put(w, ", \"length\": ");
      w = Put(w, length);
      w = Put(w, ", \"remark\": ");
      w = PutJsonString(w, r.remark, r.padded);
      if (in_section_) {
        w = Put(w, ", \"section\": ");
        w = PutJsonString(w, section_);
      }
      if (has_symbol_) {
        w = Put(w, ", \"symbol\": ");
        w = PutJsonString(w, symbol_);
      }
      *w++ = '}';
      break;
  }
  first_ = false;
  has_symbol_ = false;
  symbol_ = std::string_view();
  size_ += static_cast<size_t>(w - start);
  if (size_ >= kChunk) Flush();
}

void Output::Record(const Decoded& d) {
  if (format_ == Format::kRaw) {
    char* const start = Room(kRecordRoom);
    size_ += static_cast<size_t>(PutRecord(start, d) - start);
    if (size_ >= kChunk) Flush();
    return;
  }
  Record(RecordFields{d.InstrAddress, d.HexText.View(), d.AsmText.View(),
                      uint64_t{d.PrefixCount} + d.InstrSize, d.RemarkText.View(), true});
}

void Output::Listing(const char* p, size_t n) {
  if (format_ == Format::kRaw) return Write(p, n);
  const char* const end = p + n;
  while (p < end) {
    const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)));
    const char* rec_end = hash ? hash : end;
    std::string_view field[5];
    size_t f = 0;
    const char* start = p;
    for (const char* q = p; q <= rec_end && f < 5; ++q) {
      if (q == rec_end || *q == '|') {
        field[f++] = std::string_view(start, static_cast<size_t>(q - start));
        start = q + 1;
      }
    }
    RecordFields r{0, field[1], field[2], 0, field[4]};
    for (char c : field[0])
      r.address =
          r.address << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    for (char c : field[3]) r.length = r.length * 10 + static_cast<uint64_t>(c - '0');
    Record(r);
    p = hash ? hash + 1 : end;
  }
}

std::string Output::Painted(int paint) const {
  return style_.color ? std::string(kPaint[paint]) : std::string();
}

std::string Output::PaintEnd(int paint) const {
  return style_.color && paint ? std::string(kPaintEnd) : std::string();
}

void Output::Section(std::string_view name, uint32_t address, uint32_t size) {
  in_section_ = true;
  section_ = name;
  if (format_ != Format::kTable) return;
  char addr[8];
  PutHex8(addr, address);
  char digits[24];
  const std::string line =
      std::string(first_section_ ? "" : "\n") + Painted(kPaintHeading) + "section " +
      std::string(name) + ", " + std::string(addr, 8) + ", " +
      std::string(digits, static_cast<size_t>(PutDecimal(digits, size) - digits)) + " bytes" +
      PaintEnd(kPaintHeading) + "\n";
  first_section_ = false;
  Write(line.data(), line.size());
}

void Output::Label(std::string_view name) {
  if (format_ == Format::kTable) {
    const std::string line =
        Painted(kPaintLabel) + "<" + std::string(name) + ">:" + PaintEnd(kPaintLabel) + "\n";
    Write(line.data(), line.size());
  } else if (format_ == Format::kJson) {
    symbol_ = name;
    has_symbol_ = true;
  }
}

void Output::Document(const char* p, size_t n) {
  Write(p, n);
  document_ = true;
}

void Output::Finish() {
  if (format_ == Format::kJson && !document_) {
    const std::string_view tail = first_ ? std::string_view("[]\n") : std::string_view("\n]\n");
    std::memcpy(Room(tail.size()), tail.data(), tail.size());
    size_ += tail.size();
  }
  Flush();
}

}  // namespace nemrik
