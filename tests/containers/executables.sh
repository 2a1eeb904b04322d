#!/usr/bin/env bash
# executables.sh DIR: builds the real executable files the bindings' tests
# read into DIR (gcc -m32 and MinGW, as containers_test.sh builds them), and
# copies the 32-bit C library there:
#   prog (PIE), prog_fixed, libfoo.so, prog.o, libc.so.6: ELF, 32-bit x86
#   prog.exe, stripped.exe, foo.dll, stripped.dll: PE32
#   prog64: an x86-64 ELF file, which is refused
# Prints nothing; fails when a compiler is missing.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
cat > prog.c << 'EOF2'
#include <stdio.h>
__attribute__((noinline)) static int square(int x) { return x * x; }
__attribute__((noinline)) int helper(int a, int b) { return square(a) + b; }
int main(int argc, char** argv) { (void)argv; printf("%d\n", helper(argc, 3)); return 0; }
EOF2
cat > lib.c << 'EOF2'
int lib_add(int a, int b) { return a + b; }
int lib_mul(int a, int b) { return a * b; }
EOF2
gcc -m32 -O1 -o prog prog.c
gcc -m32 -O1 -no-pie -o prog_fixed prog.c
gcc -m32 -O1 -shared -fPIC -o libfoo.so lib.c
gcc -m32 -O1 -c -o prog.o prog.c
gcc -O1 -o prog64 prog.c
i686-w64-mingw32-gcc -O1 -o prog.exe prog.c
i686-w64-mingw32-gcc -O1 -s -o stripped.exe prog.c
i686-w64-mingw32-gcc -O1 -shared -o foo.dll lib.c
i686-w64-mingw32-gcc -O1 -shared -s -o stripped.dll lib.c
libc=/lib32/libc.so.6
[ -f "$libc" ] || libc=$(gcc -m32 -print-file-name=libc.so.6)
cp "$libc" libc.so.6
rm prog.c lib.c
