#!/usr/bin/env bash
# The tool on several threads: --raw -j N gives the one-thread listing to
# the byte for real code (this tool's own bytes), random bytes and runs of
# 00 bytes and of prefixes, through hex text and through a file, for
# thread counts that put the chunk boundaries in different places; and
# the option's errors.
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

check "-j 1024, the most threads there may be" same \
  "$("$NEMRIK" --raw -j 1024 - < "$tmp/code.hex" | cmp -s - "$tmp/want" && echo same)"
for args in "-j" "-j 0" "--jobs x" "--jobs=" "-j 2x" "--jobs 100000" "-j 1025" "--jobs=1025"; do
  # shellcheck disable=SC2086
  err=$("$NEMRIK" --raw 90 $args 2>&1 >/dev/null)
  status=$?
  check "$args fails" "2 1" "$status $(grep -c 'needs a number of threads' <<< "$err")"
done
finish
