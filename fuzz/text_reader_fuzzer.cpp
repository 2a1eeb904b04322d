// The reader of pasted text on arbitrary text. Every text is copied so that
// it ends right before a page with no access, so that a read past its end
// faults, and the bytes go to a buffer of exactly NEMRIK_TEXT_BYTES_MAX
// bytes. Each reading must be well-formed (form and problem in range, the
// problem's piece inside the text, no bytes without a line that gave them,
// none at all for a text without hex digits), the same on a second call
// into a buffer of other contents and into a larger buffer, and its
// message a printable sentence that a small buffer cuts as snprintf does.
// The input is also read cut short at a few points, and its hex digits
// alone (the digits in one line, then broken over lines) must read as
// nemrik_disasm reads them, pair by pair: the same bytes, and a listing of
// them that is nemrik_disasm's listing of the digits. Written as 0x and \x
// tokens with lone digits between them, each token must be one byte and
// each lone digit left out.
//
// The seeds in fuzz/corpus/text_reader are the texts of the cases of
// tests/data/pasted/forms.txt and its fixtures, one file each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/guarded_end.h"
#include "fuzz/invariants.h"
#include "nemrik/nemrik.h"
#include "nemrik/text_reader.h"

namespace {

using nemrik_fuzz::Broken;

constexpr size_t kMaxInput = 1 << 16;

// Room for the longest input and the texts made of its digits.
char* GuardedEnd() {
  return reinterpret_cast<char*>(nemrik_fuzz::GuardedEnd<4 * kMaxInput>());
}

// The n characters at s, copied to end at the unreadable page. The copy
// lasts until the next call.
const char* Guarded(const char* s, size_t n) {
  char* copy = GuardedEnd() - n;
  if (n) std::memcpy(copy, s, n);
  return copy;
}

// One reading and its bytes.
struct Reading {
  int result = 0;
  nemrik_text_reading r{};
  std::vector<uint8_t> bytes;
};

// Reads the n characters at text into a buffer of room bytes filled with
// fill; the bytes kept are those the reading reports.
Reading Read(const char* text, size_t n, size_t room, uint8_t fill) {
  Reading out;
  std::vector<uint8_t> buffer(room, fill);
  std::memset(&out.r, 0xA5, sizeof out.r);
  out.result = nemrik_read_text(n ? text : nullptr, n, buffer.data(), room, &out.r);
  const size_t kept = out.r.size < room ? out.r.size : room;
  out.bytes.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(kept));
  return out;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool Same(const Reading& a, const Reading& b) {
  return a.result == b.result && std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && a.bytes == b.bytes;
}

// What every reading of the n characters at text must satisfy; returns
// what is wrong, or nullptr.
const char* Fault(const Reading& x, const char* text, size_t n) {
  const nemrik_text_reading& r = x.r;
  if (x.result != static_cast<int>(r.problem)) return "the result is not the reading's problem";
  if (r.form >= NEMRIK_FORM_COUNT) return "the form is out of range";
  if (r.problem >= NEMRIK_TEXT_PROBLEM_COUNT) return "the problem is out of range";
  if (!nemrik_text_form_name(r.form) || !nemrik_text_problem_name(r.problem)) return "a NULL name";
  for (uint32_t w : r.reserved) {
    if (w != 0) return "a reserved word is not zero";
  }
  if (r.size > NEMRIK_TEXT_BYTES_MAX(n)) return "more bytes than NEMRIK_TEXT_BYTES_MAX";
  // No byte takes less than one character.
  if (r.size > n) return "more bytes than characters";
  if (r.offset > n || r.length > n - r.offset) return "the problem's piece is not in the text";
  if ((r.problem == NEMRIK_TEXT_OK) != (r.problems == 0)) return "the problem and its count differ";
  if (r.problems == 0 && (r.offset != 0 || r.length != 0)) return "a piece without a problem";
  if ((r.lines == 0) != (r.size == 0) || r.lines > r.size) return "lines that gave no bytes";
  if (r.form == NEMRIK_FORM_WORDS && r.problems == 0) return "16-bit words read without saying so";
  size_t text_lines = 1;
  bool blank = true, digit = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    text_lines += c == '\n';
    blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    digit = digit || IsHexDigit(c);
  }
  if (r.lines > text_lines) return "more lines gave bytes than the text has";
  if (!digit) {
    if (r.form != NEMRIK_FORM_NONE || r.size != 0) return "bytes of a text without hex digits";
    if (r.problem != NEMRIK_TEXT_EMPTY && r.problem != NEMRIK_TEXT_NO_HEX) {
      return "a text without hex digits is neither empty nor without hex";
    }
    if (blank && r.problem != NEMRIK_TEXT_EMPTY) return "a blank text is not empty";
  } else if (r.form == NEMRIK_FORM_NONE || r.problem == NEMRIK_TEXT_EMPTY ||
             r.problem == NEMRIK_TEXT_NO_HEX) {
    return "a text with hex digits is read as none";
  }
  return nullptr;
}

// The reading of the n characters at text (guarded), checked; the
// message's checks use choice to pick a buffer size.
Reading ReadChecked(const char* text, size_t n, uint64_t choice, const uint8_t* data, size_t size) {
  const Reading a = Read(text, n, NEMRIK_TEXT_BYTES_MAX(n), 0x00);
  if (const char* what = Fault(a, text, n)) Broken(what, data, size);
  if (!Same(a, Read(text, n, NEMRIK_TEXT_BYTES_MAX(n), 0xFF))) {
    Broken("two readings differ", data, size);
  }
  if (!Same(a, Read(text, n, 2 * n + 64, 0x5A))) {
    Broken("a larger buffer reads otherwise", data, size);
  }

  // Too small a buffer, or none, or no reading: -1, and nothing written.
  {
    nemrik_text_reading r;
    std::memset(&r, 0xA5, sizeof r);
    const nemrik_text_reading untouched = r;
    const size_t room = NEMRIK_TEXT_BYTES_MAX(n);
    std::vector<uint8_t> out(room, 0x77);
    const char* t = n ? text : nullptr;
    if (nemrik_read_text(t, n, out.data(), room - 1, &r) != -1 ||
        nemrik_read_text(t, n, nullptr, room, &r) != -1 ||
        nemrik_read_text(t, n, out.data(), room, nullptr) != -1 ||
        std::memcmp(&r, &untouched, sizeof r) != 0 || out != std::vector<uint8_t>(room, 0x77)) {
      Broken("a call without room, buffer or reading is not refused untouched", data, size);
    }
  }

  // The message: whole, then cut.
  char whole[1024];
  const size_t length = nemrik_text_message(&a.r, text, n, whole, sizeof whole);
  if (length >= sizeof whole || std::strlen(whole) != length) {
    Broken("the message's length is not what it returns", data, size);
  }
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(whole[i]) < 0x20 || whole[i] == 0x7F) {
      Broken("a control character in the message", data, size);
    }
  }
  const size_t room = static_cast<size_t>(choice % (length + 2));
  char cut[1024];
  std::memset(cut, '@', sizeof cut);
  if (nemrik_text_message(&a.r, text, n, cut, room) != length) {
    Broken("a cut message returns another length", data, size);
  }
  if (room == 0) {
    if (cut[0] != '@') Broken("a message written into no room", data, size);
  } else {
    const size_t w = room - 1 < length ? room - 1 : length;
    if (std::memcmp(cut, whole, w) != 0 || cut[w] != '\0' || cut[w + 1] != '@') {
      Broken("a cut message is not the start of the whole", data, size);
    }
  }
  return a;
}

std::string Listing(char* listing, size_t n, const char* what, const uint8_t* data, size_t size) {
  if (!listing) Broken(what, data, size);
  std::string s(listing, n);
  nemrik_free(listing);
  return s;
}

// The hex digits of the input, without anything else: one line of pairs,
// and the same pairs broken over lines (a CR LF or LF after every few
// pairs, as choice says). Both must read pair by pair, as nemrik_disasm
// reads the digits; an odd last digit is left out and reported.
void CheckDigits(const uint8_t* data, size_t size, uint64_t choice) {
  std::string digits;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (IsHexDigit(c)) digits += c;
  }
  if (digits.empty()) return;
  const size_t pairs = digits.size() / 2;
  std::vector<uint8_t> expect(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    expect[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) << 4 | HexValue(digits[2 * i + 1]));
  }
  const bool odd = digits.size() % 2 != 0;

  const Reading one =
      ReadChecked(Guarded(digits.data(), digits.size()), digits.size(), choice, data, size);
  if (one.r.form != NEMRIK_FORM_HEX) Broken("hex digits are not read as hex", data, size);
  if (one.bytes != expect) Broken("hex digits do not read pair by pair", data, size);
  if (odd ? one.r.problem != NEMRIK_TEXT_ODD_DIGITS || one.r.problems != 1 ||
                one.r.offset != digits.size() - 1 || one.r.length != 1
          : one.r.problem != NEMRIK_TEXT_OK) {
    Broken("hex digits report another problem", data, size);
  }
  if (!odd) {
    size_t n = 0;
    const std::string of_bytes =
        Listing(nemrik_disasm_bytes(one.bytes.data(), one.bytes.size(), NEMRIK_DEFAULT_ADDRESS, &n),
                n, "nemrik_disasm_bytes returned NULL", data, size);
    const std::string of_digits =
        Listing(nemrik_disasm(digits.data(), digits.size(), NEMRIK_DEFAULT_ADDRESS, &n), n,
                "nemrik_disasm returned NULL", data, size);
    if (of_bytes != of_digits) {
      Broken("the bytes read list otherwise than nemrik_disasm lists the digits", data, size);
    }
  }

  const size_t every = 1 + static_cast<size_t>(choice >> 8) % 16;
  const char* brk = (choice >> 12) & 1 ? "\r\n" : "\n";
  std::string lines;
  size_t line_count = 0;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (i % (2 * every) == 0) {
      if (i) lines += brk;
      ++line_count;
    }
    lines.append(digits, i, 2);
  }
  const Reading broken =
      ReadChecked(Guarded(lines.data(), lines.size()), lines.size(), choice, data, size);
  if (broken.r.form != NEMRIK_FORM_HEX || broken.bytes != expect) {
    Broken("hex digits over lines do not read as the digits", data, size);
  }
  if ((broken.r.problem != NEMRIK_TEXT_OK) != odd) {
    Broken("hex digits over lines report another problem", data, size);
  }
  // The lines of whole pairs give bytes; an odd digit alone on its line
  // gives none.
  const size_t giving = odd && (pairs % every) == 0 ? line_count - 1 : line_count;
  if (broken.r.lines != giving) Broken("hex digits over lines count other lines", data, size);

  // The pairs as prefixed bytes ("0x55, \\x89", "0x5" for 05), with now and
  // then a lone digit between two of them: each prefixed token is one byte
  // whatever stands before it, and each lone digit is left out.
  if (pairs == 0) return;
  std::string tokens;
  std::vector<uint8_t> prefixed;
  size_t lone = 0, first_lone = 0;
  bool after_lone = false;
  uint64_t x = choice;
  static const char* const kSeparators[] = {" ", ",", ", ", "\n", "\t"};
  for (size_t i = 0; i < pairs; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    if (i) tokens += kSeparators[(x >> 33) % 5];
    if (!after_lone && (x >> 59) == 0) {
      if (lone++ == 0) first_lone = tokens.size();
      tokens += digits[2 * i];
      after_lone = true;
      continue;
    }
    after_lone = false;
    tokens += (x >> 40) & 1 ? "\\x" : "0x";
    if (expect[i] >= 0x10 || (x >> 41) & 1) tokens += digits[2 * i];
    tokens += digits[2 * i + 1];
    prefixed.push_back(expect[i]);
  }
  const Reading each =
      ReadChecked(Guarded(tokens.data(), tokens.size()), tokens.size(), choice, data, size);
  if (each.r.form != NEMRIK_FORM_HEX || each.bytes != prefixed) {
    Broken("prefixed bytes do not read one by one", data, size);
  }
  if (lone ? each.r.problem != NEMRIK_TEXT_ODD_DIGITS || each.r.offset != first_lone ||
                 each.r.problems != lone
           : each.r.problem != NEMRIK_TEXT_OK) {
    Broken("lone digits among prefixed bytes are not each left out", data, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  uint64_t choice = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) choice = (choice ^ data[i]) * 1099511628211ull;

  const char* text = Guarded(reinterpret_cast<const char*>(data), size);
  ReadChecked(text, size, choice, data, size);

  // The text cut short: at a point the input picks, one character short,
  // and in the middle.
  if (size > 1) {
    const size_t cuts[] = {static_cast<size_t>(choice % size), size - 1, size / 2};
    for (size_t k : cuts) {
      ReadChecked(Guarded(reinterpret_cast<const char*>(data), k), k, choice >> 16, data, size);
    }
  }

  CheckDigits(data, size, choice);
  return 0;
}
