// Nemrik for C++17: the listing as a std::string, and the records of a piece
// of code as a range that allocates nothing per record.
//
//   for (const nemrik::Record& r : nemrik::records(code, size))
//     std::cout << std::hex << r.address << ' ' << r.text << '\n';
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
};

// The records of a piece of code, decoded as the listing decodes them.
class RecordRange {
 public:
  class iterator;
  struct sentinel {};

  RecordRange(const void* code, size_t size, uint32_t address)
      : code_(static_cast<const uint8_t*>(code)), size_(code ? size : 0), address_(address) {}

  iterator begin() const { return iterator(code_, size_, address_); }
  sentinel end() const { return sentinel{}; }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;

    iterator(const uint8_t* code, size_t size, uint32_t address)
        : code_(code), size_(size), address_(address) {
      Decode();
    }
    const Record& operator*() const {
      view_.address = rec_.address;
      view_.length = rec_.length;
      view_.bytes = std::string_view(rec_.bytes, rec_.bytes_length);
      view_.text = std::string_view(rec_.text, rec_.text_length);
      view_.remark = std::string_view(rec_.remark, rec_.remark_length);
      return view_;
    }
    const Record* operator->() const { return &**this; }
    iterator& operator++() {
      if (n_ >= size_) {
        n_ = 0;
        return *this;
      }
      code_ += n_;
      size_ -= n_;
      address_ += static_cast<uint32_t>(n_);
      Decode();
      return *this;
    }
    friend bool operator==(const iterator& i, sentinel) { return i.n_ == 0; }
    friend bool operator!=(const iterator& i, sentinel) { return i.n_ != 0; }
    friend bool operator==(sentinel, const iterator& i) { return i.n_ == 0; }
    friend bool operator!=(sentinel, const iterator& i) { return i.n_ != 0; }

   private:
    void Decode() { n_ = nemrik_decode(code_, size_, address_, &rec_); }

    const uint8_t* code_;
    size_t size_;
    uint32_t address_;
    size_t n_ = 0;
    nemrik_record rec_;
    mutable Record view_{};
  };

 private:
  const uint8_t* code_;
  size_t size_;
  uint32_t address_;
};

inline RecordRange records(const void* code, size_t size,
                           uint32_t address = NEMRIK_DEFAULT_ADDRESS) {
  return RecordRange(code, size, address);
}

}  // namespace nemrik

#endif  // NEMRIK_NEMRIK_HPP_
