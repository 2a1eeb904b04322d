#!/usr/bin/env bash
# The long fuzz run: every fuzz target of the build (or those named), one
# after the other, each on WORKERS processes at once (libFuzzer's fork
# mode), until it has run EXECUTIONS inputs or SECONDS_PER_TARGET have
# passed. Then the inputs it found that bring new features are merged into
# the committed seeds in fuzz/corpus/NAME, and a table gives executions,
# coverage and findings per target.
#
#   fuzz/run_long.sh [TARGET...]     e.g. decoder_bytes; default: every fuzz_* built
#
#   WORKERS=N               processes per target (default: every core)
#   EXECUTIONS=N            stop a target once it has run N inputs (default: no count)
#   SECONDS_PER_TARGET=S    longest run of a target (default 600)
#   SANITIZERS=LIST         address,undefined (default) or none: without them a
#                           target runs several times faster, and still stops on
#                           a crash or a broken invariant
#   BUILD_DIR=DIR           the clang build (default build/fuzz, build/fuzz-nosan
#                           for SANITIZERS=none); configured and built when needed
#   MERGE=0                 leave fuzz/corpus alone
#
# A target's longest input comes from the build (fuzz_NAME.flags beside the
# binary). The inputs found stay in BUILD_DIR/fuzz/corpus/NAME; crashes, leaks
# and broken invariants go to BUILD_DIR/fuzz/artifacts/NAME-*, the logs to
# BUILD_DIR/fuzz/logs, the table also to BUILD_DIR/fuzz/logs/summary.txt. A
# finding replays with: BUILD_DIR/fuzz/fuzz_NAME ARTIFACT. The exit status is
# non-zero when anything was found.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"

seconds=${SECONDS_PER_TARGET:-600}
workers=${WORKERS:-$(nproc)}
executions=${EXECUTIONS:-0}
sanitizers=${SANITIZERS:-address,undefined}
merge=${MERGE:-1}
if [ "$sanitizers" = none ]; then default_dir=build/fuzz-nosan; else default_dir=build/fuzz; fi
build_dir=${BUILD_DIR:-$NEMRIK_ROOT/$default_dir}
case "$build_dir" in /*) ;; *) build_dir=$NEMRIK_ROOT/$build_dir ;; esac
for n in "$seconds" "$workers" "$executions"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "run_long: not a count: $n" >&2; exit 2; }
done

ensure_build_tools
ensure_packages clang libclang-rt-14-dev
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEMRIK_FUZZ=ON -DNEMRIK_FUZZ_SANITIZERS="$sanitizers"
  -DNEMRIK_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
[ "$sanitizers" = none ] || options+=(-DNEMRIK_SANITIZE=ON)
CC=clang CXX=clang++ build "$build_dir" "${options[@]}"

fuzz=$build_dir/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  while IFS= read -r bin; do targets+=("${bin##*/fuzz_}"); done < <(
    find "$fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
fi
[ ${#targets[@]} -gt 0 ] || { echo "run_long: no fuzz targets in $fuzz" >&2; exit 2; }
for t in "${targets[@]}"; do
  [ -x "$fuzz/fuzz_$t" ] || { echo "run_long: no target fuzz_$t in $fuzz" >&2; exit 2; }
done

mkdir -p "$fuzz/logs" "$fuzz/artifacts"
stamp=$fuzz/logs/start.stamp
touch "$stamp"
limit="${seconds} s"
[ "$executions" -eq 0 ] || limit="$executions executions (at most $seconds s)"
echo "fuzzing ${targets[*]} on $workers processes each, $limit per target ($sanitizers)" >&2

# The total of executions a fork-mode log reports last ("#N: cov: ...").
executed() {
  grep -aoE '^#[0-9]+: cov:' "$1" | tail -1 | tr -dc 0-9 || true
}

# Runs one target in fork mode, in a process group of its own so that its
# workers end with it, and stops it once it has run enough inputs.
run_target() {
  local t=$1 log=$fuzz/logs/$1.log flags=()
  [ -f "$fuzz/fuzz_$t.flags" ] && read -r -a flags < "$fuzz/fuzz_$t.flags"
  mkdir -p "$fuzz/corpus/$t"
  local seeds=()
  [ -d "$NEMRIK_ROOT/fuzz/corpus/$t" ] && seeds=("$NEMRIK_ROOT/fuzz/corpus/$t")
  setsid "$fuzz/fuzz_$t" -fork="$workers" -max_total_time="$seconds" -timeout=60 \
    -rss_limit_mb=2048 "${flags[@]}" -artifact_prefix="$fuzz/artifacts/$t-" \
    "$fuzz/corpus/$t" "${seeds[@]}" > "$log" 2>&1 &
  local pid=$! status=0 stopped=0
  echo "$t: running (process group $pid, log $log)" >&2
  while kill -0 "$pid" 2> /dev/null; do
    sleep 5
    local n
    n=$(executed "$log")
    if [ "$executions" -gt 0 ] && [ "${n:-0}" -ge "$executions" ]; then
      kill -TERM -- "-$pid" 2> /dev/null || true
      stopped=1
      break
    fi
  done
  wait "$pid" || status=$?
  # After the stop above it exits 72 (libFuzzer's own) or by the signal.
  if [ "$status" -ne 0 ] && [ "$stopped" -eq 0 ]; then echo "$t: fuzzer exited with $status" >&2; fi
  sleep 1
  kill -KILL -- "-$pid" 2> /dev/null || true
}

# Merges what a target found into its committed seeds: every seed stays
# (the named ones show what they are for), and of the inputs found only the
# fewest that bring features the seeds lack are added.
merge_back() {
  local t=$1 seeds=$NEMRIK_ROOT/fuzz/corpus/$1 flags=()
  [ -f "$fuzz/fuzz_$t.flags" ] && read -r -a flags < "$fuzz/fuzz_$t.flags"
  mkdir -p "$seeds"
  if ! "$fuzz/fuzz_$t" -merge=1 -timeout=60 -rss_limit_mb=2048 "${flags[@]}" \
      "$seeds" "$fuzz/corpus/$t" > "$fuzz/logs/$t.merge.log" 2>&1; then
    echo "$t: the merge failed (see $fuzz/logs/$t.merge.log)" >&2
  fi
}

for t in "${targets[@]}"; do
  run_target "$t"
  [ "$merge" = 0 ] || merge_back "$t"
done

summary=$fuzz/logs/summary.txt
status=0
{
  echo "fuzz run of $(date -u '+%Y-%m-%d %H:%M UTC'): $workers processes per target, sanitizers: $sanitizers"
  printf '%-14s %14s %8s %9s %7s %8s %8s  %s\n' target executions seconds "exec/s" edges features seeds findings
  for t in "${targets[@]}"; do
    log=$fuzz/logs/$t.log
    last=$(grep -aE '^#[0-9]+: cov:' "$log" | tail -1 || true)
    execs=$(executed "$log")
    secs=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<< "$last")
    rate=?
    [ -n "$execs" ] && [ -n "$secs" ] && [ "$secs" -gt 0 ] && rate=$((execs / secs))
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
    seeds=$(find "$NEMRIK_ROOT/fuzz/corpus/$t" -type f 2> /dev/null | wc -l)
    # Slow units are only noted: a stall of the whole machine makes them too.
    found=$(find "$fuzz/artifacts" -name "$t-*" ! -name "$t-slow-unit-*" -newer "$stamp" | wc -l)
    [ "$found" -eq 0 ] || status=1
    printf '%-14s %14s %8s %9s %7s %8s %8s  %s\n' "$t" "${execs:-?}" "${secs:-?}" "$rate" \
      "${cov:-?}" "${ft:-?}" "$seeds" "$found"
    grep -ah -A3 'INVARIANT BROKEN\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:\|ERROR: libFuzzer' \
      "$log" | head -12 || true
  done
  find "$fuzz/artifacts" -type f ! -name "*-slow-unit-*" -newer "$stamp" | sed 's/^/  finding: /'
  find "$fuzz/artifacts" -type f -name "*-slow-unit-*" -newer "$stamp" |
    sed 's/^/  slow unit (replay it: a stall of the machine also makes one): /'
} | tee "$summary"
exit "$status"
