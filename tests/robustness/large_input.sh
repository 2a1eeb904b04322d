#!/usr/bin/env bash
# Large input through the tool: a hex text of random bytes (256 MiB of text
# by default, the worst kind of input: short instructions, long remarks),
# listed by `nemrik --raw -` with the listing piped on; reports the wall time
# and the peak resident memory (GNU time) against the sizes of input and
# output, and checks that the peak stays within a small multiple of the
# input. A measurement to run by hand, not a test.
#
#   tests/robustness/large_input.sh [NEMRIK]   (default: build/release/nemrik,
#                                               built by ./nemrik)
#   MIB=256       size of the hex text in MiB
#   EXACT=1       also time --exact (the text handed over unchanged)
#   FACTOR=4      allowed peak memory as a multiple of the input
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/common.sh"
export NEMRIK_ROOT=$root
tool=${1:-$root/build/release/nemrik}
mib=${MIB:-256}
factor=${FACTOR:-4}
if [ ! -x "$tool" ]; then
  "$root/nemrik" --help > /dev/null  # builds build/release
fi
[ -x /usr/bin/time ] || ensure_packages time

dir=${TMPDIR:-/tmp}/nemrik-large
mkdir -p "$dir"
input=$dir/random_${mib}m.hex
size=$((mib * 1048576))
if [ ! -f "$input" ] || [ "$(wc -c < "$input")" -ne "$size" ]; then
  echo "making $input ($mib MiB of hex text from random bytes)" >&2
  # One MiB of text (512 KiB of random bytes) repeated: the repetition does
  # not matter to the tool, and od on the whole size would take minutes.
  head -c 524288 /dev/urandom | od -An -v -tx1 | tr -d ' \n' > "$dir/one.hex"
  for ((i = 0; i < mib; i++)); do cat "$dir/one.hex"; done > "$input"
  rm -f "$dir/one.hex"
fi

measure() {  # LABEL SINK ARGS... (SINK: pipe, the listing read by wc as a consumer
             # reads it; null, written to /dev/null, the tool's own time)
  local label=$1 sink=$2
  shift 2
  local t=$dir/time.txt
  local out
  if [ "$sink" = pipe ]; then
    out=$( { /usr/bin/time -f '%e %M' -o "$t" "$tool" "$@" < "$input" | wc -c; } )
  else
    /usr/bin/time -f '%e %M' -o "$t" "$tool" "$@" < "$input" > /dev/null
    out=$outbytes
  fi
  read -r secs peak_kb < "$t"
  out_last=$out
  local in_mib out_mib peak_mib
  in_mib=$(awk -v b="$size" 'BEGIN { printf "%.0f", b / 1048576 }')
  out_mib=$(awk -v b="$out" 'BEGIN { printf "%.0f", b / 1048576 }')
  peak_mib=$(awk -v k="$peak_kb" 'BEGIN { printf "%.0f", k / 1024 }')
  printf '%-22s %8s s %9s MiB in %9s MiB out %9s MiB peak  %5s x input  %5s x (in+out)  %6s MiB/s\n' \
    "$label" "$secs" "$in_mib" "$out_mib" "$peak_mib" \
    "$(awk -v p="$peak_kb" -v i="$size" 'BEGIN { printf "%.2f", p * 1024 / i }')" \
    "$(awk -v p="$peak_kb" -v i="$size" -v o="$out" 'BEGIN { printf "%.2f", p * 1024 / (i + o) }')" \
    "$(awk -v s="$secs" -v i="$size" 'BEGIN { printf "%.1f", (s > 0) ? i / 1048576 / s : 0 }')"
  if [ "$(awk -v p="$peak_kb" -v i="$size" -v f="$factor" 'BEGIN { print (p * 1024 <= f * i) }')" != 1 ]; then
    echo "  peak memory is more than $factor x the input" >&2
    status=1
  fi
}

status=0
echo "tool: $tool"
outbytes=0
measure "--raw - | wc -c" pipe --raw -
outbytes=$out_last
measure "--raw - > /dev/null" null --raw -
if [ "${EXACT:-0}" = 1 ]; then measure "--raw --exact - | wc -c" pipe --raw --exact -; fi
exit "$status"
