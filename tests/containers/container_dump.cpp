// Prints what the container reader makes of a file, one fact a line, for
// the shell test to compare with objdump and nm:
//   kind KIND / entry ADDRESS
//   section NAME ADDRESS SIZE FILE_SIZE code|data
//   symbol SECTION ADDRESS NAME
// A refused file: its message on stderr and exit 1; plain bytes: exit 3.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "containers/container.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: container_dump FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "container_dump: cannot open %s\n", argv[1]);
    return 2;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  namespace c = nemrik::containers;
  c::Container file;
  std::string error;
  switch (c::ReadContainer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file,
                           &error)) {
    case c::ReadStatus::kNotContainer:
      return 3;
    case c::ReadStatus::kRefused:
      std::fprintf(stderr, "%s %s\n", argv[1], error.c_str());
      return 1;
    case c::ReadStatus::kRead:
      break;
  }
  std::printf("kind %s\nentry %08X\n", file.kind.c_str(), file.entry);
  for (const c::Section& s : file.sections)
    std::printf("section %s %08X %08X %08X %s\n", s.name.c_str(), s.address, s.size, s.file_size,
                s.code ? "code" : "data");
  for (const c::Section* s : c::CodeSections(file))
    for (const c::Symbol& y : s->symbols)
      std::printf("symbol %s %08X %s\n", s->name.c_str(), y.address, y.name.c_str());
  return 0;
}
