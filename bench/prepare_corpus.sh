#!/bin/sh
# Extracts the code section of the 32-bit C library into bench/corpus/ as raw
# bytes (libc_text.bin) and as upper-case hex text without separators
# (libc_text.hex). The corpus is generated here and never committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lib=${1:-/lib32/libc.so.6}
dir="$here/corpus"
mkdir -p "$dir"
if [ ! -r "$lib" ]; then
  echo "prepare_corpus: $lib is missing (apt-get install libc6-i386)" >&2
  exit 1
fi
objcopy -O binary --only-section=.text "$lib" "$dir/libc_text.bin"
od -An -v -tx1 "$dir/libc_text.bin" | tr -d ' \n' | tr 'a-f' 'A-F' > "$dir/libc_text.hex"
bytes=$(wc -c < "$dir/libc_text.bin")
chars=$(wc -c < "$dir/libc_text.hex")
if [ "$chars" -ne $((2 * bytes)) ]; then
  echo "prepare_corpus: hex text has $chars characters for $bytes bytes" >&2
  exit 1
fi
echo "corpus: $dir/libc_text.bin ($bytes bytes), $dir/libc_text.hex ($chars characters)"
