#!/bin/sh
# Growth of the command-line tool with the size of its input: wall time and
# peak resident memory of `nemrik --raw -j 1 -` on 1, 16, 256 and 1024 MiB
# of hex text made by repeating the corpus, and the ratios of 256 MiB to
# 16 MiB and of 1024 MiB to 256 MiB. SIZES="1 16" picks other sizes.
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

make_input() { "$here/make_input.sh" "$1"; }

tmp=$(mktemp)
trap 'rm -f "$tmp" "$tmp.t"' EXIT
printf '%8s %12s %14s %9s %11s %14s\n' "input" "input bytes" "output bytes" "time s" "peak MiB" "peak/(in+out)"
for mib in ${SIZES:-1 16 256 1024}; do
  in=$(make_input $mib)
  : > "$tmp"
  outbytes=$("$tool" --raw -j 1 - < "$in" | wc -c)
  r=0
  while [ $r -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o "$tmp.t" "$tool" --raw -j 1 - < "$in" > /dev/null
    echo "$(cat "$tmp.t") $outbytes" >> "$tmp"
    r=$((r + 1))
  done
  # median time, largest peak (kB), output size
  sort -n "$tmp" | awk -v mib=$mib -v inb="$(wc -c < "$in")" '
    { t[NR] = $1; if ($2 > m) m = $2; o = $3 }
    END {
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%5d MiB %12.0f %14.0f %9.2f %11.1f %14.3f\n", mib, inb, o, med, m / 1024, m * 1024 / (inb + o)
      print mib, med, m > "/dev/stderr"
    }' 2>> "$tmp.all"
done
awk '
  { t[$1] = $2; m[$1] = $3 }
  END {
    if (t[16] && t[256])
      printf "\n256/16: time %.2fx (target at most 16.5x), peak memory %.2fx\n", t[256] / t[16], m[256] / m[16]
    if (t[256] && t[1024])
      printf "1024/256: time %.2fx, peak memory %.2fx\n", t[1024] / t[256], m[1024] / m[256]
  }' "$tmp.all"
rm -f "$tmp.all"
