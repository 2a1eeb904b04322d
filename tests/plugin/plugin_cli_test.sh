#!/usr/bin/env bash
# The tool through the plug-in module gives what it gives directly, and the
# module file exports its entry points only.
set -u -o pipefail
: "${NEMRIK:?set NEMRIK to the tool}"
: "${NEMRIK_MODULE:?set NEMRIK_MODULE to the module}"
: "${NEMRIK_PARTIAL_MODULE:?set NEMRIK_PARTIAL_MODULE to a shared object without entry points}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A long input with every byte value, in a fixed order.
long=$(awk 'BEGIN { x = 7; for (i = 0; i < 40000; i++) { x = (x * 75 + 74) % 65537;
                                                        printf "%02X", x % 256 } }')

# Both roads on the same inputs, in each output format.
inputs=(90 9090 909 9 e8 F3 "55 8B EC 83 EC 08" 0F31 66F0AB zz -1 "$long")
for hex in "${inputs[@]}"; do
  name="${hex:0:24}"
  for fmt in --raw --json ""; do
    # shellcheck disable=SC2086
    direct=$("$NEMRIK" $fmt -- "$hex" 2>&1; echo "rc=$?")
    # shellcheck disable=SC2086
    plugin=$("$NEMRIK" $fmt --plugin -- "$hex" 2>&1; echo "rc=$?")
    check "both roads ${fmt:-table}: $name" "$direct" "$plugin"
  done
done
check "both roads on the empty text" "$("$NEMRIK" --raw --exact '')" \
  "$("$NEMRIK" --raw --exact --plugin '' 2>&1)"
check "both roads from stdin" "$(printf '55\n90\n' | "$NEMRIK" --raw)" \
  "$(printf '55\n90\n' | "$NEMRIK" --raw --plugin 2>&1)"
size=$("$NEMRIK" --raw "$long" | wc -c)
check "the long input lists (exit)" "0" "$?"
check "the long input is long" "1" "$([ "$size" -gt 100000 ] && echo 1)"

# The module named on the command line, and found next to the tool when the
# tool is started through a link from elsewhere.
check "module path given" "$("$NEMRIK" --raw 9090)" "$("$NEMRIK" --raw --plugin "$NEMRIK_MODULE" 9090 2>&1)"
ln -s "$NEMRIK" "$tmp/linked_nemrik"
check "module next to the tool" "$("$NEMRIK" --raw 9090)" "$("$tmp/linked_nemrik" --raw --plugin 9090 2>&1)"
check "module path as --plugin=PATH" "$("$NEMRIK" --raw 9090)" \
  "$("$NEMRIK" --raw --plugin="$NEMRIK_MODULE" 9090 2>&1)"
check "module file name as --plugin=NAME" "$("$NEMRIK" --raw 90)" \
  "$(cd "$(dirname "$NEMRIK_MODULE")" && "$NEMRIK" --raw --plugin="$(basename "$NEMRIK_MODULE")" 90 2>&1)"
check "module path relative" "$("$NEMRIK" --raw 90)" \
  "$(cd "$(dirname "$NEMRIK_MODULE")" && "$NEMRIK" --raw --plugin "./$(basename "$NEMRIK_MODULE")" 90 2>&1)"

# Errors: one line on stderr, nothing on stdout, a non-zero exit.
printf 'not a module\n' > "$tmp/not_a_module.so"
error_case() {  # name expected-in-message args...
  local name=$1 want=$2
  shift 2
  out=$("$NEMRIK" "$@" 2> "$tmp/err")
  rc=$?
  check "error exit: $name" "nonzero" "$([ $rc -ne 0 ] && echo nonzero || echo zero)"
  check "error stdout: $name" "" "$out"
  check "error one line: $name" "1" "$(wc -l < "$tmp/err" | tr -d ' ')"
  check "error names it: $name" "yes" "$(grep -q -- "$want" "$tmp/err" && echo yes || cat "$tmp/err")"
}
error_case "--base then --plugin" "--base" --raw --base 10 --plugin 90
error_case "--plugin then --base" "--base" --raw --plugin --base 10 90
error_case "--plugin with a path and --base" "--base" --plugin "$NEMRIK_MODULE" --base 0 90
error_case "missing module" "cannot load" --raw --plugin /nonexistent/Nemrik_module.so 90
error_case "not a module" "cannot load" --raw --plugin "$tmp/not_a_module.so" 90
error_case "a shared object without entry points" "NP_Initialize" --raw \
  --plugin="$NEMRIK_PARTIAL_MODULE" 90
# A bare file name after --plugin is not taken for hex.
error_case "module name without =" "--plugin=Nemrik_module.so" --raw --plugin Nemrik_module.so 90
error_case "--plugin= without a path" "needs the path" --raw --plugin= 90

# The module file: the three entry points are all it defines for a loader,
# the NPN functions come from the process that loads it, and it needs no
# library beyond the standard ones.
defined=$(nm -D --defined-only "$NEMRIK_MODULE" | awk '{ print $3 }' | sort | tr '\n' ' ')
check "exports" "NP_GetEntryPoints NP_Initialize NP_Shutdown " "$defined"
undefined=$(nm -D --undefined-only "$NEMRIK_MODULE" | awk '{ print $2 }')
for f in NPN_CreateObject NPN_RetainObject NPN_ReleaseObject NPN_UTF8FromIdentifier \
         NPN_MemAlloc NPN_MemFree; do
  check "takes $f from the host" "yes" "$(grep -qx "$f" <<< "$undefined" && echo yes)"
done
needed=$(readelf -d "$NEMRIK_MODULE" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
         grep -Ev '^(libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6)$' | tr '\n' ' ')
check "needs only the standard libraries" "" "$needed"
elf_class() { readelf -h "$1" | awk '/Class:/ { print $2 }'; }
check "built for the tool's architecture" "$(elf_class "$NEMRIK")" "$(elf_class "$NEMRIK_MODULE")"

finish
