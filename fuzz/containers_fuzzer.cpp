// The ELF and PE readers on arbitrary files. Beyond not crashing, reading
// past the buffer or hanging, what a reader returns must hold together:
// every section's bytes lie inside the file and within its size, the code
// sections come in address order, every symbol lies in the code section
// that carries it, in address order with one name per address, no name
// holds a control character, and a refusal is a message that reads after
// the file's name and tells how to list the bytes anyway. The tool's road
// then lists the file in each format: the raw listing must be the listings
// of the code sections one after another, and the JSON array must hold as
// many records, each naming its section.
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
