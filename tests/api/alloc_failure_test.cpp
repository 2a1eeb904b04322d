// The listing calls under failing allocations: the k-th allocation of a
// call fails, for every k until the call needs no more. The call must then
// return NULL, or the exact listing when the failure hit an allocation it
// can do without (the first reservation, the final shrink), and it must
// leave nothing allocated; the same call made again at once must work.
//
// The program replaces malloc, realloc, calloc and free (the library's calls
// and the C++ runtime's land here) and counts the blocks alive. It is not
// built with the sanitizers, which bring their own allocator.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "nemrik/nemrik.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void* __libc_calloc(size_t, size_t);
void __libc_free(void*);
}

namespace {

// The injection state lives in this test program only.
bool armed = false;
long countdown = 0;  // the allocation that fails: 1 the next one
long alive = 0;      // blocks allocated and not freed while armed
bool fired = false;

bool FailNow() {
  if (!armed) return false;
  if (--countdown == 0) {
    fired = true;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  if (FailNow()) return nullptr;
  void* p = __libc_malloc(n);
  if (p && armed) ++alive;
  return p;
}
void* calloc(size_t k, size_t n) {
  if (FailNow()) return nullptr;
  void* p = __libc_calloc(k, n);
  if (p && armed) ++alive;
  return p;
}
void* realloc(void* old, size_t n) {
  if (FailNow()) return nullptr;
  void* p = __libc_realloc(old, n);
  if (p && !old && armed) ++alive;
  return p;
}
void free(void* p) {
  if (p && armed) --alive;
  __libc_free(p);
}
}

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
  }
}

std::string Program(size_t bytes) {
  static const char kCode[] = "558BEC83EC10F3A566AB0F1F440000E8000000002E8B0485001040000FC8C3";
  std::string s;
  while (s.size() < 2 * bytes) s += kCode;
  return s.substr(0, 2 * bytes);
}

template <typename Call>
void UnderEveryFailure(const char* name, Call call) {
  size_t n = 0;
  char* want = call(&n);
  Expect(want != nullptr, std::string(name) + ": works without failures");
  if (!want) return;
  const std::string expected(want, n);
  nemrik_free(want);
  for (long k = 1; k < 100000; ++k) {
    alive = 0;
    fired = false;
    countdown = k;
    armed = true;
    char* got = call(&n);
    armed = false;
    const bool hit = fired;
    const std::string listing = got ? std::string(got, n) : std::string();
    armed = true;  // the listing's own block counts until it is freed
    nemrik_free(got);
    armed = false;
    const std::string at = std::string(name) + ": allocation " + std::to_string(k);
    Expect(alive == 0, at + " leaves " + std::to_string(alive) + " blocks");
    if (!hit) {
      Expect(got && listing == expected, at + ": the call needs no more, so it works");
      std::printf("%s: %ld allocations failed in turn, each cleanly\n", name, k - 1);
      return;
    }
    Expect(!got || listing == expected, at + ": a listing that is not the listing");
    char* again = call(&n);
    Expect(again && std::string(again, n) == expected, at + ": the next call works");
    nemrik_free(again);
  }
  Expect(false, std::string(name) + ": never finished");
}

}  // namespace

int main() {
  for (size_t bytes : {0, 1, 100, 5000, 300000}) {
    const std::string hex = Program(bytes);
    std::string code;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      code += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    const std::string tag = std::to_string(bytes) + " bytes";
    UnderEveryFailure(("nemrik_disasm, " + tag).c_str(), [&](size_t* n) {
      return nemrik_disasm(hex.data(), hex.size(), NEMRIK_DEFAULT_ADDRESS, n);
    });
    UnderEveryFailure(("nemrik_disasm_bytes, " + tag).c_str(), [&](size_t* n) {
      return nemrik_disasm_bytes(reinterpret_cast<const uint8_t*>(code.data()), code.size(),
                                 NEMRIK_DEFAULT_ADDRESS, n);
    });
  }
  std::printf("%d failed\n", failures);
  return failures ? 1 : 0;
}
