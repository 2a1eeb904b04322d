# Sourced by the shell tests: check NAME EXPECTED ACTUAL counts a pass or
# prints what differs; skip NAME REASON counts a case this machine cannot
# run, prints it and adds it to the file $NEMRIK_SKIPS names (./test.sh
# lists them and fails on any); finish prints the tally and fails when
# anything did.
pass=0
fail=0
skipped=0
check() {
  if [ "$2" == "$3" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
skip() {
  skipped=$((skipped + 1))
  echo "SKIP $1: $2"
  [ -z "${NEMRIK_SKIPS:-}" ] || echo "$(basename "$0"): $1: $2" >> "$NEMRIK_SKIPS"
}
finish() {
  echo "$pass passed, $fail failed, $skipped skipped"
  [ "$fail" -eq 0 ]
}
