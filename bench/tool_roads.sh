#!/bin/sh
# The tool's roads on one large hex text (MIB MiB made from the corpus,
# default 64): the raw listing on one thread and on every processor (into
# /dev/null and into a file), the table, JSON and the plug-in module, each
# timed RUNS times (default 3, the median shown) with its peak memory.
# MB/s counts bytes of machine code (half the hex text) per second; "vs raw"
# is the time over the time of --raw -j 1.
#
# usage: bench/tool_roads.sh [BUILD_DIR]   (default build/bench; MIB=64)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build/bench"}
tool="$build/nemrik"
runs=${RUNS:-3}
mib=${MIB:-64}
[ -x "$tool" ] || { echo "tool_roads: $tool is missing (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "tool_roads: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
in=$("$here/make_input.sh" "$mib")
code=$(($(wc -c < "$in") / 2))
file="$here/corpus/tool_roads.out"
tmp=$(mktemp)
trap 'rm -f "$tmp" "$file"' EXIT
cores=$(nproc)

# road NAME OUT ARGS...: the median time and the largest peak of RUNS runs.
ref=""
road() {
  name=$1
  out=$2
  shift 2
  : > "$tmp"
  r=0
  while [ $r -lt "$runs" ]; do
    /usr/bin/time -f '%e %M' -o "$tmp.t" "$tool" "$@" < "$in" > "$out"
    cat "$tmp.t" >> "$tmp"
    r=$((r + 1))
  done
  rm -f "$tmp.t"
  line=$(sort -n "$tmp" | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
    END { med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; print med, m }')
  t=${line% *}
  [ -n "$ref" ] || ref=$t
  echo "$name $t ${line#* }" | awk -v code="$code" -v ref="$ref" '{
    n = $0; sub(/ [^ ]+ [^ ]+$/, "", n)
    printf "%-36s %9.2f %9.1f %8.2fx %10.0f\n", n, $(NF - 1), code / ($(NF - 1) > 0 ? $(NF - 1) : 1e-9) / 1e6, $(NF - 1) / (ref > 0 ? ref : 1e-9), $NF / 1024
  }'
}

echo "tool roads on $mib MiB of hex text ($code bytes of code), $cores processors, median of $runs runs"
printf '%-36s %9s %9s %9s %10s\n' "road" "time s" "MB/s" "vs raw" "peak MiB"
road "--raw -j 1" /dev/null --raw -j 1 -
road "--raw -j $cores (default)" /dev/null --raw -
road "--raw -j $cores into a file" "$file" --raw -
road "table -j 1" /dev/null -j 1 -
road "--json -j 1" /dev/null --json -j 1 -
road "--json=1 -j 1" /dev/null --json=1 -j 1 -
road "--raw --plugin" /dev/null --raw --plugin -
