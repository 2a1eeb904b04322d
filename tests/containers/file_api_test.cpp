// The C interface of the executable-file reader on the small committed
// files and on edge arguments: what each file is, its sections and symbols,
// where the bytes live with and without a copy, the lookups, and handles
// and arguments that are NULL. The real files built by gcc and MinGW are
// compared with objdump, readelf and nm by containers_test.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nemrik/nemrik.h"

namespace {

// The folder of the seeds, joined with "/" and a file name by Load. PathsThatCannotBeRead also
// passes it as it stands, as a path that opens but is no file, and expects it unchanged in the
// message.
const std::string kSeeds = NEMRIK_SEEDS_DIR;

// A seed that cannot be opened marks the test as failed but does not end it: the function returns
// a value, so it cannot use ASSERT, and the caller goes on with an empty vector.
std::vector<uint8_t> Load(const std::string& name) {
  std::ifstream in(kSeeds + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Owns one handle and closes it at the end of the scope, also when an ASSERT leaves the test
// early. Copying is deleted because two owners would close the same handle twice. A handle opened
// without NEMRIK_FILE_COPY points into the caller's bytes, so the tests declare the vector first:
// locals are destroyed in reverse order, and the handle goes before its bytes.
struct Handle {
  nemrik_file* f;
  explicit Handle(nemrik_file* file) : f(file) {}
  ~Handle() { nemrik_close_file(f); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// "name@address/size" of each symbol of a section, in order.
std::string Symbols(const nemrik_section& s) {
  std::string out;
  // With a count of 0 the loop never touches s.symbols, which is NULL for a section without
  // symbols.
  for (uint32_t k = 0; k < s.symbol_count; ++k) {
    // The longest text is 1 + 8 + 1 + 10 characters and the terminator, 21 bytes. The name is
    // joined outside the buffer, so its length does not matter.
    char at[32];
    std::snprintf(at, sizeof at, "@%08X/%u", static_cast<unsigned>(s.symbols[k].address),
                  static_cast<unsigned>(s.symbols[k].size));
    out += (out.empty() ? "" : " ") + std::string(s.symbols[k].name) + at;
  }
  return out;
}

// One seed and what the handle must report for it. A refused file has no kind, code or symbols, so
// its row leaves those strings empty.
struct Case {
  const char* file;  // a committed seed
  int status;
  const char* kind;
  const char* code;     // "name@address" of each code section, in listing order
  const char* symbols;  // of the first code section
};

// The ELF symbols carry sizes: add3 at 08048074 with 16 bytes ends at 08048084, where _start
// begins. The PE rows expect size 0. Without a section table the code is named after its segment,
// and the stripped PE file shows a single symbol, "entry", at the address that __start has in the
// unstripped one.
const Case kCases[] = {
    {"elf_exec", NEMRIK_FILE_READ, "ELF executable", ".text@08048074",
     "add3@08048074/16 _start@08048084/2"},
    {"elf_shared", NEMRIK_FILE_READ, "ELF shared object", ".text@00000160",
     "lib_add@00000160/11 lib_neg@0000016B/10"},
    {"elf_object", NEMRIK_FILE_READ, "ELF relocatable object", ".text@00000000",
     "add3@00000000/16 _start@00000010/2"},
    {"elf_no_sections", NEMRIK_FILE_READ, "ELF executable", "segment0@08048074", ""},
    {"pe_dll.dll", NEMRIK_FILE_READ, "PE32 DLL", ".text@68E40240",
     "lib_add@68E40240/0 lib_neg@68E4024B/0"},
    {"pe_exec.exe", NEMRIK_FILE_READ, "PE32 executable", ".text@00400220",
     "_add3@00400220/0 __start@00400230/0"},
    {"pe_exec_stripped.exe", NEMRIK_FILE_READ, "PE32 executable", ".text@00400220",
     "entry@00400230/0"},
    {"elf_header_cut", NEMRIK_FILE_REFUSED, "", "", ""},
    {"pe_header_cut", NEMRIK_FILE_REFUSED, "", "", ""},
};

TEST(FileApi, SeedsAsTheToolReadsThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> data = Load(c.file);
    Handle h(nemrik_open_file(data.data(), data.size(), c.file, 0));
    ASSERT_NE(h.f, nullptr);
    EXPECT_EQ(nemrik_file_status(h.f), c.status);
    EXPECT_STREQ(nemrik_file_kind(h.f), c.kind);
    size_t n = 0;
    const nemrik_section* code = nemrik_file_code_sections(h.f, &n);
    std::string listed;
    for (size_t i = 0; i < n; ++i) {
      char at[16];
      std::snprintf(at, sizeof at, "@%08X", static_cast<unsigned>(code[i].address));
      listed += (listed.empty() ? "" : " ") + std::string(code[i].name) + at;
      EXPECT_EQ(code[i].flags & NEMRIK_SECTION_CODE, NEMRIK_SECTION_CODE);
      // In place: the bytes are the caller's, at the section's offset.
      EXPECT_EQ(code[i].bytes, data.data() + code[i].offset);
    }
    EXPECT_EQ(listed, c.code);
    // code[0] may be read only when there is a section; a refused file has none.
    EXPECT_EQ(n ? Symbols(code[0]) : "", c.symbols);
    if (c.status == NEMRIK_FILE_REFUSED) {
      const std::string error = nemrik_file_error(h.f);
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(error.rfind(std::string(c.file) + " is a broken ", 0), 0u) << error;
      EXPECT_NE(error.find("; use --binary to list its bytes anyway"), std::string::npos);
      EXPECT_EQ(nemrik_file_sections(h.f, &n), nullptr);
      EXPECT_EQ(n, 0u);
    } else {
      EXPECT_STREQ(nemrik_file_error(h.f), "");
    }
  }
}

TEST(FileApi, SectionsInTableOrderWithTheirSymbols) {
  const std::vector<uint8_t> data = Load("elf_shared");
  Handle h(nemrik_open_file(data.data(), data.size(), nullptr, 0));
  size_t n = 0, all = 0;
  const nemrik_section* s = nemrik_file_sections(h.f, &n);
  const nemrik_symbol* symbols = nemrik_file_symbols(h.f, &all);
  ASSERT_EQ(n, 10u);
  EXPECT_STREQ(s[0].name, ".gnu.hash");
  EXPECT_EQ(s[0].index, 1u);  // the placeholder at index 0 is no section
  EXPECT_STREQ(s[3].name, ".text");
  EXPECT_STREQ(s[3].flags_text, "progbits alloc exec");
  // A section's symbols are no separate copy: they point into the array that nemrik_file_symbols
  // returns.
  EXPECT_EQ(s[3].symbols, symbols);
  ASSERT_EQ(all, 2u);
  // 3 is the place of .text in the array s, not its number in the file's table, which is already 1
  // for s[0].
  EXPECT_EQ(symbols[1].section, 3u);
  EXPECT_STREQ(s[4].name, ".eh_frame");
  EXPECT_EQ(s[4].bytes, nullptr);  // no bytes: none to point at
  EXPECT_EQ(s[4].symbols, nullptr);
  EXPECT_EQ(s[4].symbol_count, 0u);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(s[i].reserved[0] | s[i].reserved[4], 0u);
    EXPECT_EQ(s[i].flags & NEMRIK_SECTION_CODE ? 1 : 0, i == 3 ? 1 : 0) << s[i].name;
  }
}

TEST(FileApi, LookupsByAddressAndName) {
  const std::vector<uint8_t> data = Load("pe_dll.dll");
  Handle h(nemrik_open_file(data.data(), data.size(), "pe_dll.dll", 0));
  const nemrik_symbol* neg = nemrik_file_find_symbol(h.f, "lib_neg");
  ASSERT_NE(neg, nullptr);
  EXPECT_EQ(neg->address, 0x68E4024Bu);
  // Compares pointers, not contents: both lookups must lead to the same record.
  EXPECT_EQ(nemrik_file_symbol_at(h.f, 0x68E4024B), neg);
  EXPECT_EQ(nemrik_file_symbol_at(h.f, 0x68E4024C), nullptr);  // inside it
  EXPECT_EQ(nemrik_file_symbol_at(h.f, 0), nullptr);
  // A mere prefix of lib_neg must not match.
  EXPECT_EQ(nemrik_file_find_symbol(h.f, "lib_ne"), nullptr);
  EXPECT_EQ(nemrik_file_find_symbol(h.f, nullptr), nullptr);
}

TEST(FileApi, ACopyOutlivesTheCallersBytes) {
  std::vector<uint8_t> data = Load("elf_exec");
  const std::vector<uint8_t> original = data;
  Handle h(nemrik_open_file(data.data(), data.size(), "elf_exec", NEMRIK_FILE_COPY));
  size_t size = 0;
  const uint8_t* held = nemrik_file_data(h.f, &size);
  EXPECT_NE(held, data.data());
  // Overwriting comes before the release, so a handle still reading the caller's memory would show
  // CC bytes rather than pass by luck on stale ones.
  std::fill(data.begin(), data.end(), 0xCC);
  data.clear();
  data.shrink_to_fit();
  // Has to hold before memcmp, which would otherwise read past the shorter buffer.
  ASSERT_EQ(size, original.size());
  EXPECT_EQ(std::memcmp(held, original.data(), size), 0);
  size_t n = 0;
  const nemrik_section* code = nemrik_file_code_sections(h.f, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(code[0].bytes, held + code[0].offset);
  EXPECT_EQ(code[0].bytes[0], 0x55);  // push ebp
}

TEST(FileApi, OtherMachinesAndPlainBytes) {
  // An x86-64 ELF header, and a 32-bit ARM one: refused with the tool's words.
  std::vector<uint8_t> elf(64, 0);
  // The literal is split because E is a hex digit and would be taken into the \x7F escape. The
  // byte after "ELF" is the class, 2 for 64-bit; the next 1 means little-endian.
  std::memcpy(elf.data(),
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  // The file type, 2 for an executable; the machine number follows at offset 18, 62 for x86-64.
  // Both are 16-bit little-endian fields whose high bytes stay 0.
  elf[16] = 2;
  elf[18] = 62;
  Handle wide(nemrik_open_file(elf.data(), elf.size(), "prog64", 0));
  EXPECT_EQ(nemrik_file_status(wide.f), NEMRIK_FILE_REFUSED);
  EXPECT_STREQ(nemrik_file_error(wide.f),
               "prog64 is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to "
               "list its bytes anyway");
  // Now class 32-bit and machine 40, ARM. The handle `wide` is still open on these same bytes, so
  // its checks have to come before this edit.
  elf[4] = 1;
  elf[18] = 40;
  Handle arm(nemrik_open_file(elf.data(), elf.size(), nullptr, 0));
  EXPECT_STREQ(nemrik_file_error(arm.f),
               "the file is a 32-bit ARM ELF file; Nemrik lists 32-bit x86 code; use --binary "
               "to list its bytes anyway");
  const uint8_t code[] = {0x55, 0x8B, 0xEC};
  for (size_t size : {size_t{0}, sizeof code}) {
    // A null pointer is accepted with size 0 and gives a handle; with size 1
    // NullArgumentsAndHandles expects NULL.
    Handle plain(nemrik_open_file(size ? code : nullptr, size, "x", NEMRIK_FILE_COPY));
    ASSERT_NE(plain.f, nullptr);
    EXPECT_EQ(nemrik_file_status(plain.f), NEMRIK_FILE_NOT_BINARY);
    EXPECT_STREQ(nemrik_file_error(plain.f), "");
    EXPECT_STREQ(nemrik_file_kind(plain.f), "");
    // Starts at 1 so that the 0 below must have been written by the call.
    size_t n = 1;
    EXPECT_EQ(nemrik_file_code_sections(plain.f, &n), nullptr);
    EXPECT_EQ(n, 0u);
    size_t held = 0;
    nemrik_file_data(plain.f, &held);
    EXPECT_EQ(held, size);
  }
}

TEST(FileApi, PathsThatCannotBeRead) {
  Handle missing(nemrik_open_path("/nonexistent/prog"));
  ASSERT_NE(missing.f, nullptr);
  EXPECT_EQ(nemrik_file_status(missing.f), NEMRIK_FILE_UNREADABLE);
  EXPECT_STREQ(nemrik_file_error(missing.f),
               "cannot open /nonexistent/prog: No such file or directory");
  // On Linux a directory can be opened for reading and only the read fails, hence "cannot read"
  // here and "cannot open" above.
  Handle folder(nemrik_open_path(kSeeds.c_str()));
  EXPECT_EQ(nemrik_file_status(folder.f), NEMRIK_FILE_UNREADABLE);
  EXPECT_EQ(std::string(nemrik_file_error(folder.f)), "cannot read " + kSeeds + ": Is a directory");
  const std::string path = kSeeds + "/elf_exec";
  Handle read(nemrik_open_path(path.c_str()));
  EXPECT_EQ(nemrik_file_status(read.f), NEMRIK_FILE_READ);
  // The address of _start in the elf_exec row of kCases.
  EXPECT_EQ(nemrik_file_entry(read.f), 0x08048084u);
}

TEST(FileApi, NullArgumentsAndHandles) {
  EXPECT_EQ(nemrik_open_file(nullptr, 1, "x", 0), nullptr);
  EXPECT_EQ(nemrik_open_path(nullptr), nullptr);
  // Must simply return; Handle relies on this when an open gave NULL.
  nemrik_close_file(nullptr);
  EXPECT_EQ(nemrik_file_status(nullptr), NEMRIK_FILE_UNREADABLE);
  EXPECT_STREQ(nemrik_file_error(nullptr), "");
  EXPECT_STREQ(nemrik_file_kind(nullptr), "");
  EXPECT_EQ(nemrik_file_entry(nullptr), 0u);
  // 7 is a value no call should leave behind: each must store 0 even without a handle.
  size_t n = 7;
  EXPECT_EQ(nemrik_file_data(nullptr, &n), nullptr);
  EXPECT_EQ(n, 0u);
  n = 7;
  EXPECT_EQ(nemrik_file_sections(nullptr, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(nemrik_file_symbols(nullptr, nullptr), nullptr);
  EXPECT_EQ(nemrik_file_code_sections(nullptr, nullptr), nullptr);
  EXPECT_EQ(nemrik_file_symbol_at(nullptr, 0), nullptr);
  EXPECT_EQ(nemrik_file_find_symbol(nullptr, "x"), nullptr);
}

}  // namespace
