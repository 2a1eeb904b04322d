// PE32 images for i386: the section table (with the long names that live in
// the COFF string table), the exports, the COFF function symbols that
// MinGW's linker leaves in, and the entry point.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "containers/reader.h"

namespace nemrik::containers {
namespace {

constexpr const char kFormat[] = "PE";

constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kCoffHeaderSize = 24;  // with the signature
constexpr uint32_t kOptionalMin = 96;     // PE32 fields up to the data directories
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kCoffSymbolSize = 18;
constexpr uint32_t kExportDirectorySize = 40;

constexpr uint16_t kMachine386 = 0x14C;
constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr uint16_t kDll = 0x2000;
constexpr uint32_t kScnCode = 0x20, kScnExecute = 0x20000000;

// Of the symbols at one address: exports, then COFF external and static
// functions, then the entry point.
constexpr int kRankExport = 0, kRankExternal = 1, kRankStatic = 2, kRankEntry = 3;

// Serves the wording alone: a machine missing here is refused too, with its number in the message.
constexpr Word kMachines[] = {
    {0x8664, "an x86-64 PE file"}, {0xAA64, "an ARM64 PE file"}, {0x1C0, "an ARM PE file"},
    {0x1C2, "a Thumb PE file"},    {0x1C4, "an ARMv7 PE file"},  {0x200, "an IA-64 PE file"},
    {0x5032, "a RISC-V PE file"},  {0x5064, "a RISC-V PE file"}, {0x6264, "a LoongArch PE file"},
};

// The row order is the word order in the text: flags 0x60000020 give "code exec read".
constexpr Word kFlagWords[] = {
    {0x20, "code"},         {0x40, "data"},       {0x80, "bss"},        {0x02000000, "discard"},
    {0x10000000, "shared"}, {0x20000000, "exec"}, {0x40000000, "read"}, {0x80000000, "write"}};

// The state of one pass over a file. ReadPe calls ReadHeaders, which goes on to the string table
// and the sections, and then ReadSymbols. The order matters: long section names need the string
// table, and Find, Map and NameAt need the per-section arrays that ReadSections fills. A reading
// step that returns false has set *error, and the steps after it must not run.
struct Reader {
  // Held by reference; the names collected on the way are views into these bytes, so they have to
  // outlive the Reader.
  const Bytes& f;
  Container* out;
  std::string* error;
  uint32_t coff = 0;      // offset of the signature
  uint64_t optional = 0;  // offset of the optional header
  uint32_t optional_size = 0;
  uint32_t image_base = 0;
  uint32_t symbols = 0, symbol_count = 0;
  // strings_end stays 0 when there is no string table, which is what LongName tests.
  uint64_t strings = 0, strings_end = 0;  // the COFF string table, when there is one
  // Kept beside out->sections because a Section holds the address and the clipped size, while
  // lookups need the RVA and the full raw size.
  std::vector<uint32_t> rvas, raw_sizes;  // per section
  std::vector<size_t> by_rva;             // the sections by rva

  Reader(const Bytes& file, Container* c, std::string* e) : f(file), out(c), error(e) {}

  // Returns false so that a failed check can end with return Fail(...).
  bool Fail(const std::string& problem) {
    *error = Broken(kFormat, problem);
    return false;
  }

  std::string Label(uint32_t i) const {
    return "section " + std::to_string(i + 1) + " (" + out->sections[i].name + ")";
  }

  bool ReadHeaders() {
    // ReadPe has checked that the MS-DOS header, which holds this field, is complete.
    coff = f.U32(0x3C);
    if (!f.Has(coff, 4))
      return Fail("its PE header offset " + Hex(coff) + " lies past the end of the file (" +
                  std::to_string(f.size()) + " bytes)");
    if (f.U32(coff) != 0x00004550) {
      *error = "is an MS-DOS program or another MZ format, not a PE image (no PE signature at " +
               Hex(coff) + "); Nemrik lists 32-bit x86 code" + kListAnyway;
      return false;
    }
    if (!f.Has(coff, kCoffHeaderSize)) return Fail("its COFF header is cut short");
    const uint16_t machine = f.U16(coff + 4);
    if (machine != kMachine386) {
      std::string what = "a PE file for machine " + Hex(machine);
      if (const char* m = WordOf(kMachines, machine)) what = m;
      *error = OtherMachine(what);
      return false;
    }
    symbols = f.U32(coff + 12);
    symbol_count = f.U32(coff + 16);
    optional_size = f.U16(coff + 20);
    // Widened before the addition, so that a header offset close to 4 GB cannot wrap.
    optional = uint64_t{coff} + kCoffHeaderSize;
    // The last fixed field read later, at 92, ends at byte 96, so this one check covers the fixed
    // fields.
    if (optional_size < kOptionalMin)
      return Fail("its optional header has " + std::to_string(optional_size) +
                  " bytes; a PE32 image needs at least " + std::to_string(kOptionalMin));
    if (!f.Has(optional, optional_size)) return Fail("its optional header is cut short");
    const uint16_t magic = f.U16(optional);
    // Tested ahead of the general magic check, so that a 64-bit image gets a message of its own.
    if (magic == kPe32Plus) {
      *error = OtherMachine("a 64-bit (PE32+) image for i386");
      return false;
    }
    if (magic != kPe32) return Fail("unknown optional header magic " + Hex(magic));
    out->kind = f.U16(coff + 22) & kDll ? "PE32 DLL" : "PE32 executable";
    image_base = f.U32(optional + 28);
    return ReadStringTable() && ReadSections();
  }

  bool ReadStringTable() {
    if (symbols == 0) symbol_count = 0;  // a count without a table means nothing
    if (symbols == 0) return true;
    // 64 bits, since a 32-bit count times 18 can pass 32 bits.
    const uint64_t table_size = uint64_t{symbol_count} * kCoffSymbolSize;
    if (!f.Has(symbols, table_size))
      return Fail("its COFF symbol table (" + std::to_string(symbol_count) + " symbols at " +
                  Hex(symbols) + ") passes the end of the file");
    // The string table follows the last symbol directly: 10 symbols at 0x400 take 180 bytes, so it
    // starts at 0x4B4. With a count of 0 it starts at symbols itself, and long section names can
    // still use it.
    strings = symbols + table_size;
    if (!f.Has(strings, 4)) return true;  // symbols without a string table
    const uint32_t size = f.U32(strings);
    // The size counts its own four bytes, so a value below 4 is broken.
    if (size < 4 || !f.Has(strings, size))
      return Fail("its COFF string table (" + std::to_string(size) + " bytes at " + Hex(strings) +
                  ") passes the end of the file");
    strings_end = strings + size;
    return true;
  }

  // A name from the COFF string table, at offset from its start.
  bool LongName(uint64_t offset, const std::string& whose, std::string_view* name) {
    if (strings_end == 0)
      return Fail(whose + " has its name in a string table the file does not have");
    // Offsets count from the size field, whose four bytes hold no name; 4 is the lowest valid one.
    if (offset < 4 || !f.CString(strings + offset, strings_end, name))
      return Fail(whose + " has its name at " + Hex(offset) + ", outside the string table");
    return true;
  }

  bool ReadSections() {
    const uint32_t n = f.U16(coff + 6);
    // The section headers follow the optional header at its declared size, which may be larger
    // than the part read here.
    const uint64_t table = optional + optional_size;
    if (!f.Has(table, uint64_t{n} * kSectionHeaderSize))
      return Fail("its section table (" + std::to_string(n) + " headers at " + Hex(table) +
                  ") passes the end of the file (" + std::to_string(f.size()) + " bytes)");
    // Sized at once, so that s stays valid through the loop and Label can index the list.
    out->sections.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t h = table + uint64_t{i} * kSectionHeaderSize;
      Section& s = out->sections[i];
      s.index = i + 1;
      // A name of exactly eight bytes has no NUL after it.
      uint32_t len = 0;
      while (len < 8 && f.U8(h + len)) ++len;
      std::string_view name(reinterpret_cast<const char*>(f.data() + h), len);
      // "/4" means the name at offset 4 of the string table, written in decimal. A lone slash, or
      // a slash with something other than digits behind it, is kept as the name itself.
      if (len > 1 && name[0] == '/') {
        // Seven digits fit at most, so this cannot overflow.
        uint64_t at = 0;
        size_t k = 1;
        while (k < len && name[k] >= '0' && name[k] <= '9') at = at * 10 + (name[k++] - '0');
        if (k == len && !LongName(at, "section " + std::to_string(i + 1), &name)) return false;
      }
      // Set before the checks below, because Label puts it in their messages.
      s.name = Printable(name);
      const uint32_t virtual_size = f.U32(h + 8), rva = f.U32(h + 12);
      const uint32_t raw_size = f.U32(h + 16), flags = f.U32(h + 36);
      s.offset = f.U32(h + 20);
      // Without a virtual size the raw size stands in for it.
      s.size = virtual_size ? virtual_size : raw_size;
      rvas.push_back(rva);
      raw_sizes.push_back(raw_size);
      // A section without raw data may carry a meaningless offset, so it is not checked.
      if (raw_size && !f.Has(s.offset, raw_size))
        return Fail(Label(i) + " (" + std::to_string(raw_size) + " bytes at " + Hex(s.offset) +
                    ") passes the end of the file (" + std::to_string(f.size()) + " bytes)");
      const uint64_t address = uint64_t{image_base} + rva;
      // Ending exactly at 2^32 is allowed: 0xFFFF1000 with 0xF000 bytes passes, with one byte more
      // it fails. The 64-bit sum keeps the test from wrapping.
      if (address + s.size > (uint64_t{1} << 32))
        return Fail(Label(i) + " at " + Hex(address) + " (" + std::to_string(s.size) +
                    " bytes) passes the end of the 32-bit address space");
      s.address = static_cast<uint32_t>(address);
      // The smaller of the two sizes: 0x1234 virtual in 0x1400 raw bytes gives 0x1234, without the
      // padding; 0x3000 virtual gives 0x1400, as the rest exists in memory alone.
      s.file_size = raw_size < s.size ? raw_size : s.size;
      if (s.file_size) s.bytes = f.data() + s.offset;
      // A section flagged as code but without bytes in the file has nothing to list and does not
      // count as code.
      s.code = (flags & (kScnCode | kScnExecute)) != 0 && s.file_size != 0;
      AddFlagWords(kFlagWords, flags, &s.flags);
    }
    for (size_t i = 0; i < n; ++i) by_rva.push_back(i);
    // The header order is not relied on. Sections with equal RVAs keep their table order, so Find
    // takes the last of them.
    std::stable_sort(by_rva.begin(), by_rva.end(),
                     [this](size_t a, size_t b) { return rvas[a] < rvas[b]; });
    return true;
  }

  // The section whose bytes in the file hold rva: of the sections that
  // start at or below it, the one that starts last (in a sound image the
  // sections follow each other without overlapping). A binary search, as
  // an export table may name millions of entries.
  bool Find(uint32_t rva, size_t* section) const {
    // With sections at 0x1000, 0x2000 and 0x5000, RVA 0x2010 lands on 0x5000, and one step back
    // gives 0x2000.
    auto it = std::upper_bound(by_rva.begin(), by_rva.end(), rva,
                               [this](uint32_t r, size_t i) { return r < rvas[i]; });
    // Also the way out when the image has no sections.
    if (it == by_rva.begin()) return false;
    *section = *--it;
    // The section starts at or below rva, so the difference cannot wrap.
    return rva - rvas[*section] < raw_sizes[*section];
  }

  // The file offset of length bytes at rva, when the file holds them all.
  bool Map(uint32_t rva, uint64_t length, uint64_t* offset) const {
    *offset = 0;
    // An empty table needs no place in the file: with no names, the name and ordinal tables may
    // have whatever RVA they like. The offset 0 is then not for reading.
    if (length == 0) return true;
    size_t i = 0;
    // Find has shown that rva lies inside, so the subtraction cannot wrap. In a section at 0x1000
    // with 0x200 raw bytes, 40 bytes at 0x11F0 fail, as 16 are left.
    if (!Find(rva, &i) || length > raw_sizes[i] - (rva - rvas[i])) return false;
    *offset = uint64_t{out->sections[i].offset} + (rva - rvas[i]);
    return true;
  }

  // The NUL-terminated name at rva, inside the section that holds it.
  bool NameAt(uint32_t rva, std::string_view* name) const {
    size_t i = 0;
    if (!Find(rva, &i)) return false;
    const uint64_t start = out->sections[i].offset;
    // The limit is the end of this section's raw bytes, so a name without a NUL cannot run on into
    // the next section.
    return f.CString(start + (rva - rvas[i]), start + raw_sizes[i], name);
  }

  bool ReadExports(std::vector<Candidate>* found) {
    const uint32_t directories = f.U32(optional + 92);
    // The export entry is the first directory and takes the 8 bytes after the fixed fields.
    if (directories == 0 || optional_size < kOptionalMin + 8) return true;
    const uint32_t dir = f.U32(optional + 96), dir_size = f.U32(optional + 100);
    if (dir == 0) return true;
    uint64_t at = 0;
    // Once mapped, the 40 bytes lie in one section, so the fields up to at + 40 are read without
    // further checks.
    if (!Map(dir, kExportDirectorySize, &at))
      return Fail("its export directory at RVA " + Hex(dir) + " lies outside the sections");
    const uint32_t functions = f.U32(at + 20), names = f.U32(at + 24);
    const uint32_t function_rvas = f.U32(at + 28), name_rvas = f.U32(at + 32);
    const uint32_t ordinals = f.U32(at + 36);
    uint64_t fa = 0, na = 0, oa = 0;
    // The three tables are checked whole, with 64-bit lengths, so that the loop can read entries
    // unchecked.
    if (!Map(function_rvas, uint64_t{functions} * 4, &fa) ||
        !Map(name_rvas, uint64_t{names} * 4, &na) || !Map(ordinals, uint64_t{names} * 2, &oa))
      return Fail("its export tables (" + std::to_string(functions) + " functions, " +
                  std::to_string(names) + " names) lie outside the sections");
    // Name k leads through ordinal entry k to a slot of the function table. Functions exported by
    // number alone have no name and give no symbol.
    for (uint32_t k = 0; k < names; ++k) {
      const uint32_t ordinal = f.U16(oa + uint64_t{k} * 2);
      if (ordinal >= functions)
        return Fail("export name " + std::to_string(k) + " has ordinal index " +
                    std::to_string(ordinal) + " of " + std::to_string(functions));
      const uint32_t rva = f.U32(fa + uint64_t{ordinal} * 4);
      // Comparing the difference avoids dir + dir_size, which could wrap.
      if (rva >= dir && rva - dir < dir_size) continue;  // forwarded to another DLL
      Candidate c;
      if (!NameAt(f.U32(na + uint64_t{k} * 4), &c.name))
        return Fail("the name of export " + std::to_string(k) + " lies outside the sections");
      c.address = image_base + rva;
      c.rank = kRankExport;
      if (!c.name.empty()) found->push_back(std::move(c));
    }
    return true;
  }

  bool ReadCoffSymbols(std::vector<Candidate>* found) {
    // The extra records of a symbol take up slots of their own: with k = 5 and aux = 1, slot 6 is
    // skipped and 7 is the next symbol.
    for (uint32_t k = 0; k < symbol_count; ++k) {
      const uint64_t e = symbols + uint64_t{k} * kCoffSymbolSize;
      const int16_t section = static_cast<int16_t>(f.U16(e + 12));
      const uint16_t type = f.U16(e + 14);
      const uint8_t storage = f.U8(e + 16), aux = f.U8(e + 17);
      const uint32_t after = k + aux;
      // A symbol whose extra records would pass the table ends the walk; the first test catches a
      // sum that wrapped.
      if (after < k || after >= symbol_count) break;  // the last symbol's extra records
      const bool function = (type >> 4 & 3) == 2 && (storage == 2 || storage == 3);
      // Section numbers count from 1; zero and negative numbers mark symbols that belong to no
      // section.
      if (function && section >= 1 && static_cast<uint32_t>(section) <= out->sections.size()) {
        Candidate c;
        // Four zero bytes mean that the next four hold a string table offset; otherwise the eight
        // bytes are the name itself, with no NUL when it fills them.
        if (f.U32(e) == 0) {
          if (!LongName(f.U32(e + 4), "COFF symbol " + std::to_string(k), &c.name)) return false;
        } else {
          uint32_t len = 0;
          while (len < 8 && f.U8(e + len)) ++len;
          c.name = std::string_view(reinterpret_cast<const char*>(f.data() + e), len);
        }
        // The value of a symbol counts from the start of its section.
        c.address = image_base + rvas[static_cast<size_t>(section - 1)] + f.U32(e + 8);
        c.rank = storage == 2 ? kRankExternal : kRankStatic;
        if (!c.name.empty()) found->push_back(std::move(c));
      }
      k = after;
    }
    return true;
  }

  bool ReadSymbols() {
    std::vector<Candidate> found;
    if (!ReadExports(&found) || !ReadCoffSymbols(&found)) return false;
    const uint32_t entry = f.U32(optional + 16);
    // Zero means that the image has no entry point, as a DLL may have none.
    if (entry) {
      out->entry = image_base + entry;
      // No section is given, so PlaceSymbols goes by the address.
      found.push_back(Candidate{"entry", out->entry, kRankEntry, -1});
    }
    PlaceSymbols(&found, out);
    return true;
  }
};

}  // namespace

ReadStatus ReadPe(const Bytes& f, Container* out, std::string* error) {
  Reader r{f, out, error};
  // Has to come first: ReadHeaders reads the header offset out of these 64 bytes unchecked.
  if (!f.Has(0, kDosHeaderSize)) {
    r.Fail("its MS-DOS header is cut short (" + std::to_string(f.size()) + " of " +
           std::to_string(kDosHeaderSize) + " bytes)");
    return ReadStatus::kRefused;
  }
  // A failure can come after the kind and some sections are filled in, so the caller gets an empty
  // Container rather than half of one.
  if (!r.ReadHeaders() || !r.ReadSymbols()) {
    *out = Container();
    return ReadStatus::kRefused;
  }
  return ReadStatus::kRead;
}

}  // namespace nemrik::containers
