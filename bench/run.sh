#!/bin/sh
# The speed benchmark in one command: installs what is missing, prepares the
# corpus, builds Nemrik and the benchmark (Release, in build/bench), runs the
# in-process roads against Zydis, Capstone and Debian's diStorm 3.4, counts
# the CPU instructions per record, times the tool's roads (raw on one and on
# every processor, table, JSON, the plug-in module), its growth up to 1 GiB
# of hex text and the WebAssembly build.
#
# usage: bench/run.sh [nemrik_bench options]   e.g. --reps 7 --min-time 2
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build/bench"

# Debian packages: the peers, the 32-bit C library whose code is the corpus,
# GNU time for the growth figures and the build tools.
packages="libzydis-dev libcapstone-dev libdistorm3-dev libc6-i386 time cmake ninja-build g++ binutils valgrind"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing with apt-get:$missing"
  lock="-o DPkg::Lock::Timeout=600"
  # shellcheck disable=SC2086
  $sudo apt-get $lock install -y $missing || { $sudo apt-get $lock update && $sudo apt-get $lock install -y $missing; }
fi

"$here/prepare_corpus.sh"

# -g adds the line tables that bench/profile.sh reads; the code is the
# Release code.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DNEMRIK_BENCH=ON >/dev/null
ninja -C "$build" nemrik nemrik_bench nemrik_decode_peers >/dev/null
echo

echo "== in-process roads on the corpus (one processor; the parallel road on all)"
"$build/bench/nemrik_bench" "$@"
echo
echo "== decoding alone, no text, same bytes: nemrik_decode_instruction, Zydis, Capstone"; "$build/bench/nemrik_decode_peers"; echo
echo "== the builder and the plug-in road on larger inputs (the corpus 11 and 43 times over)"
for k in 11 43; do
  "$build/bench/nemrik_bench" --only "nemrik (" --scale $k --reps 3 --min-time 1 |
    grep -E '^(corpus|nemrik \((hex text|plug-in|BuildListing, new|C nemrik_disasm|every))'
done
echo
echo "== CPU instructions per listed instruction (callgrind, the builder's road)"
if command -v valgrind >/dev/null; then
  COUNT_ONLY=1 "$here/profile.sh" | tail -1
  COUNT_ONLY=1 "$here/profile.sh" "nemrik_decode walk" | tail -1 | sed 's/^/record walk: /'
  COUNT_ONLY=1 "$here/profile.sh" distorm | tail -1 | sed 's/^/distorm: /'
else
  echo "valgrind is missing (apt-get install valgrind)"
fi
echo
echo "== the tool's roads (build/bench/nemrik)"
"$here/tool_roads.sh" "$build"
echo
echo "== growth of nemrik --raw -j 1 - (build/bench/nemrik)"
"$here/growth.sh" "$build"
echo
echo "== the WebAssembly build under node (build/wasm)"
if "$root/web/build_wasm.sh" > /dev/null 2>&1; then
  node "$here/wasm_bench.mjs"
else
  echo "the WebAssembly build failed (web/build_wasm.sh)"
fi
