#!/bin/sh
# make_input.sh MIB: prints the path of a hex text of MIB MiB made of whole
# copies of the corpus text cut to the size (made once, in bench/corpus/),
# so that every size starts with the same instructions and the cut falls
# between two digit pairs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir="$here/corpus"
mib=$1
[ -r "$dir/libc_text.hex" ] || "$here/prepare_corpus.sh" >/dev/null
out="$dir/growth_${mib}m.hex"
size=$((mib * 1048576))
if [ ! -f "$out" ] || [ "$(wc -c < "$out")" -ne "$size" ]; then
  one=$(wc -c < "$dir/libc_text.hex")
  copies=$(( (size + one - 1) / one ))
  i=0
  while [ $i -lt $copies ]; do cat "$dir/libc_text.hex"; i=$((i + 1)); done | head -c "$size" > "$out"
fi
echo "$out"
