// The part of the code the tool lists: every instruction that starts in an
// address range (--start, --stop, --range), or one function by its name
// (--symbol). Decoding begins at the range's start, wherever that falls.
#ifndef NEMRIK_CLI_SELECT_H_
#define NEMRIK_CLI_SELECT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nemrik {

struct Selection {
  bool has_start = false;
  bool has_stop = false;
  uint32_t start = 0;
  uint64_t stop = 0;      // the first address not listed; up to 1 << 32
  bool by_range = false;  // given as --range, not as --start and --stop
  std::string symbol;     // --symbol NAME; empty for none

  bool ranged() const { return has_start || has_stop; }
  bool any() const { return ranged() || !symbol.empty(); }
  // The option that set the range, or the symbol, for messages: "--start".
  const char* option() const;
};

// Takes argv[*i] when it is one of the options above (and its argument,
// moving *i past it). Returns false for any other argument; sets error for
// a bad one.
bool ParseSelectionOption(int argc, char** argv, int* i, Selection* s, std::string* error);

// Bytes that hold code at consecutive addresses: a section, or the input.
struct Block {
  uint64_t begin;
  uint64_t end;  // the first address past it
};

// Why the range does not fit the blocks, or "" when it does: the start must
// lie in a block, the stop in one or at its end, the stop after the start.
// where names the blocks for the message ("every code section of a.out").
std::string CheckRange(const Selection& s, const std::vector<Block>& blocks,
                       const std::string& where);

// The offsets [*from, *to) of the count bytes at address where instructions
// of the range start; false when none does.
bool Clip(const Selection& s, uint32_t address, size_t count, size_t* from, size_t* to);

// A hex address, with or without 0x: 401000, 0x401000.
bool ParseAddress(const char* s, uint32_t* v);

// "00401000"
std::string Hex8(uint32_t v);

}  // namespace nemrik

#endif  // NEMRIK_CLI_SELECT_H_
