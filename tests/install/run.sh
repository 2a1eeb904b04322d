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
# tool's (--raw --binary -f). Then a tree with an absolute library
# directory, and the Debian packages (libnemrikMAJOR, libnemrik-dev,
# nemrik): their control fields, contents and lintian's view of them, the
# tool they carry, and the packages installed into this machine with
# apt-get, used from /usr as any program would, and purged again, leaving
# the folders they touched as they were.
set -uo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"
source "$NEMRIK_ROOT/tests/check.sh"
set -e
ensure_build_tools
ensure_packages pkgconf dpkg-dev lintian groff-base man-db libc6-i386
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
for f in "$in"/*.bin; do "$tool" --raw --binary -f "$f" > "${f%.bin}.want"; done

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

# examples_pkg_config LABEL LIBDIR: builds both examples with the flags
# pkg-config gives (PKG_CONFIG_PATH set by the caller), shared and static,
# and checks how they link and what they list; LIBDIR holds libnemrik.so.
examples_pkg_config() {
  local label=$1 libdir=$2 dir=$work/$1 lang kind flags std compiler source
  mkdir -p "$dir"
  for lang in c cpp; do
    if [ "$lang" = c ]; then
      compiler=cc std=-std=c99 source=$NEMRIK_ROOT/examples/c/list_file.c
    else
      compiler=c++ std=-std=c++17 source=$NEMRIK_ROOT/examples/cpp/records.cpp
    fi
    for kind in shared static; do
      if [ "$kind" = shared ]; then
        flags=$(pkg-config --cflags --libs nemrik)
      else
        flags="-static $(pkg-config --static --cflags --libs nemrik)"
      fi
      # shellcheck disable=SC2086
      quiet "$label: $lang $kind builds" "$compiler" "$std" -Wall -Wextra -Werror \
        -o "$dir/$lang-$kind" "$source" $flags
    done
    check "$label: $lang shared needs libnemrik.so.$major" 1 \
      "$(needed "$dir/$lang-shared" | grep -c "libnemrik.so.$major")"
    check "$label: $lang static links nothing" "" "$(needed "$dir/$lang-static")"
    LD_LIBRARY_PATH=$libdir same_listings "$label: $lang shared" "$dir/$lang-shared"
    same_listings "$label: $lang static" "$dir/$lang-static"
  done
}

# examples_find_package LABEL CMAKE_OPTION...: builds both examples with
# their CMakeLists.txt, shared and static, and checks them as above.
examples_find_package() {
  local label=$1 lang kind dir program libs
  shift
  for lang in c cpp; do
    program=$([ "$lang" = c ] && echo list_file || echo records)
    for kind in shared static; do
      dir=$work/$label-$lang-$kind
      # shellcheck disable=SC2016
      quiet "$label: $lang $kind builds" bash -c 'src=$1 dir=$2 static=$3; shift 3
        cmake -S "$src" -B "$dir" -G Ninja -DNEMRIK_EXAMPLE_STATIC="$static" "$@" &&
        cmake --build "$dir"' - "$NEMRIK_ROOT/examples/$lang" "$dir" \
        "$([ "$kind" = static ] && echo ON || echo OFF)" "$@"
      libs=$(needed "$dir/$program")
      if [ "$kind" = shared ]; then
        check "$label: $lang shared needs libnemrik.so.$major" 1 "$(grep -c "libnemrik.so.$major" <<< "$libs")"
      else
        check "$label: $lang static needs no libnemrik" 0 "$(grep -c libnemrik <<< "$libs")"
      fi
      same_listings "$label: $lang $kind" "$dir/$program"
    done
  done
}

echo "== install into a fresh prefix"
prefix=$work/prefix
quiet "cmake --install" cmake --install "$build" --prefix "$prefix"
check "installed files" "bin/nemrik
include/nemrik/file.h
include/nemrik/nemrik.h
include/nemrik/nemrik.hpp
include/nemrik/text_reader.h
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
share/doc/nemrik/api.md
share/man/man1/nemrik.1.gz" "$(cd "$prefix" && find . \( -type f -printf '%P\n' \) -o \( -type l -printf '%P -> %l\n' \) |
  sed 's/NemrikTargets-[a-z]*\.cmake/NemrikTargets-CONFIG.cmake/' | LC_ALL=C sort)"
check "SONAME" "libnemrik.so.$major" "$(soname "$prefix/lib/libnemrik.so.$version")"
check "the tool runs" '00401000|90|nop|1|#' "$("$prefix/bin/nemrik" --raw 90)"
check "the tool needs no libnemrik" 0 "$(needed "$prefix/bin/nemrik" | grep -c libnemrik)"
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
examples_pkg_config "pkg-config" "$prefix/lib"
unset PKG_CONFIG_PATH

echo "== find_package"
examples_find_package "find_package" -DCMAKE_PREFIX_PATH="$prefix"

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

echo "== an absolute library directory"
abs=$NEMRIK_ROOT/build/abs-libdir
stage=$abs/stage
if build "$abs" -DCMAKE_BUILD_TYPE=Release -DNEMRIK_TESTS=OFF -DCMAKE_INSTALL_LIBDIR="$stage/lib64"; then
  rm -rf "$stage"
  quiet "cmake --install, absolute libdir" cmake --install "$abs" --prefix "$stage/prefix"
  # The package files stay under the prefix, in share/.
  export PKG_CONFIG_PATH=$stage/prefix/share/pkgconfig
  check "pkg-config: absolute libdir" "-I$stage/prefix/include -L$stage/lib64 -lnemrik" \
    "$(pkg-config --cflags --libs nemrik | sed 's/ *$//')"
  examples_pkg_config "pkg-config-abs" "$stage/lib64"
  unset PKG_CONFIG_PATH
  examples_find_package "find_package-abs" -DCMAKE_PREFIX_PATH="$stage/prefix"
  check "the tool's plug-in module in an absolute libdir" '00401000|90|nop|1|#' \
    "$("$stage/prefix/bin/nemrik" --raw --plugin 90)"
else
  check "the build with an absolute libdir" ok failed
fi

echo "== the Debian packages"
deb_build=$NEMRIK_ROOT/build/deb
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
debversion=$(sed -n '1s/^nemrik (\([^)]*\)).*/\1/p' "$NEMRIK_ROOT/cmake/changelog")
check "the changelog's newest entry is for this version" "$version" "${debversion%-*}"
lib=libnemrik$major
packages=("$lib" libnemrik-dev nemrik)
deb_of() { echo "$deb_build/${1}_${debversion}_$arch.deb"; }
rm -f "$deb_build"/*.deb
if build "$deb_build" -DCMAKE_BUILD_TYPE=Release -DNEMRIK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr &&
   cmake --build "$deb_build" --target package > "$deb_build/package.log" 2>&1; then
  check "package files" "$(for p in "${packages[@]}"; do deb_of "$p"; done | sort)" \
    "$(ls "$deb_build"/*.deb 2> /dev/null | sort)"
else
  check "cmake --build --target package" ok failed
  tail -30 "$deb_build/package.log"
fi
# A tree for another prefix makes no package, and says how to make them.
if [ "$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")" != /usr ]; then
  mkdir -p "$work/cpack"
  (cd "$work/cpack" && cpack --config "$build/CPackConfig.cmake") > "$work/cpack.log" 2>&1
  check "cpack refuses a tree not for /usr" "1 1" \
    "$([ -z "$(ls "$work/cpack"/*.deb 2> /dev/null)" ] && echo 1) $(grep -c -- '-DCMAKE_INSTALL_PREFIX=/usr' "$work/cpack.log")"
fi

field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
control_files() { dpkg-deb --ctrl-tarfile "$(deb_of "$1")" | tar -t | sed 's|^\./||' | grep . | LC_ALL=C sort | paste -sd' '; }
while read -r p section files; do
  check "$p: Package" "$p" "$(field "$p" Package)"
  check "$p: Version" "$debversion" "$(field "$p" Version)"
  check "$p: Architecture" "$arch" "$(field "$p" Architecture)"
  check "$p: Section" "$section" "$(field "$p" Section)"
  check "$p: control files (no maintainer scripts)" "${files//,/ }" "$(control_files "$p")"
done << EOF
$lib libs control,md5sums,shlibs,triggers
libnemrik-dev libdevel control,md5sums
nemrik devel control,md5sums
EOF
# Depends: worked out from the binaries, versioned, each a package of this
# system; the development files need this very library.
for p in "$lib" nemrik; do
  depends=$(field "$p" Depends)
  for d in libc6 libstdc++6; do
    check "$p: Depends names $d with a version" 1 "$(tr ',' '\n' <<< "$depends" | grep -c "^ *$d (>= [0-9.]*)$")"
  done
  unknown=""
  for d in $(tr ',' '\n' <<< "$depends" | sed 's/(.*//'); do
    dpkg-query -W "$d" > /dev/null 2>&1 || unknown+=" $d"
  done
  check "$p: every Depends is a package of this system" "" "$unknown"
done
check "nemrik needs no libnemrik (the tool links it in)" 0 "$(field nemrik Depends | grep -c libnemrik)"
check "libnemrik-dev: Depends" "$lib (= $debversion)" "$(field libnemrik-dev Depends)"
for p in "$lib" libnemrik-dev; do
  check "$p: Breaks the one package before the split" "nemrik (<< $debversion)" "$(field "$p" Breaks)"
  check "$p: Replaces it" "nemrik (<< $debversion)" "$(field "$p" Replaces)"
done
check "shlibs" "libnemrik $major $lib (>= $version)" "$(dpkg-deb -I "$(deb_of "$lib")" shlibs 2> /dev/null)"
check "ldconfig trigger" "activate-noawait ldconfig" "$(dpkg-deb -I "$(deb_of "$lib")" triggers 2> /dev/null)"

# lintian: no error, and no warning (Debian's own library packages carry
# none of the kind either).
lintian --tag-display-limit 0 $(for p in "${packages[@]}"; do deb_of "$p"; done) > "$work/lintian.log" 2>&1
check "lintian finds no error" "" "$(grep '^E:' "$work/lintian.log")"
check "lintian finds no warning" "" "$(grep '^W:' "$work/lintian.log")"

contents() {
  dpkg-deb -c "$(deb_of "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ *\.\//, ""); print }' | LC_ALL=C sort
}
check "$lib: contents" "usr/lib/$multiarch/libnemrik.so.$major -> libnemrik.so.$version
usr/lib/$multiarch/libnemrik.so.$version
usr/share/doc/$lib/changelog.Debian.gz
usr/share/doc/$lib/copyright" "$(contents "$lib")"
check "libnemrik-dev: contents" "usr/include/nemrik/file.h
usr/include/nemrik/nemrik.h
usr/include/nemrik/nemrik.hpp
usr/include/nemrik/text_reader.h
usr/lib/$multiarch/cmake/Nemrik/NemrikConfig.cmake
usr/lib/$multiarch/cmake/Nemrik/NemrikConfigVersion.cmake
usr/lib/$multiarch/cmake/Nemrik/NemrikTargets-release.cmake
usr/lib/$multiarch/cmake/Nemrik/NemrikTargets.cmake
usr/lib/$multiarch/libnemrik.a
usr/lib/$multiarch/libnemrik.so -> libnemrik.so.$major
usr/lib/$multiarch/pkgconfig/nemrik.pc
usr/share/doc/libnemrik-dev/api.md
usr/share/doc/libnemrik-dev/changelog.Debian.gz
usr/share/doc/libnemrik-dev/copyright" "$(contents libnemrik-dev)"
check "nemrik: contents" "usr/bin/nemrik
usr/lib/$multiarch/nemrik/Nemrik_module.so
usr/share/doc/nemrik/README.md
usr/share/doc/nemrik/changelog.Debian.gz
usr/share/doc/nemrik/copyright
usr/share/man/man1/nemrik.1.gz" "$(contents nemrik)"

root=$work/deb-root
for p in "${packages[@]}"; do
  dpkg-deb -x "$(deb_of "$p")" "$root"
  copyright=$root/usr/share/doc/$p/copyright
  check "$p: copyright holder" "Copyright: 2026 The Nemrik authors" "$(grep '^Copyright:' "$copyright")"
  check "$p: copyright license" "License: Expat" "$(grep '^License:' "$copyright")"
  check "$p: copyright text is the LICENSE" "$(cat "$NEMRIK_ROOT/LICENSE")" \
    "$(sed -n '/^License:/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')"
  check "$p: changelog.Debian.gz is the changelog" "$(cat "$NEMRIK_ROOT/cmake/changelog")" \
    "$(zcat "$root/usr/share/doc/$p/changelog.Debian.gz")"
done
check "the packaged tool runs" '00401000|90|nop|1|#' "$("$root/usr/bin/nemrik" 90 --raw)"
check "the packaged tool finds its plug-in module" '00401000|90|nop|1|#' \
  "$("$root/usr/bin/nemrik" --raw --plugin 90)"
check "the packaged SONAME" "libnemrik.so.$major" "$(soname "$root/usr/lib/$multiarch/libnemrik.so.$version")"
check "the packaged nemrik.pc names /usr" "/usr" \
  "$(PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig pkg-config --variable=prefix nemrik)"
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/usr/lib/$multiarch/pkgconfig
examples_pkg_config "pkg-config-deb" "$root/usr/lib/$multiarch"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR

echo "== the Debian packages, installed and purged"
# One run at a time on a machine installs and purges the packages.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
exec 9> /tmp/nemrik-package-test.lock
flock 9
apt_lock=(-o DPkg::Lock::Timeout=600)
purge_all() {
  local installed=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed\|config-files" && installed+=("$p")
  done
  [ ${#installed[@]} -eq 0 ] || "${sudo[@]}" apt-get purge -y -qq "${apt_lock[@]}" "${installed[@]}"
}
if ! purge_all > "$work/purge-before.log" 2>&1; then
  cat "$work/purge-before.log"
fi
trap 'purge_all > /dev/null 2>&1; rm -rf "$work"' EXIT
# The folders the packages touch, and /usr/local, which they must not.
touched() {
  find /usr/bin /usr/include /usr/lib/"$multiarch" /usr/share/doc /usr/share/man/man1 -maxdepth 1
  find /usr/lib/"$multiarch"/cmake /usr/lib/"$multiarch"/pkgconfig /usr/local 2> /dev/null
  /sbin/ldconfig -p | sed -n "s/^\t\(.*\) => .*/\1/p"
}
touched | LC_ALL=C sort > "$work/before"
quiet "apt-get install the three .debs" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq "${apt_lock[@]}" $(for p in "${packages[@]}"; do deb_of "$p"; done)
check "dpkg -L: nothing under /usr/local" "" "$(dpkg -L "${packages[@]}" | grep '^/usr/local')"
check "nemrik on PATH" '00401000|90|nop|1|#' "$(/usr/bin/nemrik --raw 90)"
check "its plug-in module" '00401000|90|nop|1|#' "$(/usr/bin/nemrik --raw --plugin 90)"
check "the dynamic linker knows libnemrik.so.$major" 1 \
  "$(/sbin/ldconfig -p | grep -c "libnemrik.so.$major ")"
check "man finds nemrik(1)" /usr/share/man/man1/nemrik.1.gz "$(man -w nemrik 2> /dev/null)"
check "pkg-config finds it" "$version" "$(pkg-config --modversion nemrik)"
examples_pkg_config "installed-pkg-config" ""
examples_find_package "installed-find_package"
quiet "apt-get purge" "${sudo[@]}" apt-get purge -y -qq "${apt_lock[@]}" "${packages[@]}"
touched | LC_ALL=C sort > "$work/after"
# What changed: anything gone, and anything new that no other package
# (installed meanwhile by another job) owns.
changed=$(LC_ALL=C comm -3 "$work/before" "$work/after" | while IFS= read -r line; do
  case $line in
    $'\t'*) path=${line#$'\t'}
      [[ $path == /* ]] && dpkg -S "$path" > /dev/null 2>&1 && continue
      echo "new: $path" ;;
    *) echo "gone: $line" ;;
  esac
done)
check "purged: the touched folders as they were" "" "$changed"
check "purged: no package left" "" \
  "$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2> /dev/null | grep -v not-installed)"
exec 9>&-

finish
