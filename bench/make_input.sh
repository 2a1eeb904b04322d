#!/bin/sh
# make_input.sh MIB [bin]: prints the path of a hex text of MIB MiB made of
# whole copies of the corpus text cut to the size (made once, in
# bench/corpus/), so that every size starts with the same instructions and
# the cut falls between two digit pairs; with bin, MIB MiB of the corpus's
# machine code itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir="$here/corpus"
mib=$1
kind=${2:-hex}
[ -r "$dir/libc_text.hex" ] || "$here/prepare_corpus.sh" >/dev/null
case $kind in
  hex) one="$dir/libc_text.hex"; out="$dir/growth_${mib}m.hex" ;;
  bin) one="$dir/libc_text.bin"; out="$dir/growth_${mib}m.bin" ;;
  *) echo "make_input: the kind is hex or bin, not $kind" >&2; exit 2 ;;
esac
size=$((mib * 1048576))
if [ ! -f "$out" ] || [ "$(wc -c < "$out")" -ne "$size" ]; then
  copies=$(( (size + $(wc -c < "$one") - 1) / $(wc -c < "$one") ))
  i=0
  while [ $i -lt $copies ]; do cat "$one"; i=$((i + 1)); done | head -c "$size" > "$out"
fi
echo "$out"
