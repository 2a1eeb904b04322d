#!/usr/bin/env bash
# Builds Nemrik three ways and runs every test in each: x86-64 (g++),
# x86-32 (g++ -m32) and x86-64 under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang++, with bounded libFuzzer runs), then
# the browser build, the Python package and the npm package. Checks that
# the builds give byte-identical listings.
# Installs what it needs on a fresh Debian machine.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
cd "$NEMRIK_ROOT"

ensure_build_tools
ensure_packages g++-multilib clang libclang-rt-14-dev libgtest-dev clang-format gcc-mingw-w64-i686

echo "== layout"
layout=$(mktemp)
if git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror 2> "$layout"; then
  echo "every C and C++ source is laid out as .clang-format says"
else
  head -20 "$layout"
  rm -f "$layout"
  exit 1
fi
rm -f "$layout"

jobs=$(nproc)
declare -A flags=(
  [x64]="-DCMAKE_BUILD_TYPE=Release"
  [x32]="-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32"
  [asan]="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEMRIK_SANITIZE=ON -DNEMRIK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
)
# The test programs and scripts every build runs (and the fuzz targets of
# the sanitizer build): ctest passes when a suite is missing altogether, so
# a build without one of these fails here. A new suite adds its name.
expected_tests=(engine_tests api_tests instruction_tests api_c_check plugin_tests
  failure_injection_tests composed_vectors_tests cli_test.sh hostile_input_test.sh
  plugin_cli_test.sh exports_test.sh containers_test.sh jobs_test.sh reader_test.sh
  pasted_test.sh reference_forms.txt reference_corpus.txt file_api_tests instruction_vectors
  text_reader_tests)
expected_fuzz=(fuzz_listing_text fuzz_decoder_bytes fuzz_scriptable fuzz_api fuzz_parallel
  fuzz_output fuzz_containers fuzz_instruction fuzz_text_reader)
# missing_tests BUILD NAME...: the names that no test of the build runs.
missing_tests() {
  local list
  list=$(ctest --test-dir "$1" --show-only=json-v1)
  shift
  local n
  for n in "$@"; do grep -qF "/$n\"" <<< "$list" || echo "$n"; done
}
failed=0
# The cases a test could not run on this machine: the shell tests add them
# to this file, ctest reports a test that skipped itself; every one is
# listed at the end and fails the run, since a machine made by this script
# can run them all (NEMRIK_ALLOW_SKIPS=1 lets a lesser machine pass).
export NEMRIK_SKIPS="$NEMRIK_ROOT/build/skips.txt"
mkdir -p build
: > "$NEMRIK_SKIPS"
for b in x64 x32 asan; do
  echo "== build $b"
  # shellcheck disable=SC2086
  build "build/$b" -DNEMRIK_WERROR=ON ${flags[$b]}
  echo "== test $b"
  want=("${expected_tests[@]}")
  # The sanitizers bring their own allocator, pthread_create and memcpy; the
  # allocation-failure and thread-fault tests bring their own, so they run
  # in the other builds.
  if [ "$b" = asan ]; then want+=("${expected_fuzz[@]}"); else want+=(api_alloc_failure api_thread_faults); fi
  missing=$(missing_tests "build/$b" "${want[@]}")
  if [ -n "$missing" ]; then
    echo "build $b has no test for:" $missing
    failed=1
  fi
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "build/$b" --output-on-failure --no-tests=error -j "$jobs" | tee "build/$b/ctest.log"; then
    failed=1
  fi
  grep -E '\*\*\*(Skipped|Not Run)' "build/$b/ctest.log" | sed "s/^/build $b: /" >> "$NEMRIK_SKIPS" || true
done

echo "== x86-32 and x86-64 listings"
for b in x64 x32 asan; do "build/$b/tests/golden_listings" > "build/$b/golden.txt"; done
if cmp -s build/x64/golden.txt build/x32/golden.txt && cmp -s build/x64/golden.txt build/asan/golden.txt; then
  echo "identical: $(wc -l < build/x64/golden.txt) listings"
else
  echo "the builds' listings differ:"
  diff build/x64/golden.txt build/x32/golden.txt | head -20 || true
  failed=1
fi

echo "== the plug-in module on x86-32 and x86-64"
sample=build/plugin_sample.hex
# 32-bit machine code (a piece of the x86-32 tool itself) and pseudo-random bytes.
{ od -An -v -tx1 -j 4096 -N 65536 build/x32/nemrik; awk 'BEGIN { srand(7); for (i = 0; i < 20000; i++) printf "%02X", int(rand() * 256) }'; } |
  tr -d ' \n' > "$sample"
# Each road must end well (exit 0, nothing on stderr, a listing) before
# the listings are compared: two roads that fail alike would match.
roads_ok=1
road() {  # NAME COMMAND...: runs it on the sample into build/road-NAME.{out,err}
  local name=$1 rc=0
  shift
  "$@" < "$sample" > "build/road-$name.out" 2> "build/road-$name.err" || rc=$?
  if [ "$rc" -ne 0 ] || [ -s "build/road-$name.err" ] || [ ! -s "build/road-$name.out" ]; then
    echo "road $name: exit $rc, $(wc -c < "build/road-$name.out") bytes out; stderr:"
    head -5 "build/road-$name.err"
    roads_ok=0
  fi
}
road x64-plugin build/x64/nemrik --raw --plugin -
road x32-plugin build/x32/nemrik --raw --plugin -
road x64-direct build/x64/nemrik --raw -
if [ "$roads_ok" -eq 1 ] && cmp -s build/road-x64-plugin.out build/road-x32-plugin.out &&
   cmp -s build/road-x64-plugin.out build/road-x64-direct.out; then
  echo "identical: $(wc -c < "$sample") hex digits through both modules and the direct road"
else
  echo "the modules' listings differ or a road failed"
  failed=1
fi

echo "== the installed package"
if ! tests/install/run.sh build/x64; then
  failed=1
fi

echo "== the browser build"
if ! NEMRIK_NATIVE="$NEMRIK_ROOT/build/x64/nemrik:$NEMRIK_ROOT/build/x32/nemrik" tests/browser/run.sh; then
  failed=1
fi

echo "== the Python package"
if ! NEMRIK_NATIVE="$NEMRIK_ROOT/build/x64/nemrik" tests/python/run.sh; then
  failed=1
fi

echo "== the npm package"
if ! NEMRIK_NATIVE="$NEMRIK_ROOT/build/x64/nemrik" tests/npm/run.sh; then
  failed=1
fi

echo "== skipped cases"
if [ -s "$NEMRIK_SKIPS" ]; then
  cat "$NEMRIK_SKIPS"
  [ "${NEMRIK_ALLOW_SKIPS:-0}" = 1 ] || failed=1
else
  echo "none"
fi

[ "$failed" -eq 0 ] && echo "all builds passed" || echo "FAILED"
exit "$failed"
