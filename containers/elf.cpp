// 32-bit x86 ELF files: the section table, the section names, and the
// functions of .symtab and .dynsym. A file without a section table (one
// stripped of it) is read through its program headers: each executable
// loaded segment becomes a code section.
#include <cstring>
#include <string>
#include <vector>

#include "containers/reader.h"

namespace nemrik::containers {
namespace {

constexpr const char kFormat[] = "ELF";

constexpr uint16_t kMachine386 = 3;
// Section and program headers may be longer than these sizes, since the file gives the step from
// one to the next; symbol entries must match theirs exactly.
constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kProgramHeaderSize = 32;
constexpr uint32_t kSymbolSize = 16;

// Section types and flags.
constexpr uint32_t kShtSymtab = 2, kShtStrtab = 3, kShtDynamic = 6, kShtNobits = 8, kShtDynsym = 11;
// The dynamic entry of the flags that mark a position-independent program.
constexpr uint32_t kDtFlags1 = 0x6FFFFFFB, kDf1Pie = 0x08000000;
constexpr uint32_t kShfExec = 4;
// Section indices with a meaning of their own.
constexpr uint32_t kShnLoReserve = 0xFF00, kShnXindex = 0xFFFF;
// Symbol types: functions and indirect functions.
constexpr uint8_t kSttFunc = 2, kSttGnuIfunc = 10;
constexpr uint32_t kPtLoad = 1, kPfExec = 1;

// e_machine values of the files people most often hand over by mistake.
// Names without an article do not say their width; the file's class adds it.
constexpr Word kMachines[] = {
    {2, "SPARC"},      {8, "MIPS"},         {20, "PowerPC"},    {21, "a 64-bit PowerPC"},
    {22, "S/390"},     {40, "ARM"},         {43, "a SPARC V9"}, {50, "an IA-64"},
    {62, "an x86-64"}, {183, "an AArch64"}, {243, "RISC-V"},    {258, "LoongArch"},
    {3, "i386"},
};

// A type that is not in this table makes ReadElf refuse the file.
constexpr Word kTypes[] = {
    {1, "ELF relocatable object"},
    {2, "ELF executable"},
    {3, "ELF shared object"},
};

constexpr Word kFlagWords[] = {{1, "write"},    {2, "alloc"},      {4, "exec"},
                               {0x10, "merge"}, {0x20, "strings"}, {0x400, "tls"}};

// Section types as --list-sections shows them.
constexpr Word kTypeWords[] = {
    {1, "progbits"},
    {2, "symtab"},
    {3, "strtab"},
    {4, "rela"},
    {5, "hash"},
    {6, "dynamic"},
    {7, "note"},
    {8, "nobits"},
    {9, "rel"},
    {11, "dynsym"},
    {14, "init_array"},
    {15, "fini_array"},
    {16, "preinit_array"},
    {17, "group"},
    {18, "symtab_shndx"},
    {0x6FFFFFF6, "gnu_hash"},
    {0x6FFFFFFD, "verdef"},
    {0x6FFFFFFE, "verneed"},
    {0x6FFFFFFF, "versym"},
};

// A space in the name marks one that brings its own article: machine 62 gives "an x86-64 ELF
// file", while 40 in a 32-bit little-endian file gives "a 32-bit ARM ELF file". An unknown machine
// is shown by its number.
std::string What(const Bytes& f, bool wide, bool big) {
  const uint16_t machine = f.U16(18);
  const std::string width =
      std::string("a ") + (wide ? "64-bit " : "32-bit ") + (big ? "big-endian " : "");
  if (const char* m = WordOf(kMachines, machine)) {
    const std::string name = m;
    return (name.find(' ') != std::string::npos ? name : width + name) + " ELF file";
  }
  return width + "ELF file for machine " + std::to_string(machine);
}

// Walks the tables of a file whose header ReadElf has already checked. type must be set before
// ReadTable, which sets the other numbers and calls the rest. While it works, out->sections keeps
// the file's empty section 0, so a section number from the file is also a position in the vector.
// A method that returns false has set *error.
struct Reader {
  const Bytes& f;
  Container* out;
  std::string* error;
  uint16_t type = 0;
  uint32_t count = 0;  // sections in the table
  uint32_t table = 0;  // offset of the section table
  uint32_t entry_size = 0;

  bool Fail(const std::string& problem) {
    *error = Broken(kFormat, problem);
    return false;
  }

  // The 64-bit sum cannot wrap, whatever offset and count the file claims.
  uint64_t Header(uint32_t i) const { return uint64_t{table} + uint64_t{i} * entry_size; }

  // Gives "section 3 (.text)", or just "section 3" as long as the name has not been read.
  std::string Label(uint32_t i) const {
    const std::string& n = i < out->sections.size() ? out->sections[i].name : std::string();
    return "section " + std::to_string(i) + (n.empty() ? "" : " (" + n + ")");
  }

  bool ReadTable() {
    table = f.U32(32);
    entry_size = f.U16(46);
    count = f.U16(48);
    uint32_t names = f.U16(50);
    // Only an absent table leads to the program headers; a damaged one is an error.
    if (table == 0) return ReadSegments();
    if (entry_size < kSectionHeaderSize)
      return Fail("section headers of " + std::to_string(entry_size) + " bytes (" +
                  std::to_string(kSectionHeaderSize) + " expected)");
    // Counts too large for the header live in the first section header.
    if (count == 0 || names == kShnXindex) {
      // The first header has to be inside the file before its fields can be used, and the check of
      // the whole table must wait for the real count.
      if (!f.Has(table, kSectionHeaderSize))
        return Fail("the section table at " + Hex(table) + " passes the end of the file");
      // The header's count has 16 bits. A file with 70000 sections stores 0 there and 70000 in the
      // size field of section 0; the number of the name table moves to the link field in the same
      // way.
      if (count == 0) count = f.U32(uint64_t{table} + 20);
      if (names == kShnXindex) names = f.U32(uint64_t{table} + 24);
    }
    // This also bounds count by the size of the file, so a made-up count cannot cause a huge
    // allocation in the resize below.
    if (!f.Has(table, uint64_t{count} * entry_size))
      return Fail("the section table (" + std::to_string(count) + " headers of " +
                  std::to_string(entry_size) + " bytes at " + Hex(table) +
                  ") passes the end of the file (" + std::to_string(f.size()) + " bytes)");
    // An empty table is no error: the file is read, with no sections to list.
    if (count == 0) return true;
    if (names != 0 && names >= count)
      return Fail("the section name table is section " + std::to_string(names) + " of " +
                  std::to_string(count));
    out->sections.resize(count);
    // Place does not fail; it leaves bytes null where a section passes the end of the file, and
    // Check reports that later.
    for (uint32_t i = 0; i < count; ++i) Place(i);
    // The name table first, so that the other checks can name what they
    // find wrong.
    if (names != 0 && !Check(names)) return false;
    if (names != 0)
      for (uint32_t i = 1; i < count; ++i)
        if (!NameSection(i, names)) return false;
    // Every section has to pass before ReadSymbols, which reads the contents of symbol and dynamic
    // sections.
    for (uint32_t i = 1; i < count; ++i)
      if (!Check(i)) return false;
    return ReadSymbols();
  }

  // Tells whether the section claims bytes in the file. Section 0 is left out whatever its type
  // says, as its size field may hold the section count.
  bool InFile(uint32_t i) const {
    const uint32_t t = f.U32(Header(i) + 4);
    return i != 0 && t != kShtNobits && t != 0;
  }

  // Where section i lies; its bytes only when they are inside the file.
  void Place(uint32_t i) {
    const uint64_t h = Header(i);
    Section& s = out->sections[i];
    s.index = i;
    s.address = f.U32(h + 12);
    s.offset = f.U32(h + 16);
    s.size = f.U32(h + 20);
    const uint32_t flags = f.U32(h + 8), type_ = f.U32(h + 4);
    const char* type_word = WordOf(kTypeWords, type_);
    s.flags = type_word ? type_word : "type " + Hex(type_);
    AddFlagWords(kFlagWords, flags, &s.flags);
    // A section without bytes in the file keeps file_size 0 and code false even when it is marked
    // executable, so loops over file_size skip it.
    if (InFile(i) && f.Has(s.offset, s.size)) {
      s.bytes = f.data() + s.offset;
      s.file_size = s.size;
      s.code = (flags & kShfExec) != 0;
    }
  }

  bool Check(uint32_t i) {
    const Section& s = out->sections[i];
    // Null bytes in a section that claims some mean that Place found them outside the file.
    if (InFile(i) && !s.bytes)
      return Fail(Label(i) + " (" + std::to_string(s.size) + " bytes at " + Hex(s.offset) +
                  ") passes the end of the file (" + std::to_string(f.size()) + " bytes)");
    // A section may end exactly at 100000000: FFFFF000 with 1000 hex bytes passes, one byte more
    // does not. Sections without code are not held to this.
    if (s.code && uint64_t{s.address} + s.size > (uint64_t{1} << 32))
      return Fail(Label(i) + " at " + Hex(s.address) + " (" + std::to_string(s.size) +
                  " bytes) passes the end of the 32-bit address space");
    return true;
  }

  // The NUL-terminated text at offset in the string table of section
  // strings; what names a section or a symbol.
  bool String(uint32_t strings, uint32_t offset, const std::string& whose, std::string_view* text) {
    // The caller must have checked that strings is below count. The text is a view into the file,
    // and its search stops at the end of this table, so a name cannot run on into the next
    // section.
    const Section& t = out->sections[strings];
    if (t.bytes == nullptr)
      return Fail(whose + " names its text in " + Label(strings) + ", which holds no bytes");
    if (offset >= t.file_size)
      return Fail(whose + " has its name at " + Hex(offset) + ", past the " +
                  std::to_string(t.file_size) + " bytes of " + Label(strings));
    if (!f.CString(uint64_t{t.offset} + offset, uint64_t{t.offset} + t.file_size, text))
      return Fail("the name of " + whose + " runs past the end of " + Label(strings));
    return true;
  }

  bool NameSection(uint32_t i, uint32_t names) {
    std::string_view name;
    // The first field of a section header is the offset of its name. The label is the bare number,
    // since the name is what is being read.
    if (!String(names, f.U32(Header(i)), "section " + std::to_string(i), &name)) return false;
    out->sections[i].name = Printable(name);
    return true;
  }

  // A shared object that is a program: its dynamic section says so.
  void NamePie() {
    for (uint32_t i = 1; i < count; ++i) {
      if (f.U32(Header(i) + 4) != kShtDynamic) continue;
      const Section& s = out->sections[i];
      // An entry is a 4-byte tag followed by a 4-byte value; a partial entry at the end is
      // ignored. A match changes only the kind that is shown.
      for (uint32_t k = 0; k + 8 <= s.file_size; k += 8)
        if (f.U32(uint64_t{s.offset} + k) == kDtFlags1 &&
            (f.U32(uint64_t{s.offset} + k + 4) & kDf1Pie))
          out->kind = "ELF position-independent executable";
    }
  }

  // Collects the functions of all symbol tables before placing them, so that names from .symtab
  // and .dynsym compete for the same address.
  bool ReadSymbols() {
    if (type == 3) NamePie();
    std::vector<Candidate> found;
    for (uint32_t i = 1; i < count; ++i) {
      const uint64_t h = Header(i);
      const uint32_t t = f.U32(h + 4);
      if (t != kShtSymtab && t != kShtDynsym) continue;
      const Section& s = out->sections[i];
      const uint32_t link = f.U32(h + 24), size = f.U32(h + 36);
      if (size != kSymbolSize)
        return Fail(Label(i) + " has entries of " + std::to_string(size) + " bytes (" +
                    std::to_string(kSymbolSize) + " expected)");
      // link has to be below count before its header is read. The test also makes it a valid
      // argument for String.
      if (link == 0 || link >= count || f.U32(Header(link) + 4) != kShtStrtab)
        return Fail(Label(i) + " links to section " + std::to_string(link) +
                    ", which is not a string table");
      const int rank = t == kShtSymtab ? 0 : 1;
      // Entry 0 is the reserved empty symbol. The division drops a partial last entry: 40 bytes
      // hold two whole entries, so only entry 1 is read.
      for (uint32_t k = 1; k < s.file_size / kSymbolSize; ++k) {
        const uint64_t e = uint64_t{s.offset} + uint64_t{k} * kSymbolSize;
        const uint8_t info = f.U8(e + 12);
        const uint32_t shndx = f.U16(e + 14);
        // The low four bits of info are the symbol's type, the high four its binding.
        if ((info & 15) != kSttFunc && (info & 15) != kSttGnuIfunc) continue;
        // Index 0 marks a symbol defined elsewhere, and the values from FF00 up are reserved
        // rather than positions in the table, so neither gives a section to place the function in.
        if (shndx == 0 || shndx >= kShnLoReserve) continue;
        const std::string whose = "symbol " + std::to_string(k) + " of " + Label(i);
        // Unlike the symbols skipped above, an ordinary index outside the table means a broken
        // file, and reading stops.
        if (shndx >= count)
          return Fail(whose + " lies in section " + std::to_string(shndx) + " of " +
                      std::to_string(count));
        Candidate c;
        if (!String(link, f.U32(e), whose, &c.name)) return false;
        if (c.name.empty()) continue;
        c.address = f.U32(e + 4);
        c.size = f.U32(e + 8);
        // In a relocatable object a symbol's value is an offset into its
        // section.
        if (type == 1) c.address += out->sections[shndx].address;
        // Global symbols before weak ones before local ones.
        const uint8_t binding = info >> 4;
        // The lowest rank wins. .symtab gives 0 for global, 1 for weak and 2 for other bindings,
        // .dynsym 3, 4 and 5, so a weak .symtab name (1) beats a global .dynsym name (3).
        c.rank = rank * 3 + (binding == 1 ? 0 : binding == 2 ? 1 : 2);
        // With the number set, PlaceSymbols looks in this section alone and drops the symbol if
        // its address lies outside or the section holds no code.
        c.section = shndx;
        found.push_back(std::move(c));
      }
    }
    // The erase below has to come last, because it shifts the positions: section 1 moves to
    // position 0, while its index field stays 1.
    PlaceSymbols(&found, out);
    // The table's first entry is a placeholder, not a section.
    out->sections.erase(out->sections.begin());
    return true;
  }

  // Builds the sections from program headers alone. There is no empty first entry to remove here,
  // and the sections get no symbols.
  bool ReadSegments() {
    const uint32_t at = f.U32(28), size = f.U16(42), n = f.U16(44);
    if (at == 0 || n == 0) return Fail("it has neither section headers nor program headers");
    if (size < kProgramHeaderSize)
      return Fail("program headers of " + std::to_string(size) + " bytes (" +
                  std::to_string(kProgramHeaderSize) + " expected)");
    if (!f.Has(at, uint64_t{n} * size))
      return Fail("the program headers (" + std::to_string(n) + " of " + std::to_string(size) +
                  " bytes at " + Hex(at) + ") pass the end of the file");
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t h = uint64_t{at} + uint64_t{i} * size;
      // Other segments are skipped but still counted, so the first code section may be called
      // "segment1".
      if (f.U32(h) != kPtLoad || !(f.U32(h + 24) & kPfExec)) continue;
      Section s;
      s.index = i;
      s.name = "segment" + std::to_string(i);
      s.offset = f.U32(h + 4);
      s.address = f.U32(h + 8);
      s.file_size = f.U32(h + 16);
      s.size = f.U32(h + 20);
      // File bytes beyond the memory size are not listed: 3000 in the file and 2000 in memory
      // leave 2000. Capping first means that only the bytes kept have to be inside the file. When
      // memory is larger, size keeps the full extent and file_size the part with bytes.
      if (s.file_size > s.size) s.file_size = s.size;
      if (!f.Has(s.offset, s.file_size))
        return Fail(s.name + " (" + std::to_string(s.file_size) + " bytes at " + Hex(s.offset) +
                    ") passes the end of the file (" + std::to_string(f.size()) + " bytes)");
      if (uint64_t{s.address} + s.size > (uint64_t{1} << 32))
        return Fail(s.name + " at " + Hex(s.address) +
                    " passes the end of the 32-bit address space");
      s.bytes = f.data() + s.offset;
      s.code = true;
      s.flags = "load exec";
      out->sections.push_back(std::move(s));
    }
    return true;
  }
};

}  // namespace

// Checks the header in steps, so that a file for another machine is named as such before the
// 32-bit layout is applied to it. Only a file that passes them all reaches the Reader.
ReadStatus ReadElf(const Bytes& file, Container* out, std::string* error) {
  // Twenty bytes reach just past the machine field at offset 18, enough to tell what kind of file
  // it is; the full header is asked for below.
  if (!file.Has(0, 20)) {
    *error = Broken(kFormat, "its header is cut short (" + std::to_string(file.size()) + " of " +
                                 std::to_string(kHeaderSize) + " bytes)");
    return ReadStatus::kRefused;
  }
  const uint8_t klass = file.U8(4), order = file.U8(5);
  if ((klass != 1 && klass != 2) || (order != 1 && order != 2)) {
    *error = Broken(kFormat, "unknown class " + std::to_string(klass) + " or byte order " +
                                 std::to_string(order));
    return ReadStatus::kRefused;
  }
  // Class and byte order are single bytes and read the same either way; the wider fields need a
  // view with the file's own byte order.
  const Bytes f(file.data(), file.size(), order == 2);
  if (klass != 1 || order != 1 || f.U16(18) != kMachine386) {
    *error = OtherMachine(What(f, klass == 2, order == 2));
    return ReadStatus::kRefused;
  }
  if (!f.Has(0, kHeaderSize)) {
    *error = Broken(kFormat, "its header is cut short (" + std::to_string(f.size()) + " of " +
                                 std::to_string(kHeaderSize) + " bytes)");
    return ReadStatus::kRefused;
  }
  Reader r{f, out, error};
  r.type = f.U16(16);
  if (const char* kind = WordOf(kTypes, r.type)) out->kind = kind;
  // An empty kind means that the type was not in kTypes. Core dumps get a message of their own, as
  // they are valid ELF files.
  if (out->kind.empty()) {
    *error = r.type == 4 ? "is an ELF core dump; Nemrik lists the code of executables, shared "
                           "objects and relocatable objects" +
                               std::string(kListAnyway)
                         : Broken(kFormat, "unknown file type " + std::to_string(r.type));
    return ReadStatus::kRefused;
  }
  out->entry = f.U32(24);
  // The Reader may have stored sections before it failed; the reset keeps a refused file from
  // leaving a partial result behind.
  if (!r.ReadTable()) {
    *out = Container();
    return ReadStatus::kRefused;
  }
  return ReadStatus::kRead;
}

}  // namespace nemrik::containers
