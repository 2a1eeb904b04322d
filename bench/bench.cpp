// nemrik_bench: Nemrik's listing against Zydis, Capstone and diStorm on the
// same machine code. Each repetition runs every road in turn (A B C D A B C D
// ...), each for at least the minimum time; the report gives the medians over
// the repetitions and, for every road, the median of the per-repetition
// ratios of the reference road's throughput to its own.
//
// usage: nemrik_bench [--corpus DIR] [--reps N] [--min-time SECONDS]
//                     [--only TEXT] [--once] [--sample K] [--module PATH]
//                     [--no-pin] [--cpu-time] [--scale K]
// DIR holds libc_text.bin and libc_text.hex (bench/prepare_corpus.sh).
// --only keeps the roads whose name contains TEXT; --once makes one pass of
// each road, untimed, and prints its record count (for a profiler: every pass
// runs inside RunPass); --sample prints the first K records of every road;
// --module names the plug-in module for the plug-in road; --no-pin lets the
// process move between processors; --cpu-time times with the processor time
// of the thread instead of the wall clock (less noise on a shared machine,
// but blind to waiting); --scale repeats the corpus K times.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <thread>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

#include "bench/roads.h"

namespace {

using nemrik_bench::Corpus;
using nemrik_bench::OutBuffer;
using nemrik_bench::Road;

#ifndef NEMRIK_BENCH_CORPUS_DIR
#define NEMRIK_BENCH_CORPUS_DIR "bench/corpus"
#endif

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "nemrik_bench: %s\n", message.c_str());
  std::exit(2);
}

std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail("cannot open " + path + " (run bench/prepare_corpus.sh)");
  std::string s;
  char chunk[1 << 16];
  size_t k;
  while ((k = std::fread(chunk, 1, sizeof chunk, f)) > 0) s.append(chunk, k);
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) Fail("cannot read " + path);
  return s;
}

// The corpus, scale times over (a larger input for the roads whose cost
// grows with the size: first touches, copies, reservations).
Corpus LoadCorpus(const std::string& dir, int scale) {
  Corpus c;
  const std::string bin = ReadFile(dir + "/libc_text.bin");
  const std::string hex = ReadFile(dir + "/libc_text.hex");
  if (hex.size() != 2 * bin.size()) Fail("libc_text.hex does not match libc_text.bin");
  for (int k = 0; k < scale; ++k) {
    c.hex += hex;
    c.bytes.insert(c.bytes.end(), bin.begin(), bin.end());
  }
  c.count = c.bytes.size();
  c.bytes.resize(c.count + nemrik_bench::kCorpusPadding, 0);
  return c;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string CpuName() {
  FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (!f) return "unknown";
  char line[512];
  std::string name = "unknown";
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) == 0) {
      const char* colon = std::strchr(line, ':');
      if (colon) {
        name = colon + 2;
        if (!name.empty() && name.back() == '\n') name.pop_back();
      }
      break;
    }
  }
  std::fclose(f);
  return name;
}

// Keeps the process on the processor it started on, so that the roads of
// one repetition share one core and its caches.
void PinToCurrentCpu() {
#ifdef __linux__
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
#endif
}

constexpr const char kUsage[] =
    "usage: nemrik_bench [--corpus DIR] [--reps N] [--min-time SECONDS]\n"
    "                    [--only TEXT] [--once] [--sample K] [--module PATH]\n"
    "                    [--no-pin] [--cpu-time] [--scale K]\n";

struct Active {
  const Road* road;
  void* ctx;
  OutBuffer out;
  nemrik_bench::Output view{nullptr, 0};
  size_t output_bytes = 0;
  size_t records = 0;
  std::vector<double> mbs;     // per repetition, input bytes / 1e6 / s
  std::vector<double> ips;     // per repetition, instructions / s
  std::vector<double> ratio;   // per repetition, reference MB/s / this MB/s
  std::vector<double> faults;  // per repetition, page faults per pass
};

// Seconds of the wall clock, or of the processor time of this thread.
double Now(bool cpu) {
  if (cpu) {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Page faults of the process so far, the ones served without I/O included.
double PageFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// Every pass goes through here, so that a profiler can collect exactly the
// passes (valgrind --toggle-collect='*RunPass*').
__attribute__((noinline)) void RunPass(Active& a, const Corpus& corpus) {
  if (!a.road->pass(a.ctx, corpus, &a.out, &a.view)) Fail(std::string(a.road->name) + " failed");
}

void PrintSample(const Active& a, int sample) {
  std::printf("%s:\n", a.road->name);
  const char* p = a.view.data;
  const char* end = a.view.data + a.view.size;
  for (int k = 0; k < sample && p < end; ++k) {
    const char* hash = std::find(p, end, '#');
    std::printf("  %.*s#\n", static_cast<int>(hash - p), p);
    p = hash + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = NEMRIK_BENCH_CORPUS_DIR;
  std::string only;
  int reps = 5;
  double min_time = 1.0;
  int sample = 0;
  bool once = false;
  bool pin = true;
  bool cpu_clock = false;
  int scale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else if (a == "--min-time" && i + 1 < argc) {
      min_time = std::atof(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--module" && i + 1 < argc) {
      nemrik_bench::ModulePath() = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::atoi(argv[++i]);
    } else if (a == "--cpu-time") {
      cpu_clock = true;
    } else if (a == "--no-pin") {
      pin = false;
    } else if (a == "--once") {
      once = true;
    } else if (a == "--sample" && i + 1 < argc) {
      sample = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (reps < 1 || !(min_time > 0) || scale < 1)
    Fail("--reps, --min-time and --scale must be positive");

  const Corpus corpus = LoadCorpus(dir, scale);
  if (pin) PinToCurrentCpu();

  std::deque<Active> roads;  // an OutBuffer stays where it is
  for (const Road& r : nemrik_bench::Roads()) {
    if (!only.empty() && std::string(r.name).find(only) == std::string::npos) continue;
    std::string error;
    void* ctx = r.open(&error);
    if (!ctx) {
      std::fprintf(stderr, "nemrik_bench: skipping %s: %s\n", r.name, error.c_str());
      continue;
    }
    roads.emplace_back();
    roads.back().road = &r;
    roads.back().ctx = ctx;
  }
  if (roads.empty()) Fail("no road to run");

  // A first pass of each road warms it up and gives its output.
  for (Active& a : roads) {
    RunPass(a, corpus);
    a.output_bytes = a.view.size;
    a.records = static_cast<size_t>(std::count(a.view.data, a.view.data + a.view.size, '#'));
    if (sample > 0) PrintSample(a, sample);
  }
  if (once) {
    for (const Active& a : roads) {
      std::printf("%s: %zu records, %zu output bytes from %zu input bytes\n", a.road->name,
                  a.records, a.output_bytes, corpus.count);
    }
    for (Active& a : roads) a.road->close(a.ctx);
    return 0;
  }

  // The ratios compare with the reference road, or with the first road
  // when --only left it out.
  size_t ref = 0;
  for (size_t i = 0; i < roads.size(); ++i) {
    if (roads[i].road->reference) ref = i;
  }

  for (int rep = 0; rep < reps; ++rep) {
    for (Active& a : roads) {
      size_t passes = 0;
      const double f0 = PageFaults();
      const double t0 = Now(cpu_clock);
      double elapsed = 0;
      do {
        RunPass(a, corpus);
        ++passes;
        elapsed = Now(cpu_clock) - t0;
      } while (elapsed < min_time);
      if (a.view.size != a.output_bytes) Fail(std::string(a.road->name) + " changed its output");
      a.mbs.push_back(static_cast<double>(corpus.count) * passes / elapsed / 1e6);
      a.ips.push_back(static_cast<double>(a.records) * passes / elapsed);
      a.faults.push_back((PageFaults() - f0) / static_cast<double>(passes));
    }
    for (Active& a : roads) a.ratio.push_back(roads[ref].mbs.back() / a.mbs.back());
  }

  std::printf("corpus: %s/libc_text.bin%s, %zu bytes (%zu characters of hex for nemrik)\n",
              dir.c_str(), scale > 1 ? (" x" + std::to_string(scale)).c_str() : "", corpus.count,
              corpus.hex.size());
  std::printf("machine: %s, %u processors; %s\n", CpuName().c_str(),
              std::thread::hardware_concurrency(), nemrik_bench::PeerVersions().c_str());
  std::printf(
      "runs: %d repetitions, interleaved, each road >= %.2f s (%s) per repetition; medians\n", reps,
      min_time, cpu_clock ? "thread processor time" : "wall clock");
  std::printf("MB/s: input bytes of machine code (10^6 per MB) per second\n");
  std::printf("ratio: %s MB/s over the road's MB/s, median of the per-repetition ratios\n",
              roads[ref].road->name);
  std::printf("spread: (largest - smallest) / median of the road's MB/s over the repetitions\n");
  std::printf("faults/pass: page faults of the process per pass over the corpus\n\n");
  std::printf("%-34s %9s %8s %10s %14s %9s %12s %7s\n", "road", "MB/s", "spread", "Minstr/s",
              "output bytes", "records", "faults/pass", "ratio");
  for (const Active& a : roads) {
    const double mbs = Median(a.mbs);
    const auto [lo, hi] = std::minmax_element(a.mbs.begin(), a.mbs.end());
    std::printf("%-34s %9.2f %7.1f%% %10.3f %14zu %9zu %12.0f %7.2f\n", a.road->name, mbs,
                100 * (*hi - *lo) / mbs, Median(a.ips) / 1e6, a.output_bytes, a.records,
                Median(a.faults), Median(a.ratio));
  }
  for (Active& a : roads) a.road->close(a.ctx);
  return 0;
}
