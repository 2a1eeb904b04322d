// The frozen listing: an exhaustive enumeration of instruction forms and
// the code sections of the 32-bit system libraries, listed through the
// public interface and kept as digests, so that any change of the listing
// (or of the record walk, which must give the same records) is caught and
// named.
//
//   reference_listing write-forms FILE     the enumeration's digests
//   reference_listing check-forms FILE     compares; names what differs
//   reference_listing dump-forms BUCKET    the cases of a bucket and their
//                                          listings, one a line (to diff
//                                          two builds)
//   reference_listing write-corpus FILE    the libraries' digests
//   reference_listing check-corpus FILE    compares; exit 77 when no frozen
//                                          library is present as frozen
//
// The enumeration (see Enumerate): each opcode of the one-byte map and of
// the 0F map followed by every ModRM byte, every SIB byte where the ModRM
// asks for one, and displacement/immediate bytes in four patterns; the same
// near the top of the address space; each prefix before every opcode and
// ModRM; every pair of prefixes before every opcode with a few ModRMs; and
// every form cut short at each length. Each case is a few bytes listed
// whole with nemrik_disasm_bytes. A bucket is one opcode (or one prefix,
// one pair...) and holds a 64-bit digest of its cases' listings in order; a
// sub-bucket (one ModRM, or sixteen SIB bytes) holds a 16-bit one, enough
// to point at the few cases where the listing changed. The instruction of
// every case is also decoded as data (nemrik_decode_instruction) and must
// format to its record and keep the invariants of
// fuzz/instruction_invariants.h. The libraries' code is listed on one
// thread, on four, from its hex text and by the record walk, alike.
#include <nemrik/nemrik.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/instruction_invariants.h"
#include "tools/elf_text.h"

namespace {

constexpr uint32_t kAddress = NEMRIK_DEFAULT_ADDRESS;
// The commit whose listing the digests hold.
constexpr const char* kFrozenCommit = "c6c2d65";
// Near the top, so that branch targets wrap around 2^32.
constexpr uint32_t kHighAddress = 0xFFFFFFF8u;

// The bytes after ModRM (and SIB): displacements and immediates.
constexpr uint8_t kTails[4][8] = {
    {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x80, 0x00, 0x00, 0x80, 0x7F, 0x00, 0x80, 0x7F},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};
constexpr uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
// ModRM bytes for the prefix pairs: memory without SIB, disp32 alone, SIB
// with disp8, and a register.
constexpr uint8_t kPairModrms[] = {0x00, 0x05, 0x44, 0xC1};

uint64_t Fnv(uint64_t h, const void* p, size_t n) {
  const auto* s = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ s[i]) * 0x100000001B3ull;
  return h;
}
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

bool HasSib(uint8_t modrm) {
  return (modrm >> 6) != 3 && (modrm & 7) == 4;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// One case: its bytes, its address and its place.
struct Case {
  uint8_t bytes[24];
  size_t size;
  uint32_t address;
  unsigned sub;  // the sub-bucket within the bucket
};

// A bucket: a name and a way to produce its cases in order.
struct Bucket {
  std::string name;
  std::function<void(const std::function<void(const Case&)>&)> cases;
};

// Appends the case bytes PREFIX.. OPCODE.. MODRM [SIB] TAIL.
Case Make(std::initializer_list<uint8_t> head, uint8_t modrm, int sib, const uint8_t* tail,
          uint32_t address, unsigned sub) {
  Case c{};
  size_t n = 0;
  for (uint8_t b : head) c.bytes[n++] = b;
  c.bytes[n++] = modrm;
  if (sib >= 0) c.bytes[n++] = static_cast<uint8_t>(sib);
  std::memcpy(c.bytes + n, tail, 8);
  c.size = n + 8;
  c.address = address;
  c.sub = sub;
  return c;
}

// Every ModRM; SIB forms with every SIB byte (sub-buckets of sixteen),
// the others with each tail pattern (a sub-bucket per ModRM).
void FullModrm(std::initializer_list<uint8_t> head, uint32_t address,
               const std::function<void(const Case&)>& emit) {
  unsigned sub = 0;
  for (int m = 0; m < 256; ++m) {
    if (HasSib(static_cast<uint8_t>(m))) {
      for (int s = 0; s < 256; ++s)
        emit(Make(head, static_cast<uint8_t>(m), s, kTails[0], address, sub + s / 16));
      sub += 16;
    } else {
      for (const auto& tail : kTails)
        emit(Make(head, static_cast<uint8_t>(m), -1, tail, address, sub));
      ++sub;
    }
  }
}

std::vector<Bucket> Enumerate() {
  std::vector<Bucket> buckets;
  char name[64];
  for (int map = 0; map < 2; ++map) {
    for (int op = 0; op < 256; ++op) {
      const auto o = static_cast<uint8_t>(op);
      std::snprintf(name, sizeof name, "%s%02X", map ? "0F" : "", op);
      buckets.push_back({name, [map, o](const auto& emit) {
                           if (map)
                             FullModrm({0x0F, o}, kAddress, emit);
                           else
                             FullModrm({o}, kAddress, emit);
                         }});
    }
    // Near the top of the address space: every opcode and ModRM, one tail.
    buckets.push_back({map ? "high-0F" : "high", [map](const auto& emit) {
                         for (int op = 0; op < 256; ++op)
                           for (int m = 0; m < 256; ++m) {
                             const auto o = static_cast<uint8_t>(op);
                             const auto r = static_cast<uint8_t>(m);
                             emit(map ? Make({0x0F, o}, r, -1, kTails[(m >> 3) & 3], kHighAddress,
                                             static_cast<unsigned>(op))
                                      : Make({o}, r, -1, kTails[(m >> 3) & 3], kHighAddress,
                                             static_cast<unsigned>(op)));
                           }
                       }});
  }
  // Each prefix before every opcode and ModRM of both maps.
  for (uint8_t p : kPrefixes) {
    for (int map = 0; map < 2; ++map) {
      std::snprintf(name, sizeof name, "%02X-%s", p, map ? "0F" : "map");
      buckets.push_back(
          {name, [p, map](const auto& emit) {
             for (int op = 0; op < 256; ++op)
               for (int m = 0; m < 256; ++m) {
                 const auto o = static_cast<uint8_t>(op);
                 const auto r = static_cast<uint8_t>(m);
                 const uint8_t* tail = kTails[m & 1];
                 emit(map ? Make({p, 0x0F, o}, r, -1, tail, kAddress, static_cast<unsigned>(op))
                          : Make({p, o}, r, -1, tail, kAddress, static_cast<unsigned>(op)));
               }
           }});
    }
  }
  // Every pair of prefixes before every opcode of both maps, a few ModRMs.
  for (uint8_t p : kPrefixes) {
    std::snprintf(name, sizeof name, "%02X-pairs", p);
    buckets.push_back({name, [p](const auto& emit) {
                         for (unsigned qi = 0; qi < sizeof kPrefixes; ++qi)
                           for (int map = 0; map < 2; ++map)
                             for (int op = 0; op < 256; ++op)
                               for (uint8_t m : kPairModrms) {
                                 const auto o = static_cast<uint8_t>(op);
                                 const uint8_t q = kPrefixes[qi];
                                 const unsigned sub =
                                     qi * 512 + static_cast<unsigned>(map * 256 + op);
                                 emit(map ? Make({p, q, 0x0F, o}, m, -1, kTails[0], kAddress, sub)
                                          : Make({p, q, o}, m, -1, kTails[0], kAddress, sub));
                               }
                       }});
  }
  // Every opcode of both maps with a SIB, a 32-bit displacement and an
  // immediate, and with an operand-size prefix, cut short at each length:
  // the missing bytes read as 00.
  buckets.push_back(
      {"cut", [](const auto& emit) {
         for (int form = 0; form < 4; ++form)
           for (int op = 0; op < 256; ++op) {
             const auto o = static_cast<uint8_t>(op);
             const bool map = form & 1;
             Case full = (form & 2)
                             ? (map ? Make({0x66, 0x0F, o}, 0x84, 0x8D, kTails[0], kAddress, 0)
                                    : Make({0x66, o}, 0x84, 0x8D, kTails[0], kAddress, 0))
                             : (map ? Make({0x0F, o}, 0x84, 0x8D, kTails[0], kAddress, 0)
                                    : Make({o}, 0x84, 0x8D, kTails[0], kAddress, 0));
             for (size_t n = 1; n < full.size; ++n) {
               Case c = full;
               c.size = n;
               c.sub = static_cast<unsigned>(form * 256 + op);
               emit(c);
             }
           }
       }});
  return buckets;
}

// What is wrong with the instruction as data at code, whose record r
// nemrik_decode gave with length n: the same length, the same record when
// formatted, and the invariants; "" when nothing is.
std::string FactsFault(const uint8_t* code, size_t size, uint32_t address, size_t n,
                       const nemrik_record& r) {
  nemrik_instruction insn;
  nemrik_record formatted;
  if (nemrik_decode_instruction(code, size, address, &insn) != n)
    return "nemrik_decode_instruction's length is not the record's";
  if (nemrik_format_instruction(&insn, &formatted) != n || !nemrik_fuzz::SameRecord(formatted, r))
    return std::string("the instruction formats to ") + formatted.bytes + "|" + formatted.text +
           "|" + formatted.remark;
  return nemrik_fuzz::CheckInstruction(insn, r, code, size);
}

// The listing of one case, checked against the record walk over the same
// bytes: both must give the same records.
struct Lister {
  std::string walk;
  std::string error;

  // Returns the listing; sets error when the walk disagrees.
  std::string List(const Case& c) {
    size_t n = 0;
    char* p = nemrik_disasm_bytes(c.bytes, c.size, c.address, &n);
    if (!p) {
      std::fprintf(stderr, "nemrik_disasm_bytes failed\n");
      std::exit(2);
    }
    std::string listing(p, n);
    nemrik_free(p);
    Walk(c);
    if (walk != listing && error.empty())
      error = "case " + Hex(c.bytes, c.size) + ": the record walk gives\n  " + walk +
              "\nwhere the listing is\n  " + listing;
    return listing;
  }

  void Walk(const Case& c) {
    walk.clear();
    const uint8_t* code = c.bytes;
    size_t size = c.size;
    uint32_t address = c.address;
    nemrik_record r;
    size_t n;
    while ((n = nemrik_decode(code, size, address, &r)) != 0) {
      // The case's instruction as data (the records after it are other
      // cases' forms).
      if (code == c.bytes && error.empty()) {
        const std::string fault = FactsFault(code, size, address, n, r);
        if (!fault.empty()) error = "case " + Hex(c.bytes, c.size) + ": " + fault;
      }
      nemrik_fuzz::AppendRecord(walk, r);
      if (n >= size) break;
      code += n;
      size -= n;
      address += static_cast<uint32_t>(n);
    }
  }
};

struct Digests {
  uint64_t bucket = kFnvStart;
  std::vector<uint16_t> subs;  // by sub-bucket
  size_t cases = 0;
  std::string error;  // the first disagreement of the walk
};

uint16_t Fold(uint64_t h) {
  return static_cast<uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

Digests Digest(const Bucket& b) {
  Digests d;
  Lister lister;
  std::vector<uint64_t> subs;
  b.cases([&](const Case& c) {
    const std::string listing = lister.List(c);
    d.bucket = Fnv(d.bucket, listing.data(), listing.size() + 1);
    if (c.sub >= subs.size()) subs.resize(c.sub + 1, kFnvStart);
    subs[c.sub] = Fnv(subs[c.sub], listing.data(), listing.size() + 1);
    ++d.cases;
  });
  for (uint64_t h : subs) d.subs.push_back(Fold(h));
  d.error = lister.error;
  return d;
}

// Digests of every bucket, on a few threads.
std::vector<Digests> DigestAll(const std::vector<Bucket>& buckets) {
  std::vector<Digests> out(buckets.size());
  unsigned threads = std::thread::hardware_concurrency();
  if (const char* env = std::getenv("NEMRIK_REFERENCE_THREADS")) threads = std::atoi(env);
  if (threads < 1) threads = 1;
  if (threads > 8) threads = 8;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (size_t i = t; i < buckets.size(); i += threads) out[i] = Digest(buckets[i]);
    });
  for (auto& th : pool) th.join();
  return out;
}

// The file: a line per bucket, "NAME CASES DIGEST SUBS", SUBS the 16-bit
// sub-bucket digests as four hex digits each.
int WriteForms(const char* path) {
  const auto buckets = Enumerate();
  const auto all = DigestAll(buckets);
  std::ofstream f(path, std::ios::binary);
  f << "# The listing of the enumeration in tests/reference/reference_listing.cpp, frozen:\n"
       "# bucket, cases, 64-bit FNV-1a of the listings, 16-bit digests of the sub-buckets.\n";
  size_t cases = 0;
  for (size_t i = 0; i < buckets.size(); ++i) {
    if (!all[i].error.empty()) {
      std::fprintf(stderr, "%s\n", all[i].error.c_str());
      return 1;
    }
    char head[64];
    std::snprintf(head, sizeof head, " %zu %016llX ", all[i].cases,
                  static_cast<unsigned long long>(all[i].bucket));
    f << buckets[i].name << head;
    for (uint16_t s : all[i].subs) {
      char h[8];
      std::snprintf(h, sizeof h, "%04X", s);
      f << h;
    }
    f << '\n';
    cases += all[i].cases;
  }
  std::printf("%zu buckets, %zu cases written to %s\n", buckets.size(), cases, path);
  return f ? 0 : 1;
}

void DumpSub(const Bucket& b, unsigned sub, size_t limit) {
  Lister lister;
  size_t shown = 0;
  b.cases([&](const Case& c) {
    if (c.sub != sub || shown >= limit) return;
    ++shown;
    std::printf("    %s @%08X => %s\n", Hex(c.bytes, c.size).c_str(), c.address,
                lister.List(c).c_str());
  });
}

int CheckForms(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  std::map<std::string, std::string> frozen;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    frozen[line.substr(0, line.find(' '))] = line;
  }
  const auto buckets = Enumerate();
  const auto all = DigestAll(buckets);
  int differing = 0;
  size_t cases = 0;
  for (size_t i = 0; i < buckets.size(); ++i) {
    const Bucket& b = buckets[i];
    const Digests& d = all[i];
    cases += d.cases;
    if (!d.error.empty()) {
      std::printf("bucket %s: %s\n", b.name.c_str(), d.error.c_str());
      ++differing;
    }
    auto it = frozen.find(b.name);
    if (it == frozen.end()) {
      std::printf("bucket %s: not in %s\n", b.name.c_str(), path);
      ++differing;
      continue;
    }
    std::istringstream in(it->second);
    std::string name, digest, subs;
    size_t n = 0;
    in >> name >> n >> digest >> subs;
    char now[24];
    std::snprintf(now, sizeof now, "%016llX", static_cast<unsigned long long>(d.bucket));
    if (n == d.cases && digest == now) continue;
    ++differing;
    std::printf("bucket %s differs from the frozen listing (%zu cases, frozen %zu)\n",
                b.name.c_str(), d.cases, n);
    bool named = false;
    for (unsigned s = 0; s < d.subs.size() && !named; ++s) {
      char h[8];
      std::snprintf(h, sizeof h, "%04X", d.subs[s]);
      if (subs.compare(s * 4, 4, h) == 0) continue;
      std::printf("  first differing sub-bucket %u; its cases now list as:\n", s);
      DumpSub(b, s, 16);
      named = true;
    }
    if (!named) std::printf("  no sub-bucket digest tells which cases differ\n");
    std::printf(
        "  the frozen texts: 'reference_listing dump-forms %s' in a build of commit "
        "%s (or of the last commit that rewrote the digests), compared with the same "
        "here\n",
        b.name.c_str(), kFrozenCommit);
  }
  if (differing) {
    std::printf("%d of %zu buckets differ (%zu cases); the frozen file is %s\n", differing,
                buckets.size(), cases, path);
    return 1;
  }
  std::printf("%zu buckets, %zu cases: the listing is the frozen one\n", buckets.size(), cases);
  return 0;
}

int DumpForms(const char* name) {
  for (const Bucket& b : Enumerate()) {
    if (b.name != name) continue;
    Lister lister;
    b.cases([&](const Case& c) {
      std::printf("%u %s @%08X => %s\n", c.sub, Hex(c.bytes, c.size).c_str(), c.address,
                  lister.List(c).c_str());
    });
    return 0;
  }
  std::fprintf(stderr, "no bucket named %s\n", name);
  return 2;
}

// ---- The libraries' code.

// The 32-bit libraries whose code sections are frozen.
const char* const kLibraries[] = {
    "/lib32/libc.so.6",      "/lib32/libm.so.6",     "/lib32/ld-linux.so.2",
    "/lib32/libstdc++.so.6", "/lib32/libgcc_s.so.1", "/lib32/libquadmath.so.0",
    "/lib32/libgomp.so.1",
};
// Records per chunk digest: a difference is named to a chunk of this many.
constexpr size_t kChunkRecords = 4096;

using nemrik_tools::ReadText;
using nemrik_tools::Section;

// The digests of a library's listing: the whole, and per chunk of records.
struct CorpusDigest {
  uint64_t input = kFnvStart, listing = kFnvStart;
  size_t records = 0;
  std::vector<uint16_t> chunks;
  std::vector<uint32_t> chunk_addresses;
};

CorpusDigest DigestListing(const Section& s, const char* listing, size_t n) {
  CorpusDigest d;
  d.input = Fnv(d.input, s.code.data(), s.code.size());
  d.listing = Fnv(d.listing, listing, n);
  uint64_t chunk = kFnvStart;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (listing[i] != '#') continue;
    if (d.records % kChunkRecords == 0)
      d.chunk_addresses.push_back(static_cast<uint32_t>(std::strtoul(
          std::string(listing + start, listing + std::min(n, start + 8)).c_str(), nullptr, 16)));
    chunk = Fnv(chunk, listing + start, i + 1 - start);
    start = i + 1;
    if (++d.records % kChunkRecords == 0) {
      d.chunks.push_back(Fold(chunk));
      chunk = kFnvStart;
    }
  }
  if (d.records % kChunkRecords) d.chunks.push_back(Fold(chunk));
  return d;
}

// Lists a library four ways (one thread, several, the hex text, the record
// walk), each of which must give the same listing; returns its digests.
bool ListLibrary(const char* path, const Section& s, CorpusDigest* out) {
  size_t n = 0, np = 0;
  char* one = nemrik_disasm_bytes(s.code.data(), s.code.size(), s.address, &n);
  char* many = nemrik_disasm_bytes_parallel(s.code.data(), s.code.size(), s.address, 4, &np);
  const std::string hex = Hex(s.code.data(), s.code.size());
  size_t nt = 0;
  char* text = nemrik_disasm(hex.data(), hex.size(), s.address, &nt);
  if (!one || !many || !text) {
    std::fprintf(stderr, "listing %s failed\n", path);
    std::exit(2);
  }
  bool ok = true;
  if (n != np || std::memcmp(one, many, n) != 0) {
    std::printf("%s: the listing on 4 threads differs from the one on one thread\n", path);
    ok = false;
  }
  if (n != nt || std::memcmp(one, text, n) != 0) {
    std::printf("%s: the listing of the hex text differs from the one of the bytes\n", path);
    ok = false;
  }
  nemrik_free(text);
  *out = DigestListing(s, one, n);
  // The record walk over the whole section.
  std::string walk;
  {
    const uint8_t* code = s.code.data();
    size_t size = s.code.size();
    uint32_t address = s.address;
    nemrik_record r;
    size_t k, at = 0;
    while (size && (k = nemrik_decode(code, size, address, &r)) != 0) {
      walk.clear();
      nemrik_fuzz::AppendRecord(walk, r);
      if (at + walk.size() > n || std::memcmp(one + at, walk.data(), walk.size()) != 0) {
        const char* end = static_cast<const char*>(std::memchr(one + at, '#', n - at));
        std::printf("%s: the record walk gives %s where the listing has %.*s\n", path, walk.c_str(),
                    static_cast<int>(end ? end + 1 - (one + at) : 0), one + at);
        ok = false;
        break;
      }
      at += walk.size();
      if (k >= size) break;
      code += k;
      size -= k;
      address += static_cast<uint32_t>(k);
    }
  }
  nemrik_free(one);
  nemrik_free(many);
  return ok;
}

// The file: a line per library, "PATH BYTES INPUT RECORDS LISTING CHUNKS".
int WriteCorpus(const char* path) {
  std::ofstream f(path, std::ios::binary);
  f << "# The listing of the libraries' .text, frozen: path, bytes, FNV-1a of the bytes,\n"
       "# records, FNV-1a of the listing, 16-bit digests of each "
    << kChunkRecords << " records.\n";
  for (const char* lib : kLibraries) {
    Section s;
    std::string why;
    if (!ReadText(lib, &s, &why)) {
      std::printf("%s: %s, not frozen\n", lib, why.c_str());
      continue;
    }
    CorpusDigest d;
    if (!ListLibrary(lib, s, &d)) return 1;
    char line[128];
    std::snprintf(line, sizeof line, "%s %zu %016llX %zu %016llX ", lib, s.code.size(),
                  static_cast<unsigned long long>(d.input), d.records,
                  static_cast<unsigned long long>(d.listing));
    f << line;
    for (uint16_t c : d.chunks) {
      char h[8];
      std::snprintf(h, sizeof h, "%04X", c);
      f << h;
    }
    f << '\n';
    std::printf("%s: %zu bytes, %zu records\n", lib, s.code.size(), d.records);
  }
  return f ? 0 : 1;
}

int CheckCorpus(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  int checked = 0, differing = 0;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string lib, input, listing, chunks;
    size_t bytes = 0, records = 0;
    in >> lib >> bytes >> input >> records >> listing >> chunks;
    Section s;
    std::string why;
    if (!ReadText(lib.c_str(), &s, &why)) {
      std::printf("SKIPPED %s: %s%s\n", lib.c_str(), why.c_str(),
                  why == "absent" ? " (apt-get install libc6-i386 lib32stdc++6 lib32gcc-s1)" : "");
      continue;
    }
    CorpusDigest d;
    const bool roads = ListLibrary(lib.c_str(), s, &d);
    char now[24];
    std::snprintf(now, sizeof now, "%016llX", static_cast<unsigned long long>(d.input));
    if (s.code.size() != bytes || input != now) {
      std::printf(
          "SKIPPED %s: its code is not the frozen one (%zu bytes, frozen %zu): another "
          "version of the library\n",
          lib.c_str(), s.code.size(), bytes);
      continue;
    }
    ++checked;
    std::snprintf(now, sizeof now, "%016llX", static_cast<unsigned long long>(d.listing));
    if (roads && d.records == records && listing == now) {
      std::printf("%s: %zu records, the frozen listing\n", lib.c_str(), d.records);
      continue;
    }
    ++differing;
    std::printf("%s: the listing differs from the frozen one (%zu records, frozen %zu)\n",
                lib.c_str(), d.records, records);
    for (size_t c = 0; c < d.chunks.size(); ++c) {
      char h[8];
      std::snprintf(h, sizeof h, "%04X", d.chunks[c]);
      if (chunks.compare(c * 4, 4, h) == 0) continue;
      std::printf("  first differing chunk: records %zu to %zu, from address %08X\n",
                  c * kChunkRecords, (c + 1) * kChunkRecords - 1, d.chunk_addresses[c]);
      break;
    }
  }
  if (differing) return 1;
  if (!checked) {
    std::printf("SKIPPED: none of the frozen libraries is present as frozen\n");
    return 77;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "write-forms") return WriteForms(argv[2]);
  if (mode == "check-forms") return CheckForms(argv[2]);
  if (mode == "dump-forms") return DumpForms(argv[2]);
  if (mode == "write-corpus") return WriteCorpus(argv[2]);
  if (mode == "check-corpus") return CheckCorpus(argv[2]);
  std::fprintf(stderr,
               "usage: reference_listing write-forms|check-forms|write-corpus|check-corpus FILE\n"
               "       reference_listing dump-forms BUCKET\n");
  return 2;
}
