// Room for a fuzz input that ends right before an unreadable page, so that
// a read past the input's last byte is a fault the sanitizers name.
#ifndef NEMRIK_FUZZ_GUARDED_END_H_
#define NEMRIK_FUZZ_GUARDED_END_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace nemrik_fuzz {

// The end of readable pages for up to N bytes with one unreadable page
// behind them, made once per N: copy an input of n bytes to end - n.
template <size_t N>
uint8_t* GuardedEnd() {
  static uint8_t* end = [] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t room = (N + page - 1) / page * page;
    uint8_t* map = static_cast<uint8_t*>(
        mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (map == MAP_FAILED || mprotect(map + room, page, PROT_NONE) != 0) std::abort();
    return map + room;
  }();
  return end;
}

}  // namespace nemrik_fuzz

#endif  // NEMRIK_FUZZ_GUARDED_END_H_
