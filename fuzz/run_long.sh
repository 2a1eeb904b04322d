#!/usr/bin/env bash
# The long fuzz run: every target (or those named) for a while, side by side,
# then a table of executions, coverage and findings.
#
#   fuzz/run_long.sh [TARGET...]        targets: listing_text decoder_bytes scriptable
#
#   SECONDS_PER_TARGET=600   how long each target runs (default 10 minutes)
#   BUILD_DIR=build/fuzz     the clang build with -DNEMRIK_FUZZ=ON; made if missing
#   MAX_LEN=N                the longest input libFuzzer makes (default per
#                            target: 4096 text, 64 bytes, 2048 session)
#
# The inputs found are kept in BUILD_DIR/fuzz/corpus/TARGET (also used by the
# bounded ctest runs); crashes, leaks and broken invariants are written to
# BUILD_DIR/fuzz/artifacts/TARGET-*, the logs to BUILD_DIR/fuzz/logs. A
# finding replays with: BUILD_DIR/fuzz/fuzz_TARGET ARTIFACT. The exit status
# is non-zero when anything was found.
set -euo pipefail
NEMRIK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export NEMRIK_ROOT
source "$NEMRIK_ROOT/scripts/common.sh"

seconds=${SECONDS_PER_TARGET:-600}
build_dir=${BUILD_DIR:-$NEMRIK_ROOT/build/fuzz}
case "$build_dir" in /*) ;; *) build_dir=$NEMRIK_ROOT/$build_dir ;; esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(listing_text decoder_bytes scriptable)

ensure_build_tools
ensure_packages clang libclang-rt-14-dev
CC=clang CXX=clang++ build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEMRIK_FUZZ=ON \
  -DNEMRIK_SANITIZE=ON -DNEMRIK_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

fuzz=$build_dir/fuzz
mkdir -p "$fuzz/logs" "$fuzz/artifacts"
echo "fuzzing ${targets[*]} for $seconds s each, side by side; logs in $fuzz/logs" >&2
stamp=$fuzz/logs/start.stamp
touch "$stamp"
pids=()
for t in "${targets[@]}"; do
  [ -x "$fuzz/fuzz_$t" ] || { echo "run_long: no target fuzz_$t in $fuzz" >&2; exit 2; }
  mkdir -p "$fuzz/corpus/$t"
  case "$t" in
    listing_text) max_len=${MAX_LEN:-4096} ;;
    decoder_bytes) max_len=${MAX_LEN:-64} ;;
    *) max_len=${MAX_LEN:-2048} ;;
  esac
  "$fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$fuzz/artifacts/$t-" \
    "$fuzz/corpus/$t" "$NEMRIK_ROOT/fuzz/corpus/$t" > "$fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '\n%-14s %14s %9s %12s %8s %7s  %s\n' target executions "exec/s" "edges" features corpus findings
for t in "${targets[@]}"; do
  log=$fuzz/logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<< "$last")
  total=$(sed -n 's/^INFO: Loaded 1 modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -1)
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  corp=$(find "$fuzz/corpus/$t" -type f | wc -l)
  # Slow units are only noted: a stall of the whole machine makes them too.
  found=$(find "$fuzz/artifacts" -name "$t-*" ! -name "$t-slow-unit-*" -newer "$stamp" | wc -l)
  printf '%-14s %14s %9s %12s %8s %7s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}/${total:-?}" "${ft:-?}" \
    "$corp" "$found"
  grep -h -A3 'INVARIANT BROKEN\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:\|ERROR: libFuzzer' \
    "$log" | head -12 || true
done
find "$fuzz/artifacts" -type f ! -name "*-slow-unit-*" -newer "$stamp" | sed 's/^/  finding: /'
find "$fuzz/artifacts" -type f -name "*-slow-unit-*" -newer "$stamp" |
  sed 's/^/  slow unit (replay it: a stall of the machine also makes one): /'
exit "$status"
