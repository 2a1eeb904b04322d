#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "builder/listing.h"
#include "listing/text.h"

namespace nemrik {
namespace {

constexpr size_t kChunk = 1 << 20;
// A piece made on a worker sends smaller chunks: a buffer that the
// thread's heap keeps for the next piece.
constexpr size_t kPieceChunk = 1 << 16;
// The table's colours on a terminal, by what they mark: SGR sequences, each
// field ended by a reset so that every line stands alone (in a pager too).
enum Paint {
  kPaintNone,
  kPaintAddress,
  kPaintBytes,
  kPaintRemark,
  kPaintLabel,
  kPaintHeading,
  kPaintFlow,     // the text of a jump, branch, call or return
  kPaintInvalid,  // the text of an invalid instruction or of prefixes alone
  kPaintTarget,   // the name of a target
  kPaintCount
};
constexpr std::string_view kPaint[kPaintCount] = {
    "",        "\x1b[33m", "\x1b[2m",  "\x1b[36m", "\x1b[1;32m",
    "\x1b[1m", "\x1b[35m", "\x1b[31m", "\x1b[32m",
};

// The paint of an instruction's text, by its flow.
constexpr Paint kFlowPaint[NEMRIK_FLOW_COUNT] = {
    kPaintNone, kPaintFlow, kPaintFlow, kPaintFlow, kPaintFlow,
    kPaintFlow, kPaintFlow, kPaintNone, kPaintNone,
};
constexpr std::string_view kPaintEnd = "\x1b[m";
constexpr size_t kPaintRoom = 8 * 16;  // the sequences of one line

// Room for any one record in any format: the raw record, padded table
// columns with their colours, or JSON with every character escaped as
// \u00XX.
constexpr size_t kRecordRoom = 6 * kMaxRecordLength + 256 + kPaintRoom;
// Room for the facts of one record in JSON: four operands at most, each
// well under 200 characters, and the names of the ids.
constexpr size_t kFactsRoom = 1024;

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
  if (s.empty()) paint = std::string_view();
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

// The length of the well-formed UTF-8 sequence of a character at p (n
// bytes there, the first one 80 or above), or 0.
size_t Utf8Length(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  size_t k;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    k = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    k = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong form
    if (c == 0xED) hi = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    k = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past 10FFFF
  } else {
    return 0;
  }
  if (n < k || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < k; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return k;
}

// A JSON string: quotes, backslashes and control characters escaped, and
// a byte that is not part of well-formed UTF-8 (a file's names may hold
// any) written as U+FFFD, so that the document is always UTF-8.
char* PutJsonString(char* w, std::string_view s, bool padded = false) {
  *w++ = '"';
  if (padded && !NeedsEscape(s)) {
    w = PutPadded(w, s);
    *w++ = '"';
    return w;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      *w++ = '\\';
      *w++ = static_cast<char>(c);
    } else if (c < 0x20) {
      w = Put(w, "\\u00");
      std::memcpy(w, kHexPairs + 2 * c, 2);
      w[1] |= static_cast<char>((w[1] >= 'A') << 5);  // lower-case hex digit
      w += 2;
    } else if (c < 0x80) {
      *w++ = static_cast<char>(c);
    } else if (const size_t k = Utf8Length(p + i, s.size() - i)) {
      std::memcpy(w, p + i, k);
      w += k;
      i += k - 1;
    } else {
      w = Put(w, "\\ufffd");
    }
  }
  *w++ = '"';
  return w;
}

// The first bytes of the instructions that carry a branch target: the
// relative jumps, branches, loops and calls (70-7F, E0-E3, E8, E9, EB, and
// 0F 80-8F), behind any prefixes. The facts of a record are decoded for
// its target only when its bytes may be one of them.
enum OpcodeClass : uint8_t { kOther, kRelative, kPrefix, kEscape };
struct OpcodeClasses {
  OpcodeClass of[256];
};
constexpr OpcodeClasses MakeOpcodeClasses() {
  OpcodeClasses t{};
  for (int b = 0x70; b <= 0x7F; ++b) t.of[b] = kRelative;
  for (int b : {0xE0, 0xE1, 0xE2, 0xE3, 0xE8, 0xE9, 0xEB}) t.of[b] = kRelative;
  for (int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3})
    t.of[b] = kPrefix;
  t.of[0x0F] = kEscape;
  return t;
}
constexpr OpcodeClasses kOpcodeClasses = MakeOpcodeClasses();

// Whether the length bytes of a record at code (count of them there) may
// be a relative jump, branch or call.
bool MayHaveTarget(const uint8_t* code, size_t count, uint64_t length) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(length, count));
  for (size_t i = 0; i < n; ++i) switch (kOpcodeClasses.of[code[i]]) {
      case kOther:
        return false;
      case kRelative:
        return true;
      case kPrefix:
        break;
      case kEscape:
        return i + 1 < n && code[i + 1] >= 0x80 && code[i + 1] <= 0x8F;
    }
  return false;
}

// A whole number, with its sign.
char* PutSigned(char* w, int64_t v) {
  if (v < 0) *w++ = '-';
  return PutDecimal(w, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

// The names of the C interface's ids, measured once into 16-byte slots
// that move as one block: a constant table, made on first use.
struct PaddedName {
  char s[16];
  uint8_t n;
};

struct IdNames {
  PaddedName mnemonic[NEMRIK_MNEMONIC_COUNT];
  PaddedName reg[NEMRIK_REGISTER_COUNT];
  PaddedName flow[NEMRIK_FLOW_COUNT];
};

const IdNames& Ids() {
  static const IdNames ids = [] {
    IdNames t{};
    const auto slot = [](const char* name, PaddedName* out) {
      // The tables' names are short; a longer one would be cut, never
      // overrun.
      const size_t n = name ? std::min<size_t>(std::strlen(name), sizeof out->s) : 0;
      std::memcpy(out->s, name ? name : "", n);
      out->n = static_cast<uint8_t>(n);
    };
    for (unsigned k = 0; k < NEMRIK_MNEMONIC_COUNT; ++k)
      slot(nemrik_mnemonic_name(k), &t.mnemonic[k]);
    for (unsigned k = 0; k < NEMRIK_REGISTER_COUNT; ++k) slot(nemrik_register_name(k), &t.reg[k]);
    for (unsigned k = 0; k < NEMRIK_FLOW_COUNT; ++k) slot(nemrik_flow_name(k), &t.flow[k]);
    return t;
  }();
  return ids;
}

// The name of an id in its table as a JSON string: the names hold no
// character that needs escaping. An id out of range is "".
template <size_t N>
char* PutName(char* w, const PaddedName (&names)[N], unsigned id) {
  *w++ = '"';
  if (id < N) {
    std::memcpy(w, names[id].s, 16);
    w += names[id].n;
  }
  *w++ = '"';
  return w;
}

template <size_t N>
char* PutName(char* w, const std::string_view (&names)[N], unsigned id) {
  *w++ = '"';
  if (id < N) w = Put(w, names[id]);
  *w++ = '"';
  return w;
}

constexpr std::string_view kOperandKinds[] = {"none",      "register", "memory",
                                              "immediate", "target",   "far"};

// The words of the status flags.
constexpr struct {
  unsigned flag;
  std::string_view word;
} kStatusWords[] = {
    {NEMRIK_STATUS_INVALID, "invalid"},
    {NEMRIK_STATUS_PREFIX, "prefix"},
    {NEMRIK_STATUS_TRUNCATED, "truncated"},
};

// , "register": "eax"
template <size_t K>
char* PutRegister(char* w, const IdNames& ids, const char (&key)[K], unsigned id) {
  w = Put(w, key);
  return PutName(w, ids.reg, id);
}

char* PutOperand(char* w, const IdNames& ids, const nemrik_operand& o) {
  w = Put(w, "{\"kind\": ");
  w = PutName(w, kOperandKinds, o.kind);
  switch (o.kind) {
    case NEMRIK_OPERAND_REGISTER:
      w = PutRegister(w, ids, ", \"register\": ", o.reg);
      break;
    case NEMRIK_OPERAND_MEMORY:
      w = PutRegister(w, ids, ", \"segment\": ", o.mem.segment);
      if (o.mem.base) w = PutRegister(w, ids, ", \"base\": ", o.mem.base);
      if (o.mem.index) w = PutRegister(w, ids, ", \"index\": ", o.mem.index);
      w = Put(w, ", \"scale\": ");
      w = PutDecimal(w, o.mem.scale);
      w = Put(w, ", \"displacement\": ");
      w = PutSigned(w, o.mem.displacement);
      break;
    case NEMRIK_OPERAND_IMMEDIATE:
    case NEMRIK_OPERAND_TARGET:
      w = Put(w, ", \"value\": ");
      w = PutSigned(w, o.imm);
      break;
    case NEMRIK_OPERAND_FAR:
      w = Put(w, ", \"selector\": ");
      w = PutDecimal(w, o.selector);
      w = Put(w, ", \"offset\": ");
      w = PutDecimal(w, o.offset);
      break;
  }
  if (o.kind != NEMRIK_OPERAND_TARGET) {
    w = Put(w, ", \"size\": ");
    w = PutDecimal(w, o.size);
  }
  *w++ = '}';
  return w;
}

// The facts of an instruction as the members that follow its record's:
// mnemonic, flow, target and its name where there is one, operands and
// status.
char* PutFacts(char* w, const nemrik_instruction& f, std::string_view target_name) {
  w = Put(w, ", \"mnemonic\": ");
  const IdNames& ids = Ids();
  w = PutName(w, ids.mnemonic, f.mnemonic);
  w = Put(w, ", \"flow\": ");
  w = PutName(w, ids.flow, f.flow);
  if (f.flow == NEMRIK_FLOW_JUMP || f.flow == NEMRIK_FLOW_BRANCH || f.flow == NEMRIK_FLOW_CALL) {
    w = Put(w, ", \"target\": ");
    w = PutDecimal(w, f.target);
    if (!target_name.empty()) {
      w = Put(w, ", \"target_symbol\": ");
      w = PutJsonString(w, target_name);
    }
  }
  w = Put(w, ", \"operands\": [");
  const unsigned count = f.operand_count < 4 ? f.operand_count : 4;
  for (unsigned k = 0; k < count; ++k) {
    if (k) w = Put(w, ", ");
    w = PutOperand(w, ids, f.operands[k]);
  }
  w = Put(w, "], \"status\": [");
  bool first = true;
  for (const auto& s : kStatusWords) {
    if (!(f.status & s.flag)) continue;
    if (!first) w = Put(w, ", ");
    first = false;
    *w++ = '"';
    w = Put(w, s.word);
    *w++ = '"';
  }
  *w++ = ']';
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

Output::Output(Format format, OutputSink sink, void* ctx) : Output(format, sink, ctx, kChunk) {}

Output::Output(Format format, OutputSink sink, void* ctx, size_t chunk)
    : format_(format), sink_(sink), ctx_(ctx), chunk_(chunk) {
  buf_ = static_cast<char*>(std::malloc(chunk_ + kRecordRoom));
  if (!buf_) {
    std::fputs("nemrik: out of memory\n", stderr);
    std::exit(2);
  }
  SetStyle(style_);
}

Output::Output(const Output& like, OutputSink sink, void* ctx, bool first, uint64_t skip)
    : Output(like.format_, sink, ctx, kPieceChunk) {
  first_ = first;
  piece_ = true;
  style_ = like.style_;
  want_facts_ = like.want_facts_;
  code_ = like.code_;
  code_count_ = like.code_count_;
  code_offset_ = like.code_offset_ + skip;
  names_ = like.names_;
  in_section_ = like.in_section_;
  section_ = like.section_;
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
  if (size_ + n > chunk_ + kRecordRoom) Flush();
  return buf_ + size_;
}

void Output::Write(const char* p, size_t n) {
  if (n >= chunk_ / 2) {  // large pieces go out as they are
    Flush();
    Send(p, n);
    return;
  }
  std::memcpy(Room(n), p, n);
  size_ += n;
  if (size_ >= chunk_) Flush();
}

void Output::SetStyle(const Style& style) {
  style_ = style;
  SetNames(names_);
}

void Output::SetCode(const uint8_t* code, size_t count) {
  code_ = code;
  code_count_ = code ? count : 0;
  code_offset_ = 0;
}

void Output::SetNames(const std::vector<NamedAddress>* names) {
  names_ = names && !names->empty() ? names : nullptr;
  want_facts_ = format_ == Format::kJson ? style_.json >= 2
                                         : format_ == Format::kTable && (style_.color || names_);
}

bool Output::Facts(const RecordFields& r, nemrik_instruction* facts) {
  const uint64_t offset = code_offset_;
  code_offset_ += r.length;
  if (!want_facts_ || offset >= code_count_) return false;
  const uint8_t* code = code_ + offset;
  const size_t count = static_cast<size_t>(code_count_ - offset);
  // A table without colour wants the facts for a target's name alone.
  if (format_ == Format::kTable && !style_.color && !MayHaveTarget(code, count, r.length))
    return false;
  return nemrik_decode_instruction(code, count, r.address, facts) != 0;
}

std::string_view Output::TargetName(const nemrik_instruction& f) const {
  if (!names_ ||
      (f.flow != NEMRIK_FLOW_JUMP && f.flow != NEMRIK_FLOW_BRANCH && f.flow != NEMRIK_FLOW_CALL))
    return std::string_view();
  const auto at =
      std::lower_bound(names_->begin(), names_->end(), f.target,
                       [](const NamedAddress& n, uint32_t address) { return n.address < address; });
  return at != names_->end() && at->address == f.target ? at->name : std::string_view();
}

void Output::Record(const RecordFields& r) {
  nemrik_instruction facts;
  Record(r, Facts(r, &facts) ? &facts : nullptr);
}

void Output::Record(const RecordFields& r, const nemrik_instruction* facts) {
  const std::string_view target = facts ? TargetName(*facts) : std::string_view();
  // Names are JSON-escaped at worst six characters for one.
  char* const start =
      Room(kRecordRoom + kFactsRoom + 6 * (section_.size() + symbol_.size() + target.size()));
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
      Paint text_paint = kPaintNone;
      if (c && facts)
        text_paint = facts->status & (NEMRIK_STATUS_INVALID | NEMRIK_STATUS_PREFIX)
                         ? kPaintInvalid
                         : kFlowPaint[facts->flow < NEMRIK_FLOW_COUNT ? facts->flow : 0];
      if (target.empty()) {
        w = Column(w, r.text, kTextWidth, r.padded, kPaint[text_paint]);
      } else {
        // "call 0002217D <abort>", the name in a colour of its own.
        w = Column(w, r.text, 0, r.padded, kPaint[text_paint]);
        w = Put(w, kPaint[c ? kPaintTarget : kPaintNone]);
        *w++ = '<';
        w = Put(w, target);
        *w++ = '>';
        if (c) w = Put(w, kPaintEnd);
        const size_t wide = r.text.size() + 3 + target.size();
        std::memcpy(w, kBlanks, 64);
        w += wide < kTextWidth ? kTextWidth - wide : 1;
      }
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
      if (style_.json >= 2) {
        w = Put(w, ", \"address_value\": ");
        w = PutDecimal(w, r.address);
        if (facts) w = PutFacts(w, *facts, target);
      }
      *w++ = '}';
      break;
  }
  first_ = false;
  has_symbol_ = false;
  symbol_ = std::string_view();
  size_ += static_cast<size_t>(w - start);
  if (size_ >= chunk_) Flush();
}

void Output::Record(const Decoded& d) {
  if (format_ == Format::kRaw) {
    char* const start = Room(kRecordRoom);
    size_ += static_cast<size_t>(PutRecord(start, d) - start);
    if (size_ >= chunk_) Flush();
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

void AppendJsonString(std::string* out, std::string_view s) {
  const size_t at = out->size();
  out->resize(at + 6 * s.size() + 2);
  out->resize(static_cast<size_t>(PutJsonString(&(*out)[at], s) - out->data()));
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
  if (format_ == Format::kJson && !document_ && !piece_) {
    const std::string_view tail = first_ ? std::string_view("[]\n") : std::string_view("\n]\n");
    std::memcpy(Room(tail.size()), tail.data(), tail.size());
    size_ += tail.size();
  }
  Flush();
}

}  // namespace nemrik
