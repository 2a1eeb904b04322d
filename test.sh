#!/usr/bin/env bash
# Builds Nemrik three ways and runs every test in each: x86-64 (g++),
# x86-32 (g++ -m32) and x86-64 under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang++, with bounded libFuzzer runs), then
# the browser build and the Python package. Checks that the builds give
# byte-identical listings.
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
failed=0
for b in x64 x32 asan; do
  echo "== build $b"
  # shellcheck disable=SC2086
  build "build/$b" -DNEMRIK_WERROR=ON ${flags[$b]}
  echo "== test $b"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir "build/$b" --output-on-failure -j "$jobs"; then
    failed=1
  fi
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
if cmp -s <(build/x64/nemrik --raw --plugin - < "$sample") <(build/x32/nemrik --raw --plugin - < "$sample") &&
   cmp -s <(build/x64/nemrik --raw --plugin - < "$sample") <(build/x64/nemrik --raw - < "$sample"); then
  echo "identical: $(wc -c < "$sample") hex digits through both modules and the direct road"
else
  echo "the modules' listings differ"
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

[ "$failed" -eq 0 ] && echo "all builds passed" || echo "FAILED"
exit "$failed"
