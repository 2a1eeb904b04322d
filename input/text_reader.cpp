// The reader of pasted text behind <nemrik/text_reader.h>: which form a
// text is in (each form a row of kForms: its name, how to tell its lines,
// how to read them), then its bytes.
#include <nemrik/text_reader.h>

#include <cstdio>
#include <cstring>

namespace {

// The value of each hex digit by character; -1 for any other character.
struct HexTable {
  signed char value[256];
};
constexpr HexTable MakeHexTable() {
  HexTable t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
  }
  return t;
}
constexpr HexTable kHex = MakeHexTable();
constexpr bool IsHex(char c) {
  return kHex.value[static_cast<unsigned char>(c)] >= 0;
}
constexpr bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
constexpr bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool IsIdent(char c) {
  return IsIdentStart(c) || IsDigit(c);
}
constexpr int HexValue(char c) {
  return kHex.value[static_cast<unsigned char>(c)];
}
bool LowerEquals(const char* p, const char* end, const char* word) {
  for (; *word; ++p, ++word) {
    if (p == end || (*p | 0x20) != *word) return false;
  }
  return true;
}

// One line of the text, without its line break (and a CR before it).
struct Line {
  const char* begin;
  const char* end;
  bool blank() const {
    for (const char* p = begin; p < end; ++p) {
      if (!IsSpace(*p)) return false;
    }
    return true;
  }
};

// Where the bytes go, and what the reading found.
struct Reader {
  const char* text;
  size_t n;
  uint8_t* out;
  size_t capacity;
  nemrik_text_reading* r;
  const char* scan = nullptr;     // line breaks are counted up to here
  size_t line = 0;                // the line of `scan`
  size_t byte_line = ~size_t{0};  // the line of the last byte

  void Emit(unsigned byte, const char* from) {
    if (r->size < capacity) out[r->size++] = static_cast<uint8_t>(byte);
    if (!scan) scan = text;
    while (scan < from) {
      const void* nl = std::memchr(scan, '\n', static_cast<size_t>(from - scan));
      if (!nl) {
        scan = from;
        break;
      }
      scan = static_cast<const char*>(nl) + 1;
      ++line;
    }
    if (line != byte_line) {
      byte_line = line;
      ++r->lines;
    }
  }
  // The bytes of the digit pairs from p to e, all on the line of p's
  // first pair but for line breaks they do not hold.
  void EmitPairs(const char* p, const char* e) {
    Emit(static_cast<unsigned>(HexValue(p[0]) << 4 | HexValue(p[1])), p);
    size_t k = r->size;
    for (p += 2; p < e && k < capacity; p += 2) {
      out[k++] = static_cast<uint8_t>(HexValue(p[0]) << 4 | HexValue(p[1]));
    }
    r->size = k;
  }
  void Problem(uint32_t what, const char* at, size_t length) {
    if (r->problems++ == 0) {
      r->problem = what;
      r->offset = static_cast<size_t>(at - text);
      r->length = length;
    }
  }
  void Problem(uint32_t what, const char* at, const char* end) {
    Problem(what, at, static_cast<size_t>(end - at));
  }
  // Calls f(line) for each line.
  template <typename F>
  void ForEachLine(F f) const {
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
      const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* next = e ? e + 1 : end;
      if (!e) e = end;
      if (e > p && e[-1] == '\r') --e;
      f(Line{p, e});
      p = next;
    }
  }
};

// ---------------------------------------------------------------------------
// Dumps: a line gives bytes, is one the dump makes without bytes, is a mark
// of what the dump left out, or is not of the dump.

enum class Kind { kBytes, kKnown, kLeftOut, kOther };

struct Classified {
  Kind kind;
  const char* bytes;  // kBytes: where the byte column starts
  const char* stop;   // kBytes: where it ends
};

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}
const char* SkipHex(const char* p, const char* end) {
  while (p < end && IsHex(*p)) ++p;
  return p;
}
bool IsLeftOutMark(const Line& l, const char* mark) {
  const char* p = SkipBlanks(l.begin, l.end);
  const char* e = l.end;
  while (e > p && IsBlank(e[-1])) --e;
  return static_cast<size_t>(e - p) == std::strlen(mark) && !std::memcmp(p, mark, e - p);
}

// Byte tokens of two lower-case digits, one blank apart; ends where two
// blanks or a tab follow, or at the end. Returns the end, or nullptr when
// there is no token or a token is not two digits.
const char* PairColumn(const char* p, const char* end) {
  const char* last = nullptr;
  while (p + 2 <= end && IsHex(p[0]) && IsHex(p[1]) && (p + 2 == end || IsBlank(p[2]))) {
    last = p + 2;
    if (p + 2 == end || p[2] == '\t' || p + 3 == end || IsBlank(p[3])) break;
    p += 3;
  }
  return last;
}

Classified ObjdumpLine(const Line& l) {
  if (l.blank()) return {Kind::kKnown, nullptr, nullptr};
  const char* p = SkipBlanks(l.begin, l.end);
  if (IsLeftOutMark(l, "...")) return {Kind::kLeftOut, nullptr, nullptr};
  // "a.o:     file format elf32-i386", "Disassembly of section .text:".
  if (LowerEquals(p, l.end, "disassembly of section ")) return {Kind::kKnown, nullptr, nullptr};
  for (const char* s = p; s + 13 <= l.end; ++s) {
    if (s[0] == ':' && IsBlank(s[1])) {
      const char* f = SkipBlanks(s + 1, l.end);
      if (LowerEquals(f, l.end, "file format ")) return {Kind::kKnown, nullptr, nullptr};
      break;
    }
  }
  const char* q = SkipHex(p, l.end);
  if (q > p && q < l.end && *q == ':') {
    // "  401000:\t55 89 e5 \tmov ..." (tabs may have become blanks); a
    // relocation line "\t\t\t401001: R_386_32\tfoo" gives no bytes.
    const char* c = q + 1;
    const char* b = SkipBlanks(c, l.end);
    const bool tab = c < l.end && *c == '\t';
    if (b - c >= 2 || tab) {
      if (const char* stop = PairColumn(b, l.end)) return {Kind::kBytes, b, stop};
      if (p > l.begin && b + 2 <= l.end && b[0] == 'R' && b[1] == '_') {
        return {Kind::kKnown, nullptr, nullptr};
      }
    }
    return {Kind::kOther, nullptr, nullptr};
  }
  // "08049000 <main>:".
  if (q > p && q + 1 < l.end && q[0] == ' ' && q[1] == '<' && l.end[-1] == ':') {
    return {Kind::kKnown, nullptr, nullptr};
  }
  return {Kind::kOther, nullptr, nullptr};
}

// "00000010: 5589 e583 ec10  U......" (any grouping): digit groups of even
// length one blank apart, then two blanks and the characters.
Classified XxdLine(const Line& l) {
  if (l.blank()) return {Kind::kKnown, nullptr, nullptr};
  if (IsLeftOutMark(l, "*")) return {Kind::kLeftOut, nullptr, nullptr};
  const char* q = SkipHex(l.begin, l.end);
  if (q - l.begin < 7 || q + 3 > l.end || q[0] != ':' || q[1] != ' ' || !IsHex(q[2])) {
    return {Kind::kOther, nullptr, nullptr};
  }
  const char* p = q + 2;
  const char* stop = nullptr;
  while (p < l.end && IsHex(*p)) {
    const char* e = SkipHex(p, l.end);
    if ((e - p) % 2) return {Kind::kOther, nullptr, nullptr};
    stop = e;
    if (e == l.end || e + 1 == l.end || e[1] == ' ' || e[0] != ' ') break;
    p = e + 1;
  }
  return {Kind::kBytes, q + 2, stop};
}

// "00000010  55 89 e5 83 ec 10 c7 45  fc 00 00 00 00 eb 0d 8b  |U......E........|",
// and the last offset alone.
Classified HexdumpLine(const Line& l) {
  if (l.blank()) return {Kind::kKnown, nullptr, nullptr};
  if (IsLeftOutMark(l, "*")) return {Kind::kLeftOut, nullptr, nullptr};
  const char* q = SkipHex(l.begin, l.end);
  if (q - l.begin < 8) return {Kind::kOther, nullptr, nullptr};
  if (SkipBlanks(q, l.end) == l.end) return {Kind::kKnown, nullptr, nullptr};
  if (q + 3 > l.end || q[0] != ' ' || q[1] != ' ' || !IsHex(q[2])) {
    return {Kind::kOther, nullptr, nullptr};
  }
  const char* p = q + 2;
  const char* stop = p;
  int count = 0;
  while (p + 2 <= l.end && IsHex(p[0]) && IsHex(p[1]) && (p + 2 == l.end || p[2] == ' ')) {
    stop = p + 2;
    ++count;
    p = stop;
    if (p < l.end) ++p;
    if (count == 8 && p < l.end && *p == ' ') ++p;
  }
  const char* rest = SkipBlanks(stop, l.end);
  if (count == 0 || count > 16 || (rest < l.end && *rest != '|')) {
    return {Kind::kOther, nullptr, nullptr};
  }
  return {Kind::kBytes, q + 2, stop};
}

// "0000020 55 89 e5" (octal offsets), " 55 89 e5" (-An), and the last
// offset alone.
Classified OdLine(const Line& l) {
  if (l.blank()) return {Kind::kKnown, nullptr, nullptr};
  if (IsLeftOutMark(l, "*")) return {Kind::kLeftOut, nullptr, nullptr};
  const char* p = l.begin;
  while (p < l.end && *p >= '0' && *p <= '7') ++p;
  if (p > l.begin && p - l.begin < 7) return {Kind::kOther, nullptr, nullptr};
  if (p > l.begin && p == l.end) return {Kind::kKnown, nullptr, nullptr};
  const char* start = p;
  int count = 0;
  while (p + 3 <= l.end && p[0] == ' ' && IsLowerHex(p[1]) && IsLowerHex(p[2]) &&
         (p + 3 == l.end || p[3] == ' ')) {
    p += 3;
    ++count;
  }
  if (count == 0 || SkipBlanks(p, l.end) != l.end) return {Kind::kOther, nullptr, nullptr};
  return {Kind::kBytes, start, p};
}

// "0000000 8955 c3e5 0090" (hexdump, hexdump -x, od -x): 16-bit words in the
// order of the machine that made the dump, and the last offset alone.
Classified WordsLine(const Line& l) {
  if (l.blank()) return {Kind::kKnown, nullptr, nullptr};
  if (IsLeftOutMark(l, "*")) return {Kind::kLeftOut, nullptr, nullptr};
  const char* q = SkipHex(l.begin, l.end);
  if (q - l.begin < 7) return {Kind::kOther, nullptr, nullptr};
  if (SkipBlanks(q, l.end) == l.end) return {Kind::kKnown, nullptr, nullptr};
  const char* p = q;
  const char* stop = nullptr;
  while (p < l.end && *p == ' ') {
    p = SkipBlanks(p, l.end);
    if (p == l.end) break;
    const char* e = p;
    while (e < l.end && IsLowerHex(*e)) ++e;
    if (e - p != 4 || (e < l.end && *e != ' ')) return {Kind::kOther, nullptr, nullptr};
    stop = p = e;
  }
  if (!stop || p != l.end) return {Kind::kOther, nullptr, nullptr};
  return {Kind::kBytes, q, stop};
}

// Reads the byte column of a dump line: pairs of digits, blanks between.
void ReadPairs(Reader& rd, const char* p, const char* stop) {
  while (p < stop) {
    if (IsBlank(*p)) {
      ++p;
      continue;
    }
    const char* e = SkipHex(p, stop);
    for (; p + 1 < e; p += 2) rd.Emit(HexValue(p[0]) << 4 | HexValue(p[1]), p);
    p = e;
  }
}

// ---------------------------------------------------------------------------
// Plain hex: blanks, line breaks and commas go, and so do 0x (at the start
// of a token) and \x in front of a byte; a byte written with one digit after
// such a prefix gets its leading zero. Any other character is stray.

// The digits make one stream of half-bytes, read in pairs.
struct Nibbles {
  Reader& rd;
  int high = -1;  // the first half of a byte, waiting for the second
  const char* high_at = nullptr;
  void Push(int v, const char* at) {
    if (high < 0) {
      high = v;
      high_at = at;
    } else {
      rd.Emit(static_cast<unsigned>(high << 4 | v), high_at);
      high = -1;
    }
  }
};

void ReadHex(Reader& rd) {
  const char* p = rd.text;
  const char* end = rd.text + rd.n;
  Nibbles digits{rd};
  bool token_start = true;
  while (p < end) {
    const char c = *p;
    if (IsSpace(c) || c == ',') {
      token_start = true;
      ++p;
      continue;
    }
    const bool x_next = p + 1 < end && (p[1] | 0x20) == 'x';
    if (x_next && (c == '\\' || (c == '0' && token_start))) {
      const char* d = p + 2;
      const char* e = SkipHex(d, end);
      // A prefixed byte is a byte of its own: a digit still waiting for
      // its pair is left out, not paired with the byte's first digit.
      if (e > d && digits.high >= 0) {
        rd.Problem(NEMRIK_TEXT_ODD_DIGITS, digits.high_at, 1);
        digits.high = -1;
      }
      if ((e - d) % 2) digits.Push(0, d);
      for (; d < e; ++d) digits.Push(HexValue(*d), d);
      p = e;
      token_start = true;
      continue;
    }
    token_start = false;
    if (IsHex(c)) {
      if (digits.high < 0) {
        // A run of whole pairs at once (most texts are one long run).
        const char* e = p;
        while (e + 1 < end && IsHex(e[0]) && IsHex(e[1])) e += 2;
        if (e - p >= 4) {
          rd.EmitPairs(p, e);
          p = e;
          continue;
        }
      }
      digits.Push(HexValue(c), p++);
      continue;
    }
    // A run of stray characters, as one piece.
    const char* s = p;
    while (p < end && !IsHex(*p) && !IsSpace(*p) && *p != ',' && *p != '\\') ++p;
    if (p == s) ++p;
    rd.Problem(NEMRIK_TEXT_STRAY, s, p);
  }
  if (digits.high >= 0) rd.Problem(NEMRIK_TEXT_ODD_DIGITS, digits.high_at, 1);
}

// ---------------------------------------------------------------------------
// Numbers: 0x55, 55h (a digit first), decimal, a sign; C and Rust suffixes
// (u, U, u8, i8, _u8). Returns the end, or nullptr when p holds none.

const char* ReadNumber(const char* p, const char* end, bool h_suffix, long* value) {
  bool negative = false;
  const char* s = p;
  if (s < end && (*s == '-' || *s == '+')) {
    negative = *s == '-';
    s = SkipBlanks(s + 1, end);
  }
  if (s == end || !IsDigit(*s)) return nullptr;
  long v = 0;
  const char* e;
  auto add = [&v](int digit, int base) {
    if (v <= 0xFFFFFF) v = v * base + digit;
  };
  if (s + 2 < end && s[0] == '0' && (s[1] | 0x20) == 'x' && IsHex(s[2])) {
    for (e = s + 2; e < end && (IsHex(*e) || *e == '_'); ++e) {
      if (*e != '_') add(HexValue(*e), 16);
    }
  } else {
    e = s;
    while (e < end && (IsHex(*e) || *e == '_')) ++e;
    if (h_suffix && e < end && (*e | 0x20) == 'h') {
      for (const char* d = s; d < e; ++d) {
        if (*d != '_') add(HexValue(*d), 16);
      }
      ++e;
    } else {
      for (e = s; e < end && (IsDigit(*e) || *e == '_'); ++e) {
        if (*e != '_') add(*e - '0', 10);
      }
    }
  }
  // Suffixes: u, U, l, L, and u8 / i8 / usize... with an optional _.
  const char* t = e;
  if (t < end && *t == '_') ++t;
  if (t < end && (*t == 'u' || *t == 'i' || *t == 'U' || *t == 'l' || *t == 'L')) {
    ++t;
    while (t < end && (IsDigit(*t) || *t == 'l' || *t == 'L' || *t == 'U' || *t == 'u')) ++t;
    e = t;
  }
  if (e < end && IsIdent(*e)) return nullptr;
  *value = negative ? -v : v;
  return e;
}

void EmitNumber(Reader& rd, const char* at, const char* end, long v) {
  if (v < -128 || v > 255) {
    rd.Problem(NEMRIK_TEXT_NOT_A_BYTE, at, end);
  } else {
    rd.Emit(static_cast<unsigned>(v) & 0xFF, at);
  }
}

// The bytes of a quoted text: its characters, and the escapes of C and
// Python (\x.., \n, \0, octal...). `p` is at the quote; returns past the
// closing one, or the end when there is none.
const char* ReadQuoted(Reader& rd, const char* p, const char* end, bool escapes) {
  const char quote = *p++;
  while (p < end && *p != quote && *p != '\n') {
    const char* at = p;
    if (*p != '\\' || !escapes) {
      rd.Emit(static_cast<uint8_t>(*p++), at);
      continue;
    }
    if (++p == end) break;
    const char c = *p++;
    if (c == 'x' || c == 'X') {
      const char* e = SkipHex(p, end);
      if (e == p) {
        rd.Problem(NEMRIK_TEXT_STRAY, at, p);
        continue;
      }
      if (e - p > 2) rd.Problem(NEMRIK_TEXT_LONG_ESCAPE, at, e);
      rd.Emit(HexValue(p[0]) << (e - p > 1 ? 4 : 0) | (e - p > 1 ? HexValue(p[1]) : 0), at);
      p += e - p > 1 ? 2 : 1;
    } else if (c >= '0' && c <= '7') {
      unsigned v = static_cast<unsigned>(c - '0');
      for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; ++k) v = v * 8 + (*p++ - '0');
      if (v > 255) rd.Problem(NEMRIK_TEXT_NOT_A_BYTE, at, p);
      rd.Emit(v & 0xFF, at);
    } else {
      static const char kFrom[] = "nrtabfv\\'\"?";
      static const char kTo[] = "\n\r\t\a\b\f\v\\'\"?";
      const char* f = std::strchr(kFrom, c);
      if (f && c) {
        rd.Emit(static_cast<uint8_t>(kTo[f - kFrom]), at);
      } else {
        rd.Problem(NEMRIK_TEXT_STRAY, at, p);
      }
    }
  }
  if (p < end && *p == quote) return p + 1;
  rd.Problem(NEMRIK_TEXT_UNTERMINATED, p, size_t{0});
  return p;
}

// Comments of C, C#, Java, Rust (// and /* */) and Python (#). Returns past
// the comment at p, or p.
const char* SkipComment(const char* p, const char* end, bool hash) {
  if (hash && *p == '#') {
    while (p < end && *p != '\n') ++p;
  } else if (p + 1 < end && p[0] == '/' && p[1] == '/') {
    while (p < end && *p != '\n') ++p;
  } else if (p + 1 < end && p[0] == '/' && p[1] == '*') {
    const char* e = p + 2;
    while (e + 1 < end && !(e[0] == '*' && e[1] == '/')) ++e;
    p = e + 1 < end ? e + 2 : end;
  }
  return p;
}

// ---------------------------------------------------------------------------
// C and Python string literals with \x escapes, joined: outside them only
// a declaration (names, brackets, =, +=, ;, parentheses, comments).

// Whether a quoted literal holds a \x escape.
bool HasEscapedLiteral(const char* p, const char* end) {
  const char* dq = nullptr;  // the next " at or after p, or end
  while (p < end) {
    if (*p != '"' && *p != '\'') {
      // To the next quote of either kind.
      if (!dq || dq < p) {
        dq = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!dq) dq = end;
      }
      const char* sq = static_cast<const char*>(std::memchr(p, '\'', static_cast<size_t>(dq - p)));
      p = sq ? sq : dq;
      if (p == end) return false;
    }
    const char quote = *p;
    for (++p; p < end && *p != quote && *p != '\n'; ++p) {
      if (*p == '\\' && p + 1 < end) {
        if ((p[1] | 0x20) == 'x') return true;
        ++p;
      }
    }
    if (p < end) ++p;
  }
  return false;
}

void ReadStrings(Reader& rd) {
  const char* p = rd.text;
  const char* end = rd.text + rd.n;
  while (p < end) {
    const char* c = SkipComment(p, end, true);
    if (c != p) {
      p = c;
      continue;
    }
    if (*p == '"' || *p == '\'') {
      p = ReadQuoted(rd, p, end, true);
      continue;
    }
    if (IsIdent(*p) || IsSpace(*p) || std::strchr("[]=+;(),*:&{}", *p)) {
      ++p;
      continue;
    }
    const char* s = p;
    while (p < end && !IsSpace(*p) && *p != '"' && *p != '\'') ++p;
    rd.Problem(NEMRIK_TEXT_STRAY, s, p);
  }
}

// ---------------------------------------------------------------------------
// Arrays: the numbers of every bracketed group that holds data. A group is
// data unless it is a size or a type: a [ right after a name or a closing
// bracket (sc[7], byte[]), or a group with a ; in it ([u8; 3]). Outside data
// the declaration is dropped.

// The end of the group that the [ or { at p opens (past its closing
// bracket, or the end of the text), and whether it holds data: it does not
// follow a name, ] or ), starts as data does, and holds no ; or =.
const char* GroupEnd(const char* text, const char* p, const char* end, bool* data) {
  *data = true;
  if (*p == '[') {
    const char* b = p;
    while (b > text && IsSpace(b[-1])) --b;
    if (b > text && (IsIdent(b[-1]) || b[-1] == ']' || b[-1] == ')')) *data = false;
  }
  // Data starts with a number, a sign, a cast, a group or a comment ([u8]
  // is a type); an empty group holds nothing either way.
  const char* first = p + 1;
  while (first < end && IsSpace(*first)) ++first;
  if (first < end && !IsDigit(*first) && !std::strchr("-+({[/#]}", *first)) *data = false;
  int depth = 0;
  for (const char* q = p; q < end; ++q) {
    if (*q == '[' || *q == '{') ++depth;
    if ((*q == ']' || *q == '}') && --depth == 0) return q + 1;
    if (*q == ';' || *q == '=') *data = false;
  }
  return end;
}

// A cast in a data group: (byte), (sbyte), (char), (uint8_t), (unsigned char), (u8).
const char* SkipCast(const char* p, const char* end) {
  const char* q = p + 1;
  bool name = false;
  while (q < end && (IsIdent(*q) || IsBlank(*q))) name |= IsIdent(*q++);
  return name && q < end && *q == ')' ? q + 1 : p;
}

bool HasDataGroup(const char* text, const char* end) {
  for (const char* p = text; p < end;) {
    if (*p == '/' || *p == '#') {
      const char* c = SkipComment(p, end, true);
      p = c != p ? c : p + 1;
      continue;
    }
    if (*p == '{' || *p == '[') {
      bool data;
      const char* e = GroupEnd(text, p, end, &data);
      for (const char* q = p + 1; data && q < e; ++q) {
        if (IsDigit(*q)) return true;
      }
      p = e;
      continue;
    }
    ++p;
  }
  return false;
}

void ReadArray(Reader& rd) {
  const char* p = rd.text;
  const char* end = rd.text + rd.n;
  int depth = 0;  // inside data groups
  while (p < end) {
    const char* c = SkipComment(p, end, true);
    if (c != p) {
      p = c;
      continue;
    }
    if (*p == '{' || *p == '[') {
      bool data = true;
      const char* e = depth > 0 ? nullptr : GroupEnd(rd.text, p, end, &data);
      if (data) {
        ++depth;
        ++p;
      } else {
        p = e;  // a size or a type, skipped whole
      }
      continue;
    }
    if (depth == 0) {
      if (*p == '"' || *p == '\'') {
        // A string in the declaration (a name, an attribute): passed over.
        const char q = *p++;
        while (p < end && *p != q && *p != '\n') ++p;
        if (p < end) ++p;
        continue;
      }
      ++p;
      continue;
    }
    if (*p == '}' || *p == ']') {
      --depth;
      ++p;
      continue;
    }
    if (IsSpace(*p) || *p == ',') {
      ++p;
      continue;
    }
    if (*p == '(') {
      const char* q = SkipCast(p, end);
      if (q != p) {
        p = q;
        continue;
      }
    }
    long v;
    if (const char* e = ReadNumber(p, end, false, &v)) {
      EmitNumber(rd, p, e, v);
      p = e;
      continue;
    }
    const char* s = p;
    while (p < end && !IsSpace(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
    if (p == s) ++p;
    rd.Problem(NEMRIK_TEXT_STRAY, s, p);
  }
}

// ---------------------------------------------------------------------------
// db lines: [label[:]] db value, value... ; comment. Values: 0x55, 55h,
// decimal, quoted text. Other lines: blank, comments, labels and the usual
// directives give nothing; any other is not of the form.

// Where the values of a db line start, or nullptr.
const char* DbValues(const Line& l) {
  const char* p = SkipBlanks(l.begin, l.end);
  for (int word = 0; word < 2 && p < l.end; ++word) {
    const char* e = p;
    while (e < l.end && (IsIdent(*e) || *e == '.' || *e == '$' || *e == '?' || *e == '@')) {
      if (++e - p > 256) return nullptr;  // no label is this long
    }
    if (e - p == 2 && LowerEquals(p, e, "db") && e < l.end && IsBlank(*e)) {
      const char* v = SkipBlanks(e, l.end);
      if (v == l.end || *v == ';') return nullptr;
      // Several values need commas: "db 55 89" is hex.
      bool comma = false, gap = false;
      for (const char* q = v; q < l.end && *q != ';'; ++q) {
        if (*q == '"' || *q == '\'') break;
        if (*q == ',') comma = true;
        if (IsBlank(*q) && q + 1 < l.end && !IsBlank(q[1]) && q[1] != ',' && q[1] != ';' && q > v &&
            q[-1] != ',' && !IsBlank(q[-1])) {
          gap = true;
        }
      }
      return gap && !comma ? nullptr : v;
    }
    if (e == p) return nullptr;
    if (e < l.end && *e == ':') ++e;
    p = SkipBlanks(e, l.end);
  }
  return nullptr;
}

bool DbQuiet(const Line& l) {
  const char* p = SkipBlanks(l.begin, l.end);
  if (p == l.end || *p == ';') return true;
  const char* e = p;
  while (e < l.end && (IsIdent(*e) || *e == '.' || *e == '$' || *e == '?' || *e == '@')) ++e;
  if (e == p) return false;
  const char* rest = SkipBlanks(e, l.end);
  if (rest < l.end && *rest == ':' && SkipBlanks(rest + 1, l.end) == l.end) return true;
  static const char* const kDirectives[] = {"section", "segment", "global", "bits",   "org",
                                            "use32",   ".code",   ".data",  ".model", ".386",
                                            "align",   "end",     "extern", "default"};
  for (const char* d : kDirectives) {
    if (static_cast<size_t>(e - p) == std::strlen(d) && LowerEquals(p, e, d)) return true;
  }
  return false;
}

void ReadDb(Reader& rd) {
  rd.ForEachLine([&rd](const Line& l) {
    const char* p = DbValues(l);
    if (!p) {
      if (!DbQuiet(l)) rd.Problem(NEMRIK_TEXT_UNREAD_LINE, l.begin, l.end);
      return;
    }
    while (p < l.end && *p != ';') {
      if (IsBlank(*p) || *p == ',') {
        ++p;
        continue;
      }
      if (*p == '"' || *p == '\'' || *p == '`') {
        p = ReadQuoted(rd, p, l.end, *p == '`');
        continue;
      }
      long v;
      const char* e = ReadNumber(p, l.end, true, &v);
      if (e) {
        EmitNumber(rd, p, e, v);
        p = e;
        continue;
      }
      const char* s = p;
      while (p < l.end && *p != ',' && *p != ';') ++p;
      rd.Problem(NEMRIK_TEXT_STRAY, s, p);
    }
  });
}

// ---------------------------------------------------------------------------
// The forms.

using LineClass = Classified (*)(const Line&);

struct DumpForm {
  uint32_t form;
  LineClass classify;
  uint32_t left_out;  // the problem of its left-out mark
  bool words;         // 16-bit words, not bytes
};
constexpr DumpForm kDumps[] = {
    {NEMRIK_FORM_OBJDUMP, ObjdumpLine, NEMRIK_TEXT_SKIPPED_ZEROS, false},
    {NEMRIK_FORM_HEXDUMP, HexdumpLine, NEMRIK_TEXT_SQUEEZED, false},
    {NEMRIK_FORM_XXD, XxdLine, NEMRIK_TEXT_SQUEEZED, false},
    {NEMRIK_FORM_OD, OdLine, NEMRIK_TEXT_SQUEEZED, false},
    {NEMRIK_FORM_WORDS, WordsLine, NEMRIK_TEXT_SQUEEZED, true},
};

struct FormInfo {
  const char* name;
};
constexpr FormInfo kForms[NEMRIK_FORM_COUNT] = {
    {""},
    {"hex"},
    {"C or Python string literals"},
    {"an array of numbers"},
    {"db lines"},
    {"objdump -d output"},
    {"an xxd dump"},
    {"a hexdump -C dump"},
    {"an od dump"},
    {"16-bit words of hexdump or od -x"},
};

constexpr const char* kProblems[NEMRIK_TEXT_PROBLEM_COUNT] = {
    "",
    "nothing to list: the text is empty",
    "the text holds no hex digits",
    "characters that are not of the form",
    "an odd number of hex digits: the last one is left out",
    "objdump did not print these zero bytes: run it with -z",
    "the dump did not print repeated lines here: run it with -v",
    "a number that is not a byte",
    "\\x with more than two hex digits: C reads them all, Python two",
    "a line that is not of the form",
    "a string without its closing quote",
    ("16-bit words in the order of the machine that dumped them, read as x86 writes them: "
     "make the dump with hexdump -C or od -tx1 to be sure"),
};

// No dump writes lines this long: a line of hex digits is not looked at.
constexpr size_t kDumpLineMax = 1024;
Classified Classify(const DumpForm& d, const Line& l) {
  if (static_cast<size_t>(l.end - l.begin) > kDumpLineMax) return {Kind::kOther, nullptr, nullptr};
  return d.classify(l);
}

// The dump whose lines the text is made of: the one with most lines of
// bytes, as many at least as lines not of it; -1 when none.
int FindDump(const Reader& rd) {
  int best = -1;
  size_t best_lines = 0;
  for (size_t k = 0; k < sizeof kDumps / sizeof kDumps[0]; ++k) {
    size_t bytes = 0, other = 0, widths = 0, width = 0;
    bool offsets = true;
    rd.ForEachLine([&](const Line& l) {
      const Classified c = Classify(kDumps[k], l);
      if (c.kind == Kind::kBytes) {
        ++bytes;
        // od -An: lines of one width, and offsets for anything shorter.
        const size_t w = static_cast<size_t>(c.stop - c.bytes);
        if (w != width) ++widths, width = w;
        offsets &= c.bytes > l.begin;
      }
      if (c.kind == Kind::kOther) ++other;
    });
    // Lines of " xx xx" alone are od's only when there are several, of one
    // width but for the last.
    if (kDumps[k].form == NEMRIK_FORM_OD && !offsets && (bytes < 2 || widths > 2)) continue;
    if (bytes > best_lines && bytes >= other) {
      best = static_cast<int>(k);
      best_lines = bytes;
    }
  }
  return best;
}

// hexdump writes offsets in hex, od in octal.
constexpr int kOffsetBases[] = {16, 8};

// The value of an offset in base 8 or 16; -1 when it is not one.
long long OffsetValue(const char* p, const char* end, int base) {
  long long v = 0;
  for (; p < end && IsHex(*p); ++p) {
    if (HexValue(*p) >= base || v > (1ll << 40)) return -1;
    v = v * base + HexValue(*p);
  }
  return v;
}

void ReadDump(Reader& rd, const DumpForm& d) {
  const char* first = nullptr;  // the first line of bytes
  const char* last = nullptr;   // the last line of an offset alone
  const char* last_end = nullptr;
  const size_t start = rd.r->size;
  rd.ForEachLine([&](const Line& l) {
    const Classified c = Classify(d, l);
    switch (c.kind) {
      case Kind::kBytes:
        if (!first) {
          first = l.begin;
          if (d.words) rd.Problem(NEMRIK_TEXT_WORD_ORDER, SkipBlanks(c.bytes, c.stop), size_t{4});
        }
        if (d.words) {
          // "8955" is 55 89.
          for (const char* p = SkipBlanks(c.bytes, c.stop); p + 4 <= c.stop;
               p = SkipBlanks(p + 4, c.stop)) {
            rd.Emit(static_cast<unsigned>(HexValue(p[2]) << 4 | HexValue(p[3])), p);
            rd.Emit(static_cast<unsigned>(HexValue(p[0]) << 4 | HexValue(p[1])), p);
          }
        } else {
          ReadPairs(rd, c.bytes, c.stop);
        }
        break;
      case Kind::kLeftOut:
        rd.Problem(d.left_out, l.begin, l.end);
        break;
      case Kind::kOther:
        rd.Problem(NEMRIK_TEXT_UNREAD_LINE, l.begin, l.end);
        break;
      case Kind::kKnown:
        if (!l.blank()) last = l.begin, last_end = l.end;
        break;
    }
  });
  // A dump of words ends an odd length with a byte it made up; the last
  // offset (hexdump's in hex, od's in octal) says so.
  if (d.words && first && last) {
    const size_t read = rd.r->size - start;
    for (const int base : kOffsetBases) {
      const long long from = OffsetValue(first, first + 7, base);
      const long long to = OffsetValue(last, SkipHex(last, last_end), base);
      if (from >= 0 && to > from && static_cast<unsigned long long>(to - from) + 1 == read) {
        --rd.r->size;
        break;
      }
    }
  }
}

size_t CountDbLines(const Reader& rd) {
  size_t count = 0;
  rd.ForEachLine([&count](const Line& l) { count += DbValues(l) != nullptr; });
  return count;
}

}  // namespace

extern "C" {

NEMRIK_API int nemrik_read_text(const char* text, size_t length, uint8_t* out, size_t capacity,
                                nemrik_text_reading* reading) {
  if (!reading || !out || (!text && length) || capacity < NEMRIK_TEXT_BYTES_MAX(length)) {
    return -1;
  }
  *reading = nemrik_text_reading{};
  if (!text) text = "";
  Reader rd{text, length, out, capacity, reading};
  const char* end = text + length;
  const char* p = text;
  while (p < end && IsSpace(*p)) ++p;
  if (p == end) {
    rd.Problem(NEMRIK_TEXT_EMPTY, text, length);
    return static_cast<int>(reading->problem);
  }
  while (p < end && !IsHex(*p)) ++p;
  if (p == end) {
    rd.Problem(NEMRIK_TEXT_NO_HEX, text, length);
    return static_cast<int>(reading->problem);
  }
  const int dump = FindDump(rd);
  if (dump >= 0) {
    reading->form = kDumps[dump].form;
    ReadDump(rd, kDumps[dump]);
  } else if (CountDbLines(rd) > 0) {
    reading->form = NEMRIK_FORM_DB;
    ReadDb(rd);
  } else if (HasEscapedLiteral(text, end)) {
    reading->form = NEMRIK_FORM_STRING;
    ReadStrings(rd);
  } else if (HasDataGroup(text, end)) {
    reading->form = NEMRIK_FORM_ARRAY;
    ReadArray(rd);
  } else {
    reading->form = NEMRIK_FORM_HEX;
    ReadHex(rd);
  }
  return static_cast<int>(reading->problem);
}

NEMRIK_API const char* nemrik_text_form_name(unsigned form) {
  return form < NEMRIK_FORM_COUNT ? kForms[form].name : nullptr;
}

NEMRIK_API const char* nemrik_text_problem_name(unsigned problem) {
  return problem < NEMRIK_TEXT_PROBLEM_COUNT ? kProblems[problem] : nullptr;
}

NEMRIK_API size_t nemrik_text_message(const nemrik_text_reading* reading, const char* text,
                                      size_t length, char* buffer, size_t capacity) {
  char line[512];
  size_t n = 0;
  auto put = [&](const char* s, size_t k) {
    for (size_t i = 0; i < k; ++i, ++n) {
      if (n < sizeof line) line[n] = s[i];
    }
  };
  auto puts = [&](const char* s) { put(s, std::strlen(s)); };
  auto putn = [&](size_t v) {
    char digits[24];
    const int k = std::snprintf(digits, sizeof digits, "%zu", v);
    put(digits, static_cast<size_t>(k));
  };
  if (!reading || reading->form >= NEMRIK_FORM_COUNT ||
      reading->problem >= NEMRIK_TEXT_PROBLEM_COUNT) {
    puts("no reading");
  } else if (reading->form == NEMRIK_FORM_NONE) {
    const char* what = kProblems[reading->problem];
    put(what, 1);
    line[0] = static_cast<char>(line[0] - 'a' + 'A');
    puts(what + 1);
  } else {
    puts("Read as ");
    puts(kForms[reading->form].name);
    puts(": ");
    if (reading->form != NEMRIK_FORM_HEX) {
      putn(reading->lines);
      puts(reading->lines == 1 ? " line, " : " lines, ");
    }
    putn(reading->size);
    puts(reading->size == 1 ? " byte" : " bytes");
    if (reading->problem != NEMRIK_TEXT_OK) {
      // Line and column of the piece, counted in the text it came from.
      size_t row = 1, column = 1;
      const size_t at = text && reading->offset <= length ? reading->offset : 0;
      for (size_t i = 0; text && i < at; ++i) {
        if (text[i] == '\n') {
          ++row;
          column = 1;
        } else {
          ++column;
        }
      }
      puts("; at line ");
      putn(row);
      puts(", column ");
      putn(column);
      if (text && reading->length > 0 && at + reading->length <= length) {
        puts(" \"");
        size_t shown = reading->length < 24 ? reading->length : 24;
        // Not in the middle of a character of UTF-8.
        while (shown > 0 && shown < reading->length &&
               (static_cast<unsigned char>(text[at + shown]) & 0xC0) == 0x80) {
          --shown;
        }
        for (size_t i = 0; i < shown; ++i) {
          const unsigned char c = static_cast<unsigned char>(text[at + i]);
          if (c == '\t') {
            puts("\\t");
          } else if (c < 0x20 || c == 0x7f) {
            puts("?");
          } else if (c == '"' || c == '\\') {
            put("\\", 1);
            put(reinterpret_cast<const char*>(&c), 1);
          } else {
            put(reinterpret_cast<const char*>(&c), 1);
          }
        }
        if (shown < reading->length) puts("...");
        puts("\"");
      }
      puts(": ");
      puts(kProblems[reading->problem]);
      if (reading->problems > 1) {
        puts(" (");
        putn(reading->problems);
        puts(" pieces in all)");
      }
    }
  }
  const size_t kept = n < sizeof line ? n : sizeof line;
  if (capacity > 0) {
    const size_t w = kept < capacity - 1 ? kept : capacity - 1;
    std::memcpy(buffer, line, w);
    buffer[w] = '\0';
  }
  return n;
}

}  // extern "C"
