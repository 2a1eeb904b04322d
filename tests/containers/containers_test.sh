#!/usr/bin/env bash
# The ELF and PE readers on real files built here (a program, a shared
# object and a relocatable object from gcc -m32, the 32-bit C library, a
# program with and without its symbols and a DLL from MinGW) and on broken
# copies of them. The code sections are checked against objdump -h and the
# labels against readelf, nm and objdump -p.
set -u
: "${CONTAINER_DUMP:?set CONTAINER_DUMP to the dump program of the reader}"
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

cat > prog.c << 'EOF'
#include <stdio.h>
__attribute__((noinline)) static int square(int x) { return x * x; }
__attribute__((noinline)) int helper(int a, int b) { return square(a) + b; }
int main(int argc, char** argv) { (void)argv; printf("%d\n", helper(argc, 3)); return 0; }
EOF
cat > lib.c << 'EOF'
int lib_add(int a, int b) { return a + b; }
int lib_mul(int a, int b) { return a * b; }
EOF
built=ok
gcc -m32 -O1 -o prog prog.c || built=no
gcc -m32 -O1 -shared -fPIC -o libfoo.so lib.c || built=no
gcc -m32 -O1 -c -o prog.o prog.c || built=no
gcc -O1 -o prog64 prog.c || built=no
i686-w64-mingw32-gcc -O1 -o prog.exe prog.c || built=no
i686-w64-mingw32-gcc -O1 -s -o stripped.exe prog.c || built=no
i686-w64-mingw32-gcc -O1 -shared -o foo.dll lib.c || built=no
i686-w64-mingw32-gcc -O1 -shared -s -o stripped.dll lib.c || built=no
check "test files built (gcc -m32, i686-w64-mingw32-gcc)" ok "$built"
libc=/lib32/libc.so.6
[ -f "$libc" ] || libc=$(gcc -m32 -print-file-name=libc.so.6)
cp "$libc" libc.so.6
real_files="prog libfoo.so prog.o libc.so.6 prog.exe stripped.exe foo.dll stripped.dll"

# The code sections objdump -h sees: "name vma size", lower-case hex.
objdump_code() {
  objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { name = $2; size = $3; vma = $4; next }
                         name != "" && /CODE/ && /CONTENTS/ { print name, vma, size } { name = "" }'
}
dump_code() {
  "$CONTAINER_DUMP" "$1" | awk '$1 == "section" && $6 == "code" { print $2, tolower($3), tolower($4) }'
}
for f in $real_files; do
  expected=$(objdump_code "$f")
  check "$f: code sections as objdump -h shows them" "$expected" "$(dump_code "$f")"
  check "$f: has code" "yes" "$([ -n "$expected" ] && echo yes || echo no)"
done
check "libc kind" "kind ELF shared object" "$("$CONTAINER_DUMP" libc.so.6 | head -1)"
check "prog.o kind" "kind ELF relocatable object" "$("$CONTAINER_DUMP" prog.o | head -1)"
check "exe kind" "kind PE32 executable" "$("$CONTAINER_DUMP" prog.exe | head -1)"
check "dll kind" "kind PE32 DLL" "$("$CONTAINER_DUMP" foo.dll | head -1)"

# Labels: "address name" of every symbol the reader places.
labels() { "$CONTAINER_DUMP" "$1" | awk '$1 == "symbol" { print tolower($3), $4 }' | sort -u; }
# ELF: every label is a defined function (or indirect function) of .symtab
# or .dynsym at that address, and every address of such a function in a
# code section has one.
readelf_functions() {
  readelf -sW "$1" | awk '($4 == "FUNC" || $4 == "IFUNC") && $7 != "UND" && $7 != "ABS" { sub(/@.*/, "", $8); print $2, $8 }' |
    sort -u
}
for f in prog libfoo.so libc.so.6; do
  functions=$(readelf_functions "$f")
  got=$(labels "$f")
  check "$f: every label is a function there" "" "$(comm -23 <(echo "$got") <(echo "$functions") | head -5)"
  ranges=$(dump_code "$f")
  wanted=$(while read -r a _; do
    while read -r _ start size; do
      if ((16#$a >= 16#$start && 16#$a < 16#$start + 16#$size)); then
        echo "$a"
        break
      fi
    done <<< "$ranges"
  done <<< "$functions" | sort -u)
  check "$f: every function address has a label, and only those" "" \
    "$(comm -3 <(echo "$wanted") <(echo "$got" | cut -d' ' -f1 | sort -u) | head -5)"
done
check "prog: main labelled" "1" "$(labels prog | grep -c ' main$')"
check "prog: static function labelled" "1" "$(labels prog | grep -c ' square$')"
check "prog.o: labels at section offsets" "$(nm prog.o | awk '$2 == "T" && $3 == "main" { print $1 }' | sed 's/^0*//')" \
  "$(labels prog.o | awk '$2 == "main" { print $1 }' | sed 's/^0*//')"
check "libfoo.so: exports labelled" "2" "$(labels libfoo.so | grep -c ' lib_\(add\|mul\)$')"
# PE: COFF functions, exports (preferred to the COFF name at their address)
# and the entry point.
nm_text() { nm "$1" | awk '$2 == "T" || $2 == "t" { print $1, $3 }' | sort -u; }
check "prog.exe: every label is a COFF function there" "" "$(comm -23 <(labels prog.exe) <(nm_text prog.exe))"
check "prog.exe: _main labelled" "$(nm_text prog.exe | grep ' _main$')" "$(labels prog.exe | grep ' _main$')"
check "foo.dll: exports labelled at the COFF addresses" \
  "$(nm_text foo.dll | awk '$2 ~ /^_lib_/ { print $1, substr($2, 2) }')" "$(labels foo.dll | grep ' lib_')"
# pe_exports FILE: "address name" of the exports objdump -p shows.
pe_exports() {
  local base
  base=$(objdump -p "$1" | awk '$1 == "ImageBase" { print $2 }')
  objdump -p "$1" | awk '/^Export Address Table/ { t = 1; next } /^\[Ordinal\/Name Pointer\] Table/ { t = 2; next }
                         /^$/ { t = 0 } t == 1 && /Export RVA/ { rva[$2] = $(NF - 2) }
                         t == 2 { gsub(/[][]/, ""); print rva[$1 "]"], $2 }' |
    while read -r rva name; do printf '%08x %s\n' $((16#$base + 16#$rva)) "$name"; done | sort -u
}
check "stripped.dll: the exports labelled" "$(pe_exports stripped.dll)" "$(labels stripped.dll | grep -v ' entry$')"
check "stripped.dll: two exports" "2" "$(pe_exports stripped.dll | grep -c ' lib_')"
entry=$(objdump -p stripped.exe | awk '$1 == "AddressOfEntryPoint" { e = $2 } $1 == "ImageBase" { b = $2 } END { print b, e }')
read -r base rva <<< "$entry"
check "stripped.exe: only the entry point" "$(printf '%08x' $((16#$base + 16#$rva))) entry" "$(labels stripped.exe)"

# Little-endian fields of the test files.
peek() { od -An -tu"$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '; }
le() {  # le VALUE BYTES: the value as little-endian hex
  local v=$1 n=$2 s=""
  for ((i = 0; i < n; i++)); do s+=$(printf '%02X' $(((v >> (8 * i)) & 255))); done
  echo "$s"
}
poke() {  # poke FILE OFFSET HEX: overwrites bytes in place
  printf "$(echo "$3" | sed 's/../\\x&/g')" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# section_header FILE NAME: the offset of an ELF section's header.
section_header() {
  local index
  index=$(readelf -SW "$1" | awk -v n="$2" '{ sub(/^ *\[ */, ""); sub(/\]/, "") } $2 == n { print $1; exit }')
  echo $(($(peek "$1" 32 4) + index * 40))
}
# pe_section FILE INDEX: the offset of a PE section's header (from 0).
pe_section() {
  local coff
  coff=$(peek "$1" 60 4)
  echo $((coff + 24 + $(peek "$1" $((coff + 20)) 2) + 40 * $2))
}

elf_shdr_text=$(section_header prog .text)
elf_shdr_symtab=$(section_header prog .symtab)
elf_symtab_index=$(readelf -SW prog | awk '{ sub(/^ *\[ */, ""); sub(/\]/, "") } $2 == ".symtab" { print $1 }')
elf_shstrtab_end=$(($(peek prog $(($(section_header prog .shstrtab) + 16)) 4) + $(peek prog $(($(section_header prog .shstrtab) + 20)) 4) - 1))
coff=$(peek prog.exe 60 4)
scoff=$(peek stripped.exe 60 4)
dll_coff=$(peek stripped.dll 60 4)
# The export directory, at the start of .edata, and its table of ordinals.
edata=$((16#$(objdump -h stripped.dll | awk '$2 == ".edata" { print $6 }')))
edata_rva=$(($(peek stripped.dll $((dll_coff + 24 + 96)) 4)))
ordinals=$(($(peek stripped.dll $((edata + 36)) 4) - edata_rva + edata))
long_name_section=$(objdump -h prog.exe | awk '$2 ~ /^\.debug/ { print $1; exit }')

# Broken files: NAME|FILE|CUT (bytes kept, or -)|OFFSET HEX ... (pokes)|expected words
broken_cases="
ELF header cut|prog|30||its header is cut short (30 of 52 bytes)
ELF ident cut|prog|10||its header is cut short
ELF class|prog|-|4 07|unknown class 7
ELF section table cut|prog|$(($(stat -c %s prog) - 100))||the section table
ELF section count|prog|-|48 FFFF|passes the end of the file
ELF section table offset|prog|-|32 F0FFFFFF|the section table
ELF extended count|prog|-|48 0000 $(($(peek prog 32 4) + 20)) FFFFFF0F|the section table (268435455 headers
ELF header size|prog|-|46 0800|section headers of 8 bytes (40 expected)
ELF name table index|prog|-|50 FF7F|the section name table is section 32767
ELF section offset|prog|-|$((elf_shdr_text + 16)) F0FFFF7F|bytes at 0x7FFFFFF0) passes the end of the file
ELF section size|prog|-|$((elf_shdr_text + 20)) FFFFFFFF|(.text) (4294967295 bytes
ELF section name|prog|-|$elf_shdr_text FFFFFF00|has its name at 0xFFFFFF
ELF unterminated names|prog|-|$elf_shstrtab_end 41|runs past the end of section
ELF symbol table link|prog|-|$((elf_shdr_symtab + 24)) $(le "$elf_symtab_index" 4)|which is not a string table
ELF symbol size|prog|-|$((elf_shdr_symtab + 36)) 00000000|has entries of 0 bytes (16 expected)
ELF address space|prog|-|$((elf_shdr_text + 12)) F0FFFFFF|passes the end of the 32-bit address space
ELF no tables|prog|-|32 00000000 28 00000000|neither section headers nor program headers
ELF program headers|prog|-|32 00000000 28 F0FFFF7F|the program headers
ELF x86-64|prog64|-||is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to list its bytes anyway
ELF ARM|prog|-|18 2800|is a 32-bit ARM ELF file
ELF big-endian|prog|-|5 02|big-endian
ELF core|prog|-|16 0400|is an ELF core dump
PE DOS header cut|prog.exe|40||its MS-DOS header is cut short (40 of 64 bytes)
PE header offset|prog.exe|-|60 FFFFFF7F|its PE header offset 0x7FFFFFFF lies past the end of the file
PE signature|prog.exe|-|$coff 5058|is an MS-DOS program
PE COFF cut|prog.exe|$((coff + 10))||its COFF header is cut short
PE x86-64|prog.exe|-|$((coff + 4)) 6486|is an x86-64 PE file; Nemrik lists 32-bit x86 code
PE optional size|prog.exe|-|$((coff + 20)) 1000|its optional header has 16 bytes
PE32+|prog.exe|-|$((coff + 24)) 0B02|64-bit (PE32+)
PE magic|prog.exe|-|$((coff + 24)) 3412|unknown optional header magic 0x1234
PE section count|stripped.exe|-|$((scoff + 6)) FFFF|its section table (65535 headers
PE section offset|stripped.exe|-|$(($(pe_section stripped.exe 0) + 20)) F0FFFF7F|section 1 (.text)
PE section cut|stripped.exe|$(($(stat -c %s stripped.exe) - 8))||passes the end of the file
PE image base|stripped.exe|-|$((scoff + 24 + 28)) 00F0FFFF|passes the end of the 32-bit address space
PE symbol table|prog.exe|-|$((coff + 12)) F0FFFF7F|its COFF symbol table
PE string table|prog.exe|-|$(($(peek prog.exe $((coff + 12)) 4) + 18 * $(peek prog.exe $((coff + 16)) 4))) FFFFFF7F|its COFF string table
PE long name|prog.exe|-|$(pe_section prog.exe "$long_name_section") 2F39393939393939|outside the string table
PE export directory|stripped.dll|-|$((dll_coff + 24 + 96)) F0FFFF7F|its export directory at RVA 0x7FFFFFF0
PE export names|stripped.dll|-|$((edata + 24)) FFFFFF0F|its export tables (2 functions, 268435455 names)
PE export ordinal|stripped.dll|-|$ordinals 0900|has ordinal index 9 of 2
"
while IFS='|' read -r name file cut pokes expected; do
  [ -n "$name" ] || continue
  cp "$file" case.bin
  [ "$cut" = - ] || [ -z "$cut" ] || truncate -s "$cut" case.bin
  # shellcheck disable=SC2086
  set -- $pokes
  while [ $# -ge 2 ]; do
    poke case.bin "$1" "$2"
    shift 2
  done
  out=$("$CONTAINER_DUMP" case.bin 2> err)
  rc=$?
  check "$name: refused" "1" "$rc"
  check "$name: nothing read" "" "$out"
  msg=$(cat err)
  case "$msg" in
    *"$expected"*) check "$name: message" ok ok ;;
    *) check "$name: message" "$expected" "$msg" ;;
  esac
  check "$name: ends with the way out" "1" "$(grep -c 'use --binary to list its bytes anyway$' err)"
done <<< "$broken_cases"

# A file without section headers is read through its program headers.
cp prog case.bin
poke case.bin 32 00000000
poke case.bin 48 00000000
check "sectionless ELF: its executable segment" \
  "$(readelf -lW prog | awk '$1 == "LOAD" && / E 0x/ { print $3 }' | sed 's/^0x0*//')" \
  "$("$CONTAINER_DUMP" case.bin | awk '$1 == "section" && $6 == "code" { print tolower($3) }' | sed 's/^0*//')"
# Plain bytes are not containers.
printf '\x90\x90' > plain.bin
"$CONTAINER_DUMP" plain.bin
check "plain bytes" "3" "$?"

finish
