// Decoding alone, no text: nemrik_decode_instruction against Zydis's
// ZydisDecoderDecodeFull and Capstone with detail on, over the same bytes
// (the corpus, bench/corpus/libc_text.bin) in the same run. Each decoder
// walks the code linearly (one byte on where it decodes nothing); the
// passes are interleaved and repeated, and the medians are printed as MB/s,
// ns per instruction and as ratios to Nemrik.
//
// usage: nemrik_decode_peers [--corpus DIR] [--reps N] [--min-time SECONDS]
//                            [--only NAME --once]
// --only NAME --once runs one pass of one decoder (a part of its name),
// for callgrind: bench/profile.sh counts a pass that way.
#include <Zydis/Zydis.h>
#include <capstone/capstone.h>
#include <nemrik/nemrik.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#ifndef NEMRIK_BENCH_CORPUS_DIR
#define NEMRIK_BENCH_CORPUS_DIR "bench/corpus"
#endif

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "nemrik_decode_peers: %s\n", why.c_str());
  std::exit(1);
}

// The input shared by the passes, which take it by const reference and move their own cursors over
// it, so each pass starts again at the first byte.
struct Code {
  std::vector<uint8_t> bytes;
  uint32_t address = 0x401000;
};

// What a pass leaves: instructions decoded and a sum of fields, so that no
// decoder's work can be dropped by the compiler.
struct Pass {
  size_t instructions = 0;
  // The passes add different fields, numbered by each library in its own way, so sums are
  // comparable only between runs of the same decoder.
  uint64_t check = 0;
};

// ctx is borrowed, not owned, and must point to the type that pass casts it to; NemrikPass ignores
// it and gets null.
struct Decoder {
  const char* name;
  Pass (*pass)(void* ctx, const Code& code);
  void* ctx;
};

Pass NemrikPass(void*, const Code& code) {
  Pass p;
  const uint8_t* at = code.bytes.data();
  size_t left = code.bytes.size();
  uint32_t address = code.address;
  nemrik_instruction insn;
  size_t n;
  // A return of 0 ends the walk; any other value is the number of bytes to move on.
  while ((n = nemrik_decode_instruction(at, left, address, &insn)) != 0) {
    ++p.instructions;
    p.check += insn.mnemonic + insn.operand_count + insn.flow;
    // Leaving here when the last bytes are consumed keeps left, which is unsigned, from wrapping
    // and avoids a further call with nothing left.
    if (n >= left) break;
    at += n;
    left -= n;
    address += static_cast<uint32_t>(n);
  }
  return p;
}

Pass ZydisPass(void* ctx, const Code& code) {
  const ZydisDecoder* decoder = static_cast<const ZydisDecoder*>(ctx);
  Pass p;
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  size_t at = 0;
  const size_t size = code.bytes.size();
  while (at < size) {
    if (ZYAN_SUCCESS(
            ZydisDecoderDecodeFull(decoder, code.bytes.data() + at, size - at, &insn, operands))) {
      ++p.instructions;
      p.check += insn.mnemonic + insn.operand_count_visible + insn.meta.category;
      at += insn.length;
    } else {
      // A failed decode sets no usable length, so the walk moves one byte itself; the byte is not
      // counted as an instruction.
      ++at;
    }
  }
  return p;
}

Pass CapstonePass(void* ctx, const Code& code) {
  const csh handle = *static_cast<const csh*>(ctx);
  Pass p;
  // One instruction record is reused for the whole walk. cs_malloc attaches the detail block only
  // if detail is already on for the handle, and the sum below reads through that pointer.
  cs_insn* insn = cs_malloc(handle);
  const uint8_t* at = code.bytes.data();
  size_t left = code.bytes.size();
  uint64_t address = code.address;
  while (left) {
    // On success the call itself advances at, left and address; on failure it leaves them alone,
    // so the other branch must move all three together.
    if (cs_disasm_iter(handle, &at, &left, &address, insn)) {
      ++p.instructions;
      p.check += insn->id + insn->detail->x86.op_count + insn->detail->groups_count;
    } else {
      ++at;
      --left;
      ++address;
    }
  }
  cs_free(insn, 1);
  return p;
}

__attribute__((noinline)) Pass RunPass(const Decoder& d, const Code& code) {
  return d.pass(d.ctx, code);
}

// Takes a copy, so the caller's order survives the sort. v must not be empty. An even count gives
// the upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = NEMRIK_BENCH_CORPUS_DIR, only;
  int reps = 5;
  double min_time = 0.5;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--reps" && i + 1 < argc)
      reps = std::atoi(argv[++i]);
    else if (a == "--min-time" && i + 1 < argc)
      min_time = std::atof(argv[++i]);
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--once")
      once = true;
    else
      Fail(
          "usage: nemrik_decode_peers [--corpus DIR] [--reps N] [--min-time SECONDS] "
          "[--only NAME --once]");
  }
  // Text that is not a number reads as 0 and is refused here; the negated comparison also refuses
  // NaN.
  if (reps < 1 || !(min_time > 0)) Fail("--reps and --min-time must be positive");
  // True when exactly one of the two was given. The timed table can therefore rely on the full
  // decoder list.
  if (!only.empty() != once) Fail("--only and --once go together");

  Code code;
  {
    const std::string path = dir + "/libc_text.bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path + " (run bench/prepare_corpus.sh)");
    code.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (code.bytes.empty()) Fail(path + " is empty");
  }

  ZydisDecoder zydis;
  if (!ZYAN_SUCCESS(ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)))
    Fail("ZydisDecoderInit failed");
  csh capstone;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &capstone) != CS_ERR_OK) Fail("cs_open failed");
  // Must come before any CapstonePass, which allocates its record according to this setting.
  cs_option(capstone, CS_OPT_DETAIL, CS_OPT_ON);

  // Nemrik has to stay first, because the table takes entry 0 as the base of its ratios. The
  // contexts point at locals of main, which outlive the list.
  std::vector<Decoder> decoders = {
      {"nemrik_decode_instruction", NemrikPass, nullptr},
      {"ZydisDecoderDecodeFull", ZydisPass, &zydis},
      {"Capstone, detail on", CapstonePass, &capstone},
  };
  if (!only.empty()) {
    decoders.erase(std::remove_if(decoders.begin(), decoders.end(),
                                  [&](const Decoder& d) {
                                    return std::string(d.name).find(only) == std::string::npos;
                                  }),
                   decoders.end());
    if (decoders.empty()) Fail("no decoder named " + only);
  }
  if (once) {
    for (const Decoder& d : decoders) {
      const Pass p = RunPass(d, code);
      std::printf("%s: %zu records, check %llu\n", d.name, p.instructions,
                  static_cast<unsigned long long>(p.check));
    }
    cs_close(&capstone);
    return 0;
  }

  std::vector<size_t> counts(decoders.size());
  std::vector<std::vector<double>> seconds(decoders.size());
  // An untimed pass per decoder warms it up and gives the instruction count that the ns/insn
  // column divides by.
  for (size_t i = 0; i < decoders.size(); ++i) counts[i] = RunPass(decoders[i], code).instructions;
  for (int rep = 0; rep < reps; ++rep) {
    for (size_t i = 0; i < decoders.size(); ++i) {
      size_t passes = 0;
      const auto start = std::chrono::steady_clock::now();
      double elapsed = 0;
      // Runs at least one pass and stops only between passes. With a minimum of 0.5 s and passes
      // of 0.2 s, three passes take 0.6 s and 0.2 s per pass is stored.
      do {
        RunPass(decoders[i], code);
        ++passes;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      } while (elapsed < min_time);
      seconds[i].push_back(elapsed / static_cast<double>(passes));
    }
  }
  cs_close(&capstone);

  std::printf(
      "corpus: %s/libc_text.bin, %zu bytes; %d repetitions, interleaved, >= %.2f s "
      "each; medians\n",
      dir.c_str(), code.bytes.size(), reps, min_time);
  std::printf("%-28s %12s %10s %10s %12s\n", "decoder (no text)", "instructions", "MB/s", "ns/insn",
              "nemrik is");
  const double ours = Median(seconds[0]);
  for (size_t i = 0; i < decoders.size(); ++i) {
    // For 1,000,000 bytes and 400,000 instructions, a median of 0.02 s prints 50.0 MB/s and 50.00
    // ns/insn; if Nemrik's median is 0.01 s, the last column shows 2.00x, and above 1 means Nemrik
    // is faster.
    const double s = Median(seconds[i]);
    std::printf("%-28s %12zu %10.1f %10.2f %11.2fx\n", decoders[i].name, counts[i],
                static_cast<double>(code.bytes.size()) / s / 1e6,
                s * 1e9 / static_cast<double>(counts[i]), s / ours);
  }
  return 0;
}
