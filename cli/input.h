// The tool's input: a file or standard input, mapped when it is a regular
// file and read in large blocks otherwise; hex text cleaned of its
// notations and converted to bytes on every thread, block by block, with
// the seams between the blocks (a prefix or a digit pair cut in two)
// handled exactly.
#ifndef NEMRIK_CLI_INPUT_H_
#define NEMRIK_CLI_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace nemrik {

// The bytes of one input, with kPadding zero bytes behind them.
class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Takes what fd holds from its current position on (what names it in
  // the error). Returns false with a one-line reason in *error.
  bool Read(int fd, const std::string& what, std::string* error);
  // Appends n characters (the hex text of the arguments).
  bool Append(const char* p, size_t n);

  const char* data() const { return data_ ? data_ : kEmpty; }
  size_t size() const { return size_; }
  // Lets go of the input, on threads threads when it is large.
  void Close(unsigned threads = 1);

 private:
  static constexpr char kEmpty[64] = {};  // more than the padding
  bool Reserve(size_t extra);
  bool Unmap();
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;       // read or appended: room behind data_ (padding not counted)
  void* map_ = nullptr;  // mapped: the whole mapping
  size_t map_size_ = 0;
};

// Hex as people paste it: blanks, line breaks and commas go, and so do 0x
// and \x in front of a byte; a byte written with one digit after such a
// prefix (0x5) gets its leading zero. Writes the text that is left at out,
// which may be p (the text never grows), and returns its length.
size_t Normalize(const char* p, size_t n, char* out);

// The bytes that the tool lists for n characters of hex text: the text
// cleaned as Normalize cleans it (unless exact), cut at its first NUL, and
// converted as ConvertHex converts it, on threads threads in blocks of
// block characters (0: the usual size). Returns a buffer from malloc with
// kPadding zeros behind the last byte (a last single digit included), or
// nullptr when memory ran out; *length gets the length of the text so
// cleaned and cut (length / 2 whole pairs, (length + 1) / 2 bytes).
uint8_t* HexToBytes(const char* p, size_t n, bool exact, unsigned threads, size_t block,
                    size_t* length);

// What the reader of pasted text makes of the tool's text, read without
// --exact. Hex in today's notations (plain) is listed as HexToBytes reads
// it; any other form is listed from the reader's bytes.
struct Pasted {
  bool plain = false;
  bool listable = false;     // false: empty, or without a single hex digit
  uint8_t* bytes = nullptr;  // unless plain: the bytes from malloc, kPadding zeros behind
  size_t size = 0;
  std::string message;  // the reading in one sentence
};

// Reads n characters at p. A large text is told apart by its head (the
// first 64 KB up to a line break): hex there is hex all through, as a
// whole reading would cost about as long as the listing. Returns false when
// memory ran out.
bool ReadPasted(const char* p, size_t n, Pasted* out);

// The block size that a test asks for in NEMRIK_BLOCK (0 when unset).
size_t BlockFromEnvironment();

}  // namespace nemrik

#endif  // NEMRIK_CLI_INPUT_H_
