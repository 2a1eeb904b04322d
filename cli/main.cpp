// nemrik: disassembles 32-bit x86 machine code given as hex text or as the
// bytes of a file, and prints the records as a table, as JSON or raw.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/listing.h"
#include "builder/parallel.h"
#include "cli/container_road.h"
#include "cli/input.h"
#include "cli/output.h"
#include "cli/parallel_output.h"
#include "cli/plugin_road.h"
#include "cli/select.h"
#include "listing/decoded.h"

namespace {

// Turns a command line into one listing on standard output. Parse fills an Options and refuses
// combinations that make no sense, then main loads the input into a Source and picks a road:
// ListFile for a file, the plug-in module, the bytes that ReadPasted found, or hex converted by
// HexToBytes. The roads that end in plain bytes meet in ListBytes, which cuts them to the selected
// range. The records go through a single Output, whose style is set before anything is listed and
// which Finish closes at the end. Errors leave through Fail, wherever they turn up.
constexpr const char kUsage[] =
    "usage: nemrik [options] [HEX...]\n"
    "Disassembles 32-bit x86 machine code.\n"
    "\n"
    "  HEX...            hex text; the arguments are joined. Blanks, commas and\n"
    "                    0x or \\x prefixes are removed first. Without HEX, or\n"
    "                    with -, the hex text is read from standard input.\n"
    "                    Pasted string literals, arrays, db lines, objdump's\n"
    "                    output and xxd, hexdump and od dumps are read for\n"
    "                    their bytes, and stderr says what was read\n"
    "  -f, --file FILE   disassemble a file: a 32-bit x86 ELF or PE file section by\n"
    "                    section at its own addresses, with its functions as\n"
    "                    labels; any other file byte by byte from --base\n"
    "  --binary          list the file's bytes from --base even when it is an\n"
    "                    ELF or PE file\n"
    "  --section NAME    list only the section NAME of an ELF or PE file\n"
    "  --list-sections   print the sections of an ELF or PE file\n"
    "  --symbol NAME     list one function of an ELF or PE file: its symbol's\n"
    "                    size, else up to the next function or its section's end\n"
    "  --start ADDR      list from ADDR (hex) on: decoding starts there\n"
    "  --stop ADDR       list the instructions that start before ADDR (hex)\n"
    "  --range START:STOP, --range START+LENGTH\n"
    "                    the same as --start START --stop STOP (all hex)\n"
    "  --exact           hand the hex text to the disassembler unchanged, read\n"
    "                    in no other form\n"
    "  --base ADDR       address of the first instruction (hex, default 401000)\n"
    "  --raw             print the listing string as it is, with nothing added\n"
    "  --json[=VERSION]  print the records as a JSON array; version 2 (the\n"
    "                    default) adds the address as a number and each\n"
    "                    instruction's mnemonic, flow, target, operands and\n"
    "                    status; 1 writes the members of Nemrik 1.0 alone\n"
    "  --no-bytes        leave the instructions' bytes out of the table or JSON\n"
    "  --color[=WHEN], --colour[=WHEN]\n"
    "                    colour the table: auto (the default: on a terminal,\n"
    "                    unless NO_COLOR is set), always or never\n"
    "  --plugin[=PATH]   go through the plug-in module (default: the one next\n"
    "                    to this tool, else the installed one)\n"
    "  -j, --jobs N      list on N threads (default: every processor when the\n"
    "                    input is large enough to gain, one otherwise); the\n"
    "                    listing is the same for every N\n"
    "  -h, --help        show this help\n"
    "\n"
    "Each record: address|bytes|instruction|length|remark#\n"
    "The table and JSON name the function a jump or call lands on:\n"
    "call 0002217D <abort>.\n";

using nemrik::Format;

// What the command line asked for, with the defaults that hold when an option is absent. An option
// given twice keeps its last value, while the HEX arguments pile up in hex in their order.
struct Options {
  Format format = Format::kTable;
  bool exact = false;
  bool base_given = false;
  uint32_t base = nemrik::kDefaultAddress;
  bool plugin = false;
  std::string plugin_path;
  bool from_file = false;
  std::string file;
  nemrik::ContainerOptions container;
  nemrik::Selection select;
  bool from_stdin = false;
  std::vector<std::string> hex;
  unsigned jobs = 0;  // 0: as many as the input gains from
  bool no_bytes = false;
  int json = 2;
  enum class Color { kAuto, kAlways, kNever } color = Color::kAuto;
};

// Ends the process with status 2, so callers need no return after it. std::exit does not unwind
// the stack: the destructors of main's locals, such as the Source, do not run on this path.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "nemrik: %s\n", message.c_str());
  std::exit(2);
}

// --color=WHEN (and --colour): auto, always or never; a bare --color is
// always. False for any other argument.
bool ParseColor(const std::string& a, Options::Color* color) {
  std::string v;
  if (a == "--color" || a == "--colour") {
    v = "always";
  } else if (a.compare(0, 8, "--color=") == 0 || a.compare(0, 9, "--colour=") == 0) {
    // The first '=' ends the option's name in both spellings. An empty value (--color=) stays
    // empty and ends in the error below.
    v = a.substr(a.find('=') + 1);
  } else {
    return false;
  }
  if (v == "auto") {
    *color = Options::Color::kAuto;
  } else if (v == "always") {
    *color = Options::Color::kAlways;
  } else if (v == "never") {
    *color = Options::Color::kNever;
  } else {
    // The option was recognised and only its value is bad, so this fails here; returning false
    // would let Parse report an unknown option instead.
    Fail("--color needs auto, always or never, not '" + v + "'");
  }
  return true;
}

// Colour in the table: asked for, or on a terminal that can show it unless
// NO_COLOR is set to anything.
bool UseColor(const Options& o) {
  // The format is tested first, so --color=always has no effect on raw or JSON output.
  if (o.format != Format::kTable || o.color == Options::Color::kNever) return false;
  if (o.color == Options::Color::kAlways) return true;
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // An empty NO_COLOR counts as unset, and so does a missing TERM; only the exact value dumb rules
  // colour out.
  return isatty(STDOUT_FILENO) && !(no_color && *no_color) && !(term && !std::strcmp(term, "dumb"));
}

// A name that ends in .so: meant as a module, never as hex.
bool LooksLikeModule(const char* s) {
  const size_t n = std::strlen(s);
  // The length test keeps s + n - 3 inside the string, and a bare ".so" is not taken for a module.
  return n > 3 && std::strcmp(s + n - 3, ".so") == 0;
}

// -j N, -jN, --jobs N and --jobs=N; false for any other argument.
bool ParseJobs(int argc, char** argv, int* i, unsigned* jobs) {
  const std::string a = argv[*i];
  std::string v;
  if (a == "-j" || a == "--jobs") {
    if (*i + 1 >= argc) Fail(a + " needs a number of threads");
    // Moves the caller's index onto the value, so that Parse's loop does not read the number again
    // as hex text.
    v = argv[++*i];
  } else if (a.compare(0, 7, "--jobs=") == 0) {
    v = a.substr(7);
  } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
    v = a.substr(2);
  } else {
    return false;
  }
  char* end = nullptr;
  // strtoul would accept leading blanks and a sign, and would wrap -1 to a huge number, so the
  // first character must be a digit. Otherwise n is 0 and end stays null.
  const unsigned long n =
      v.empty() || v[0] < '0' || v[0] > '9' ? 0 : std::strtoul(v.c_str(), &end, 10);
  // end is tested for null before it is read. "4x" gives n = 4 but leaves end at the x, and a
  // number too large for strtoul comes back as ULONG_MAX, so both are refused.
  if (n < 1 || n > 1024 || !end || *end)
    Fail("--jobs needs a number of threads from 1 to 1024, not '" + v + "'");
  *jobs = static_cast<unsigned>(n);
  return true;
}

Options Parse(int argc, char** argv) {
  // The options are collected first and checked against each other after the loop, so their order
  // on the command line does not matter.
  Options o;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A lone "-" is too short to be an option and means standard input below, even after "--".
    // Other arguments after "--" are hex text, whatever they start with.
    if (!options_done && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options_done = true;
      } else if (a == "-h" || a == "--help") {
        // Help ends the run at once, before the checks after the loop; a bad option further left
        // has already failed by then.
        std::fputs(kUsage, stdout);
        std::exit(0);
      } else if (a == "--raw") {
        o.format = Format::kRaw;
      } else if (a == "--json" || a.compare(0, 7, "--json=") == 0) {
        o.format = Format::kJson;
        // "--json" has 6 characters, so anything longer has its '='. "--json=" gives an empty
        // version, which is refused; "--json=1" gives '1' - '0' = 1.
        if (a.size() > 6) {
          const std::string v = a.substr(7);
          if (v != "1" && v != "2") Fail("--json needs the version 1 or 2, not '" + v + "'");
          o.json = v[0] - '0';
        }
      } else if (a == "--exact") {
        o.exact = true;
      } else if (a == "--no-bytes") {
        o.no_bytes = true;
      } else if (ParseColor(a, &o.color)) {
      } else if (a == "--base") {
        if (i + 1 >= argc) Fail("--base needs an address");
        if (!nemrik::ParseAddress(argv[++i], &o.base)) Fail(std::string("bad address: ") + argv[i]);
        o.base_given = true;
      } else if (a == "-f" || a == "--file") {
        if (i + 1 >= argc) Fail(a + " needs a file name");
        o.from_file = true;
        o.file = argv[++i];
      } else if (a == "--plugin") {
        o.plugin = true;
        // The old spelling --plugin PATH, for a path that cannot be hex.
        if (i + 1 < argc && std::strchr(argv[i + 1], '/') != nullptr) {
          // The slash decides: "--plugin ./m.so" takes the path, while in "--plugin 90" the 90
          // stays in place and is read as hex on the next turn.
          o.plugin_path = argv[++i];
        } else if (i + 1 < argc && LooksLikeModule(argv[i + 1])) {
          // Without this the module's name would be collected as hex text and the default module
          // would be loaded instead.
          Fail(std::string("give the module as --plugin=") + argv[i + 1] +
               " (a bare --plugin takes the default module)");
        }
      } else if (a.compare(0, 9, "--plugin=") == 0) {
        o.plugin = true;
        o.plugin_path = a.substr(9);
        if (o.plugin_path.empty()) Fail("--plugin= needs the path of a module");
        // A file name is a file here, not a library for the loader to search.
        if (o.plugin_path.find('/') == std::string::npos) o.plugin_path = "./" + o.plugin_path;
      } else if (ParseJobs(argc, argv, &i, &o.jobs)) {
      } else if (std::string error;
                 nemrik::ParseContainerOption(argc, argv, &i, &o.container, &error) ||
                 nemrik::ParseSelectionOption(argc, argv, &i, &o.select, &error)) {
        // A parser that returns true has claimed the argument, even when its value was bad; the
        // error string tells the two cases apart. It is declared in the condition so that it can
        // sit in the else-if chain.
        if (!error.empty()) Fail(error);
      } else {
        Fail("unknown option: " + a + " (see --help)");
      }
    } else if (a == "-") {
      o.from_stdin = true;
    } else {
      o.hex.push_back(a);
    }
  }
  if (o.from_file && (!o.hex.empty() || o.from_stdin)) Fail("give either --file or hex text");
  if (o.plugin && o.base_given) Fail("--base does not combine with --plugin");
  if (o.plugin && o.from_file) Fail("--file does not combine with --plugin");
  const nemrik::ContainerOptions& c = o.container;
  // These three options only mean something for a file's contents. When several are given, the
  // message names the first in this order.
  if (!o.from_file && (c.binary || c.list_sections || c.one_section))
    Fail(std::string(c.binary          ? "--binary"
                     : c.list_sections ? "--list-sections"
                                       : "--section") +
         " needs a file (-f FILE)");
  if (o.no_bytes && o.format == Format::kRaw)
    Fail("--no-bytes does not combine with --raw, which prints the listing as it is");
  const nemrik::Selection& s = o.select;
  if (s.any() && o.plugin) Fail(std::string(s.option()) + " does not combine with --plugin");
  if (!s.symbol.empty() && !o.from_file) Fail("--symbol needs an ELF or PE file (-f FILE)");
  if (!s.symbol.empty() && c.binary)
    Fail("--symbol needs the file's symbols; it does not combine with --binary");
  // A symbol already fixes where the listing starts and ends. The message names one option:
  // --range if it was used, else --start before --stop.
  if (!s.symbol.empty() && s.ranged()) {
    const std::string range = s.by_range ? "--range" : s.has_start ? "--start" : "--stop";
    Fail("--symbol does not combine with " + range);
  }
  if (s.any() && c.list_sections)
    Fail(std::string("--list-sections prints the section table; it does not combine with ") +
         s.option());
  return o;
}

// Lists count bytes that have nemrik::kPadding zero bytes behind them, as
// much of them as select keeps; the facts of the records come from the
// avail bytes that the input gives (a last odd digit of hex text is one
// more). The listing goes on jobs threads (0: as many as gain).
bool ListBytes(const uint8_t* bytes, size_t count, size_t avail, uint32_t base,
               const nemrik::Selection& select, unsigned jobs, nemrik::Output* out) {
  // Without a range the whole input is kept: from = 0 and to = count leave the steps below without
  // effect.
  size_t from = 0, to = count;
  if (select.ranged()) {
    const std::string where = count == 0
                                  ? std::string("the input, which is empty")
                                  : "the input, which runs from " + nemrik::Hex8(base) + " up to " +
                                        nemrik::Hex8(base + static_cast<uint32_t>(count));
    // The end is summed in 64 bits, as base + count can pass the top of the 32-bit address space:
    // FFFFFFF0 plus 20 (hex) is 100000010, not 10.
    const std::string error = nemrik::CheckRange(select, {{base, uint64_t{base} + count}}, where);
    if (!error.empty()) Fail(error);
    nemrik::Clip(select, base, count, &from, &to);
  }
  // The three values move together so that each record keeps its own address. With base 401000,
  // from = 16 and to = 48, the listing covers 32 bytes from 401010.
  bytes += from;
  count = to - from;
  base += static_cast<uint32_t>(from);
  // avail is reduced only by what was cut in front, not by what --stop cut behind: of 100 bytes
  // with from = 16 and to = 48, count is 32 but avail is 84.
  return nemrik::ListToOutput(bytes, count, avail - from, base, jobs, out);
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a pipe whose reader has gone returns an error instead of
  // killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  Options o = Parse(argc, argv);

  nemrik::Output out(o.format);
  out.SetStyle(nemrik::Style{!o.no_bytes, UseColor(o), o.json});
  bool ok = true;

  // Declared outside both branches because the file road lists straight from its memory, which
  // must stay until the listing is done.
  nemrik::Source in;
  std::string error;
  if (o.from_file) {
    const int fd = open(o.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + o.file + ": " + std::strerror(errno));
    if (!in.Read(fd, o.file, &error)) Fail(error);
    // A mapping outlives its descriptor, and an input that was read is already in the Source's own
    // buffer, so the file can be closed before it is listed.
    close(fd);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in.data());
    const size_t count = in.size();
    o.container.jobs = o.jobs;
    // ListFile either does the listing itself (kListed), leaves it to the plain byte road
    // (kBytes), or gives the reason in error (kFailed).
    switch (
        nemrik::ListFile(bytes, count, o.file, o.container, o.select, o.base_given, &out, &error)) {
      case nemrik::FileRoad::kBytes:
        // Here count and avail are equal, since a file has no odd digit left over.
        ok = ListBytes(bytes, count, count, o.base, o.select, o.jobs, &out);
        break;
      case nemrik::FileRoad::kListed:
        break;
      case nemrik::FileRoad::kFailed:
        Fail(error);
    }
  } else {
    // Read drops whatever the Source held, so it has to come before the Append calls. Text from
    // standard input therefore stands in front of the arguments, wherever the "-" was.
    if ((o.hex.empty() || o.from_stdin) && !in.Read(STDIN_FILENO, "standard input", &error))
      Fail(error);
    // The arguments are joined with nothing between them: "5" "0" becomes the text 50, one byte.
    for (const std::string& h : o.hex)
      if (!in.Append(h.data(), h.size())) Fail("out of memory");
    // Without --exact the text may be in any form people paste machine code
    // in; plain hex keeps its own road below.
    nemrik::Pasted pasted;
    pasted.plain = true;
    if (!o.exact) {
      // When the text is not plain hex, pasted.bytes is a malloc buffer that main now owns; each
      // road below that uses it frees it.
      if (!nemrik::ReadPasted(in.data(), in.size(), &pasted)) Fail("out of memory");
      if (!pasted.listable) Fail(pasted.message);
      // The note goes to stderr, so that standard output holds nothing but the listing.
      if (!pasted.plain) std::fprintf(stderr, "nemrik: %s\n", pasted.message.c_str());
    }
    if (o.plugin) {
      // The module takes a C string: the text cleaned into a copy of its own,
      // or the hex of the bytes read from another form.
      const size_t room = pasted.plain ? in.size() : 2 * pasted.size;
      // One more character for the closing NUL. For plain text in.size() is enough, because
      // Normalize never makes the text longer.
      char* text = static_cast<char*>(std::malloc(room + 1));
      if (!text) Fail("out of memory");
      size_t n = in.size();
      if (!pasted.plain) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < pasted.size; ++i) {
          // The high half of the byte comes first: 5A becomes '5', then 'A'.
          text[2 * i] = kDigits[pasted.bytes[i] >> 4];
          text[2 * i + 1] = kDigits[pasted.bytes[i] & 15];
        }
        n = room;
        std::free(pasted.bytes);
      } else if (o.exact) {
        std::memcpy(text, in.data(), n);
      } else {
        n = nemrik::Normalize(in.data(), n, text);
      }
      text[n] = '\0';
      in.Close();
      n = std::strlen(text);  // the text ends at its first NUL, as a C string does
      std::string path = o.plugin_path.empty() ? nemrik::DefaultModulePath(argv[0]) : o.plugin_path;
      // The listing goes out straight from the module's string.
      const auto to_output = [](void* ctx, const char* p, size_t k) {
        static_cast<nemrik::Output*>(ctx)->Listing(p, k);
      };
      // The facts of the records come from the bytes of the same text.
      std::vector<uint8_t> code;
      if (o.format != Format::kRaw) {
        // Room for a last single digit and never zero: 5 digits give 3 bytes. The second resize
        // cuts the buffer to the size ConvertHex returns.
        code.resize(n / 2 + 1);
        code.resize(nemrik::ConvertHex(text, n, code.data()));
        out.SetCode(code.data(), code.size());
      }
      const bool listed = nemrik::DisasmThroughPlugin(path, text, n, to_output, &out, &error);
      std::free(text);
      if (!listed) Fail(error);
    } else if (!pasted.plain) {
      // The reader's bytes are in a buffer of their own, so the input can go before the listing
      // starts.
      in.Close();
      ok = ListBytes(pasted.bytes, pasted.size, pasted.size, o.base, o.select, o.jobs, &out);
      std::free(pasted.bytes);
    } else {
      // The text is cleaned and converted on the threads that list it.
      const unsigned threads = nemrik::ListingThreads(in.size() / 2, o.jobs);
      size_t n = 0;
      uint8_t* bytes = nemrik::HexToBytes(in.data(), in.size(), o.exact, threads,
                                          nemrik::BlockFromEnvironment(), &n);
      if (!bytes) Fail("out of memory");
      in.Close(threads);
      // n counts digits. With n = 7 the listing covers 3 whole bytes, while avail is 4 and
      // includes the byte made from the last single digit.
      ok = ListBytes(bytes, n / 2, (n + 1) / 2, o.base, o.select, o.jobs, &out);
      // The pages are handed back on several threads first; free has to come after that, as it
      // ends the buffer's life.
      nemrik::ReleasePages(bytes, n / 2, threads);
      std::free(bytes);
    }
  }
  if (!ok) Fail("out of memory");
  out.Finish();
  return 0;
}
