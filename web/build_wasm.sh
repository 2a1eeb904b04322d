#!/usr/bin/env bash
# Builds the WebAssembly module of the npm package and the page: the engine
# with its C interface, the plug-in module and the browser half of the
# runtime, compiled with em++ into one standalone .wasm that npm/core.js
# instantiates itself (no generated loader, nothing fetched at run time).
# Output: build/wasm/nemrik.wasm. Warnings fail the build.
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
  echo "installing with apt-get: ${need[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${need[@]}" >&2
fi

# Debian's emscripten runs its optimizer with node; the node on PATH may not
# be Debian's, so show it Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Debian's emscripten comes with its system libraries built, in a cache it
# keeps frozen; the build uses them as they are.

cd "$root"
sources=(listing/*.cpp operand/*.cpp decoder_0f/*.cpp decoder/*.cpp builder/*.cpp containers/*.cpp
  input/*.cpp plugin/*.cpp runtime/host.cpp runtime/npn.cpp web/wasm/*.cpp npm/src/*.cpp)

# What the script side calls: the library's listing calls, its instruction
# calls and the names of their ids, its readers of files and pasted text, the
# memory for their arguments; the browser runtime
# and the NPN functions it needs for identifiers, references and memory;
# nothing else.
exports=(nemrik_version nemrik_disasm nemrik_disasm_bytes nemrik_free malloc free
  nemrik_open_file nemrik_close_file nemrik_file_status nemrik_file_error nemrik_file_kind
  nemrik_file_entry nemrik_file_sections nemrik_file_code_sections
  nemrik_decode_instruction nemrik_format_instruction nemrik_mnemonic_name nemrik_register_name
  nemrik_npm_columns
  nemrik_read_text nemrik_text_form_name nemrik_text_problem_name nemrik_text_message
  nemrik_start nemrik_stop nemrik_new_instance nemrik_destroy_instance
  nemrik_scriptable_object nemrik_variant_size nemrik_variant_value_offset
  nemrik_has_method nemrik_invoke nemrik_invoke_default nemrik_has_property
  nemrik_get_property nemrik_set_property
  NPN_GetStringIdentifier NPN_GetIntIdentifier NPN_ReleaseObject
  NPN_ReleaseVariantValue NPN_MemAlloc NPN_MemFree)
export_list=$(printf '_%s,' "${exports[@]}")
export_list=${export_list%,}

# Whole-program optimization, and the SIMD and bulk-memory instructions
# (node 16.4 and every current browser have them): block copies become
# memory.copy, and the listing is built about a third faster than with -O2
# alone.
opt="-O3 -flto -msimd128 -mbulk-memory"
cxxflags="-std=c++17 $opt -Wall -Wextra -Werror -fno-exceptions -I$root -I$root/include"
ldflags="$opt -Werror -sSTANDALONE_WASM=1 --no-entry -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16777216"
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
echo "$out/nemrik.wasm"
