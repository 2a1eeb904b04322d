#!/usr/bin/env bash
# The tool as a reader of binaries: the part of the code it lists (--start,
# --stop, --range, --symbol), on hex text and on a small ELF program built
# here with two code sections and four functions, and each option's errors.
set -u -o pipefail
: "${NEMRIK:?set NEMRIK to the tool}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# _start at 1000 calls helper and jumps to done and into helper; done
# has a size, the others run to the next function. other, in a section of
# its own at 2000, calls done; hinted_... branches back with a prefix and
# the two-byte form, a loop and jecxz.
cat > "$tmp/f.s" << 'ASM'
.text
.globl _start
.type _start,@function
_start:
  call helper
  je done
  jmp inside
  ret
.globl helper
.type helper,@function
helper:
  nop
inside:
  ret
.type done,@function
done:
  xor %eax, %eax
  ret
.size done, 2
.section .extra,"ax",@progbits
.globl other
.type other,@function
other:
  call done
  ret
.type hinted_with_a_name_that_fills_a_column,@function
hinted_with_a_name_that_fills_a_column:
  .byte 0x3e
  je done
  loop other
  jecxz hinted_with_a_name_that_fills_a_column
  ret
ASM
f=$tmp/f.elf
built=no
as --32 -o "$tmp/f.o" "$tmp/f.s" &&
  ld -m elf_i386 -Ttext=0x1000 --section-start=.extra=0x2000 -e _start -o "$f" "$tmp/f.o" &&
  built=yes
check "test program built (as --32, ld -m elf_i386)" yes "$built"

printf '\x90\xC3' > "$tmp/code.bin"

# row NAME EXPECTED ARGS...: the raw listing of the tool run with ARGS.
row() {
  local name=$1 want=$2
  shift 2
  check "$name" "$want" "$("$NEMRIK" --raw "$@" 2>&1)"
}
start='00001000|E8 05000000|call 0000100A|5|#00001005|7405|jz 0000100C|2|#00001007|EB02|jmp 0000100B|2|#00001009|C3|ret|1|Pop IP#'
helper='0000100A|90|nop|1|#0000100B|C3|ret|1|Pop IP#'
done_='0000100C|31C0|xor eax, eax|2|#0000100E|C3|ret|1|Pop IP#'
other='00002000|E8 07F0FFFF|call 0000100C|5|#00002005|C3|ret|1|Pop IP#'
hinted='00002006|3E:0F84 FFEFFFFF|jz 0000100C|7|#0000200D|E2F1|loop 00002000|2|#0000200F|E3F5|jecxz 00002006|2|#00002011|C3|ret|1|Pop IP#'
row "whole file: the raw listing has no names" "$start$helper$done_$other$hinted" -f "$f"
row "--symbol: to the next function" "$helper" -f "$f" --symbol helper
row "--symbol=: a local function, by its size" '0000100C|31C0|xor eax, eax|2|#' -f "$f" --symbol=done
row "--symbol: the last function of a section runs to its end" "$other" -f "$f" --symbol other
row "--symbol with --section" "$other" -f "$f" --section .extra --symbol other
row "--start in a section: to the end of the file" "$done_$other$hinted" -f "$f" --start 100C
row "--start inside an instruction decodes from there" \
  '0000100D|C0C300|rol bl, 00|3|#' -f "$f" --start 100D --stop 100E
row "--stop: instructions that start before it, whole" "$start" -f "$f" --stop 100A
row "--stop inside the last instruction" '00001000|E8 05000000|call 0000100A|5|#' -f "$f" --stop 1001
row "--start and --stop across sections" "$done_$other" -f "$f" --start 0x100C --stop 0x2006
row "--stop at a section's end" "$other" -f "$f" --start 2000 --stop 2006
row "--range START:STOP" "$helper" -f "$f" --range 100A:100C
row "--range START+LENGTH" "$helper" -f "$f" --range=100A+2
row "--range, 0x" "$helper" -f "$f" --range 0x100A+0x2
row "--start on hex text" '00401001|90|nop|1|#00401002|C3|ret|1|Pop IP#' --start 401001 5590C3
row "--stop on hex text" '00401000|55|push ebp|1|#' --stop 401001 5590C3
row "--stop at the end of hex text" '00401002|C3|ret|1|Pop IP#' --range 401002:401003 5590C3
row "--range with --base" '00000011|C3|ret|1|Pop IP#' --base 10 --range 11+1 90C3
row "--start on a plain file" '00401001|C3|ret|1|Pop IP#' -f "$tmp/code.bin" --start 401001
row "--range on --binary" '00000000|7F45|jg 00000047|2|#' -f "$f" --binary --base 0 --range 0+1
check "--symbol in the table: its section and its label" \
  'section .extra, 00002000, 18 bytes
<other>:
00002000  E8 07F0FFFF               call 0000100C <done>                        5
00002005  C3                        ret                                         1   Pop IP' \
  "$("$NEMRIK" -f "$f" --symbol other)"
# Every jump, branch, loop and call that lands on a function names it, in
# any section, behind prefixes and in the two-byte form; a jump into a
# function does not. A text with its name as wide as the column or wider
# keeps one blank.
check "the table names targets" \
  'section .text, 00001000, 15 bytes
<_start>:
00001000  E8 05000000               call 0000100A <helper>                      5
00001005  7405                      jz 0000100C <done>                          2
00001007  EB02                      jmp 0000100B                                2
00001009  C3                        ret                                         1   Pop IP
<helper>:
0000100A  90                        nop                                         1
0000100B  C3                        ret                                         1   Pop IP
<done>:
0000100C  31C0                      xor eax, eax                                2
0000100E  C3                        ret                                         1   Pop IP

section .extra, 00002000, 18 bytes
<other>:
00002000  E8 07F0FFFF               call 0000100C <done>                        5
00002005  C3                        ret                                         1   Pop IP
<hinted_with_a_name_that_fills_a_column>:
00002006  3E:0F84 FFEFFFFF          jz 0000100C <done>                          7
0000200D  E2F1                      loop 00002000 <other>                       2
0000200F  E3F5                      jecxz 00002006 <hinted_with_a_name_that_fills_a_column> 2
00002011  C3                        ret                                         1   Pop IP' \
  "$("$NEMRIK" -f "$f")"
check "--no-bytes with names" '00002000  call 0000100C <done>                        5' \
  "$("$NEMRIK" --no-bytes -f "$f" --range 2000+1 | tail -1)"
e=$'\e'
check "--color: the heading, the label, a call and its target's name" \
  "${e}[1msection .extra, 00002000, 18 bytes${e}[m
${e}[1;32m<other>:${e}[m
${e}[33m00002000${e}[m  ${e}[2mE8 07F0FFFF${e}[m               ${e}[35mcall 0000100C${e}[m ${e}[32m<done>${e}[m                        5
${e}[33m00002005${e}[m  ${e}[2mC3${e}[m                        ${e}[35mret${e}[m                                         1   ${e}[36mPop IP${e}[m" \
  "$("$NEMRIK" --color=always -f "$f" --symbol other)"
check "--range in JSON" \
  '[
  {"address": "0000100B", "bytes": "C3", "text": "ret", "length": 1, "remark": "Pop IP", "section": ".text", "address_value": 4107, "mnemonic": "ret", "flow": "return", "operands": [], "status": []}
]' "$("$NEMRIK" --json -f "$f" --range 100B+1)"
check "JSON: the targets as numbers, with the names of functions" \
  '[
  {"address": "00002006", "bytes": "3E:0F84 FFEFFFFF", "text": "jz 0000100C", "length": 7, "remark": "", "section": ".extra", "symbol": "hinted_with_a_name_that_fills_a_column", "address_value": 8198, "mnemonic": "jz", "flow": "branch", "target": 4108, "target_symbol": "done", "operands": [{"kind": "target", "value": 4108}], "status": []},
  {"address": "0000200D", "bytes": "E2F1", "text": "loop 00002000", "length": 2, "remark": "", "section": ".extra", "address_value": 8205, "mnemonic": "loop", "flow": "branch", "target": 8192, "target_symbol": "other", "operands": [{"kind": "target", "value": 8192}], "status": []},
  {"address": "0000200F", "bytes": "E3F5", "text": "jecxz 00002006", "length": 2, "remark": "", "section": ".extra", "address_value": 8207, "mnemonic": "jecxz", "flow": "branch", "target": 8198, "target_symbol": "hinted_with_a_name_that_fills_a_column", "operands": [{"kind": "target", "value": 8198}], "status": []},
  {"address": "00002011", "bytes": "C3", "text": "ret", "length": 1, "remark": "Pop IP", "section": ".extra", "address_value": 8209, "mnemonic": "ret", "flow": "return", "operands": [], "status": []}
]' "$("$NEMRIK" --json -f "$f" --start 2006)"
check "--json=1: the members of Nemrik 1.0 alone" \
  '[
  {"address": "00002000", "bytes": "E8 07F0FFFF", "text": "call 0000100C", "length": 5, "remark": "", "section": ".extra", "symbol": "other"}
]' "$("$NEMRIK" --json=1 -f "$f" --range 2000+1)"
check "--list-sections --json: the address as a number too" \
  '{"name": ".extra", "address": "00002000", "address_value": 8192, "size": 18, "offset": 8192, "file_size": 18, "flags": "progbits alloc exec", "code": true},' \
  "$("$NEMRIK" --json -f "$f" --list-sections | grep -o '{"name": ".extra".*')"
check "--list-sections --json=1" \
  '{"name": ".extra", "address": "00002000", "size": 18, "offset": 8192, "file_size": 18, "flags": "progbits alloc exec", "code": true},' \
  "$("$NEMRIK" --json=1 -f "$f" --list-sections | grep -o '{"name": ".extra".*')"
# The thread road gives the same listing of a range.
head -c 300000 /dev/zero | tr '\0' 9 > "$tmp/nines.hex"
check "--start with -j 4" "$("$NEMRIK" --raw -j 1 --start 401003 - < "$tmp/nines.hex")" \
  "$("$NEMRIK" --raw -j 4 --start 401003 - < "$tmp/nines.hex")"

# On a real library, a part of its code lists the same on one thread and on
# several, in every format.
libc=/lib32/libc.so.6
[ -f "$libc" ] || libc=$(gcc -m32 -print-file-name=libc.so.6 2> /dev/null)
if [ -f "$libc" ]; then
  for args in "--raw --start 30000" "--json --range 30000+80000" "--symbol malloc" \
              "--color=always --stop 100000"; do
    # shellcheck disable=SC2086
    check "libc $args: -j 4 as -j 1" "$("$NEMRIK" $args -j 1 -f "$libc" | md5sum)" \
      "$("$NEMRIK" $args -j 4 -f "$libc" | md5sum)"
  done
else
  fail=$((fail + 1))
  echo "FAIL libc on threads: no 32-bit C library (libc6-i386)"
fi

# Errors: nothing on stdout, one line on stderr that names what was wrong,
# the status 2.
error_row() {
  local name=$1 want=$2
  shift 2
  local out rc
  out=$("$NEMRIK" "$@" 2> "$tmp/err")
  rc=$?
  check "error: $name" "2 nemrik: $want" "$rc$([ -z "$out" ] || echo " stdout: $out") $(cat "$tmp/err")"
}
error_row "--start outside every section" \
  "--start 00003000 is outside every code section of $f (--list-sections shows them)" \
  -f "$f" --start 3000
error_row "--start in a gap between sections" \
  "--start 00001010 is outside every code section of $f (--list-sections shows them)" \
  -f "$f" --start 1010
error_row "--start at a section's end" \
  "--start 0000100F is outside every code section of $f (--list-sections shows them)" \
  -f "$f" --start 100F
error_row "--stop outside the chosen section" \
  "--stop 00002006 is outside section .text of $f, which runs from 00001000 up to 0000100F" \
  -f "$f" --section .text --stop 2006
error_row "--stop at the start of the code" \
  "--stop 00001000 is outside every code section of $f (--list-sections shows them)" \
  -f "$f" --stop 1000
error_row "--stop before --start" "--stop 00001005 is not past --start 0000100A" \
  -f "$f" --start 100A --stop 1005
error_row "--stop equal to --start" "--stop 0000100A is not past --start 0000100A" \
  -f "$f" --start 100A --stop 100A
error_row "--start outside hex text" \
  "--start 00401003 is outside the input, which runs from 00401000 up to 00401003" \
  --start 401003 5590C3
error_row "--stop outside hex text" \
  "--stop 00401004 is outside the input, which runs from 00401000 up to 00401003" \
  --stop 401004 5590C3
error_row "--start on empty input" "--start 00401000 is outside the input, which is empty" \
  --start 401000 --exact ''
error_row "--start not hex" "--start needs a hex address, not 'main'" --start main 90
error_row "--start too large" "--start needs a hex address, not '100000000'" --start 100000000 90
error_row "--stop empty" "--stop needs a hex address, not ''" --stop= 90
error_row "--start without a value" "--start needs an address" --start
error_row "--range without a value" "--range needs START:STOP or START+LENGTH" --range
error_row "--range without a separator" \
  "--range needs START:STOP or START+LENGTH in hex, not '401000'" --range 401000 90
error_row "--range with a bad end" \
  "--range needs START:STOP or START+LENGTH in hex, not '401000:x'" --range 401000:x 90
error_row "--range empty length" "--range 401000+0 is empty: give a length of 1 or more" \
  --range 401000+0 90
error_row "--range past the last address" \
  "--range FFFFFFFF+2 runs past the last address, FFFFFFFF" --range FFFFFFFF+2 90
error_row "--range backwards" "--range ends at 00401000, before it starts at 00401001" \
  --range 401001:401000 9090
error_row "--range outside" \
  "--range starts at 00500000, which is outside the input, which runs from 00401000 up to 00401001" \
  --range 500000+1 90
error_row "--range with --start" "--range does not combine with --start or --stop" \
  --start 401000 --range 401000+1 90
error_row "--start with --range" "--range does not combine with --start or --stop" \
  --range 401000+1 --stop 401001 90
error_row "unknown --symbol" "$f has no function nope" -f "$f" --symbol nope
error_row "--symbol in another section" "$f has no function other in section .text" \
  -f "$f" --section .text --symbol other
error_row "--symbol without a value" "--symbol needs the name of a function" --symbol
error_row "--symbol=" "--symbol needs the name of a function" -f "$f" --symbol=
error_row "--symbol on hex text" "--symbol needs an ELF or PE file (-f FILE)" --symbol main 90
error_row "--symbol on a plain file" \
  "$tmp/code.bin is not an ELF or PE file; --symbol needs one" -f "$tmp/code.bin" --symbol main
error_row "--symbol with --binary" \
  "--symbol needs the file's symbols; it does not combine with --binary" \
  -f "$f" --binary --symbol main
error_row "--symbol with --start" "--symbol does not combine with --start" \
  -f "$f" --symbol helper --start 1000
error_row "--symbol with --range" "--symbol does not combine with --range" \
  -f "$f" --symbol helper --range 1000+1
error_row "--start with --list-sections" \
  "--list-sections prints the section table; it does not combine with --start" \
  -f "$f" --list-sections --start 1000
error_row "--symbol with --plugin" "--symbol does not combine with --plugin" \
  --plugin --symbol main 90
error_row "--stop with --plugin" "--stop does not combine with --plugin" --plugin --stop 401001 90

finish
