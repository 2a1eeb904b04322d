// Readers of the executable containers the tool opens: 32-bit x86 ELF files
// (executables, shared objects, relocatable objects) and PE32 images
// (executables and DLLs). A reader checks every offset, size and count
// against the file before it reads, and returns a message naming what it
// found wrong instead of reading past the end. Nothing here knows about
// instructions: the caller lists each code section's bytes.
#ifndef NEMRIK_CONTAINERS_CONTAINER_H_
#define NEMRIK_CONTAINERS_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nemrik::containers {

// A function that starts in a code section: an ELF .symtab or .dynsym
// function, a PE export, a PE COFF function symbol or the PE entry point.
struct Symbol {
  std::string name;
  uint32_t address = 0;
  uint32_t size = 0;  // its size in bytes when the file says (ELF), else 0
};

struct Section {
  std::string name;
  uint32_t index = 0;    // position in the file's section table
  uint32_t address = 0;  // where the loader puts it (PE: image base + RVA)
  uint32_t offset = 0;   // file offset of its bytes
  uint32_t size = 0;     // size in memory
  // The bytes the file holds for it: file_size bytes (at most size) at
  // bytes, inside the buffer that was read; nullptr when it has none.
  const uint8_t* bytes = nullptr;
  uint32_t file_size = 0;
  bool code = false;  // holds instructions: the sections that are listed
  std::string flags;  // its flags as words ("alloc exec"), for a section table
  // The functions that start in it, by address, one name per address.
  std::vector<Symbol> symbols;
};

struct Container {
  std::string kind;  // "ELF executable", "PE32 DLL"...
  uint32_t entry = 0;
  std::vector<Section> sections;  // in the order of the file's table
};

enum class ReadStatus {
  kNotContainer,  // neither an ELF nor an MZ/PE file: plain bytes
  kRead,          // a 32-bit x86 container, read into the Container
  kRefused,       // a container of another machine, or a broken one
};

// Reads the size bytes at data. On kRefused, error is a phrase that
// follows the file's name: "is an x86-64 ELF file; Nemrik lists 32-bit x86
// code; use --binary to list its bytes anyway". The sections keep
// pointers into data.
ReadStatus ReadContainer(const uint8_t* data, size_t size, Container* out, std::string* error);

// The code sections, in address order (sections at the same address in
// table order).
std::vector<const Section*> CodeSections(const Container& c);

// The section named name, or nullptr.
const Section* FindSection(const Container& c, const std::string& name);

}  // namespace nemrik::containers

#endif  // NEMRIK_CONTAINERS_CONTAINER_H_
