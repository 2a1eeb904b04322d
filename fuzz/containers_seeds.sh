#!/usr/bin/env bash
# Builds the seed corpus of the container fuzz target, fuzz/corpus/containers:
# small real files from gcc -m32 and MinGW (a program, a shared object, a
# relocatable object, a program and a DLL with their COFF symbols and
# without them) and a few broken ones (cut headers, no section table).
# The seeds are committed; run this again only to renew them (the container
# tests compare the listings of elf_exec and pe_dll.dll with fixed text).
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus/containers
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
cat > prog.c << 'EOF2'
static int twice(int x) { return x + x; }
int add3(int a, int b, int c) { return twice(a) + b + c; }
void _start(void) { add3(1, 2, 3); for (;;) {} }
EOF2
cat > lib.c << 'EOF2'
int lib_add(int a, int b) { return a + b; }
int lib_neg(int a) { return -a; }
EOF2
small="-Os -fno-asynchronous-unwind-tables -nostdlib -ffreestanding"
pe="-Wl,--file-alignment=16 -Wl,--section-alignment=16"
gcc -m32 $small -fno-pic -static -no-pie -Wl,--build-id=none -Wl,-z,norelro -Wl,-n -o "$out/elf_exec" prog.c
gcc -m32 $small -fPIC -shared -Wl,--build-id=none -Wl,-z,max-page-size=16 -Wl,-z,norelro \
  -o "$out/elf_shared" lib.c
gcc -m32 $small -fno-pic -c -o "$out/elf_object" prog.c
i686-w64-mingw32-gcc $small $pe -Wl,-e,__start -o "$out/pe_exec.exe" prog.c
i686-w64-mingw32-gcc $small $pe -s -Wl,-e,__start -o "$out/pe_exec_stripped.exe" prog.c
i686-w64-mingw32-gcc $small $pe -shared -s -Wl,-e,0 -o "$out/pe_dll.dll" lib.c
head -c 40 "$out/elf_exec" > "$out/elf_header_cut"
head -c 100 "$out/pe_exec.exe" > "$out/pe_header_cut"
# No section table: read through the program headers.
cp "$out/elf_exec" "$out/elf_no_sections"
printf '\0\0\0\0' | dd of="$out/elf_no_sections" bs=1 seek=32 conv=notrunc status=none
printf '\0\0' | dd of="$out/elf_no_sections" bs=1 seek=48 conv=notrunc status=none
ls -l "$out"
