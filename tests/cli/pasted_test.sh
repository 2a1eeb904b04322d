#!/usr/bin/env bash
# The tool on machine code as people paste it: the table of pasted forms
# (tests/data/pasted/forms.txt) on standard input. A form other than plain
# hex is listed from the bytes the table gives, with the reading in one
# line on stderr; plain hex is listed as before, quietly; an empty text and
# one without a hex digit list nothing and fail with the reader's message.
# Then the head that tells a large text's form, --exact, and the plug-in
# road (NEMRIK_MODULE).
set -u -o pipefail
: "${NEMRIK:?set NEMRIK to the tool}"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run ARGS... < TEXT: "RC|STDERR" into $tmp/said, the listing into $tmp/out.
run() {
  "$NEMRIK" "$@" > "$tmp/out" 2> "$tmp/err"
  echo "$?|$(cat "$tmp/err")" > "$tmp/said"
}
# The listing of bytes given in hex, read strictly.
exact() { "$NEMRIK" --raw --exact "$1"; }

python3 "$here/../pasted_forms.py" "$tmp"
cases=0
for c in "$tmp"/*.case; do
  cases=$((cases + 1))
  IFS=$'\x1f' read -r name form problem hex _ _ message < "$c"
  text=${c%.case}.text
  run --raw - < "$text"
  case $form in
    none)
      check "$name: nothing listed" "" "$(cat "$tmp/out")"
      if [ -n "$message" ]; then
        check "$name: the reader's message" "2|nemrik: $message" "$(cat "$tmp/said")"
      else
        check "$name: a message" "2|nemrik: " "$(head -c 10 "$tmp/said")"
      fi
      ;;
    hex)
      # Today's cleaning, quiet; where the reader agrees, its bytes.
      check "$name: quiet" "0|" "$(cat "$tmp/said")"
      [ "$problem" != ok ] || check "$name: listing" "$(exact "$hex")" "$(cat "$tmp/out")"
      ;;
    *)
      check "$name: listing" "$(exact "$hex")" "$(cat "$tmp/out")"
      if [ -n "$message" ]; then
        check "$name: what it read" "0|nemrik: $message" "$(cat "$tmp/said")"
      else
        check "$name: what it read" "0|nemrik: Read as" "$(head -c 17 "$tmp/said")"
        check "$name: one line" "1" "$(wc -l < "$tmp/err" | tr -d ' ')"
      fi
      ;;
  esac
done
check "the table has cases" "yes" "$([ "$cases" -gt 40 ] && echo yes)"

# The text given as arguments is read as stdin is.
run --raw 'unsigned char b[] = {' '0x55, 0xc3 };'
check "arguments: listing" "$(exact 55C3)" "$(cat "$tmp/out")"
check "arguments: what it read" "0|nemrik: Read as an array of numbers: 1 line, 2 bytes" \
  "$(cat "$tmp/said")"
run --raw ''
check "an empty argument" "2|nemrik: Nothing to list: the text is empty" "$(cat "$tmp/said")"

# The other outputs and the options that select take the bytes read.
printf 'db 0x55, 0x89, 0xe5, 0xc3\n' > "$tmp/db.txt"
run --json --no-bytes - < "$tmp/db.txt"
check "json" "$("$NEMRIK" --json --no-bytes 5589E5C3)" "$(cat "$tmp/out")"
run --raw --base 1000 --start 1001 - < "$tmp/db.txt"
check "--base and --start" "$("$NEMRIK" --raw --base 1000 --start 1001 5589E5C3)" \
  "$(cat "$tmp/out")"

# --exact reads the text pairwise as it is: no reading, nothing said.
run --raw --exact - < "$tmp/db.txt"
check "--exact: quiet" "0|" "$(cat "$tmp/said")"
check "--exact: the characters in pairs" "$(exact "$(tr -d '\n' < "$tmp/db.txt")")" \
  "$(cat "$tmp/out")"
run --raw --exact ''
check "--exact: empty lists nothing" "0|" "$(cat "$tmp/said")"

# Large texts, told apart by their head. An od dump of 140 KB: the whole
# dump is read; hex lines first and a dump's line later: plain hex, as
# before; blanks for the whole head, then hex: plain hex.
head -c 40000 /dev/urandom > "$tmp/big.bin"
od -An -v -tx1 "$tmp/big.bin" | tr -d ' \n' > "$tmp/big.hex"
od -v -tx1 "$tmp/big.bin" > "$tmp/big.od"
run --raw - < "$tmp/big.od"
check "a large od dump: listing" "$("$NEMRIK" --raw --exact - < "$tmp/big.hex")" \
  "$(cat "$tmp/out")"
check "a large od dump: what it read" "0|nemrik: Read as an od dump: 2500 lines, 40000 bytes" \
  "$(cat "$tmp/said")"
{ fold -w 64 "$tmp/big.hex"; echo '00000000: 5589 e5c3                                U...'; } > "$tmp/mixed.txt"
run --raw - < "$tmp/mixed.txt"
check "hex, then a dump: quiet" "0|" "$(cat "$tmp/said")"
check "hex, then a dump: today's reading" \
  "$("$NEMRIK" --raw --exact "$(tr -d ' \n' < "$tmp/mixed.txt")")" "$(cat "$tmp/out")"
{ head -c 70000 /dev/zero | tr '\0' ' '; echo 5589E5; } > "$tmp/blanks.txt"
run --raw - < "$tmp/blanks.txt"
check "blanks, then hex: quiet" "0|" "$(cat "$tmp/said")"
check "blanks, then hex: listing" "$(exact 5589E5)" "$(cat "$tmp/out")"
{ head -c 70000 /dev/zero | tr '\0' '\n'; } > "$tmp/blank_lines.txt"
run --raw - < "$tmp/blank_lines.txt"
check "a large blank text" "2|nemrik: Nothing to list: the text is empty" "$(cat "$tmp/said")"

# Through the plug-in module: the bytes read, as hex.
if [ -n "${NEMRIK_MODULE:-}" ]; then
  run --raw --plugin="$NEMRIK_MODULE" - < "$tmp/db.txt"
  check "plug-in: listing" "$(exact 5589E5C3)" "$(cat "$tmp/out")"
  check "plug-in: what it read" "0|nemrik: Read as db lines: 1 line, 4 bytes" "$(cat "$tmp/said")"
  run --raw --plugin="$NEMRIK_MODULE" '0x55,' '0x89 0xe5'
  check "plug-in: plain hex" "0|$(exact 5589E5)" "$(cat "$tmp/said")$(cat "$tmp/out")"
else
  skip "the plug-in road" "no plug-in module given (NEMRIK_MODULE)"
fi

finish
