// Nemrik for C++17: the listing as a std::string, and the records or the
// instructions of a piece of code as ranges that allocate nothing per
// element (C++20 input ranges where the compiler has them).
//
//   for (const nemrik::Record& r : nemrik::records(code, size))
//     std::cout << std::hex << r.address << ' ' << r.text << '\n';
//   for (const nemrik::Instruction& i : nemrik::instructions(code, size))
//     if (i.flow == NEMRIK_FLOW_CALL) calls.push_back(i.target);
//
// Over the C interface in nemrik.h; needs no other header of the project.
// Failing allocations throw std::bad_alloc.
#ifndef NEMRIK_NEMRIK_HPP_
#define NEMRIK_NEMRIK_HPP_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "nemrik/nemrik.h"

namespace nemrik {

namespace detail {
inline std::string TakeListing(char* p, size_t n) {
  if (!p) throw std::bad_alloc();
  struct Release {
    char* p;
    ~Release() { nemrik_free(p); }
  } release{p};
  return std::string(p, n);
}
}  // namespace detail

// The listing of a hex text, exactly as the scriptable object's Disasm
// returns it (see nemrik_disasm), with the first record at address.
inline std::string disasm(std::string_view hex, uint32_t address = NEMRIK_DEFAULT_ADDRESS) {
  size_t n = 0;
  char* p = nemrik_disasm(hex.empty() ? "" : hex.data(), hex.size(), address, &n);
  return detail::TakeListing(p, n);
}

// The listing of size raw bytes.
inline std::string disasm_bytes(const void* code, size_t size,
                                uint32_t address = NEMRIK_DEFAULT_ADDRESS) {
  static const uint8_t kNone = 0;
  size_t n = 0;
  char* p =
      nemrik_disasm_bytes(size ? static_cast<const uint8_t*>(code) : &kNone, size, address, &n);
  return detail::TakeListing(p, n);
}

// One record. The views point into the iterator that produced it and stay
// valid until that iterator moves on.
struct Record {
  uint32_t address;
  uint32_t length;  // the record's length field: prefixes + instruction
  std::string_view bytes;
  std::string_view text;
  std::string_view remark;
  uint32_t prefix_count;  // the prefixes counted apart (written "66:" etc.)
};

// One instruction: the C structure with its fields (address, length,
// target, mnemonic, remark, prefix_count, flow, status, operand_count,
// operands, bytes...), and a few readers.
struct Instruction : nemrik_instruction {
  bool valid() const { return status == 0; }
  bool has_target() const {
    return flow == NEMRIK_FLOW_JUMP || flow == NEMRIK_FLOW_BRANCH || flow == NEMRIK_FLOW_CALL;
  }
  std::string_view mnemonic_name() const { return nemrik_mnemonic_name(mnemonic); }
  // The record of the instruction, as records() gives it.
  nemrik_record record() const {
    nemrik_record r;
    nemrik_format_instruction(this, &r);
    return r;
  }
};

namespace detail {

// The walk behind records() and instructions(): Step decodes the element at
// the current place into the iterator and returns its length (0 at the end).
template <typename Derived, typename Value>
class WalkIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = const Value&;

  struct sentinel {};

  WalkIterator() = default;
  WalkIterator(const uint8_t* code, size_t size, uint32_t address)
      : code_(code), size_(size), address_(address) {}

  const Value& operator*() const { return static_cast<const Derived*>(this)->Value_(); }
  const Value* operator->() const { return &**this; }
  Derived& operator++() {
    Derived& self = *static_cast<Derived*>(this);
    if (n_ >= size_) {
      n_ = 0;
      return self;
    }
    code_ += n_;
    size_ -= n_;
    address_ += static_cast<uint32_t>(n_);
    n_ = self.Step();
    return self;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const Derived& i, sentinel) { return i.n_ == 0; }
  friend bool operator!=(const Derived& i, sentinel) { return i.n_ != 0; }
  friend bool operator==(sentinel, const Derived& i) { return i.n_ == 0; }
  friend bool operator!=(sentinel, const Derived& i) { return i.n_ != 0; }

 protected:
  const uint8_t* code_ = nullptr;
  size_t size_ = 0;
  uint32_t address_ = 0;
  size_t n_ = 0;
};

template <typename Iterator>
class WalkRange {
 public:
  using iterator = Iterator;
  using sentinel = typename Iterator::sentinel;

  WalkRange(const void* code, size_t size, uint32_t address)
      : code_(static_cast<const uint8_t*>(code)), size_(code ? size : 0), address_(address) {}

  iterator begin() const { return iterator(code_, size_, address_); }
  sentinel end() const { return sentinel{}; }

 private:
  const uint8_t* code_;
  size_t size_;
  uint32_t address_;
};

}  // namespace detail

class RecordIterator : public detail::WalkIterator<RecordIterator, Record> {
 public:
  RecordIterator() = default;
  RecordIterator(const uint8_t* code, size_t size, uint32_t address)
      : WalkIterator(code, size, address) {
    n_ = Step();
  }

 private:
  friend class detail::WalkIterator<RecordIterator, Record>;
  size_t Step() { return nemrik_decode(code_, size_, address_, &rec_); }
  const Record& Value_() const {
    view_.address = rec_.address;
    view_.length = rec_.length;
    view_.bytes = std::string_view(rec_.bytes, rec_.bytes_length);
    view_.text = std::string_view(rec_.text, rec_.text_length);
    view_.remark = std::string_view(rec_.remark, rec_.remark_length);
    view_.prefix_count = rec_.prefix_count;
    return view_;
  }

  nemrik_record rec_;
  mutable Record view_{};
};

class InstructionIterator : public detail::WalkIterator<InstructionIterator, Instruction> {
 public:
  InstructionIterator() = default;
  InstructionIterator(const uint8_t* code, size_t size, uint32_t address)
      : WalkIterator(code, size, address) {
    n_ = Step();
  }

 private:
  friend class detail::WalkIterator<InstructionIterator, Instruction>;
  size_t Step() { return nemrik_decode_instruction(code_, size_, address_, &insn_); }
  const Instruction& Value_() const { return insn_; }

  Instruction insn_;
};

// The records of a piece of code, decoded as the listing decodes them.
using RecordRange = detail::WalkRange<RecordIterator>;
// The instructions of a piece of code: the same walk, as facts.
using InstructionRange = detail::WalkRange<InstructionIterator>;

inline RecordRange records(const void* code, size_t size,
                           uint32_t address = NEMRIK_DEFAULT_ADDRESS) {
  return RecordRange(code, size, address);
}

inline InstructionRange instructions(const void* code, size_t size,
                                     uint32_t address = NEMRIK_DEFAULT_ADDRESS) {
  return InstructionRange(code, size, address);
}

}  // namespace nemrik

#endif  // NEMRIK_NEMRIK_HPP_
