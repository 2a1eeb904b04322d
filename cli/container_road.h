// The tool's road for executable files: a 32-bit x86 ELF or PE32 file is
// listed section by section at the addresses it loads at, with its
// functions as labels; --list-sections prints its section table instead and
// --binary lists the file's bytes as they are.
#ifndef NEMRIK_CLI_CONTAINER_ROAD_H_
#define NEMRIK_CLI_CONTAINER_ROAD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/output.h"
#include "cli/select.h"

namespace nemrik {

struct ContainerOptions {
  bool binary = false;         // --binary: the file's bytes, never its sections
  bool list_sections = false;  // --list-sections
  bool one_section = false;    // --section NAME
  std::string section;
  unsigned jobs = 0;  // the threads a section is listed on (0: as many as gain)
};

// Takes argv[*i] when it is one of the options above (and its argument,
// moving *i past it). Returns false for any other argument; sets error for
// a bad one.
bool ParseContainerOption(int argc, char** argv, int* i, ContainerOptions* o, std::string* error);

// What ListFile did.
enum class FileRoad {
  kBytes,   // not an executable file (or --binary): list its bytes as they are
  kListed,  // its sections were listed, or its section table printed
  kFailed,  // error says why, as a sentence that starts with the file's name
};

// Lists the size bytes of the file called name. A container's sections are
// listed through the engine into out, as much of them as select keeps;
// base_given says that --base was given, which a container refuses (it has
// addresses of its own).
FileRoad ListFile(const uint8_t* data, size_t size, const std::string& name,
                  const ContainerOptions& o, const Selection& select, bool base_given, Output* out,
                  std::string* error);

}  // namespace nemrik

#endif  // NEMRIK_CLI_CONTAINER_ROAD_H_
