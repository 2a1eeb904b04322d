#!/bin/sh
# The tool's roads on every number of threads: for 64 MiB of hex text, of
# machine code (-f FILE) and, with LARGE=1, 1 GiB of hex text, the raw
# listing, the table and JSON (version 2 and 1) into /dev/null, into a file and into a pipe
# with -j 1, 2, 4, 8 and every processor; each road run RUNS times (default
# 3), the runs of the thread counts interleaved, the medians of wall and
# processor (user + system) time shown with the peak memory. "x -j 1" is
# the wall time of -j 1 over this one; "cpu/-j 1" the processor time over
# that of -j 1; "peak/(in+out)" the peak memory over the input and the
# output. Finally the plug-in road.
#
# usage: bench/tool_roads.sh [BUILD_DIR]   (default build/bench; MIB=64,
# LARGE=1 adds 1 GiB, JOBS="1 2 4 8 N" picks the thread counts, FORMATS,
# OUTPUTS and INPUTS ("hex bin") pick the rest)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build/bench"}
tool="$build/nemrik"
runs=${RUNS:-3}
mib=${MIB:-64}
cores=$(nproc)
jobs=${JOBS:-"1 2 4 8 $cores"}
formats=${FORMATS:-"raw table json json1"}
outputs=${OUTPUTS:-"null file pipe"}
inputs=${INPUTS:-"hex bin"}
[ -x "$tool" ] || { echo "tool_roads: $tool is missing (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "tool_roads: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
file="$here/corpus/tool_roads.out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" "$file"' EXIT

# run OUTPUT TIMES ARGS...: one run of the tool on standard input $stdin,
# its wall and processor time and peak memory appended to TIMES.
run() {
  output=$1
  times=$2
  shift 2
  case $output in
    null) /usr/bin/time -f '%e %U %S %M' -o "$tmp/t" "$tool" "$@" < "$stdin" > /dev/null ;;
    file) /usr/bin/time -f '%e %U %S %M' -o "$tmp/t" "$tool" "$@" < "$stdin" > "$file" ;;
    pipe) /usr/bin/time -f '%e %U %S %M' -o "$tmp/t" "$tool" "$@" < "$stdin" | cat > /dev/null ;;
  esac
  cat "$tmp/t" >> "$times"
}

# median EXPR TIMES: the median of EXPR over the lines of TIMES.
median() {
  awk "{ print $1 }" "$2" | sort -n | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# roads NAME INPUT_BYTES ARGS...: every format, output and thread count.
roads() {
  name=$1
  in_bytes=$2
  shift 2
  for format in $formats; do
    case $format in
      raw) fmt="--raw" ;;
      table) fmt="" ;;
      json) fmt="--json" ;;
      json1) fmt="--json=1" ;;
    esac
    # shellcheck disable=SC2086
    out_bytes=$("$tool" $fmt -j "$cores" "$@" < "$stdin" | wc -c)
    for output in $outputs; do
      for j in $jobs; do : > "$tmp/j$j"; done
      r=0
      while [ "$r" -lt "$runs" ]; do
        # shellcheck disable=SC2086
        for j in $jobs; do run "$output" "$tmp/j$j" $fmt -j "$j" "$@"; done
        r=$((r + 1))
      done
      for j in $jobs; do
        echo "$j $(median '$1' "$tmp/j$j") $(median '$2 + $3' "$tmp/j$j") \
          $(awk '$4 > m { m = $4 } END { print m }' "$tmp/j$j")"
      done | awk -v name="$name" -v format="$format" -v output="$output" \
        -v in_bytes="$in_bytes" -v out_bytes="$out_bytes" '
        NR == 1 { w1 = $2; c1 = $3 }
        { printf "%-12s %-6s %-5s %4s %8.3f %8.3f %8.2f %9.2f %9.0f %13.2f\n", name, format,
            output, $1, $2, $3, w1 / ($2 > 0 ? $2 : 1e-9), $3 / (c1 > 0 ? c1 : 1e-9), $4 / 1024,
            $4 * 1024 / (in_bytes + out_bytes) }'
    done
  done
}

echo "tool roads, $cores processors, median of $runs runs; load: $(uptime | sed 's/.*load average: //')"
printf '%-12s %-6s %-5s %4s %8s %8s %8s %9s %9s %13s\n' input format out -j "wall s" "cpu s" \
  "x -j 1" "cpu/-j 1" "peak MiB" "peak/(in+out)"
sizes=$mib
[ "${LARGE:-0}" = 1 ] && sizes="$mib 1024"
for size in $sizes; do
  for kind in $inputs; do
    [ "$kind" = bin ] && [ "$size" != "$mib" ] && continue
    in=$("$here/make_input.sh" "$size" "$kind")
    bytes=$(wc -c < "$in")
    if [ "$kind" = hex ]; then
      stdin=$in
      roads "hex $size MiB" "$bytes" -
    else
      stdin=/dev/null
      roads "code $size MiB" "$bytes" --binary -f "$in"
    fi
  done
done

stdin=$("$here/make_input.sh" "$mib")
: > "$tmp/plugin"
r=0
while [ "$r" -lt "$runs" ]; do
  run null "$tmp/plugin" --raw --plugin -
  r=$((r + 1))
done
echo "plug-in road, $mib MiB of hex into /dev/null: $(median '$1' "$tmp/plugin") s wall," \
  "$(median '$2 + $3' "$tmp/plugin") s cpu," \
  "$(awk '$4 > m { m = $4 } END { printf "%.0f", m / 1024 }' "$tmp/plugin") MiB peak"
