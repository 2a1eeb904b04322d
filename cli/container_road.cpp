/*
 * Decides how an input file is listed and drives that listing. The command-line options are
 * gathered first; ListFile then hands the file back to its caller as plain bytes, prints its
 * section table, or lists its code. For a code listing it picks sections, Choose narrows them to
 * pieces by symbol or address range, and ListPiece sends each piece through the engine to the
 * shared Output. Sections and pieces are held by pointer into the Container local to ListFile, so
 * they are valid only during that call. The function names must be set on the Output before the
 * first piece and cleared after the last.
 */
#include "cli/container_road.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "cli/parallel_output.h"
#include "containers/container.h"
#include "listing/decoded.h"
#include "listing/text.h"

namespace nemrik {

// A true result means only that the argument was recognised; a bad one also returns true, so the
// caller has to look at error as well.
bool ParseContainerOption(int argc, char** argv, int* i, ContainerOptions* o, std::string* error) {
  const std::string a = argv[*i];
  if (a == "--binary") {
    o->binary = true;
  } else if (a == "--list-sections") {
    o->list_sections = true;
  } else if (a == "--section" || a.compare(0, 10, "--section=") == 0) {
    // The prefix is 10 characters long, so a longer argument carries its name after the equals
    // sign. A bare "--section=" has exactly 10 and gets the error, without taking the next
    // argument as its name.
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
  // Tested after each accepted option against what has been gathered so far, so the conflict is
  // found whichever option comes first.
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

// What is listed of a section: the instructions that start at offsets
// [from, to) of its bytes.
struct Piece {
  const c::Section* section;
  size_t from;
  size_t to;
};

// Each piece copies its whole section, not just [from, to), so that an instruction crossing the
// end of the piece is decoded from its real bytes.
bool ListPiece(const Piece& p, unsigned jobs, Output* out) {
  const c::Section& s = *p.section;
  out->Section(s.name, s.address, s.size);
  // The engine reads a little past the last instruction: the bytes get
  // zeros behind them. An instruction that starts before the piece's end
  // reads the section's own bytes after it.
  std::vector<uint8_t> bytes(size_t{s.file_size} + kPadding, 0);
  // memcpy needs valid pointers even for a length of zero, hence the test for a section without
  // file bytes.
  if (s.file_size) std::memcpy(bytes.data(), s.bytes, s.file_size);
  const uint8_t* code = bytes.data() + p.from;
  const size_t count = p.to - p.from;
  const uint32_t address = s.address + static_cast<uint32_t>(p.from);
  // The facts of the records come from the same bytes, up to the section's
  // end.
  const bool ok = ListToOutput(code, count, s.file_size - p.from, address, jobs, out, &s.symbols);
  // The byte copy is freed on return, so the output must not be left pointing into it.
  out->SetCode(nullptr, 0);
  return ok;
}

// "every code section of a.out (--list-sections shows them)"
std::string Where(const std::string& name, const std::vector<const c::Section*>& chosen,
                  const ContainerOptions& o) {
  // An exact range can be quoted only for a single section; several sections may share one name.
  if (o.one_section && chosen.size() == 1)
    return "section " + o.section + " of " + name + ", which runs from " +
           Hex8(chosen[0]->address) + " up to " + Hex8(chosen[0]->address + chosen[0]->file_size);
  return (o.one_section ? "every section " + o.section : std::string("every code section")) +
         " of " + name + " (--list-sections shows them)";
}

// The pieces that select keeps of the chosen sections, or an error.
bool Choose(const std::string& name, const std::vector<const c::Section*>& chosen,
            const ContainerOptions& o, const Selection& select, std::vector<Piece>* pieces,
            std::string* error) {
  if (!select.symbol.empty()) {
    // A function runs for its size where the file gives one, else to the
    // next one in its section or to the section's end.
    for (const c::Section* s : chosen)
      for (size_t k = 0; k < s->symbols.size(); ++k) {
        const c::Symbol& y = s->symbols[k];
        if (y.name != select.symbol) continue;
        // The end is computed in 64 bits so that a function reaching the top of the address space
        // does not wrap to a small number. The fallback to the next symbol relies on symbols being
        // in address order.
        const uint64_t end = y.size                      ? uint64_t{y.address} + y.size
                             : k + 1 < s->symbols.size() ? s->symbols[k + 1].address
                                                         : uint64_t{s->address} + s->size;
        const size_t from = y.address - s->address;
        // The end is cut to the bytes present in the file. With a section at 0x1000, size 0x300
        // and file size 0x200, a last function at 0x1180 without a size ends at 0x1300, giving
        // from 0x180 and to 0x200.
        const size_t to = static_cast<size_t>(std::min<uint64_t>(end - s->address, s->file_size));
        // A function that lies wholly beyond the file's bytes adds no piece. The search goes on
        // after a match, so functions of the same name are all listed.
        if (from < to) pieces->push_back(Piece{s, from, to});
      }
    if (pieces->empty())
      *error = name + " has no function " + select.symbol +
               (o.one_section ? " in section " + o.section : "");
    // Success is read off the error string, so it must be empty when Choose is called.
    return error->empty();
  }
  std::vector<Block> blocks;
  // Blocks span the bytes held in the file, not the size in memory, so a range is checked against
  // what can be listed.
  for (const c::Section* s : chosen)
    blocks.push_back(Block{s->address, uint64_t{s->address} + s->file_size});
  if (select.ranged()) {
    *error = CheckRange(select, blocks, Where(name, chosen, o));
    if (!error->empty()) return false;
  }
  // Without a range every section is listed, even one without bytes.
  for (const c::Section* s : chosen) {
    size_t from = 0, to = s->file_size;
    if (!select.ranged() || Clip(select, s->address, s->file_size, &from, &to))
      pieces->push_back(Piece{s, from, to});
  }
  return true;
}

void ListSections(const std::string& name, const c::Container& file, Output* out) {
  std::string text;
  if (out->format() == Format::kJson) {
    text = "[";
    for (const c::Section& s : file.sections) {
      // Before the first entry the text is just "[", so a length above 1 means that a comma is
      // due. The same test at the end makes an empty table "[]".
      text += text.size() > 1 ? ",\n  {\"name\": " : "\n  {\"name\": ";
      AppendJsonString(&text, s.name);
      text += ", \"address\": \"" + Hex8(s.address) + "\"";
      if (out->style().json >= 2) text += ", \"address_value\": " + std::to_string(s.address);
      text += ", \"size\": " + std::to_string(s.size) +
              ", \"offset\": " + std::to_string(s.offset) +
              ", \"file_size\": " + std::to_string(s.file_size) + ", \"flags\": ";
      AppendJsonString(&text, s.flags);
      text += std::string(", \"code\": ") + (s.code ? "true" : "false") + "}";
    }
    text += text.size() > 1 ? "\n]\n" : "]\n";
  } else {
    text = name + ": " + file.kind;
    if (file.entry) text += ", entry point " + Hex8(file.entry);
    text += "\nName                 Address   Size      Offset    Flags\n";
    for (const c::Section& s : file.sections) {
      text += s.name;
      // Pads the name to the 21 columns of the heading: ".text" gets 16 spaces. A name of 21
      // characters or more still gets one, which keeps it apart from the address.
      text.append(s.name.size() < 21 ? 21 - s.name.size() : 1, ' ');
      text += Hex8(s.address) + "  " + Hex8(s.size) + "  " + Hex8(s.offset) + "  " + s.flags +
              (s.code ? " (listed)" : "") + "\n";
    }
  }
  out->Document(text.data(), text.size());
}

}  // namespace

FileRoad ListFile(const uint8_t* data, size_t size, const std::string& name,
                  const ContainerOptions& o, const Selection& select, bool base_given, Output* out,
                  std::string* error) {
  if (o.binary) return FileRoad::kBytes;
  c::Container file;
  std::string why;
  switch (c::ReadContainer(data, size, &file, &why)) {
    case c::ReadStatus::kNotContainer:
      // Only options that need a section table or symbols make a plain file an error; an address
      // range alone still lets it be listed as bytes.
      if (!o.list_sections && !o.one_section && select.symbol.empty()) return FileRoad::kBytes;
      *error = name + " is not an ELF or PE file; " +
               (o.list_sections ? "--list-sections"
                : o.one_section ? "--section"
                                : "--symbol") +
               " needs one";
      return FileRoad::kFailed;
    case c::ReadStatus::kRefused:
      *error = name + " " + why;
      return FileRoad::kFailed;
    case c::ReadStatus::kRead:
      break;
  }
  // Comes before the test of base_given, so the table is printed even when a base was given.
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
    // A section with a size but no file bytes, such as .bss, is refused when asked for by name.
    // One whose sizes are both zero passes and is listed as empty.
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
  std::vector<Piece> pieces;
  if (!Choose(name, chosen, o, select, &pieces, error)) return FileRoad::kFailed;
  // Every function of the file names the branches and calls that land on it.
  std::vector<NamedAddress> names;
  // Names come from all sections, not just the chosen ones, so a branch out of a listed section
  // can still be named.
  for (const c::Section& s : file.sections)
    for (const c::Symbol& y : s.symbols) names.push_back(NamedAddress{y.address, y.name});
  // The sort is stable, so names that share an address stay in the order in which the file's
  // sections gave them.
  std::stable_sort(names.begin(), names.end(), [](const NamedAddress& a, const NamedAddress& b) {
    return a.address < b.address;
  });
  out->SetNames(&names);
  bool ok = true;
  // Once a piece fails, the short-circuit skips the rest, but control still reaches the call that
  // detaches the local names vector.
  for (const Piece& p : pieces) ok = ok && ListPiece(p, o.jobs, out);
  out->SetNames(nullptr);
  if (!ok) {
    *error = "out of memory";
    return FileRoad::kFailed;
  }
  return FileRoad::kListed;
}

}  // namespace nemrik
