// The tool's output: the listing string as it is, an aligned table or a
// JSON array, written record by record straight into a chunk that goes out
// in large writes. A closed pipe ends the program quietly.
#ifndef NEMRIK_CLI_OUTPUT_H_
#define NEMRIK_CLI_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/decoded.h"

namespace nemrik {

enum class Format { kTable, kJson, kRaw };

// How the table and JSON look; the raw listing is always the listing.
struct Style {
  bool bytes = true;   // the bytes column and member (--no-bytes drops them)
  bool color = false;  // the table in colour, for a terminal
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

// Where the output goes: standard output unless the owner names a sink,
// which receives every piece in order.
typedef void (*OutputSink)(void* ctx, const char* p, size_t n);

class Output {
 public:
  explicit Output(Format format, OutputSink sink = nullptr, void* ctx = nullptr);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Format format() const { return format_; }
  void SetStyle(const Style& style) { style_ = style; }

  // Text that goes out as it is (the raw listing, headings).
  void Write(const char* p, size_t n);
  // One record in the chosen format (raw: "%08lX|%s|%s|%ld|%s#").
  void Record(const RecordFields& r);
  void Record(const Decoded& d);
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

 private:
  char* Room(size_t n);
  void Flush();

  void Send(const char* p, size_t n);
  // The colour sequence that starts a paint of output.cpp, and the one that
  // ends it: empty without colour.
  std::string Painted(int paint) const;
  std::string PaintEnd(int paint) const;

  Format format_;
  Style style_;
  OutputSink sink_;
  void* ctx_;
  char* buf_;
  size_t size_ = 0;
  bool first_ = true;
  bool document_ = false;
  bool in_section_ = false;
  bool first_section_ = true;
  std::string_view section_;
  std::string_view symbol_;  // for the next record only
  bool has_symbol_ = false;
};

}  // namespace nemrik

#endif  // NEMRIK_CLI_OUTPUT_H_
