#include "cli/container_road.h"

#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "containers/container.h"
#include "listing/decoded.h"
#include "listing/text.h"

namespace nemrik {

bool ParseContainerOption(int argc, char** argv, int* i, ContainerOptions* o, std::string* error) {
  const std::string a = argv[*i];
  if (a == "--binary") {
    o->binary = true;
  } else if (a == "--list-sections") {
    o->list_sections = true;
  } else if (a == "--section" || a.compare(0, 10, "--section=") == 0) {
    if (a.size() > 10) {
      o->section = a.substr(10);
    } else if (a == "--section" && *i + 1 < argc) {
      o->section = argv[++*i];
    } else {
      *error = "--section needs the name of a section";
      return true;
    }
    o->one_section = true;
  } else {
    return false;
  }
  if (o->binary && (o->list_sections || o->one_section))
    *error = "--binary lists the bytes of the whole file; it does not combine with " +
             std::string(o->list_sections ? "--list-sections" : "--section");
  return true;
}

namespace {

namespace c = containers;

// "an ELF executable", "a PE32 DLL"
std::string WithArticle(const std::string& kind) {
  return (kind[0] == 'E' ? "an " : "a ") + kind;
}

std::string Hex8(uint32_t v) {
  char s[8];
  PutHex8(s, v);
  return std::string(s, 8);
}

// Labels the records of one section: the symbols come in address order, and
// one that starts inside an instruction is passed over.
struct Walk {
  Output* out;
  const std::vector<c::Symbol>* symbols;
  size_t next = 0;
};

bool Visit(void* ctx, const Decoded& d, size_t) {
  Walk* w = static_cast<Walk*>(ctx);
  const std::vector<c::Symbol>& s = *w->symbols;
  while (w->next < s.size() && s[w->next].address < d.InstrAddress) ++w->next;
  if (w->next < s.size() && s[w->next].address == d.InstrAddress) w->out->Label(s[w->next].name);
  w->out->Record(d);
  return true;
}

bool RawChunk(void* ctx, const char* data, size_t n) {
  static_cast<Output*>(ctx)->Write(data, n);
  return true;
}

bool ListSection(const c::Section& s, Output* out) {
  out->Section(s.name, s.address, s.size);
  // The engine reads a little past the last instruction: the bytes get
  // zeros behind them.
  std::vector<uint8_t> bytes(size_t{s.file_size} + kPadding, 0);
  if (s.file_size) std::memcpy(bytes.data(), s.bytes, s.file_size);
  if (out->format() == Format::kRaw) {
    ListingBuffer work;
    const bool ok = ListBytes(bytes.data(), s.file_size, s.address, &work, RawChunk, out);
    ListingFree(&work);
    return ok;
  }
  Walk walk{out, &s.symbols};
  return WalkBytes(bytes.data(), s.file_size, s.address, Visit, &walk);
}

void PutJsonText(std::string* o, const std::string& s) {
  *o += '"';
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') *o += '\\';
    *o += ch;  // the reader's names hold no control characters
  }
  *o += '"';
}

void ListSections(const std::string& name, const c::Container& file, Output* out) {
  std::string text;
  if (out->format() == Format::kJson) {
    text = "[";
    for (const c::Section& s : file.sections) {
      text += text.size() > 1 ? ",\n  {\"name\": " : "\n  {\"name\": ";
      PutJsonText(&text, s.name);
      text += ", \"address\": \"" + Hex8(s.address) + "\", \"size\": " + std::to_string(s.size) +
              ", \"offset\": " + std::to_string(s.offset) +
              ", \"file_size\": " + std::to_string(s.file_size) + ", \"flags\": ";
      PutJsonText(&text, s.flags);
      text += std::string(", \"code\": ") + (s.code ? "true" : "false") + "}";
    }
    text += text.size() > 1 ? "\n]\n" : "]\n";
  } else {
    text = name + ": " + file.kind;
    if (file.entry) text += ", entry point " + Hex8(file.entry);
    text += "\nName                 Address   Size      Offset    Flags\n";
    for (const c::Section& s : file.sections) {
      text += s.name;
      text.append(s.name.size() < 21 ? 21 - s.name.size() : 1, ' ');
      text += Hex8(s.address) + "  " + Hex8(s.size) + "  " + Hex8(s.offset) + "  " + s.flags +
              (s.code ? " (listed)" : "") + "\n";
    }
  }
  out->Document(text.data(), text.size());
}

}  // namespace

FileRoad ListFile(const uint8_t* data, size_t size, const std::string& name,
                  const ContainerOptions& o, bool base_given, Output* out, std::string* error) {
  if (o.binary) return FileRoad::kBytes;
  c::Container file;
  std::string why;
  switch (c::ReadContainer(data, size, &file, &why)) {
    case c::ReadStatus::kNotContainer:
      if (!o.list_sections && !o.one_section) return FileRoad::kBytes;
      *error = name + " is not an ELF or PE file; " +
               (o.list_sections ? "--list-sections" : "--section") + " needs one";
      return FileRoad::kFailed;
    case c::ReadStatus::kRefused:
      *error = name + " " + why;
      return FileRoad::kFailed;
    case c::ReadStatus::kRead:
      break;
  }
  if (o.list_sections) {
    ListSections(name, file, out);
    return FileRoad::kListed;
  }
  if (base_given) {
    *error = name + " is " + WithArticle(file.kind) +
             " and is listed at its own addresses; --base applies with --binary";
    return FileRoad::kFailed;
  }
  std::vector<const c::Section*> chosen;
  if (o.one_section) {
    for (const c::Section& s : file.sections)
      if (s.name == o.section) chosen.push_back(&s);
    if (chosen.empty()) {
      *error = name + " has no section " + o.section + " (--list-sections shows its sections)";
      return FileRoad::kFailed;
    }
    for (const c::Section* s : chosen)
      if (s->file_size == 0 && s->size != 0) {
        *error = name + ": section " + o.section + " has no bytes in the file";
        return FileRoad::kFailed;
      }
  } else {
    chosen = c::CodeSections(file);
    if (chosen.empty()) {
      *error = name + " (" + WithArticle(file.kind) +
               ") has no code sections; --list-sections shows its sections";
      return FileRoad::kFailed;
    }
  }
  for (const c::Section* s : chosen)
    if (!ListSection(*s, out)) {
      *error = "out of memory";
      return FileRoad::kFailed;
    }
  return FileRoad::kListed;
}

}  // namespace nemrik
