#!/usr/bin/env bash
# The instruction as data against Capstone on the code of the 32-bit
# libraries (see tools/capstone_diff.cpp): builds the comparison against the
# static library of a Release build and runs it.
#
#   tools/capstone_diff.sh [FILE...]     default: the libraries below
#
# Needs Debian's libcapstone-dev (installed when missing) and the 32-bit
# libraries (libc6-i386, lib32stdc++6, lib32gcc-s1: g++-multilib brings them).
# BUILD_DIR is the Release build to use (default build/x64, built when needed).
# Extra arguments of the comparison go in CAPSTONE_DIFF_ARGS (--min 99.9).
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"

ensure_build_tools
ensure_packages libcapstone-dev
build_dir=${BUILD_DIR:-$NEMRIK_ROOT/build/x64}
[ -f "$build_dir/libnemrik.a" ] || build "$build_dir" -DCMAKE_BUILD_TYPE=Release
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for lib in libc.so.6 libm.so.6 ld-linux.so.2 libstdc++.so.6 libgcc_s.so.1 libquadmath.so.0 \
      libgomp.so.1; do
    [ -r "/lib32/$lib" ] && files+=("/lib32/$lib")
  done
fi
[ ${#files[@]} -gt 0 ] || { echo "capstone_diff: no 32-bit library found (apt-get install libc6-i386)" >&2; exit 2; }
bin=$build_dir/capstone_diff
c++ -std=c++17 -O2 -Wall -Wextra -I"$NEMRIK_ROOT" -I"$NEMRIK_ROOT/include" "$NEMRIK_ROOT/tools/capstone_diff.cpp" \
  "$build_dir/libnemrik.a" -lcapstone -lpthread -o "$bin"
# shellcheck disable=SC2086
"$bin" ${CAPSTONE_DIFF_ARGS:-} "${files[@]}"
