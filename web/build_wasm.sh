#!/usr/bin/env bash
# Builds the WebAssembly module for the page: the engine, the plug-in module
# and the browser half of the runtime, compiled with em++ into one
# standalone .wasm that web/nemrik.js instantiates itself (no generated
# loader, nothing fetched at run time). Output: build/wasm/nemrik.wasm.
#
#   web/build_wasm.sh [OUTDIR]
#
# Incremental: the script writes a Ninja file and lets Ninja rebuild what
# changed. Installs emscripten and ninja with apt-get when they are missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/wasm}
mkdir -p "$out"
out=$(cd "$out" && pwd)

need=()
command -v em++ > /dev/null || need+=(emscripten)
command -v ninja > /dev/null || need+=(ninja-build)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >&2
fi

# Debian's emscripten runs its optimizer with node; the node on PATH may not
# be Debian's, so show it Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Debian's emscripten comes with its system libraries built, in a cache it
# keeps frozen; the build uses them as they are.

cd "$root"
sources=(listing/*.cpp operand/*.cpp decoder_0f/*.cpp decoder/*.cpp builder/*.cpp plugin/*.cpp
  runtime/host.cpp runtime/npn.cpp web/wasm/*.cpp)

# What the script side calls: the browser runtime, the NPN functions it
# needs for identifiers, references and memory, and nothing else.
exports=(nemrik_start nemrik_stop nemrik_new_instance nemrik_destroy_instance
  nemrik_scriptable_object nemrik_variant_size nemrik_variant_value_offset
  nemrik_has_method nemrik_invoke nemrik_invoke_default nemrik_has_property
  nemrik_get_property nemrik_set_property
  NPN_GetStringIdentifier NPN_GetIntIdentifier NPN_ReleaseObject
  NPN_ReleaseVariantValue NPN_MemAlloc NPN_MemFree)
export_list=$(printf '_%s,' "${exports[@]}")
export_list=${export_list%,}

cxxflags="-std=c++17 -O2 -Wall -Wextra -fno-exceptions -I$root -I$root/include"
ldflags="-O2 -sSTANDALONE_WASM=1 --no-entry -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16777216"
ldflags+=" -sMAXIMUM_MEMORY=2147483648 -sEXPORTED_FUNCTIONS=$export_list"

{
  echo "# Written by web/build_wasm.sh; do not edit."
  echo "cxxflags = $cxxflags"
  echo "ldflags = $ldflags"
  echo "rule cxx"
  echo "  command = em++ \$cxxflags -MD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = em++ \$in"
  echo "rule link"
  echo "  command = em++ \$ldflags \$in -o \$out"
  echo "  description = link \$out"
  objects=()
  for s in "${sources[@]}"; do
    o="obj/${s%.cpp}.o"
    objects+=("$o")
    echo "build $o: cxx $root/$s"
  done
  echo "build nemrik.wasm: link ${objects[*]}"
  echo "default nemrik.wasm"
} > "$out/build.ninja.new"
# Keep the file (and Ninja's view of it) when nothing changed.
if cmp -s "$out/build.ninja.new" "$out/build.ninja"; then
  rm "$out/build.ninja.new"
else
  mv "$out/build.ninja.new" "$out/build.ninja"
fi

if ! ninja -C "$out" > "$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log" >&2
  echo "web/build_wasm.sh: the WebAssembly build failed" >&2
  exit 1
fi
# The code is meant to be warning-free; show what em++ found.
grep -A3 'warning:' "$out/build.log" >&2 || true
echo "$out/nemrik.wasm"
