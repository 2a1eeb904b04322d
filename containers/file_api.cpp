// The C interface of the container readers: a handle that holds what
// ReadContainer made of a file, laid out as the arrays of <nemrik/file.h>.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "containers/container.h"
#include "nemrik/file.h"

namespace c = nemrik::containers;

// The arrays point into the handle itself: names into the strings of container, the symbols of a
// section into symbols, and bytes into data. The two open functions make the handle on the heap,
// fill data and size, call Read once and give it away; the functions after them just look things
// up. Nothing changes once Read is done, so what a caller gets holds until nemrik_close_file. A
// copied nemrik_file would still point into the first one.
struct nemrik_file {
  int status = NEMRIK_FILE_NOT_BINARY;
  std::string error;
  std::vector<uint8_t> owned;  // a copy of the data, or the file read from a path
  // Points into owned, or at the caller's memory when nemrik_open_file runs without
  // NEMRIK_FILE_COPY; that memory then has to outlive the handle. NULL for an empty file.
  const uint8_t* data = nullptr;
  size_t size = 0;
  c::Container container;
  std::vector<nemrik_section> sections;  // table order
  std::vector<nemrik_section> code;      // the code sections in address order
  std::vector<nemrik_symbol> symbols;    // by section, then address
  // A separate order, because symbols itself has to keep the symbols of a section side by side.
  std::vector<uint32_t> by_address;      // positions in symbols, by address (stable)
};

namespace {

const char kNoText[] = "";

// Reads the bytes held by f (data, size) and lays out the arrays.
void Read(nemrik_file* f, const char* name) {
  std::string why;
  switch (c::ReadContainer(f->data, f->size, &f->container, &why)) {
    case c::ReadStatus::kNotContainer:
      f->status = NEMRIK_FILE_NOT_BINARY;
      return;
    case c::ReadStatus::kRefused:
      f->status = NEMRIK_FILE_REFUSED;
      // The reason starts with a verb, as in "is a broken PE file", so the name in front completes
      // the sentence.
      f->error = std::string(name ? name : "the file") + " " + why;
      return;
    case c::ReadStatus::kRead:
      f->status = NEMRIK_FILE_READ;
      break;
  }
  const std::vector<c::Section>& in = f->container.sections;
  size_t total = 0;
  for (const c::Section& s : in) total += s.symbols.size();
  f->symbols.reserve(total);
  f->sections.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const c::Section& s = in[i];
    nemrik_section out{};
    out.name = s.name.c_str();
    out.flags_text = s.flags.c_str();
    // A section without bytes in the file, such as bss, gives NULL.
    out.bytes = s.file_size ? s.bytes : nullptr;
    out.symbol_count = static_cast<uint32_t>(s.symbols.size());
    out.flags = s.code ? NEMRIK_SECTION_CODE : 0;
    out.index = s.index;
    out.address = s.address;
    out.size = s.size;
    out.offset = s.offset;
    out.file_size = s.file_size;
    for (const c::Symbol& y : s.symbols)
      f->symbols.push_back(
          nemrik_symbol{y.name.c_str(), y.address, y.size, static_cast<uint32_t>(i), 0});
    f->sections.push_back(out);
  }
  // The symbol arrays stay where they are from here on.
  size_t at = 0;
  // Taken after the last push_back, since a growing vector could move the symbols. A section
  // starts where the counts before it end: counts 3, 0 and 2 give position 0, NULL and position 3.
  for (nemrik_section& s : f->sections) {
    s.symbols = s.symbol_count ? f->symbols.data() + at : nullptr;
    at += s.symbol_count;
  }
  // CodeSections points into in, and sections has the same order, so the pointer difference is the
  // position. The structs are copied whole, which is why their symbol pointers have to be set by
  // now.
  for (const c::Section* s : c::CodeSections(f->container))
    f->code.push_back(f->sections[static_cast<size_t>(s - in.data())]);
  f->by_address.resize(f->symbols.size());
  for (size_t i = 0; i < f->by_address.size(); ++i) f->by_address[i] = static_cast<uint32_t>(i);
  // Stable, so that of several symbols at one address the lookups meet the first in symbols.
  std::stable_sort(f->by_address.begin(), f->by_address.end(), [f](uint32_t a, uint32_t b) {
    return f->symbols[a].address < f->symbols[b].address;
  });
}

// The array `member` of a handle, and its length in *count.
template <typename T>
const T* Items(const nemrik_file* f, std::vector<T> nemrik_file::*member, size_t* count) {
  // A NULL handle looks like an empty array: NULL and a count of 0. count itself may be NULL.
  const std::vector<T>* v = f ? &(f->*member) : nullptr;
  if (count) *count = v ? v->size() : 0;
  return v && !v->empty() ? v->data() : nullptr;
}

// Runs make, which may throw bad_alloc, and gives its handle or NULL.
template <typename Make>
nemrik_file* Guarded(Make make) {
#if defined(__cpp_exceptions)
  // A C caller cannot catch an exception, so running out of memory becomes NULL; the unique_ptr
  // inside make frees the unfinished handle.
  try {
    return make().release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
#else
  return make().release();
#endif
}

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

extern "C" {

nemrik_file* nemrik_open_file(const uint8_t* data, size_t size, const char* name, uint32_t flags) {
  // NULL with size 0 passes and is read as an empty file.
  if (data == nullptr && size != 0) return nullptr;
  return Guarded([&] {
    auto f = std::make_unique<nemrik_file>();
    // data is captured by reference, so after the copy it names the handle's own bytes.
    if (flags & NEMRIK_FILE_COPY) {
      f->owned.assign(data, data + size);
      data = f->owned.data();
    }
    f->data = size ? data : nullptr;
    f->size = size;
    Read(f.get(), name);
    return f;
  });
}

nemrik_file* nemrik_open_path(const char* path) {
  if (path == nullptr) return nullptr;
  return Guarded([&] {
    auto f = std::make_unique<nemrik_file>();
    std::unique_ptr<std::FILE, CloseFile> in(std::fopen(path, "rb"));
    if (!in) {
      // A file that cannot be opened still gives a handle, which carries the reason. NULL is left
      // for a NULL path and for lack of memory.
      f->status = NEMRIK_FILE_UNREADABLE;
      f->error = std::string("cannot open ") + path + ": " + std::strerror(errno);
      return f;
    }
    char buffer[1 << 16];
    size_t n;
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart below.
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) != 0)
      f->owned.insert(f->owned.end(), buffer, buffer + n);
    if (std::ferror(in.get())) {
      f->status = NEMRIK_FILE_UNREADABLE;
      f->error = std::string("cannot read ") + path + ": " + std::strerror(errno);
      // A part of a file is not kept: data and size are still NULL and 0 here.
      f->owned.clear();
      return f;
    }
    f->data = f->owned.empty() ? nullptr : f->owned.data();
    f->size = f->owned.size();
    Read(f.get(), path);
    return f;
  });
}

void nemrik_close_file(nemrik_file* file) {
  delete file;
}

int nemrik_file_status(const nemrik_file* file) {
  // Lets a caller pass on the NULL of a failed open without testing it first.
  return file ? file->status : NEMRIK_FILE_UNREADABLE;
}

const char* nemrik_file_error(const nemrik_file* file) {
  return file ? file->error.c_str() : kNoText;
}

const char* nemrik_file_kind(const nemrik_file* file) {
  return file ? file->container.kind.c_str() : kNoText;
}

uint32_t nemrik_file_entry(const nemrik_file* file) {
  return file ? file->container.entry : 0;
}

const uint8_t* nemrik_file_data(const nemrik_file* file, size_t* size) {
  if (size) *size = file ? file->size : 0;
  return file ? file->data : nullptr;
}

const nemrik_section* nemrik_file_sections(const nemrik_file* file, size_t* count) {
  return Items(file, &nemrik_file::sections, count);
}

const nemrik_section* nemrik_file_code_sections(const nemrik_file* file, size_t* count) {
  return Items(file, &nemrik_file::code, count);
}

const nemrik_symbol* nemrik_file_symbols(const nemrik_file* file, size_t* count) {
  return Items(file, &nemrik_file::symbols, count);
}
const nemrik_symbol* nemrik_file_symbol_at(const nemrik_file* file, uint32_t address) {
  if (!file) return nullptr;
  const std::vector<uint32_t>& v = file->by_address;
  // Finds the first symbol at or above address, so equality is tested afterwards. With symbols at
  // 10, 20 and 20, both 15 and 20 land on the second one, and 15 then gives NULL.
  const auto it = std::lower_bound(v.begin(), v.end(), address, [file](uint32_t i, uint32_t a) {
    return file->symbols[i].address < a;
  });
  return it != v.end() && file->symbols[*it].address == address ? &file->symbols[*it] : nullptr;
}

const nemrik_symbol* nemrik_file_find_symbol(const nemrik_file* file, const char* name) {
  if (!file || !name) return nullptr;
  // A walk over the symbols in address order: of two with the same name, the one at the lower
  // address is found.
  for (uint32_t i : file->by_address)
    if (std::strcmp(file->symbols[i].name, name) == 0) return &file->symbols[i];
  return nullptr;
}

}  // extern "C"
