#!/usr/bin/env bash
# Compares the instruction boundaries that nemrik finds in the .text section
# of a 32-bit library with those of GNU objdump, in a linear sweep from the
# section's first byte. Prints the share of instructions whose start and
# length agree, and what the disagreeing ones are.
#
#   tools/compare_lengths.sh [LIBRARY] [NEMRIK]
#
# LIBRARY defaults to /lib32/libc.so.6 (Debian's libc6-i386), NEMRIK to the
# tool of the first build directory that has one (NEMRIK_BIN overrides).
# Needs objcopy, objdump (binutils) and python3 (standard library only).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
lib=${1:-/lib32/libc.so.6}
nemrik=${2:-${NEMRIK_BIN:-}}
if [[ -z $nemrik ]]; then
  for candidate in "$root"/build/*/nemrik; do
    if [[ -x $candidate ]]; then nemrik=$candidate; break; fi
  done
fi
[[ -x ${nemrik:-} ]] || { echo "compare_lengths: no nemrik tool found; build one or pass its path" >&2; exit 2; }
[[ -r $lib ]] || { echo "compare_lengths: cannot read $lib" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

objcopy -O binary --only-section=.text "$lib" "$work/text.bin"
"$nemrik" --raw --base 0 -f "$work/text.bin" > "$work/nemrik.txt"
objdump -D -b binary -m i386 -M intel --insn-width=16 "$work/text.bin" > "$work/objdump.txt"

python3 - "$work/text.bin" "$work/nemrik.txt" "$work/objdump.txt" "$lib" "$nemrik" <<'PY'
import collections
import re
import sys

text_path, nemrik_path, objdump_path, lib, tool = sys.argv[1:6]
code = open(text_path, "rb").read()

# nemrik: address|hex|text|length|remark# records.
nemrik = {}
raw = open(nemrik_path, encoding="latin-1").read()
for record in raw.split("#"):
    if not record:
        continue
    fields = record.split("|")
    if len(fields) != 5:
        sys.exit("compare_lengths: malformed nemrik record: %r" % record[:80])
    nemrik[int(fields[0], 16)] = (int(fields[3]), fields[2])

# objdump: "   addr:\tbytes\tmnemonic operands".
line_re = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$")
objdump = {}
for line in open(objdump_path, encoding="latin-1"):
    m = line_re.match(line)
    if m:
        objdump[int(m.group(1), 16)] = (len(m.group(2).split()), m.group(3).strip())

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}

def opcode_key(start):
    """The opcode bytes of the instruction at start, prefixes skipped: one
    byte, two for the 0F map, with the ModRM reg field for the groups."""
    i = start
    while i < len(code) and code[i] in PREFIXES and i - start < 4:
        i += 1
    if i >= len(code):
        return "end"
    op = code[i]
    if op == 0x0F and i + 1 < len(code):
        return "0F %02X" % code[i + 1]
    if op in (0x80, 0x81, 0x82, 0x83, 0x8F, 0xC0, 0xC1, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2, 0xD3,
              0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xF6, 0xF7, 0xFE, 0xFF) \
            and i + 1 < len(code):
        return "%02X /%d" % (op, (code[i + 1] >> 3) & 7)
    return "%02X" % op

total = len(objdump)
agree = sum(1 for a, (n, _) in nemrik.items() if a in objdump and objdump[a][0] == n)
same_start = sum(1 for a in nemrik if a in objdump)

print("library:            %s (.text, %d bytes)" % (lib, len(code)))
print("tool:               %s" % tool)
print("objdump instructions: %d" % total)
print("nemrik instructions:  %d" % len(nemrik))
print("same start:           %d (%.2f%% of objdump's)" % (same_start, 100.0 * same_start / total))
print("same start and length: %d (%.2f%% of objdump's, %.2f%% of nemrik's)"
      % (agree, 100.0 * agree / total, 100.0 * agree / len(nemrik)))

# Disagreements where both start an instruction at the same address: the
# length differs. Keyed by opcode, with both lengths and objdump's text.
by_key = collections.Counter()
example = {}
for a, (n, text) in sorted(nemrik.items()):
    if a in objdump and objdump[a][0] != n:
        key = opcode_key(a)
        by_key[key] += 1
        if key not in example:
            example[key] = (a, n, text, objdump[a][0], objdump[a][1])
# The one-byte map alone: instructions both sides start at the same offset
# whose opcode is not 0F.
common_one = [a for a in nemrik if a in objdump and not opcode_key(a).startswith("0F ")]
agree_one = sum(1 for a in common_one if objdump[a][0] == nemrik[a][0])
print("one-byte map at a common start: %d of %d agree (%.3f%%)"
      % (agree_one, len(common_one), 100.0 * agree_one / max(1, len(common_one))))

one_byte = {k: c for k, c in by_key.items() if not k.startswith("0F ")}
two_byte = {k: c for k, c in by_key.items() if k.startswith("0F ")}
print()
print("length differs at a common start: %d instructions (one-byte map %d, 0F map %d)"
      % (sum(by_key.values()), sum(one_byte.values()), sum(two_byte.values())))
for title, group, limit in (("one-byte map", one_byte, None), ("0F map", two_byte, 25)):
    if not group:
        continue
    print()
    print("%s: opcode, count, first case (offset: nemrik length text | objdump length text)"
          % title)
    ranked = sorted(group.items(), key=lambda kv: (-kv[1], kv[0]))
    for key, count in ranked[:limit]:
        a, n, text, on, otext = example[key]
        print("  %-8s %7d  %06X: %d %s | %d %s" % (key, count, a, n, text[:44], on, otext[:44]))
    if limit and len(ranked) > limit:
        print("  ... %d more opcodes, %d instructions"
              % (len(ranked) - limit, sum(c for _, c in ranked[limit:])))

# Starts that only one side has: how the sweeps drift apart and meet again.
only_nemrik = sorted(a for a in nemrik if a not in objdump)
only_objdump = sorted(a for a in objdump if a not in nemrik)
print()
print("starts only nemrik has: %d; starts only objdump has: %d"
      % (len(only_nemrik), len(only_objdump)))
PY
