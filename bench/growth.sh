#!/bin/sh
# Growth of the command-line tool with the size of its input: wall time and
# peak resident memory of `nemrik --raw -` on 1, 16 and 256 MiB of hex text
# made by repeating the corpus, and the ratios of 256 MiB to 16 MiB.
#
# usage: bench/growth.sh [BUILD_DIR]   (default build/bench; RUNS=3 runs per
# size, the median time is shown)
#
# The timed runs write to /dev/null: through a pipe the transfer of the
# listing (six times the input) costs more than the listing itself and
# varies from run to run. One extra untimed run counts the output bytes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build/bench"}
tool="$build/nemrik"
dir="$here/corpus"
runs=${RUNS:-3}
[ -x "$tool" ] || { echo "growth: $tool is missing (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "growth: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
[ -r "$dir/libc_text.hex" ] || "$here/prepare_corpus.sh" >/dev/null

# Whole copies of the corpus text cut to the size, so that every size starts
# with the same instructions and the cut falls between two digits pairs.
make_input() {
  mib=$1
  out="$dir/growth_${mib}m.hex"
  size=$((mib * 1048576))
  if [ ! -f "$out" ] || [ "$(wc -c < "$out")" -ne "$size" ]; then
    one=$(wc -c < "$dir/libc_text.hex")
    copies=$(( (size + one - 1) / one ))
    i=0
    while [ $i -lt $copies ]; do cat "$dir/libc_text.hex"; i=$((i + 1)); done | head -c "$size" > "$out"
  fi
  echo "$out"
}

tmp=$(mktemp)
trap 'rm -f "$tmp" "$tmp.t"' EXIT
printf '%8s %12s %14s %9s %11s %14s\n' "input" "input bytes" "output bytes" "time s" "peak MiB" "peak/(in+out)"
for mib in 1 16 256; do
  in=$(make_input $mib)
  : > "$tmp"
  outbytes=$("$tool" --raw - < "$in" | wc -c)
  r=0
  while [ $r -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o "$tmp.t" "$tool" --raw - < "$in" > /dev/null
    echo "$(cat "$tmp.t") $outbytes" >> "$tmp"
    r=$((r + 1))
  done
  # median time, largest peak (kB), output size
  sort -n "$tmp" | awk -v mib=$mib -v inb="$(wc -c < "$in")" '
    { t[NR] = $1; if ($2 > m) m = $2; o = $3 }
    END {
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%5d MiB %12d %14d %9.2f %11.1f %14.3f\n", mib, inb, o, med, m / 1024, m * 1024 / (inb + o)
      print mib, med, m > "/dev/stderr"
    }' 2>> "$tmp.all"
done
awk '
  { t[$1] = $2; m[$1] = $3 }
  END {
    printf "\n256/16: time %.2fx (target at most 16.5x), peak memory %.2fx\n", t[256] / t[16], m[256] / m[16]
  }' "$tmp.all"
rm -f "$tmp.all"
