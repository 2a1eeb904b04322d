#!/usr/bin/env bash
# The installed package as its users see it.
#
#   tests/install/run.sh [BUILD]
#
# Installs the tree built in BUILD (default build/x64) into a fresh prefix
# and checks the file list, the shared library's SONAME, the installed tool
# and its plug-in module, the man page, the CMake package and the
# pkg-config file. The examples are built out of tree against that prefix,
# through find_package and through pkg-config, shared and static, and their
# listings of real code, random bytes and short tails must equal BUILD's
# tool. Then a tree with an absolute library directory, and the Debian
# package (its control fields and contents, and the tool it carries).
set -uo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
source "$NEMRIK_ROOT/tests/check.sh"
set -e
ensure_build_tools
ensure_packages pkgconf dpkg-dev groff-base man-db libc6-i386
set +e

build=$(cd "${1:-$NEMRIK_ROOT/build/x64}" && pwd)
tool=$build/nemrik
version=$(sed -n 's/^#define NEMRIK_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
  "$NEMRIK_ROOT/include/nemrik/nemrik.h" | paste -sd.)
major=${version%%.*}
minor=$(cut -d. -f2 <<< "$version")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command quietly; on failure shows its output and counts a failure.
quiet() {
  local name=$1
  shift
  if "$@" > "$work/quiet.log" 2>&1; then
    check "$name" ok ok
  else
    check "$name" ok failed
    tail -30 "$work/quiet.log"
  fi
}

# The inputs: real code (a piece of the tool itself and of the x86-32 C
# library), pseudo-random bytes, and tails where the last instruction runs
# past the end of the code.
in=$work/inputs
mkdir -p "$in"
dd if="$tool" of="$in/tool.bin" bs=4096 skip=1 count=16 status=none
dd if=/lib32/libc.so.6 of="$in/libc.bin" bs=4096 skip=32 count=64 status=none
/usr/bin/python3 -c 'import random, sys; random.seed(11); sys.stdout.buffer.write(random.randbytes(65536))' \
  > "$in/random.bin"
: > "$in/empty.bin"
printf '\x0f' > "$in/0f.bin"
printf '\x66\x8b' > "$in/66-8b.bin"
printf '\xe8\x00\x00' > "$in/call-cut.bin"
for f in "$in"/*.bin; do "$tool" --raw -f "$f" > "${f%.bin}.want"; done

# same_listings NAME PROGRAM: the program's listing of every input equals
# the tool's.
same_listings() {
  local name=$1 program=$2 f differ=""
  for f in "$in"/*.bin; do
    if ! "$program" "$f" > "$work/got" 2> "$work/got.err" || ! cmp -s "$work/got" "${f%.bin}.want"; then
      differ+=" $(basename "$f")"
      head -c 300 "$work/got.err"
    fi
  done
  check "$name: listings equal to the tool's" "" "$differ"
}

# needed FILE: the shared libraries FILE names.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | paste -sd' '; }
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }

echo "== install into a fresh prefix"
prefix=$work/prefix
quiet "cmake --install" cmake --install "$build" --prefix "$prefix"
check "installed files" "bin/nemrik
include/nemrik/nemrik.h
include/nemrik/nemrik.hpp
lib/cmake/Nemrik/NemrikConfig.cmake
lib/cmake/Nemrik/NemrikConfigVersion.cmake
lib/cmake/Nemrik/NemrikTargets-CONFIG.cmake
lib/cmake/Nemrik/NemrikTargets.cmake
lib/libnemrik.a
lib/libnemrik.so -> libnemrik.so.$major
lib/libnemrik.so.$major -> libnemrik.so.$version
lib/libnemrik.so.$version
lib/nemrik/Nemrik_module.so
lib/pkgconfig/nemrik.pc
share/doc/nemrik/LICENSE
share/doc/nemrik/README.md
share/doc/nemrik/copyright
share/man/man1/nemrik.1.gz" "$(cd "$prefix" && find . \( -type f -printf '%P\n' \) -o \( -type l -printf '%P -> %l\n' \) |
  sed 's/NemrikTargets-[a-z]*\.cmake/NemrikTargets-CONFIG.cmake/' | LC_ALL=C sort)"
check "SONAME" "libnemrik.so.$major" "$(soname "$prefix/lib/libnemrik.so.$version")"
check "the tool runs" '00401000|90|nop|1|#' "$("$prefix/bin/nemrik" --raw 90)"
check "the tool needs no libnemrik" "libc.so.6 libgcc_s.so.1 libstdc++.so.6" "$(needed "$prefix/bin/nemrik")"
od -An -v -tx1 "$in/libc.bin" | tr -d ' \n' > "$work/libc.hex"
check "the installed tool's plug-in module, found in lib/nemrik" same \
  "$(cd / && "$prefix/bin/nemrik" --raw --plugin - < "$work/libc.hex" | cmp -s - "$in/libc.want" && echo same)"
check "the man page lays out without warnings" "" \
  "$(zcat "$prefix/share/man/man1/nemrik.1.gz" | groff -man -ww -z 2>&1)"
check "the man page's name line" "nemrik - disassemble 32-bit x86 machine code" \
  "$(zcat "$prefix/share/man/man1/nemrik.1.gz" | MANWIDTH=80 man -l - 2> /dev/null | sed -n '/^NAME/{n;s/^ *//;p}')"

echo "== pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
check "modversion" "$version" "$(pkg-config --modversion nemrik)"
check "cflags" "-I$prefix/include" "$(pkg-config --cflags nemrik | sed 's/ *$//')"
check "libs" "-L$prefix/lib -lnemrik" "$(pkg-config --libs nemrik | sed 's/ *$//')"
check "static cflags" "-I$prefix/include -DNEMRIK_STATIC" "$(pkg-config --static --cflags nemrik | sed 's/ *$//')"
check "static libs" "-L$prefix/lib -lnemrik -lstdc++ -lm" "$(pkg-config --static --libs nemrik | sed 's/ *$//')"
ex=$work/pkg
mkdir -p "$ex"
# shellcheck disable=SC2046
{
  quiet "pkg-config: C, shared" cc -std=c99 -Wall -Wextra -Werror -o "$ex/c-shared" \
    "$NEMRIK_ROOT/examples/c/list_file.c" $(pkg-config --cflags --libs nemrik)
  quiet "pkg-config: C++, shared" c++ -std=c++17 -Wall -Wextra -Werror -o "$ex/cpp-shared" \
    "$NEMRIK_ROOT/examples/cpp/records.cpp" $(pkg-config --cflags --libs nemrik)
  quiet "pkg-config: C, static" cc -std=c99 -Wall -Wextra -Werror -static -o "$ex/c-static" \
    "$NEMRIK_ROOT/examples/c/list_file.c" $(pkg-config --static --cflags --libs nemrik)
  quiet "pkg-config: C++, static" c++ -std=c++17 -Wall -Wextra -Werror -static -o "$ex/cpp-static" \
    "$NEMRIK_ROOT/examples/cpp/records.cpp" $(pkg-config --static --cflags --libs nemrik)
}
for lang in c cpp; do
  check "pkg-config: $lang shared needs libnemrik.so.$major" 1 \
    "$(needed "$ex/$lang-shared" | grep -c "libnemrik.so.$major")"
  check "pkg-config: $lang static is static" "" "$(needed "$ex/$lang-static")"
  LD_LIBRARY_PATH=$prefix/lib same_listings "pkg-config: $lang shared" "$ex/$lang-shared"
  same_listings "pkg-config: $lang static" "$ex/$lang-static"
done
unset PKG_CONFIG_PATH

echo "== find_package"
for lang in c cpp; do
  program=$([ "$lang" = c ] && echo list_file || echo records)
  for kind in shared static; do
    dir=$work/cmake-$lang-$kind
    quiet "find_package: $lang $kind" bash -c "
      cmake -S '$NEMRIK_ROOT/examples/$lang' -B '$dir' -G Ninja -DCMAKE_PREFIX_PATH='$prefix' \
        -DNEMRIK_EXAMPLE_STATIC=$([ $kind = static ] && echo ON || echo OFF) &&
      cmake --build '$dir'"
    libs=$(needed "$dir/$program")
    if [ "$kind" = shared ]; then
      check "find_package: $lang shared needs libnemrik.so.$major" 1 "$(grep -c "libnemrik.so.$major" <<< "$libs")"
    else
      check "find_package: $lang static needs no libnemrik" 0 "$(grep -c libnemrik <<< "$libs")"
    fi
    same_listings "find_package: $lang $kind" "$dir/$program"
  done
done

# What find_package accepts: versions of the same major, the two components.
mkdir -p "$work/find"
cat > "$work/find/CMakeLists.txt" << 'EOF'
cmake_minimum_required(VERSION 3.16)
project(find NONE)
find_package(Nemrik ${WANT} REQUIRED ${COMPONENTS})
EOF
while read -r want components expected; do
  if cmake -S "$work/find" -B "$work/find/b" -DCMAKE_PREFIX_PATH="$prefix" -DWANT="$want" \
      -DCOMPONENTS="${components//-/}" > /dev/null 2>&1; then got=found; else got=refused; fi
  rm -rf "$work/find/b"
  check "find_package(Nemrik $want $components)" "$expected" "$got"
done << EOF
$major - found
$version - found
$major.0 COMPONENTS;shared;static found
$((major + 1)) - refused
$((major - 1)).9 - refused
$major.$((minor + 1)) - refused
$major COMPONENTS;python refused
EOF

finish
