#!/bin/sh
# Profiles one pass of a road of the benchmark over the corpus with
# callgrind (instruction counts, repeatable on a noisy machine): the
# instructions per listed instruction, the top functions and the hottest
# source lines. perf is used as well when the machine exposes an
# instruction counter.
#
# usage: bench/profile.sh [ROAD]   ROAD is a part of a road's name (default
# "hex text", Nemrik's builder road; e.g. distorm for a peer). BUILD_DIR
# defaults to build/bench; the build must carry -g (bench/run.sh does that).
# COUNT_ONLY=1 stops after the instructions per listed instruction.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
road=${1:-hex text}
build=${BUILD_DIR:-"$here/../build/bench"}
bench="$build/bench/nemrik_bench"
top=${TOP:-25}
[ -x "$bench" ] || { echo "profile: $bench is missing (run bench/run.sh first)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "profile: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
[ -r "$here/corpus/libc_text.hex" ] || "$here/prepare_corpus.sh" >/dev/null

# The counts must belong to the sources the lines are read from.
ninja -C "$build" nemrik_bench >/dev/null

out="$build/profile"
mkdir -p "$out"
tag=$(echo "$road" | tr -c 'A-Za-z0-9\n' '_')
data="$out/callgrind.$tag.out"

# Only the pass is counted: RunPass toggles the collection.
summary=$(valgrind --tool=callgrind --toggle-collect='*RunPass*' --callgrind-out-file="$data" \
  "$bench" --only "$road" --once 2>/dev/null)
echo "$summary"
records=$(echo "$summary" | sed -n 's/.*: \([0-9]*\) records.*/\1/p' | head -1)
total=$(callgrind_annotate "$data" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)
echo "instructions executed in the pass: $total"
awk -v t="$total" -v r="$records" 'BEGIN { printf "instructions per listed instruction: %.1f\n", t / r }'
[ -z "${COUNT_ONLY:-}" ] || exit 0

echo
echo "top functions (self):"
callgrind_annotate "$data" 2>/dev/null |
  awk '/file:function/ { on = 1; getline; next } on && NF { print } on && !NF { exit }' |
  head -n "$top" | sed "s|$(cd "$here/.." && pwd)/||" | cut -c1-150

echo
echo "hottest lines (self):"
callgrind_annotate --auto=yes "$data" 2>/dev/null | awk '
  /^-- Auto-annotated source: / { file = $4; line = 0; next }
  /^-- line [0-9]+ -+$/ { line = $3; next }
  /^--/ || file == "" || / => / || /events annotated|counts for unidentified lines/ { next }
  /^ *([0-9,]+ \(|\. )/ {
    if ($1 != ".") {
      n = $1; gsub(",", "", n)
      src = substr($0, index($0, ")") + 1); sub(/^ +/, "", src)
      printf "%12d  %s:%d  %s\n", n, file, line, src
    }
    line++
  }' | sort -rn | head -n "$top" | sed "s|$(cd "$here/.." && pwd)/||" | cut -c1-150

# perf: counters when the machine has them; otherwise timer sampling
# (cpu-clock), which shows where the time goes, kernel included (page faults
# of fresh buffers do not show in instruction counts).
if ! command -v perf >/dev/null; then
  echo
  echo "perf: not installed (apt-get install linux-perf)"
  exit 0
fi
reps="--reps 3 --min-time 1"
if perf stat -e instructions true 2>&1 | grep -q '[0-9] *instructions'; then
  echo
  echo "perf stat (one pass):"
  perf stat -e instructions,cycles,task-clock "$bench" --only "$road" --once 2>&1 | tail -n 12
fi
echo
echo "perf record -e cpu-clock ($reps, timed passes):"
pdata="$out/perf.$tag.data"
# shellcheck disable=SC2086
if perf record -q -e cpu-clock -F 2000 -o "$pdata" "$bench" --only "$road" $reps >/dev/null 2>&1; then
  perf report -i "$pdata" --no-children --sort dso 2>/dev/null | grep '%' | grep -v '^#' | head -n 5
  echo
  perf report -i "$pdata" --no-children --sort dso,symbol 2>/dev/null | grep '%' | grep -v '^#' |
    head -n "$top" | sed 's/ *$//' | cut -c1-150
else
  echo "perf record failed (kernel.perf_event_paranoid?)"
fi
