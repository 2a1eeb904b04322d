// The tool's output: the listing string as it is, an aligned table or a
// JSON array, written record by record straight into a chunk that goes out
// in large writes. A closed pipe ends the program quietly.
#ifndef NEMRIK_CLI_OUTPUT_H_
#define NEMRIK_CLI_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/decoded.h"
#include "nemrik/nemrik.h"

namespace nemrik {

enum class Format { kTable, kJson, kRaw };

// How the table and JSON look; the raw listing is always the listing.
struct Style {
  bool bytes = true;   // the bytes column and member (--no-bytes drops them)
  bool color = false;  // the table in colour, for a terminal
  // The JSON version: 1 writes the members of Nemrik 1.0 alone; 2 adds
  // the address as a number and, where the output knows the code (SetCode),
  // the instruction's facts.
  int json = 2;
};

// A function's name at its address, for the targets of branches and calls.
struct NamedAddress {
  uint32_t address;
  std::string_view name;
};

// One record's fields, wherever they come from.
struct RecordFields {
  uint32_t address;
  std::string_view bytes;
  std::string_view text;
  uint64_t length;
  std::string_view remark;
  // Whether every text has 16 readable bytes behind its end (the texts of
  // a Decoded), so that it may be read in blocks.
  bool padded = false;
};

// s as a JSON string (quoted, escaped, well-formed UTF-8), appended to out.
void AppendJsonString(std::string* out, std::string_view s);

// Where the output goes: standard output unless the owner names a sink,
// which receives every piece in order.
typedef void (*OutputSink)(void* ctx, const char* p, size_t n);

class Output {
 public:
  explicit Output(Format format, OutputSink sink = nullptr, void* ctx = nullptr);
  // One piece of the listing that like writes, made on another thread: the
  // same settings, section, code and names, its records sent to sink;
  // first says whether they open the listing, skip how many bytes of
  // like's code come before its first record. Its Finish ends no JSON
  // array.
  Output(const Output& like, OutputSink sink, void* ctx, bool first, uint64_t skip);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Format format() const { return format_; }
  const Style& style() const { return style_; }
  void SetStyle(const Style& style);
  // The bytes that the records which follow were decoded from, the first
  // record's at code[0] and each next one behind it; count covers every
  // byte a decoding may read as the input's own. The facts of a record
  // (mnemonic, flow, target, operands, status) come from them. The bytes
  // must outlive the records; nullptr: no facts.
  void SetCode(const uint8_t* code, size_t count);
  // Names for the targets of branches and calls, by address in increasing
  // order: the table writes "call 0002217D <abort>", JSON "target_symbol".
  // The names must outlive the output.
  void SetNames(const std::vector<NamedAddress>* names);

  // Text that goes out as it is (the raw listing, headings).
  void Write(const char* p, size_t n);
  // One record in the chosen format (raw: "%08lX|%s|%s|%ld|%s#").
  void Record(const RecordFields& r);
  void Record(const Decoded& d);
  // The record of an instruction that was decoded with its facts.
  void Record(const RecordFields& r, const nemrik_instruction* facts);
  // Every record of a listing string; a last piece without its '#' is a
  // record too.
  void Listing(const char* p, size_t n);

  // The records that follow come from a section of an executable file:
  // the table heads them with a line, JSON gives each its "section". The
  // name must outlive the records.
  void Section(std::string_view name, uint32_t address, uint32_t size);
  // A symbol starts at the next record: the table puts a line "<name>:"
  // before it, JSON gives it "symbol". The name must outlive the record.
  void Label(std::string_view name);
  // A whole document in place of the records (a table of sections, or its
  // JSON array): Finish then adds nothing.
  void Document(const char* p, size_t n);
  // Ends the JSON array and sends out what is left.
  void Finish();

  // Sends out what is kept so far.
  void Flush();
  // Whether standard output takes the records.
  bool to_stdout() const { return sink_ == nullptr; }
  // Whether a record went out already; Continue says that the records of
  // code bytes of the code went out elsewhere (in pieces).
  bool started() const { return !first_; }
  void Continue(uint64_t code) {
    first_ = false;
    code_offset_ += code;
  }

 private:
  Output(Format format, OutputSink sink, void* ctx, size_t chunk);
  char* Room(size_t n);

  void Send(const char* p, size_t n);
  // The colour sequence that starts a paint of output.cpp, and the one that
  // ends it: empty without colour.
  std::string Painted(int paint) const;
  // The facts of the record r, the next one of the code; false without.
  bool Facts(const RecordFields& r, nemrik_instruction* facts);
  std::string_view TargetName(const nemrik_instruction& facts) const;
  std::string PaintEnd(int paint) const;

  Format format_;
  Style style_;
  bool want_facts_ = false;
  const uint8_t* code_ = nullptr;
  size_t code_count_ = 0;
  uint64_t code_offset_ = 0;  // of the next record
  const std::vector<NamedAddress>* names_ = nullptr;
  OutputSink sink_;
  void* ctx_;
  size_t chunk_;  // sent when it holds this much
  char* buf_;
  size_t size_ = 0;
  bool first_ = true;
  bool document_ = false;
  bool piece_ = false;
  bool in_section_ = false;
  bool first_section_ = true;
  std::string_view section_;
  std::string_view symbol_;  // for the next record only
  bool has_symbol_ = false;
};

}  // namespace nemrik

#endif  // NEMRIK_CLI_OUTPUT_H_
