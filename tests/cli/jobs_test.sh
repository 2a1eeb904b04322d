#!/usr/bin/env bash
# The tool on several threads: -j N gives the one-thread listing to the
# byte, raw, as a table and as JSON, for real code (this tool's own bytes
# and the sections of the 32-bit C library), random bytes and runs of 00
# bytes and of prefixes, through hex text and through a file, into a pipe
# and into a file, for thread counts that put the chunk boundaries in
# different places; hex text whose notations and digit pairs fall on every
# block boundary; standard input that comes a byte at a time; a reader that
# stops early; and the option's errors.
set -u
: "${NEMRIK:?set NEMRIK to the tool}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  head -c 300000 "$NEMRIK"
  head -c 40001 /dev/zero
  awk 'BEGIN { srand(11); for (i = 0; i < 100000; i++) printf "%c", int(rand() * 256) }' |
    LC_ALL=C tr -d '\000'
  awk 'BEGIN { for (i = 0; i < 30000; i++) printf "\x66\xf3\x2e" }'
  head -c 20000 /dev/zero
} > "$tmp/code.bin"
od -An -v -tx1 "$tmp/code.bin" | tr -d ' \n' > "$tmp/code.hex"

"$NEMRIK" --raw -j 1 - < "$tmp/code.hex" > "$tmp/want"
check "one thread lists it all" 0 "$([ -s "$tmp/want" ]; echo $?)"
for j in 2 3 5 8 16; do
  check "hex text, -j $j" same \
    "$("$NEMRIK" --raw -j "$j" - < "$tmp/code.hex" | cmp -s - "$tmp/want" && echo same)"
  check "file, --jobs $j" same \
    "$("$NEMRIK" --raw --binary --jobs "$j" -f "$tmp/code.bin" | cmp -s - "$tmp/want" && echo same)"
done
check "every processor by default" same \
  "$("$NEMRIK" --raw - < "$tmp/code.hex" | cmp -s - "$tmp/want" && echo same)"
check "--jobs=N and -jN" same \
  "$("$NEMRIK" --raw --jobs=4 - < "$tmp/code.hex" | cmp -s - <("$NEMRIK" --raw -j4 - < "$tmp/code.hex") && echo same)"
check "the table does not change with -j" same \
  "$("$NEMRIK" -j 4 - < "$tmp/code.hex" | cmp -s - <("$NEMRIK" - < "$tmp/code.hex") && echo same)"

# Every format, through a pipe (the chunks in order) and into a file (each
# at its offset).
for format in --raw --json table; do
  f=$format
  [ "$f" = table ] && f=""
  # shellcheck disable=SC2086
  "$NEMRIK" $f -j 1 - < "$tmp/code.hex" > "$tmp/want.$format"
  for j in 2 3 7 16; do
    # shellcheck disable=SC2086
    check "$format -j $j into a pipe" same \
      "$("$NEMRIK" $f -j "$j" - < "$tmp/code.hex" | cmp -s - "$tmp/want.$format" && echo same)"
  done
  # shellcheck disable=SC2086
  "$NEMRIK" $f - < "$tmp/code.hex" > "$tmp/out"
  check "$format on every processor into a file" same \
    "$(cmp -s "$tmp/out" "$tmp/want.$format" && echo same)"
  # shellcheck disable=SC2086
  "$NEMRIK" $f -j 5 --binary -f "$tmp/code.bin" > "$tmp/out"
  check "$format of a file, -j 5, into a file" same \
    "$(cmp -s "$tmp/out" "$tmp/want.$format" && echo same)"
done

# Into a file behind what is there already, and before what follows; and
# into a file opened to append.
{
  echo before
  "$NEMRIK" --json -j 6 - < "$tmp/code.hex"
  echo after
} > "$tmp/out"
check "a file with text before and after the listing" same \
  "$(cmp -s "$tmp/out" <(echo before; cat "$tmp/want.--json"; echo after) && echo same)"
echo before > "$tmp/out"
"$NEMRIK" --raw -j 6 - < "$tmp/code.hex" >> "$tmp/out"
"$NEMRIK" --raw -j 3 - < "$tmp/code.hex" >> "$tmp/out"
check "a file opened to append" same \
  "$(cmp -s "$tmp/out" <(echo before; cat "$tmp/want" "$tmp/want") && echo same)"

# The sections of an executable, labels included.
libc=/lib32/libc.so.6
[ -f "$libc" ] || libc=$(gcc -m32 -print-file-name=libc.so.6 2> /dev/null)
if [ -f "$libc" ]; then
  for format in --raw --json table; do
    f=$format
    [ "$f" = table ] && f=""
    # shellcheck disable=SC2086
    "$NEMRIK" $f -j 1 -f "$libc" > "$tmp/want.libc"
    for j in 4 16; do
      # shellcheck disable=SC2086
      check "the C library's sections, $format -j $j" same \
        "$("$NEMRIK" $f -j "$j" -f "$libc" | cmp -s - "$tmp/want.libc" && echo same)"
    done
  done
else
  skip "the C library's sections on threads" "no 32-bit C library (libc6-i386)"
fi

# Hex text in every notation, cut into blocks (NEMRIK_BLOCK characters)
# that fall on every kind of seam: inside a digit pair, between 0 and x,
# between a prefix and its digits, inside a prefixed byte, at separators;
# a NUL ends the text. Each block size, cleaned and --exact, on one thread
# and on several.
awk 'BEGIN {
  srand(7)
  n = split("0x|\\x|0X|\\X| |,|\n|\t|\r\n|g|-|+|x|X|\\|0|00|0x0x|  ,", tok, "|")
  d = "0123456789abcdefABCDEF"
  for (i = 0; i < 6000; i++) {
    r = int(rand() * 2 * n)
    if (r < n) { printf "%s", tok[r + 1]; continue }
    k = int(rand() * 7) + 1
    for (j = 0; j < k; j++) printf "%s", substr(d, int(rand() * 22) + 1, 1)
  }
}' > "$tmp/notes.txt"
{
  cat "$tmp/notes.txt"
  printf '0x5\0009090'
} > "$tmp/notes_nul.txt"
for text in notes notes_nul; do
  for exact in "" --exact; do
    # shellcheck disable=SC2086
    "$NEMRIK" --raw -j 1 $exact - < "$tmp/$text.txt" > "$tmp/want.notes"
    differ=""
    for block in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 31 32 33 64 1000 65536; do
      for j in 1 7; do
        # shellcheck disable=SC2086
        NEMRIK_BLOCK=$block "$NEMRIK" --raw -j $j $exact - < "$tmp/$text.txt" |
          cmp -s - "$tmp/want.notes" || differ="$differ $block/-j$j"
      done
    done
    check "$text ${exact:-cleaned} in blocks of every size" "" "$differ"
  done
done

# Standard input a file that was read in part before: the rest of it, from
# an offset inside a page.
check "standard input a file from an offset" same \
  "$( (dd of=/dev/null bs=4097 count=1 2> /dev/null; "$NEMRIK" --raw -j 3 -) < "$tmp/code.hex" |
    cmp -s - <(tail -c +4098 "$tmp/code.hex" | "$NEMRIK" --raw -j 1 -) && echo same)"

# Standard input from a pipe that brings one byte at a time.
check "standard input a byte at a time" same \
  "$(python3 -c '
import os, sys
data = open(sys.argv[1], "rb").read()
for i in range(len(data)):
    os.write(1, data[i:i + 1])
' "$tmp/notes.txt" | NEMRIK_BLOCK=100 "$NEMRIK" --raw -j 4 - | cmp -s - <("$NEMRIK" --raw -j 1 - < "$tmp/notes.txt") && echo same)"

# When the system lets no thread start, or fewer than asked for, the
# threads that did start (or the tool's own) list it all.
for limit in 0 1 3; do
  for format in --raw --json; do
    check "$format -j 8 with at most $limit threads to be had" same \
      "$(NEMRIK_TEST_THREAD_LIMIT=$limit NEMRIK_BLOCK=4096 "$NEMRIK" $format -j 8 - < "$tmp/code.hex" |
        cmp -s - "$tmp/want.$format" && echo same)"
  done
done

# A reader that stops early ends the tool without a message.
for format in --raw --json table; do
  f=$format
  [ "$f" = table ] && f=""
  # shellcheck disable=SC2086
  out=$( { "$NEMRIK" $f -j 8 - < "$tmp/code.hex" 2> "$tmp/err"; echo "status $?" > "$tmp/status"; } |
    head -c 1000 | wc -c)
  check "$format | head -c 1000" "1000 status 0 " "$out $(cat "$tmp/status") $(cat "$tmp/err")"
done

check "-j 1024, the most threads there may be" same \
  "$("$NEMRIK" --raw -j 1024 - < "$tmp/code.hex" | cmp -s - "$tmp/want" && echo same)"
for args in "-j" "-j 0" "--jobs x" "--jobs=" "-j 2x" "--jobs 100000" "-j 1025" "--jobs=1025"; do
  # shellcheck disable=SC2086
  err=$("$NEMRIK" --raw 90 $args 2>&1 >/dev/null)
  status=$?
  check "$args fails" "2 1" "$status $(grep -c 'needs a number of threads' <<< "$err")"
done
finish
