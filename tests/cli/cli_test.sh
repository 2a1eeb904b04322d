#!/usr/bin/env bash
# The command-line tool as a user runs it: inputs, options, errors.
set -u -o pipefail
: "${NEMRIK:?set NEMRIK to the tool}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

nop='00401000|90|nop|1|#'
check "raw 90" "$nop" "$("$NEMRIK" --raw 90)"
size=$("$NEMRIK" --raw 90 | wc -c | tr -d ' ')
check "raw prints no newline" "19 0" "$size $?"
check "exact from stdin" '00401000|0C00|or al, 00|2|#' "$(printf ' C' | "$NEMRIK" --raw --exact -)"
check "spaced" '00401000|55|push ebp|1|#00401001|90|nop|1|#' "$("$NEMRIK" --raw "55 90")"
check "0x and commas" '00401000|55|push ebp|1|#00401001|90|nop|1|#' "$("$NEMRIK" --raw 0x55,0x90)"
check "backslash x" '00401000|55|push ebp|1|#00401001|90|nop|1|#' "$("$NEMRIK" --raw '\x55\x90')"
check "one-digit 0x byte" '00401000|40|inc eax|1|#00401001|05 00000000|add eax, 00000000|5|#' \
  "$("$NEMRIK" --raw 0x40,0x5)"
check "arguments joined" '00401000|55|push ebp|1|#00401001|90|nop|1|#' "$("$NEMRIK" --raw 55 90)"
check "stdin with line breaks" '00401000|55|push ebp|1|#00401001|90|nop|1|#' \
  "$(printf '55\n90\n' | "$NEMRIK" --raw)"
check "exact keeps blanks" '00401000|05 00000000|add eax, 00000000|5|#' "$("$NEMRIK" --raw --exact ' 5')"
check "base" '7FFFFFFF|90|nop|1|#80000000|90|nop|1|#' "$("$NEMRIK" --raw --base 7FFFFFFF 9090)"
check "base 0x" '00000010|90|nop|1|#' "$("$NEMRIK" --raw --base 0x10 90)"
check "base 0X" '00000010|90|nop|1|#' "$("$NEMRIK" --raw --base 0X10 90)"
check "table" '00401000  90                        nop                                         1' \
  "$("$NEMRIK" 90)"
check "table remark" '00401000  F4                        hlt                                         1   Halts CPU until RESET' \
  "$("$NEMRIK" F4)"
# JSON: the members of Nemrik 1.0 first, then the address as a number and
# the instruction's facts; --json=1 writes the first ones alone.
check "json" '[
  {"address": "00401000", "bytes": "90", "text": "nop", "length": 1, "remark": "", "address_value": 4198400, "mnemonic": "nop", "flow": "next", "operands": [], "status": []}
]' "$("$NEMRIK" --json 90)"
check "json=2" "$("$NEMRIK" --json 90)" "$("$NEMRIK" --json=2 90)"
check "json empty" '[]' "$("$NEMRIK" --json --exact '')"
check "json=1 empty" '[]' "$("$NEMRIK" --json=1 --exact '')"
check "json=1, records apart by commas" '[
  {"address": "00401000", "bytes": "55", "text": "push ebp", "length": 1, "remark": ""},
  {"address": "00401001", "bytes": "F3:A4", "text": "rep movs", "length": 2, "remark": "Byte ptr ES:[edi], Byte ptr DS:[esi]"},
  {"address": "00401003", "bytes": "C3", "text": "ret", "length": 1, "remark": "Pop IP"}
]' "$("$NEMRIK" --json=1 55F3A4C3)"
check "json, records apart by commas" '[
  {"address": "00401000", "bytes": "55", "text": "push ebp", "length": 1, "remark": "", "address_value": 4198400, "mnemonic": "push", "flow": "next", "operands": [{"kind": "register", "register": "ebp", "size": 4}], "status": []},
  {"address": "00401001", "bytes": "F3:A4", "text": "rep movs", "length": 2, "remark": "Byte ptr ES:[edi], Byte ptr DS:[esi]", "address_value": 4198401, "mnemonic": "movs", "flow": "next", "operands": [{"kind": "memory", "segment": "es", "base": "edi", "scale": 1, "displacement": 0, "size": 1}, {"kind": "memory", "segment": "ds", "base": "esi", "scale": 1, "displacement": 0, "size": 1}], "status": []},
  {"address": "00401003", "bytes": "C3", "text": "ret", "length": 1, "remark": "Pop IP", "address_value": 4198403, "mnemonic": "ret", "flow": "return", "operands": [], "status": []}
]' "$("$NEMRIK" --json 55F3A4C3)"
# facts NAME EXPECTED HEX...: the members of the first record after its
# address as a number.
facts() {
  local name=$1 want=$2
  shift 2
  check "json facts: $name" "$want" \
    "$("$NEMRIK" --json "$@" | sed -n '2s/.*"address_value": [0-9]*, //; 2s/},\{0,1\}$//p')"
}
facts "a call: its target" '"mnemonic": "call", "flow": "call", "target": 4198405, "operands": [{"kind": "target", "value": 4198405}], "status": []' E800000000
facts "a target past FFFFFFFF wraps" '"mnemonic": "jmp", "flow": "jump", "target": 0, "operands": [{"kind": "target", "value": 0}], "status": []' --base FFFFFFFE EB00
facts "an indirect call has no target" '"mnemonic": "call", "flow": "call_indirect", "operands": [{"kind": "memory", "segment": "ds", "base": "ebx", "scale": 1, "displacement": 4, "size": 4}], "status": []' FF5304
facts "a negative immediate" '"mnemonic": "push", "flow": "next", "operands": [{"kind": "immediate", "value": -5, "size": 1}], "status": []' 6AFB
facts "base, index, scale and a negative displacement" '"mnemonic": "lea", "flow": "next", "operands": [{"kind": "register", "register": "eax", "size": 4}, {"kind": "memory", "segment": "ds", "base": "esi", "index": "ecx", "scale": 4, "displacement": -8, "size": 4}], "status": []' 8D448EF8
facts "a far pointer" '"mnemonic": "jmp", "flow": "jump_indirect", "operands": [{"kind": "far", "selector": 16, "offset": 4198400, "size": 6}], "status": []' EA001040001000
facts "invalid" '"mnemonic": "???", "flow": "stop", "operands": [], "status": ["invalid"]' 0FFF
facts "prefixes alone" '"mnemonic": "???", "flow": "next", "operands": [], "status": ["prefix"]' F0F090
facts "ran past the input" '"mnemonic": "call", "flow": "call", "target": 4198405, "operands": [{"kind": "target", "value": 4198405}], "status": ["truncated"]' E8
facts "an odd last digit is the input's own" '"mnemonic": "push", "flow": "next", "operands": [{"kind": "immediate", "value": 5, "size": 1}], "status": []' --exact 6A5
facts "a range: the bytes past its end are the input's" '"mnemonic": "push", "flow": "next", "operands": [{"kind": "immediate", "value": 5, "size": 1}], "status": []' --stop 401001 6A05
facts "through the plug-in" '"mnemonic": "push", "flow": "next", "operands": [{"kind": "immediate", "value": -5, "size": 1}], "status": []' --plugin 6AFB
# A field as wide as its column or wider keeps one blank before the next:
# a 45-character text, and a 32-character hex text with a 47-character one.
check "table, a text wider than its column" \
  '00401000  0FA4848D 78563412 05      shld Dword ptr SS:[ecx*4+ebp+12345678],eax,05 9' \
  "$("$NEMRIK" 0FA4848D7856341205)"
check "table, hex and text wider than their columns" \
  '00401000  2E:F0:66:F3:0FC2848D 78563412 05 cmpnltss xmm0,Dword ptr CS:[ecx*4+ebp+12345678] 13' \
  "$("$NEMRIK" 2EF066F30FC2848D7856341205)"
check "empty" '' "$("$NEMRIK" --raw --exact 9)"

# --no-bytes: the table and JSON without the bytes.
check "--no-bytes table" '00401000  push ebp                                    1
00401001  ret                                         1   Pop IP' "$("$NEMRIK" --no-bytes 55C3)"
check "--no-bytes json" '[
  {"address": "00401000", "text": "nop", "length": 1, "remark": "", "address_value": 4198400, "mnemonic": "nop", "flow": "next", "operands": [], "status": []}
]' "$("$NEMRIK" --no-bytes --json 90)"

# Colour: SGR sequences around the address, the bytes and the remark, each
# closed on its line; on a terminal by default, never when piped.
esc=$'\e'
colored="${esc}[33m00401000${esc}[m  ${esc}[2mC3${esc}[m                        ${esc}[35mret${esc}[m                                         1   ${esc}[36mPop IP${esc}[m"
plain='00401000  C3                        ret                                         1   Pop IP'
check "--color=always" "$colored" "$("$NEMRIK" --color=always C3)"
check "--color: always" "$colored" "$("$NEMRIK" --color C3)"
check "--colour=always" "$colored" "$("$NEMRIK" --colour=always C3)"
check "--color=always over NO_COLOR" "$colored" "$(NO_COLOR=1 "$NEMRIK" --color=always C3)"
check "--color=never" "$plain" "$("$NEMRIK" --color=never C3)"
check "no colour when piped" "$plain" "$("$NEMRIK" C3)"
check "--color=auto when piped" "$plain" "$("$NEMRIK" --color=auto C3)"
check "--color=always leaves JSON alone" "$("$NEMRIK" --json C3)" "$("$NEMRIK" --json --color=always C3)"
check "--color=always leaves --raw alone" "00401000|C3|ret|1|Pop IP#" "$("$NEMRIK" --raw --color=always C3)"
check "--color: invalid in red, prefixes alone with their remark, other text plain" \
  "${esc}[33m00401000${esc}[m  ${esc}[2m0FFF${esc}[m                      ${esc}[31m???${esc}[m                                         2
${esc}[33m00401002${esc}[m  ${esc}[2mF0:${esc}[m                                                                   1   ${esc}[36mPrefix LOCK:${esc}[m
${esc}[33m00401003${esc}[m  ${esc}[2mF0:90${esc}[m                     lock nop                                    2" \
  "$("$NEMRIK" --color=always 0FFFF0F090)"
if command -v script > /dev/null; then
  # on_terminal ENV...: the table of C3 on a pseudo-terminal, with ENV set.
  on_terminal() { env "$@" script -qec "$NEMRIK C3" /dev/null | tr -d '\r'; }
  check "colour on a terminal" "$colored" "$(on_terminal TERM=xterm)"
  check "NO_COLOR on a terminal" "$plain" "$(on_terminal TERM=xterm NO_COLOR=1)"
  check "NO_COLOR empty on a terminal" "$colored" "$(on_terminal TERM=xterm NO_COLOR=)"
  check "TERM=dumb" "$plain" "$(on_terminal TERM=dumb)"
else
  fail=$((fail + 1))
  echo "FAIL colour on a terminal: script (util-linux) is needed for a pseudo-terminal"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '\x55\x90' > "$tmp/code.bin"
check "file" '00401000|55|push ebp|1|#00401001|90|nop|1|#' "$("$NEMRIK" --raw -f "$tmp/code.bin")"
check "file long option" "$nop" "$(printf '\x90' > "$tmp/n.bin"; "$NEMRIK" --raw --file "$tmp/n.bin")"

# Errors: one line on stderr, nothing on stdout, a non-zero exit.
for args in "--bogus" "--file $tmp/missing.bin" "--base XYZ 90" "--base 100000000 90" "--base" \
            "-f"; do
  # shellcheck disable=SC2086
  out=$("$NEMRIK" $args 2> "$tmp/err")
  rc=$?
  check "error exit: $args" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
  check "error stdout: $args" "" "$out"
  check "error one line: $args" "1" "$(wc -l < "$tmp/err" | tr -d ' ')"
done
check "help" "0" "$("$NEMRIK" --help > /dev/null; echo $?)"
# --help and the man page's OPTIONS list the same options.
man_page="$(dirname "${BASH_SOURCE[0]}")/../../docs/nemrik.1"
check "--help lists the options of the man page" \
  "$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$man_page" | grep -oE '(\\-)+[a-z]([a-z]|\\-)*' |
    sed 's/\\-/-/g' | sort -u)" \
  "$("$NEMRIK" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)"
# error_case NAME MESSAGE ARGS...: the one line names what was wrong.
error_case() {
  local name=$1 want=$2
  shift 2
  out=$("$NEMRIK" "$@" 2> "$tmp/err")
  rc=$?
  check "error exit: $name" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
  check "error stdout: $name" "" "$out"
  check "error message: $name" "nemrik: $want" "$(cat "$tmp/err")"
}
error_case "--file with hex" "give either --file or hex text" -f "$tmp/code.bin" 90
error_case "--file with stdin" "give either --file or hex text" -f "$tmp/code.bin" -
error_case "--file with --plugin" "--file does not combine with --plugin" --plugin -f "$tmp/code.bin"
error_case "--base ''" "bad address: " --base '' 90
error_case "--base 0x" "bad address: 0x" --base 0x 90
error_case "--base 0X" "bad address: 0X" --base 0X 90
error_case "--json=3" "--json needs the version 1 or 2, not '3'" --json=3 90
error_case "--json=" "--json needs the version 1 or 2, not ''" --json= 90
error_case "--color=bad" "--color needs auto, always or never, not 'bad'" --color=bad 90
error_case "--color=" "--color needs auto, always or never, not ''" --color= 90
error_case "--no-bytes with --raw" \
  "--no-bytes does not combine with --raw, which prints the listing as it is" --no-bytes --raw 90

# Names in a file's symbols reach JSON escaped: a quote and a backslash.
if command -v as > /dev/null && command -v ld > /dev/null && command -v objcopy > /dev/null; then
  printf '.text\n.globl f\n.type f,@function\nf:\n nop\n ret\n' > "$tmp/f.s"
  as --32 -o "$tmp/f.o" "$tmp/f.s" && ld -m elf_i386 -e f -o "$tmp/f.elf" "$tmp/f.o" &&
    objcopy --add-symbol 'say"hi\now=.text:1,function,global' "$tmp/f.elf" "$tmp/q.elf"
  check "json escapes a symbol's quote and backslash" \
    '"symbol": "say\"hi\\now", ' \
    "$("$NEMRIK" --json -f "$tmp/q.elf" | grep -o '"symbol": "say[^,]*, ')"
  # JSON stays UTF-8 whatever bytes a name holds: a well-formed character
  # stays, a stray byte becomes U+FFFD, in a symbol and in a section's name.
  objcopy --add-symbol $'caf\xc3\xa9\xff=.text:1,function,global' "$tmp/f.elf" "$tmp/u0.elf" &&
    objcopy --rename-section $'.text=.t\xe2\x82' "$tmp/u0.elf" "$tmp/u.elf"
  check "json: a name's stray bytes as U+FFFD" \
    $'"section": ".t\\ufffd\\ufffd", "symbol": "caf\xc3\xa9\\ufffd", ' \
    "$("$NEMRIK" --json -f "$tmp/u.elf" | grep -o '"section": "[^,]*, "symbol": "caf[^,]*, ')"
  check "--list-sections --json: a name's stray bytes as U+FFFD" '{"name": ".t\ufffd\ufffd", ' \
    "$("$NEMRIK" --list-sections --json -f "$tmp/u.elf" | grep -o '{"name": ".t[^,]*, ')"
else
  fail=$((fail + 1))
  echo "FAIL json escaping: as, ld and objcopy (binutils) are needed to make the ELF file"
fi

# A closed pipe ends the tool quietly.
big=$(head -c 200000 /dev/zero | tr '\0' '9')
printf '%s' "$big" | "$NEMRIK" --raw 2> "$tmp/pipe_err" | head -c 10 > /dev/null
err=$(cat "$tmp/pipe_err")
check "closed pipe is quiet" "" "$err"

finish
