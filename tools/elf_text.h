// The .text section of a 32-bit x86 ELF file, read as raw bytes with the
// address it loads at: the real code that tests/reference freezes and
// tools/capstone_diff compares.
#ifndef NEMRIK_TOOLS_ELF_TEXT_H_
#define NEMRIK_TOOLS_ELF_TEXT_H_

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nemrik_tools {

struct Section {
  std::vector<uint8_t> code;
  uint32_t address = 0;
};

inline uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}
inline uint16_t Le16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

// The .text of a 32-bit ELF file; false, with the reason, when there is none.
inline bool ReadText(const char* path, Section* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "absent";
    return false;
  }
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 52 || std::memcmp(f.data(), "\177ELF\1\1", 6) != 0 || Le16(f, 18) != 3) {
    *why = "not a 32-bit x86 ELF file";
    return false;
  }
  const uint32_t shoff = Le32(f, 32);
  const uint16_t shentsize = Le16(f, 46), shnum = Le16(f, 48), shstrndx = Le16(f, 50);
  auto header = [&](unsigned i) { return static_cast<size_t>(shoff) + size_t{i} * shentsize; };
  if (shentsize < 40 || shstrndx >= shnum || header(shnum) > f.size()) {
    *why = "broken section headers";
    return false;
  }
  const uint32_t strings = Le32(f, header(shstrndx) + 16);
  for (unsigned i = 0; i < shnum; ++i) {
    const size_t h = header(i);
    const size_t name = size_t{strings} + Le32(f, h);
    const uint32_t offset = Le32(f, h + 16), size = Le32(f, h + 20);
    if (name + 6 > f.size() || std::memcmp(&f[name], ".text", 6) != 0) continue;
    if (size_t{offset} + size > f.size()) break;
    out->code.assign(f.begin() + offset, f.begin() + offset + size);
    out->address = Le32(f, h + 12);
    return true;
  }
  *why = "no .text section";
  return false;
}

}  // namespace nemrik_tools

#endif  // NEMRIK_TOOLS_ELF_TEXT_H_
