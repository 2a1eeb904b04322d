// The ELF and PE readers on arbitrary files. Beyond not crashing, reading
// past the buffer or hanging, what a reader returns must hold together:
// every section's bytes lie inside the file and within its size, the code
// sections come in address order, every symbol lies in the code section
// that carries it, in address order with one name per address, no name
// holds a control character, and a refusal is a message that reads after
// the file's name and tells how to list the bytes anyway. The tool's road
// then lists the file in each format: the raw listing must be the listings
// of the code sections one after another, and the JSON array must hold as
// many records, each naming its section. The library's C interface must
// give the same file: the same status and message, sections, code sections
// and symbols, from the caller's bytes and from a copy of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/container_road.h"
#include "cli/output.h"
#include "containers/container.h"
#include "fuzz/invariants.h"
#include "nemrik/file.h"

namespace {

namespace c = nemrik::containers;
using nemrik_fuzz::Broken;

void CheckName(const std::string& name, const char* what, const uint8_t* data, size_t size) {
  for (char ch : name)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      Broken(std::string(what) + " '" + name + "' holds a control character", data, size);
}

void Collect(void* ctx, const char* p, size_t n) {
  static_cast<std::string*>(ctx)->append(p, n);
}

// What the tool prints for the file in one format.
std::string Road(const uint8_t* file, size_t size, nemrik::Format format) {
  std::string text;
  nemrik::Output out(format, Collect, &text);
  std::string error;
  if (nemrik::ListFile(file, size, "fuzz", nemrik::ContainerOptions(), nemrik::Selection(), false,
                       &out, &error) != nemrik::FileRoad::kListed)
    text = "refused: " + error;
  out.Finish();
  return text;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

void CheckRoad(const c::Container& got, const uint8_t* file, size_t size, const uint8_t* data) {
  const std::vector<const c::Section*> code = c::CodeSections(got);
  std::string expected;
  size_t records = 0;
  for (const c::Section* s : code) {
    const std::string one = nemrik_fuzz::ListCopy(s->bytes, s->file_size, s->address);
    records += static_cast<size_t>(std::count(one.begin(), one.end(), '#'));
    expected += one;
  }
  const std::string raw = Road(file, size, nemrik::Format::kRaw);
  if (code.empty()) {
    if (raw.compare(0, 9, "refused: ") != 0) Broken("no code, yet listed", data, size);
    return;
  }
  if (raw != expected) Broken("the raw listing is not the sections' listings", data, size);
  const std::string json = Road(file, size, nemrik::Format::kJson);
  if (Count(json, "{\"address\": ") != records || Count(json, "\"section\": ") != records)
    Broken("the JSON array does not hold every record with its section", data, size);
  const std::string table = Road(file, size, nemrik::Format::kTable);
  if (Count(table, "\nsection ") + (table.compare(0, 8, "section ") == 0) != code.size())
    Broken("the table does not head every section", data, size);
}

bool SameSection(const c::Section& s, const nemrik_section& n, const uint8_t* begin,
                 const uint8_t* copy) {
  const uint8_t* bytes = s.file_size ? copy + (s.bytes - begin) : nullptr;
  if (s.name != n.name || s.flags != n.flags_text || s.address != n.address || s.size != n.size ||
      s.offset != n.offset || s.file_size != n.file_size || s.index != n.index ||
      s.code != ((n.flags & NEMRIK_SECTION_CODE) != 0) || bytes != n.bytes ||
      s.symbols.size() != n.symbol_count)
    return false;
  for (size_t k = 0; k < s.symbols.size(); ++k)
    if (s.symbols[k].name != n.symbols[k].name || s.symbols[k].address != n.symbols[k].address ||
        s.symbols[k].size != n.symbols[k].size)
      return false;
  return true;
}

// The C interface on the same bytes, in place or copied.
void CheckFile(const c::Container& got, c::ReadStatus status, const std::string& error,
               const uint8_t* begin, size_t size, uint32_t flags, const uint8_t* data) {
  nemrik_file* f = nemrik_open_file(size ? begin : nullptr, size, "fuzz", flags);
  if (f == nullptr) Broken("nemrik_open_file gave no handle", data, size);
  const int want = status == c::ReadStatus::kRead      ? NEMRIK_FILE_READ
                   : status == c::ReadStatus::kRefused ? NEMRIK_FILE_REFUSED
                                                       : NEMRIK_FILE_NOT_BINARY;
  if (nemrik_file_status(f) != want) Broken("the C status differs", data, size);
  const std::string message = status == c::ReadStatus::kRefused ? "fuzz " + error : "";
  if (nemrik_file_error(f) != message) Broken("the C message differs", data, size);
  if (nemrik_file_kind(f) != got.kind || nemrik_file_entry(f) != got.entry)
    Broken("the C kind or entry differs", data, size);
  size_t copy_size = 0;
  const uint8_t* copy = nemrik_file_data(f, &copy_size);
  if (copy_size != size || (flags == 0 && size && copy != begin) ||
      (flags != 0 && size && copy == begin))
    Broken("the C file's bytes are not where they should be", data, size);
  size_t n = 0, code_n = 0, symbol_n = 0;
  const nemrik_section* sections = nemrik_file_sections(f, &n);
  const nemrik_section* code = nemrik_file_code_sections(f, &code_n);
  const nemrik_symbol* symbols = nemrik_file_symbols(f, &symbol_n);
  if (n != got.sections.size()) Broken("the C sections differ in number", data, size);
  size_t placed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!SameSection(got.sections[i], sections[i], begin, copy))
      Broken("C section " + got.sections[i].name + " differs", data, size);
    if (sections[i].symbol_count && sections[i].symbols != symbols + placed)
      Broken("C section " + got.sections[i].name + ": symbols out of place", data, size);
    placed += sections[i].symbol_count;
  }
  if (placed != symbol_n) Broken("the C symbols differ in number", data, size);
  for (size_t k = 0; k < symbol_n; ++k) {
    const nemrik_symbol* at = nemrik_file_symbol_at(f, symbols[k].address);
    if (symbols[k].section >= n || at == nullptr || at->address != symbols[k].address)
      Broken(std::string("C symbol ") + symbols[k].name + " is not found again", data, size);
  }
  const std::vector<const c::Section*> listed = c::CodeSections(got);
  if (code_n != listed.size()) Broken("the C code sections differ in number", data, size);
  for (size_t i = 0; i < code_n; ++i)
    if (!SameSection(*listed[i], code[i], begin, copy))
      Broken("C code section " + listed[i]->name + " differs", data, size);
  nemrik_close_file(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so that a read past it is seen.
  std::vector<uint8_t> file(data, data + size);
  const uint8_t* begin = file.data();
  c::Container got;
  std::string error;
  const c::ReadStatus status = c::ReadContainer(begin, size, &got, &error);
  const bool elf = size >= 4 && std::memcmp(data,
                                            "\x7F"
                                            "ELF",
                                            4) == 0;
  const bool mz = size >= 2 && data[0] == 'M' && data[1] == 'Z';
  CheckFile(got, status, error, begin, size, 0, data);
  CheckFile(got, status, error, begin, size, NEMRIK_FILE_COPY, data);
  if ((status == c::ReadStatus::kNotContainer) != (!elf && !mz))
    Broken("the magic and the status disagree", data, size);
  if (status == c::ReadStatus::kRefused) {
    const std::string tail = "; use --binary to list its bytes anyway";
    if (error.compare(0, 3, "is ") != 0 || error.size() < tail.size() ||
        error.compare(error.size() - tail.size(), tail.size(), tail) != 0)
      Broken("refusal '" + error + "' does not read as one", data, size);
    CheckName(error, "the refusal", data, size);
    if (!got.sections.empty()) Broken("a refusal with sections", data, size);
    return 0;
  }
  if (status != c::ReadStatus::kRead) return 0;
  if (got.kind.empty()) Broken("a container without a kind", data, size);
  for (const c::Section& s : got.sections) {
    CheckName(s.name, "section name", data, size);
    if (s.file_size > s.size) Broken(s.name + ": more file bytes than its size", data, size);
    if (s.bytes == nullptr ? s.file_size != 0
                           : s.bytes < begin || s.bytes > begin + size ||
                                 s.file_size > static_cast<size_t>(begin + size - s.bytes))
      Broken(s.name + ": its bytes lie outside the file", data, size);
    if (!s.code && !s.symbols.empty()) Broken(s.name + ": symbols in data", data, size);
    for (size_t k = 0; k < s.symbols.size(); ++k) {
      const c::Symbol& y = s.symbols[k];
      CheckName(y.name, "symbol", data, size);
      if (y.name.empty()) Broken(s.name + ": a symbol without a name", data, size);
      if (y.address < s.address || y.address - s.address >= s.size)
        Broken(s.name + ": symbol " + y.name + " lies outside it", data, size);
      if (k && s.symbols[k - 1].address >= y.address)
        Broken(s.name + ": symbols out of order at " + y.name, data, size);
    }
  }
  const std::vector<const c::Section*> code = c::CodeSections(got);
  for (size_t i = 1; i < code.size(); ++i)
    if (code[i - 1]->address > code[i]->address)
      Broken("code sections out of address order", data, size);
  // The same bytes read the same way again.
  c::Container again;
  std::string again_error;
  c::ReadContainer(begin, size, &again, &again_error);
  if (again.sections.size() != got.sections.size() || again.kind != got.kind)
    Broken("a second reading differs", data, size);
  CheckRoad(got, begin, size, data);
  return 0;
}
