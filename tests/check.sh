# Sourced by the shell tests: check NAME EXPECTED ACTUAL counts a pass or
# prints what differs; finish prints the tally and fails when anything did.
pass=0
fail=0
check() {
  if [ "$2" == "$3" ]; then
    pass=$((pass + 1))
  else
    fail=$((fail + 1))
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
finish() {
  echo "$pass passed, $fail failed"
  [ "$fail" -eq 0 ]
}
