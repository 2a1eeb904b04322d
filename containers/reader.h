// What the ELF and PE readers share: bounds-checked reads of the file, the
// messages for files that are refused, and the placement of symbols in the
// code sections.
#ifndef NEMRIK_CONTAINERS_READER_H_
#define NEMRIK_CONTAINERS_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/container.h"

namespace nemrik::containers {

// The file's bytes. Every read names its offset; Has says whether a range
// lies inside the file, and the readers ask it before they read.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size, bool big_endian = false)
      : data_(data), size_(size), big_(big_endian) {}
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  uint8_t U8(uint64_t offset) const { return data_[offset]; }
  uint16_t U16(uint64_t offset) const {
    const uint8_t* p = data_ + offset;
    return big_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(uint64_t offset) const {
    const uint8_t* p = data_ + offset;
    if (big_) return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  // The NUL-terminated text at offset, read no further than limit (an
  // offset inside the file) and cut at kMaxName bytes, so that many names
  // pointing into one long text cost little. Returns false when no NUL
  // comes before limit.
  bool CString(uint64_t offset, uint64_t limit, std::string_view* out) const;

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

// The longest name kept; longer ones are cut.
constexpr size_t kMaxName = 1024;

// A value and its word: the tables of machines, file types, section types
// and flags.
struct Word {
  uint32_t value;
  const char* text;
};

// The word of value, or nullptr.
template <size_t N>
const char* WordOf(const Word (&table)[N], uint32_t value) {
  for (const Word& w : table)
    if (w.value == value) return w.text;
  return nullptr;
}

// The words of the bits set in flags, each after a blank when out holds
// something already.
template <size_t N>
void AddFlagWords(const Word (&table)[N], uint32_t flags, std::string* out) {
  for (const Word& w : table)
    if (flags & w.value) *out += (out->empty() ? "" : " ") + std::string(w.text);
}

// A name as it is shown: control characters become '?', so that a hostile
// name cannot break a line of the table.
std::string Printable(std::string_view raw);

// "0x1A2B"
std::string Hex(uint64_t v);

// The end of every refusal: what the user can do instead.
constexpr const char kListAnyway[] = "; use --binary to list its bytes anyway";

// "is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary ..."
std::string OtherMachine(const std::string& what);

// "is a broken ELF file: <problem>; use --binary ..."
std::string Broken(const char* format, const std::string& problem);

// A symbol before placement. A section index (in the file's table) places
// it in that section; without one it goes to the code section that holds
// its address. Of the symbols at one address the lowest rank wins, then the
// name with fewer leading underscores, the shorter one, the first in order;
// its size is the first one given among them.
struct Candidate {
  std::string_view name;  // inside the file, or a literal
  uint32_t address = 0;
  int rank = 0;
  int64_t section = -1;
  uint32_t size = 0;  // 0: the file does not say
};

// Puts the candidates into the code sections of c that hold them; the
// others are dropped.
void PlaceSymbols(std::vector<Candidate>* candidates, Container* c);

ReadStatus ReadElf(const Bytes& file, Container* out, std::string* error);
ReadStatus ReadPe(const Bytes& file, Container* out, std::string* error);

}  // namespace nemrik::containers

#endif  // NEMRIK_CONTAINERS_READER_H_
