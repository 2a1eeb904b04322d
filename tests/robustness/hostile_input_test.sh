#!/usr/bin/env bash
# The command-line tool on input nobody vouches for: empty and one-character
# texts, odd lengths, every byte value that is not a hex digit, text ending
# at a NUL, files that are missing or cannot be read, and output that cannot
# be written (a pipe closed early, a full device). Every listing must be
# well-formed and cover exactly the bytes given; every error is one line on
# stderr, nothing on stdout and a non-zero exit. NEMRIK_MODULE, when the
# build has the plug-in module, sends the hostile text through it as well.
set -u -o pipefail
: "${NEMRIK:?set NEMRIK to the tool}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# covered FILE [BASE]: the bytes the records of a raw listing cover, or
# "bad: ..." for the first record that is not address|hex|text|length|remark#
# with the address following the previous record (modulo 2^32).
covered() {
  if [ -s "$1" ] && [ "$(tail -c 1 "$1")" != "#" ]; then
    echo "bad: the listing does not end with #"
    return
  fi
  LC_ALL=C awk -v base="${2:-00401000}" '
    function hexval(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return v }
    BEGIN { RS = "#"; expect = hexval(base); sum = 0; bad = "" }
    {
      if (bad != "" || $0 == "") next
      n = split($0, f, "|")
      if (n != 5) { bad = n " fields in \"" $0 "\""; next }
      if (f[1] !~ /^[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]$/ || hexval(f[1]) != expect) { bad = "address in \"" $0 "\""; next }
      if (f[4] !~ /^[1-9][0-9]*$/) { bad = "length in \"" $0 "\""; next }
      if ($0 ~ /[^ -~]/) { bad = "unprintable character in \"" $0 "\""; next }
      sum += f[4]; expect = (expect + f[4]) % 4294967296
    }
    END { if (bad != "") print "bad: " bad; else print sum }' "$1"
}

# covers NAME BYTES LISTING_FILE: the records cover the bytes, the last one
# reaching less than 16 bytes into the padding.
covers() {
  local got
  got=$(covered "$3")
  if [ "$2" -eq 0 ]; then
    check "$1: no records" "0" "$got"
  elif [[ "$got" =~ ^[0-9]+$ ]] && [ "$got" -ge "$2" ] && [ "$got" -lt $(($2 + 16)) ]; then
    pass=$((pass + 1))
  else
    check "$1: records cover $2 bytes" "$2 .. $(($2 + 15))" "$got"
  fi
}

# ---------------------------------------------------------------------------
# Texts too short for an instruction: the empty text and each single
# character give an empty listing and a zero exit.
check "empty argument" "" "$("$NEMRIK" --raw --exact '')"
check "empty stdin" "" "$(printf '' | "$NEMRIK" --raw -)"
check "empty stdin, table" "" "$(printf '' | "$NEMRIK" -)"
check "only separators" "" "$("$NEMRIK" --raw ' , 0x ')"
for c in 0 1 2 3 4 5 6 7 8 9 a b c d e f A B C D E F G z '-' '+' ' ' '#' '|'; do
  out=$("$NEMRIK" --raw --exact "$c")
  rc=$?
  check "one character '$c': output" "" "$out"
  check "one character '$c': exit" "0" "$rc"
done

# ---------------------------------------------------------------------------
# Odd lengths: a last single digit is a byte that the last instruction may
# read, but no instruction starts there. Each cut of a program must list
# the whole pairs exactly.
program=558BEC83EC10F3A566AB0F1F440000E8FFFFFFFF2E3E26F00FC70FD9EEDF2DC3
for ((k = 1; k <= ${#program}; k += 2)); do
  "$NEMRIK" --raw --exact "${program:0:k}" > "$tmp/odd"
  covers "odd cut $k" $((k / 2)) "$tmp/odd"
done
check "909 lists as 90" "$("$NEMRIK" --raw --exact 90)" "$("$NEMRIK" --raw --exact 909)"
# The extra digit is a byte that an instruction running into it reads: E8
# takes the 07 as the low byte of its displacement.
check "E87 reads the odd digit" "00401000|E8 07000000|call 0040100C|5|#" \
  "$("$NEMRIK" --raw --exact E87)"

# ---------------------------------------------------------------------------
# Every byte value that is not a hex digit, in each place of a pair, read as
# strtol reads the pair in base 16: white space or a sign before a digit
# counts (a minus negates), anything else ends the number. The hostile text
# must list as the clean hex of the bytes it stands for.
hostile=$tmp/hostile
clean=""
: > "$hostile"
for ((v = 1; v < 256; v++)); do
  ch=$(printf '%02x' "$v")
  case "$ch" in 3[0-9] | 4[1-6] | 6[1-6]) continue ;; esac  # the digits themselves
  # X5, 5X and XX, and the bytes strtol makes of them
  printf '%b' "\\x${ch}5" "5\\x${ch}" "\\x${ch}\\x${ch}" >> "$hostile"
  case $v in
    9 | 10 | 11 | 12 | 13 | 32 | 43) clean+=05 ;;  # white space, plus
    45) clean+=FB ;;                              # minus: -5
    *) clean+=00 ;;
  esac
  clean+=0500
done
"$NEMRIK" --raw --exact - < "$hostile" > "$tmp/hostile.out"
"$NEMRIK" --raw --exact "$clean" > "$tmp/clean.out"
if cmp -s "$tmp/hostile.out" "$tmp/clean.out"; then
  pass=$((pass + 1))
else
  fail=$((fail + 1))
  echo "FAIL non-hex characters: the listing differs from that of the clean hex"
  # Name the first character class that goes wrong.
  for ((i = 0; i < $(wc -c < "$hostile"); i += 2)); do
    pair=$(dd if="$hostile" bs=1 skip="$i" count=2 2>/dev/null | od -An -tx1 | tr -d ' \n')
    want=${clean:i:2}
    got=$(dd if="$hostile" bs=1 skip="$i" count=2 2>/dev/null | "$NEMRIK" --raw --exact - | cut -d'|' -f2)
    if [ "${got:0:2}" != "$want" ]; then
      echo "  pair of bytes $pair reads as ${got:0:2}, expected $want"
      break
    fi
  done
fi
covers "non-hex characters" $(($(wc -c < "$hostile") / 2)) "$tmp/hostile.out"

# The same bytes through the default reading (which removes separators and
# 0x prefixes first) and the other formats: no failure, well-formed records.
"$NEMRIK" --raw - < "$hostile" > "$tmp/norm.out"
check "non-hex characters, default reading: exit" "0" "$?"
check "non-hex characters, default reading: records" "ok" \
  "$(covered "$tmp/norm.out" | grep -qE '^[0-9]+$' && echo ok)"
"$NEMRIK" --json --exact - < "$hostile" > /dev/null
check "non-hex characters, json: exit" "0" "$?"
"$NEMRIK" --exact - < "$hostile" > /dev/null
check "non-hex characters, table: exit" "0" "$?"

# A pair of two non-digits is the byte 00; a sign alone, too.
check "two non-digits are 00" "$("$NEMRIK" --raw --exact 0000)" "$("$NEMRIK" --raw --exact 'zz--')"

# The text ends at its first NUL, as a C string does.
printf '90\0005590' > "$tmp/nul"
check "text ends at a NUL" "$("$NEMRIK" --raw --exact 90)" "$("$NEMRIK" --raw --exact - < "$tmp/nul")"
printf '\00090' > "$tmp/nul0"
check "a NUL first gives nothing" "" "$("$NEMRIK" --raw --exact - < "$tmp/nul0")"

# Through the plug-in module, when the build has one: the same listing.
if [ -n "${NEMRIK_MODULE:-}" ]; then
  "$NEMRIK" --raw --exact --plugin="$NEMRIK_MODULE" - < "$hostile" > "$tmp/plugin.out" 2>&1
  check "non-hex characters through the plug-in: exit" "0" "$?"
  check "non-hex characters through the plug-in" "$(cat "$tmp/hostile.out")" "$(cat "$tmp/plugin.out")"
else
  skip "non-hex characters through the plug-in" "no plug-in module given (NEMRIK_MODULE)"
fi

# ---------------------------------------------------------------------------
# Binary files that are missing or cannot be read.
as_user=()  # what the tool runs under
error_case() {  # NAME ARGS... : one line on stderr, nothing on stdout, non-zero exit
  local name=$1
  shift
  ${as_user[@]+"${as_user[@]}"} "$NEMRIK" "$@" > "$tmp/err.out" 2> "$tmp/err.err"
  local rc=$?
  check "$name: exit" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
  check "$name: stdout" "" "$(cat "$tmp/err.out")"
  check "$name: one line on stderr" "1" "$(wc -l < "$tmp/err.err" | tr -d ' ')"
  check "$name: names the tool" "nemrik: " "$(head -c 8 "$tmp/err.err")"
}
error_case "missing file" --raw -f "$tmp/does-not-exist.bin"
error_case "missing directory" --raw -f "$tmp/no/such/dir/code.bin"
error_case "directory" --raw -f "$tmp"
error_case "empty file name" --raw -f ""
if [ -r /proc/self/mem ]; then
  # Opens, but reading it at offset 0 fails (EIO), even for root.
  error_case "unreadable file" --raw -f /proc/self/mem
else
  skip "unreadable file" "no readable /proc/self/mem"
fi
# Paths that no one can open, root included.
printf '\x90' > "$tmp/plain.bin"
error_case "a path through a file" --raw -f "$tmp/plain.bin/code.bin"
ln -s "$tmp/loop-b" "$tmp/loop-a"
ln -s "$tmp/loop-a" "$tmp/loop-b"
error_case "a loop of symbolic links" --raw -f "$tmp/loop-a"
ln -s "$tmp/does-not-exist.bin" "$tmp/dangling"
error_case "a dangling symbolic link" --raw -f "$tmp/dangling"
# A file without read permission; root reads it all the same unless the
# tool runs without the capabilities that override file permissions.
printf '\x90' > "$tmp/locked.bin"
chmod 000 "$tmp/locked.bin"
if [ "$(id -u)" -ne 0 ]; then
  error_case "file without read permission" --raw -f "$tmp/locked.bin"
elif command -v setpriv > /dev/null; then
  as_user=(setpriv --bounding-set=-dac_override,-dac_read_search)
  error_case "file without read permission (root without the override)" --raw -f "$tmp/locked.bin"
  check "root without the override: the reason" "nemrik: cannot open $tmp/locked.bin: Permission denied" \
    "$(cat "$tmp/err.err")"
  as_user=()
else
  skip "file without read permission" "running as root and no setpriv (util-linux) to drop the override"
fi
: > "$tmp/empty.bin"
check "empty file" "" "$("$NEMRIK" --raw -f "$tmp/empty.bin")"
printf '\x66' > "$tmp/prefix.bin"
"$NEMRIK" --raw -f "$tmp/prefix.bin" > "$tmp/prefix.out"
covers "file ending in a prefix" 1 "$tmp/prefix.out"
head -c 300000 /dev/urandom > "$tmp/random.bin"
"$NEMRIK" --raw -f "$tmp/random.bin" > "$tmp/random.out"
covers "random file" 300000 "$tmp/random.out"

# Standard input that cannot be read.
"$NEMRIK" --raw - < "$tmp" > "$tmp/err.out" 2> "$tmp/err.err"
rc=$?
check "directory as stdin: exit" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
check "directory as stdin: stdout" "" "$(cat "$tmp/err.out")"
check "directory as stdin: one line" "1" "$(wc -l < "$tmp/err.err" | tr -d ' ')"

# ---------------------------------------------------------------------------
# Output that cannot be written. A reader that closes the pipe early ends
# the tool quietly (no message, exit 0) in every format and road; a full
# device is an error.
head -c 400000 /dev/urandom | od -An -v -tx1 | tr -d ' \n' > "$tmp/big.hex"
for args in "--raw" "--json" "" "--raw --exact" "--raw -f $tmp/random.bin"; do
  # shellcheck disable=SC2086
  if [[ "$args" == *"-f "* ]]; then
    timeout 60 "$NEMRIK" $args 2> "$tmp/pipe.err" | head -c 10 > /dev/null
  else
    timeout 60 "$NEMRIK" $args - < "$tmp/big.hex" 2> "$tmp/pipe.err" | head -c 10 > /dev/null
  fi
  rc=${PIPESTATUS[0]}
  check "closed pipe ($args): exit" "0" "$rc"
  check "closed pipe ($args): quiet" "" "$(cat "$tmp/pipe.err")"
done
"$NEMRIK" --raw 90 >&- 2> "$tmp/closed.err"
rc=$?
check "closed stdout: exit" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
check "closed stdout: one line" "1" "$(wc -l < "$tmp/closed.err" | tr -d ' ')"
if [ -w /dev/full ]; then
  "$NEMRIK" --raw - < "$tmp/big.hex" > /dev/full 2> "$tmp/full.err"
  rc=$?
  check "full device: exit" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
  check "full device: one line" "1" "$(wc -l < "$tmp/full.err" | tr -d ' ')"
else
  skip "full device" "no writable /dev/full"
fi

# ---------------------------------------------------------------------------
# A larger text read from stdin in pieces: the listing is handed over in
# chunks, and the chunks must join into whole records.
"$NEMRIK" --raw - < "$tmp/big.hex" > "$tmp/big.out"
covers "400000 random bytes as text" 400000 "$tmp/big.out"
"$NEMRIK" --raw --base FFFFFFF0 - < "$tmp/big.hex" > "$tmp/wrap.out"
check "addresses wrap at 2^32" "400000" \
  "$(covered "$tmp/wrap.out" FFFFFFF0 | awk '{ print ($1 >= 400000 && $1 < 400016) ? 400000 : $0 }')"

finish
