#!/usr/bin/env bash
# Makes the fixtures of tests/data/pasted/ with the real tools: a small
# function compiled for x86-32 and a few instructions assembled, listed
# with objdump -d, and their bytes dumped with xxd, hexdump -C and od. The
# table tests/data/pasted/forms.txt names the bytes each must give; run
# this again only to refresh the fixtures after a change of the tools'
# output (and check the table's cases still hold).
#
#   tests/text_reader/make_fixtures.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$root/tests/data/pasted
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"

cat > small.c << 'C'
int sum(const int *v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += v[i] * 3;
  return s;
}
C
gcc -m32 -O1 -fno-pic -fno-asynchronous-unwind-tables -c small.c -o small.o
objcopy -O binary -j .text small.o small.bin

# A long instruction (a continuation line) and a run of zeros (objdump's
# "..." unless -z).
cat > long.s << 'S'
.intel_syntax noprefix
.text
.globl f
f:
  push ebp
  mov ebp, esp
  mov dword ptr [esp+0x12345678], 0x11223344
  lea eax, [eax+eax*2+0x100]
  pop ebp
  ret
  .zero 32
g:
  nop
  ret
S
as --32 long.s -o long.o
objcopy -O binary -j .text long.o long.bin
# Lines a dump squeezes: the function, 64 zero bytes, the function again.
{ cat small.bin; head -c 64 /dev/zero; cat small.bin; } > repeat.bin

# The tools write the file name they were given: a plain one.
objdump -d small.o > "$out/objdump_small.txt"
objdump -d -M intel small.o > "$out/objdump_small_intel.txt"
objdump -d long.o > "$out/objdump_long.txt"
objdump -d -z long.o > "$out/objdump_long_z.txt"
# The same with its tabs turned into blanks, as a page often pastes it.
expand "$out/objdump_small.txt" > "$out/objdump_small_blanks.txt"
xxd small.bin > "$out/xxd_small.txt"
xxd -g1 small.bin > "$out/xxd_g1_small.txt"
xxd -c 12 long.bin > "$out/xxd_c12_long.txt"
hexdump -C small.bin > "$out/hexdump_small.txt"
hexdump -C repeat.bin > "$out/hexdump_repeat.txt"
hexdump -C -v repeat.bin > "$out/hexdump_v_repeat.txt"
od -An -tx1 small.bin > "$out/od_an_small.txt"
od -tx1 small.bin > "$out/od_small.txt"
od -An -tx1 repeat.bin > "$out/od_an_repeat.txt"
# 16-bit words: the default of hexdump, and od -x; long.bin has an odd length.
hexdump small.bin > "$out/hexdump_words_small.txt"
hexdump long.bin > "$out/hexdump_words_long.txt"
od -x long.bin > "$out/od_x_long.txt"
xxd -i small.bin > "$out/xxd_i_small.txt"
for f in small long repeat; do xxd -p "$f.bin" | tr -d '\n' > "$out/$f.hex"; echo >> "$out/$f.hex"; done
