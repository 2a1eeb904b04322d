#!/usr/bin/env python3
"""Mutation check: makes small, realistic faults one at a time and runs the
suites that should catch each.

    tools/mutate.py [--list] [--keep] [--jobs N] [ROW...]

Each row of MUTATIONS names a file, a text found exactly once in it, its
replacement and the suites expected to catch the fault. The files of the
tree (tracked, and new ones not ignored) are copied into a scratch folder
and built there once (x86-64, Release); then, for each row, the text is
replaced, the tree rebuilt, the suites run and the file put back. A row is

    caught    a suite failed,
    survived  every suite passed: a fault the tests miss,
    stale     the text is not in the file (or not once): the code moved on;
              the row needs writing again,
    no build  the mutated tree does not build: the row needs another fault.

Prints one line per row and a tally; exits 1 when a row survived, 2 when
none survived but a row is stale or did not build, 0 otherwise. ROW
arguments pick rows by name (a substring). Meant to be run by hand and
before a release, not on every change: a full run takes a while.

Suites: "ctest:REGEX" runs the scratch build's ctest -R REGEX; "python:EXPR"
runs tests/python/run.sh -k EXPR; "npm" runs tests/npm/run.sh.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

VECTORS = "ctest:Vector|Api\\."
CLI = "ctest:cli_|jobs_test"

# (name, file, text, replacement, suites)
MUTATIONS = [
    # The faults that once passed every suite.
    ("decode reads past the caller's buffer", "builder/api.cpp",
     "if (size < nemrik::kPadding) {", "if (size < 1) {", ["ctest:Api\\.DecodeOfEveryCut"]),
    ("prefix_count left 0", "builder/api.cpp",
     "record->prefix_count = d.PrefixCount;", "record->prefix_count = 0;",
     ["ctest:Api\\.PrefixCount"]),
    ("a conversion part no thread took is left unconverted", "builder/parallel.cpp",
     "for (size_t k = next.fetch_add(1); k < tasks; k = next.fetch_add(1)) task(ctx, k);",
     "const size_t k = next.fetch_add(1);\n    if (k < tasks) task(ctx, k);",
     ["ctest:ThreadFaults\\.Conversion"]),
    ("the buffer grows while chunk copies run", "builder/parallel.cpp",
     "        caller_.wait(lock, [&] { return stop_ || copying_ == 0; });\n        if (stop_) break;\n",
     "", ["ctest:ThreadFaults\\.BufferGrows"]),
    ("threads = 0 takes every processor for any input", "builder/parallel.cpp",
     "const size_t useful = count / kBytesPerThread;",
     "const size_t useful = count / (kBytesPerThread / 4);",
     ["ctest:ThreadFaults\\.ThreadsForZero"]),
    ("threads = 0 ignores the input size", "builder/parallel.cpp",
     "return useful < cores ? static_cast<unsigned>(useful) : cores;", "return cores;",
     ["ctest:ThreadFaults\\.ThreadsForZero"]),
    ("the odd last digit is not converted on threads", "builder/parallel.cpp",
     "2 * (b - a) + (last ? (n & 1) : 0)", "2 * (b - a)", ["ctest:Api\\.OddLength"]),
    ("-j 1024 refused", "cli/main.cpp", "n > 1024 ||", "n > 1023 ||", ["ctest:jobs_test"]),
    ("-j 1025 accepted", "cli/main.cpp", "n > 1024 ||", "n > 1025 ||", ["ctest:jobs_test"]),
    ("--base 0X10 not read as hex", "cli/select.cpp",
     "(s[1] == 'x' || s[1] == 'X')", "s[1] == 'x'", ["ctest:cli_test"]),
    ("ELF code ending at 2^32 refused", "containers/elf.cpp",
     "if (s.code && uint64_t{s.address} + s.size > (uint64_t{1} << 32))",
     "if (s.code && uint64_t{s.address} + s.size >= (uint64_t{1} << 32))", ["ctest:containers"]),
    ("ELF code one byte past 2^32 accepted", "containers/elf.cpp",
     "if (s.code && uint64_t{s.address} + s.size > (uint64_t{1} << 32))",
     "if (s.code && uint64_t{s.address} + s.size > (uint64_t{1} << 32) + 1)", ["ctest:containers"]),
    ("PE code ending at 2^32 refused", "containers/pe.cpp",
     "if (address + s.size > (uint64_t{1} << 32))", "if (address + s.size >= (uint64_t{1} << 32))",
     ["ctest:containers"]),
    ("PE code one byte past 2^32 accepted", "containers/pe.cpp",
     "if (address + s.size > (uint64_t{1} << 32))",
     "if (address + s.size > (uint64_t{1} << 32) + 1)", ["ctest:containers"]),
    ("labels of a relocatable object at their offsets", "containers/elf.cpp",
     "if (type == 1) c.address += out->sections[shndx].address;", "", ["ctest:containers"]),
    ("Python: the GIL kept while the listing is built", "python/src/_nemrik.c",
     "    Py_BEGIN_ALLOW_THREADS text = list_code(j, length);\n    Py_END_ALLOW_THREADS\n",
     "    text = list_code(j, length);\n", ["python:gil_released"]),
    ("Python: records(str) keeps the GIL", "python/src/_nemrik.c",
     "ok = text != NULL && (it->listing = build(&j, NULL)) != NULL;",
     "size_t unused;\n    ok = text != NULL && (it->listing = list_code(&j, &unused)) != NULL;",
     ["python:gil_released"]),
    ("npm: room for two bytes a character", "npm/core.js",
     "size = 3 * s.length;", "size = 2 * s.length;", ["npm"]),
    # A wrong name in each name table.
    ("Regs/regs: bh", "listing/tables.cpp", 'MakeName("bh")', 'MakeName("dh")', [VECTORS]),
    ("Regs/regs: di", "listing/tables.cpp", 'MakeName("di")', 'MakeName("si")', [VECTORS]),
    ("Regs/regs: edi", "listing/tables.cpp", 'MakeName("edi")', 'MakeName("esi")', [VECTORS]),
    ("regSize: (108)Byte", "listing/tables.cpp", 'MakeName("(108)Byte")', 'MakeName("(28)Byte")',
     [VECTORS]),
    ("regSize: TByte", "listing/tables.cpp", 'MakeName("TByte")', 'MakeName("Tbyte")', [VECTORS]),
    ("regSize: (512)Byte", "listing/tables.cpp", 'MakeName("(512)Byte")', 'MakeName("(256)Byte")',
     [VECTORS]),
    ("Segs/segs: GS", "listing/tables.cpp", 'MakeName("FS"), MakeName("GS")',
     'MakeName("FS"), MakeName("FS")', [VECTORS]),
    ("addr16: BP+DI", "listing/tables.cpp", 'MakeName("BP+DI")', 'MakeName("BP+SI")', [VECTORS]),
    ("Instructions: sbb", "listing/tables.cpp", 'MakeName("sbb")', 'MakeName("adc")', [VECTORS]),
    ("ArtimaticInstructions: rcr", "listing/tables.cpp", 'MakeName("rcr")', 'MakeName("rcl")',
     [VECTORS]),
    ("InstructionsSet2: idiv", "listing/tables.cpp", 'MakeName("idiv")', 'MakeName("div")',
     [VECTORS]),
    ("InstructionsSet3: dec", "listing/tables.cpp",
     'InstructionsSet3Names[8] = {MakeName("inc"), MakeName("dec")',
     'InstructionsSet3Names[8] = {MakeName("inc"), MakeName("inc")', [VECTORS]),
    ("InstructionsSet4: jmp far", "listing/tables.cpp", 'MakeName("jmp far")',
     'MakeName("jmp")', [VECTORS]),
    ("FpuRegs: st(6)", "listing/tables.cpp", 'MakeName("st(6)")', 'MakeName("st(5)")', [VECTORS]),
    ("FpuInstructions: fsubr", "listing/tables.cpp", 'MakeName("fsubr")', 'MakeName("fsub")',
     [VECTORS]),
    ("FpuInstructionsSigned: ficomp", "listing/tables.cpp", 'MakeName("ficomp")',
     'MakeName("ficom")', [VECTORS]),
    ("FpuInstructionsSet2: fstenv", "listing/tables.cpp", 'MakeName("fstenv")',
     'MakeName("fldenv")', [VECTORS]),
    ("FpuInstructionsSet2Signed: fld", "listing/tables.cpp",
     'MakeName("???"),  MakeName("fld"), MakeName("???"),  MakeName("fstp")',
     'MakeName("???"),  MakeName("fild"), MakeName("???"),  MakeName("fstp")', [VECTORS]),
    ("FpuInstructionsSet3: frstor", "listing/tables.cpp", 'MakeName("frstor")',
     'MakeName("fsave")', [VECTORS]),
    ("FpuInstructionsSet2Signed_EX: fbstp", "listing/tables.cpp", 'MakeName("fbstp")',
     'MakeName("fbld")', [VECTORS]),
    ("Regs3DNow: mm6", "listing/tables.cpp", '"mm6", "mm7"', '"mm6", "mm6"', [VECTORS]),
    ("MMXRegs: xmm3", "listing/tables.cpp", '"xmm2", "xmm3"', '"xmm2", "xmm2"', [VECTORS]),
    ("DebugRegs: dr5", "listing/tables.cpp", '"dr4", "dr5"', '"dr4", "dr4"', [VECTORS]),
    ("ControlRegs: cr6", "listing/tables.cpp", '"cr5", "cr6"', '"cr5", "cr5"', [VECTORS]),
    ("NewSet: verw", "listing/tables.cpp", '"verr", "verw"', '"verr", "verr"', [VECTORS]),
    ("NewSet2: lmsw", "listing/tables.cpp", '"lmsw", "invlpg"', '"smsw", "invlpg"', [VECTORS]),
    ("NewSet3: prefetcht1", "listing/tables.cpp", '"prefetcht1"', '"prefetcht0"', [VECTORS]),
    ("NewSet4: cvtps2pi", "listing/tables.cpp", '"cvttps2pi", "cvtps2pi"',
     '"cvttps2pi", "cvttps2pi"', [VECTORS]),
    ("NewSet5: cmovpo", "listing/tables.cpp", '"cmovpe", "cmovpo"', '"cmovpe", "cmovpe"',
     [VECTORS]),
    ("NewSet6: rcpps", "listing/tables.cpp", '"rsqrtps", "rcpps"', '"rsqrtps", "rsqrtps"',
     [VECTORS]),
    ("NewSet6Ex: minss", "listing/tables.cpp", '"subss", "minss"', '"subss", "subss"', [VECTORS]),
    ("NewSet7: punpckhdq", "listing/tables.cpp", '"punpckhwd", "punpckhdq"',
     '"punpckhwd", "punpckhwd"', [VECTORS]),
    ("NewSet8: pcmpeqw", "listing/tables.cpp", '"pcmpeqb", "pcmpeqw"', '"pcmpeqb", "pcmpeqb"',
     [VECTORS]),
    ("NewSet9: setpo", "listing/tables.cpp", '"setpe", "setpo"', '"setpe", "setpe"', [VECTORS]),
    ("NewSet10: shrd", "listing/tables.cpp", '"shrd",    "shrd"', '"shld",    "shrd"', [VECTORS]),
    ("NewSet10Ex: ldmxcsr", "listing/tables.cpp", '"ldmxcsr"', '"stmxcsr"', [VECTORS]),
    ("NewSet11: bsr", "listing/tables.cpp", '"bsf",     "bsr"', '"bsf",     "bsf"', [VECTORS]),
    ("NewSet12: cmpnleps", "listing/tables.cpp", '"cmpnleps"', '"cmpnltps"', [VECTORS]),
    ("NewSet12Ex: cmpunordss", "listing/tables.cpp", '"cmpunordss"', '"cmpordss"', [VECTORS]),
    ("NewSet13: pminub", "listing/tables.cpp", '"pminub"', '"pmaxub"', [VECTORS]),
    ("NewSet14: pmulhuw", "listing/tables.cpp", '"pmulhuw"', '"pmulhw"', [VECTORS]),
    ("NewSet15: psadbw", "listing/tables.cpp", '"psadbw"', '"pmaddwd"', [VECTORS]),
    ("NewSet16: movq2dq", "listing/tables.cpp", '"movdq2q", "movq2dq"', '"movdq2q", "movdq2q"',
     [VECTORS]),
    ("two-byte map: sysexit", "decoder_0f/two_byte.cpp", '{0x35, "sysexit"}',
     '{0x35, "sysenter"}', [VECTORS]),
    ("near branches: jpo", "decoder_0f/two_byte.cpp", '"jpe", "jpo"', '"jpe", "jpe"', [VECTORS]),
    ("GetInstruction: arpl", "decoder/decode.cpp", '{0x63, "arpl"}', '{0x63, "bound"}', [VECTORS]),
    ("GetInstruction: lds", "decoder/decode.cpp", '{0xC5, "lds"}', '{0xC5, "les"}', [VECTORS]),
    ("GetJumpInstruction: jnp", "decoder/decode.cpp", '{0x7B, "jnp"}', '{0x7B, "jp"}', [VECTORS]),
    ("GetJumpInstruction: loopne", "decoder/decode.cpp", '{0xE0, "loopne"}', '{0xE0, "loope"}',
     [VECTORS]),
    ("one-byte texts: lahf", "decoder/decode.cpp", '{0x9F, "lahf", nullptr, nullptr}',
     '{0x9F, "sahf", nullptr, nullptr}', [VECTORS]),
    ("one-byte remarks: (icebp)", "decoder/decode.cpp", '"int1", "(icebp)"', '"int1", "(icebp"',
     [VECTORS]),
    ("port strings: insd", "decoder/decode.cpp", '{"insb", "insd", "outsb", "outsd"}',
     '{"insb", "insb", "outsb", "outsd"}', [VECTORS]),
    ("strings: scas", "decoder/decode.cpp", '"stos", "lods", "scas"}', '"stos", "lods", "stos"}',
     [VECTORS]),
    ("common forms: jnp", "forms/forms.h", 'NEMRIK_JCC("B", "jnp"', 'NEMRIK_JCC("B", "jp"', [VECTORS]),
    ("common forms: lahf", "forms/forms.h", 'NEMRIK_PLAIN("9F", "lahf"', 'NEMRIK_PLAIN("9F", "sahf"',
     [VECTORS]),
    ("x87 register forms: fyl2xp1", "decoder/mod_11_rm.cpp", '"fyl2xp1"', '"fyl2x"', [VECTORS]),
    ("remarks: Far Jump", "decoder/mod_rm_sib.cpp", '"Far Jump"', '"Far Call"', [VECTORS]),
    ("remarks: Prefix DataSize:", "decoder/decode.cpp", '"Prefix DataSize:"',
     '"Prefix Datasize:"', [VECTORS]),
    ("remarks: I/O Instruction", "decoder/decode.cpp", 'd->RemarkText.Put("I/O Instruction");',
     'd->RemarkText.Put("I/O instruction");', [VECTORS]),
    ("common forms: bh", "format/format.h", '"bh",  "ax"', '"dh",  "ax"', [VECTORS]),
    ("common forms: edi", "format/format.h", '"edi", "ES"', '"esi", "ES"', [VECTORS]),
    ("common forms: Halts CPU until RESET", "format/format.h",
     'MakeRemark("Halts CPU until RESET")', 'MakeRemark("Halts CPU until reset")', [VECTORS]),
    ("common forms: idiv", "forms/forms.h", 'NEMRIK_ROW("F7 /7", "idiv"', 'NEMRIK_ROW("F7 /7", "div"',
     [VECTORS]),
    ("common forms: setpo", "forms/forms.h", 'NEMRIK_SETCC("B", "setpo"', 'NEMRIK_SETCC("B", "setpe"',
     [VECTORS]),
]


def run(cmd, cwd, log, env=None, timeout=1800):
    with open(log, "ab") as out:
        out.write(("$ %s\n" % " ".join(cmd)).encode())
        out.flush()
        try:
            return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            out.write(b"timed out\n")
            return 124


def suite(name, src, build, log, jobs):
    env = dict(os.environ, NEMRIK_NATIVE=os.path.join(build, "nemrik"),
               CMAKE_BUILD_PARALLEL_LEVEL=str(jobs))
    env.pop("NEMRIK_SKIPS", None)
    if name.startswith("ctest:"):
        return run(["ctest", "--test-dir", build, "-R", name[6:], "-j", str(jobs),
                    "--no-tests=error", "--timeout", "600"], src, log, env)
    if name.startswith("python:"):
        return run(["bash", "tests/python/run.sh", "-x", "-k", name[7:]], src, log, env)
    if name == "npm":
        return run(["bash", "tests/npm/run.sh"], src, log, env)
    raise SystemExit("unknown suite " + name)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("rows", nargs="*", help="names (substrings) of the rows to run")
    ap.add_argument("--list", action="store_true", help="list the rows and whether they apply")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    ap.add_argument("--jobs", type=int, default=6, help="build and test jobs (default 6)")
    args = ap.parse_args()
    rows = [r for r in MUTATIONS if not args.rows or any(a in r[0] for a in args.rows)]
    if not rows:
        raise SystemExit("no row matches " + " ".join(args.rows))

    def applies(row):
        with open(os.path.join(ROOT, row[1]), encoding="utf-8") as f:
            return f.read().count(row[2])

    if args.list:
        for r in rows:
            n = applies(r)
            print("%-8s %-55s %s" % ("ok" if n == 1 else "stale", r[0], r[1]))
        return 0

    scratch = tempfile.mkdtemp(prefix="nemrik-mutate-")
    src, build = os.path.join(scratch, "src"), os.path.join(scratch, "src", "build", "x64")
    log = os.path.join(scratch, "mutate.log")
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=ROOT, capture_output=True, check=True).stdout.decode().split("\0")
    for f in filter(None, files):
        if os.path.isfile(os.path.join(ROOT, f)):
            os.makedirs(os.path.dirname(os.path.join(src, f)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, f), os.path.join(src, f))
    print("scratch tree: %s (log: %s)" % (src, log), flush=True)
    if run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"], src, log) or \
            run(["cmake", "--build", build, "-j", str(args.jobs)], src, log):
        raise SystemExit("the unchanged tree does not build; see " + log)
    tally = {"caught": 0, "survived": 0, "stale": 0, "no build": 0}
    survivors = []
    for name, path, text, replacement, suites in rows:
        target = os.path.join(src, path)
        with open(target, encoding="utf-8") as f:
            original = f.read()
        started = time.time()
        if original.count(text) != 1:
            verdict = "stale"
            detail = "text %s in %s" % ("not found" if original.count(text) == 0 else "not unique", path)
        else:
            with open(target, "w", encoding="utf-8") as f:
                f.write(original.replace(text, replacement))
            with open(log, "a") as f:
                f.write("\n=== %s\n" % name)
            try:
                if run(["cmake", "--build", build, "-j", str(args.jobs)], src, log):
                    verdict, detail = "no build", "the mutated tree does not build"
                else:
                    failed = [s for s in suites if suite(s, src, build, log, args.jobs) != 0]
                    verdict = "caught" if failed else "survived"
                    detail = ("by " + ", ".join(failed)) if failed else "by none of " + ", ".join(suites)
            finally:
                with open(target, "w", encoding="utf-8") as f:
                    f.write(original)
        tally[verdict] += 1
        if verdict == "survived":
            survivors.append(name)
        print("%-8s %-55s %s (%.0f s)" % (verdict, name, detail, time.time() - started), flush=True)
    # Leave the build as the unchanged tree's.
    run(["cmake", "--build", build, "-j", str(args.jobs)], src, log)
    print("%d caught, %d survived, %d stale, %d did not build" %
          (tally["caught"], tally["survived"], tally["stale"], tally["no build"]))
    if survivors:
        print("survived: " + "; ".join(survivors))
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if tally["survived"] else 2 if tally["stale"] or tally["no build"] else 0


if __name__ == "__main__":
    sys.exit(main())
