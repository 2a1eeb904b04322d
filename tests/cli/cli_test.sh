#!/usr/bin/env bash
# The command-line tool as a user runs it: inputs, options, errors.
set -u
: "${NEMRIK:?set NEMRIK to the tool}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

nop='00401000|90|nop|1|#'
check "raw 90" "$nop" "$("$NEMRIK" --raw 90)"
check "raw prints no newline" "19" "$("$NEMRIK" --raw 90 | wc -c | tr -d ' ')"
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
check "table" '00401000  90                        nop                                         1' \
  "$("$NEMRIK" 90)"
check "table remark" '00401000  F4                        hlt                                         1   Halts CPU until RESET' \
  "$("$NEMRIK" F4)"
check "json" '[
  {"address": "00401000", "bytes": "90", "text": "nop", "length": 1, "remark": ""}
]' "$("$NEMRIK" --json 90)"
check "json empty" '[]' "$("$NEMRIK" --json --exact '')"
check "empty" '' "$("$NEMRIK" --raw --exact 9)"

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

# A closed pipe ends the tool quietly.
big=$(head -c 200000 /dev/zero | tr '\0' '9')
printf '%s' "$big" | "$NEMRIK" --raw 2> "$tmp/pipe_err" | head -c 10 > /dev/null
err=$(cat "$tmp/pipe_err")
check "closed pipe is quiet" "" "$err"

finish
