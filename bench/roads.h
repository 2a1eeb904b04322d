// The roads the benchmark measures: each one turns the whole corpus into
// one memory buffer of records, one record per instruction.
#ifndef NEMRIK_BENCH_ROADS_H_
#define NEMRIK_BENCH_ROADS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/record_writer.h"

namespace nemrik_bench {

constexpr uint32_t kBaseAddress = 0x401000;

// The same machine code twice: as upper-case hex text for Nemrik and as raw
// bytes (followed by zero padding) for the byte roads.
struct Corpus {
  std::string hex;
  std::vector<uint8_t> bytes;  // count bytes, then kCorpusPadding zeros
  size_t count = 0;
};
constexpr size_t kCorpusPadding = 64;

// The records of one pass; they stay valid until the next pass of the road.
struct Output {
  const char* data;
  size_t size;
};

struct Road {
  const char* name;
  // Prepares a context; nullptr with a message when the road cannot run.
  void* (*open)(std::string* error);
  void (*close)(void* ctx);
  // One pass over the whole corpus. A road that writes its own records
  // writes them into out, replacing its content; a road that receives them
  // from elsewhere keeps them in its context. Returns false when the road
  // failed.
  bool (*pass)(void* ctx, const Corpus& corpus, OutBuffer* out, Output* records);
  // Whether this is the road that the ratios compare with every other.
  bool reference;
};

// The roads in the order in which a repetition runs them.
const std::vector<Road>& Roads();

// The plug-in module that the plug-in road loads; set it before the roads
// are opened. Defaults to the module of the build.
std::string& ModulePath();

// Versions of the peer libraries, for the heading of the report.
std::string PeerVersions();

}  // namespace nemrik_bench

#endif  // NEMRIK_BENCH_ROADS_H_
