#!/usr/bin/env bash
# The ELF and PE readers, and the tool that lists through them, on real
# files built here (a program, a shared object and a relocatable object
# from gcc -m32, the 32-bit C library, programs and DLLs from MinGW with
# their symbols and without) and on broken copies of them. The code
# sections are checked against objdump -h, the labels against readelf, nm
# and objdump -p, and each section's listing against the listing of its
# bytes as objcopy extracts them.
set -u
: "${CONTAINER_DUMP:?set CONTAINER_DUMP to the dump program of the reader}"
: "${NEMRIK:?set NEMRIK to the tool}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seeds=$(cd "$here/../../fuzz/corpus/containers" && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/../check.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

built=ok
bash "$here/executables.sh" . || built=no
check "test files built (gcc -m32, i686-w64-mingw32-gcc)" ok "$built"
real_files="prog prog_fixed libfoo.so prog.o libc.so.6 prog.exe stripped.exe foo.dll stripped.dll"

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
check "PIE kind" "kind ELF position-independent executable" "$("$CONTAINER_DUMP" prog | head -1)"
check "fixed-address kind" "kind ELF executable" "$("$CONTAINER_DUMP" prog_fixed | head -1)"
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
for f in prog prog_fixed libfoo.so libc.so.6; do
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
# Sizes: an ELF label carries the size of the symbol that names it (readelf
# writes large sizes in hex).
sized_labels() { "$CONTAINER_DUMP" "$1" | awk '$1 == "symbol" { print tolower($3), $4, $5 }' | sort -u; }
readelf_sized() {
  readelf -sW "$1" | awk '($4 == "FUNC" || $4 == "IFUNC") && $7 != "UND" && $7 != "ABS" { sub(/@.*/, "", $8); print $2, $8, $3 }' |
    while read -r a name size; do echo "$a $name $((size))"; done | sort -u
}
for f in prog prog_fixed libfoo.so libc.so.6 prog.o; do
  check "$f: every label has its symbol's size" "" "$(comm -23 <(sized_labels "$f") <(readelf_sized "$f") | head -5)"
done
check "libc: sized labels" yes "$(sized_labels libc.so.6 | awk '$3 > 0 { n++ } END { print (n > 1000 ? "yes" : "no") }')"
# The same from a copy in memory as from the path, every symbol found again
# by its address and by its name (the dump exits 4 otherwise).
for f in $real_files; do
  check "$f: read from memory as from its path" "$("$CONTAINER_DUMP" "$f"; echo "exit $?")" \
    "$("$CONTAINER_DUMP" --memory "$f"; echo "exit $?")"
done
"$CONTAINER_DUMP" no-such-file 2> err
check "a missing file" "2 container_dump: cannot open no-such-file: No such file or directory" "$? $(cat err)"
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
  "$CONTAINER_DUMP" --memory case.bin 2> err.memory
  check "$name: the same message from memory" "1 $msg" "$? $(cat err.memory)"
  # The tool: the reader's message after its name, nothing listed, exit 2;
  # --binary lists the bytes all the same.
  out=$("$NEMRIK" -f case.bin 2> err)
  check "$name: the tool refuses" "2 |nemrik: $msg" "$? |$out$(cat err)"
  check "$name: --binary lists it" "00401000|" "$("$NEMRIK" --raw --binary -f case.bin | head -c 9)"
done <<< "$broken_cases"

# Many symbols that all name one long text: each name is read at most 1024
# characters deep, so the file is read in one pass and labelled with cut
# names (a reader that scanned or copied each whole name would take hours).
cp prog case.bin
printf '\0' > names.bin
head -c 4194304 /dev/zero | tr '\0' A >> names.bin
printf '\0' >> names.bin
main_addr=$(readelf -sW prog | awk '$8 == "main" { print $2; exit }')
text_index=$(readelf -SW prog | awk '{ sub(/^ *\[ */, ""); sub(/\]/, "") } $2 == ".text" { print $1 }')
# Each entry: name at 1, value, size 0, a global function, in .text.
printf "$(echo "01000000$(le $((16#$main_addr)) 4)000000001200$(le "$text_index" 2)" | sed 's/../\\x&/g')" > entries.bin
for _ in $(seq 16); do cat entries.bin entries.bin > twice.bin && mv twice.bin entries.bin; done
names_at=$(stat -c %s case.bin)
cat names.bin >> case.bin
symbols_at=$(stat -c %s case.bin)
head -c 16 /dev/zero >> case.bin
cat entries.bin >> case.bin
strtab_index=$(peek prog $((elf_shdr_symtab + 24)) 4)
strtab_header=$(($(peek prog 32 4) + strtab_index * 40))
poke case.bin $((strtab_header + 16)) "$(le "$names_at" 4)$(le "$(stat -c %s names.bin)" 4)"
poke case.bin $((elf_shdr_symtab + 16)) "$(le "$symbols_at" 4)$(le $((16 + $(stat -c %s entries.bin))) 4)"
label=$("$NEMRIK" -f case.bin | grep -m1 "^<A")
check "65536 symbols naming one 4 MiB text: labelled, the name cut" "1024" "$((${#label} - 3))"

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

# ---------------------------------------------------------------------------
# The tool on the real files.

# Each code section listed alone equals the listing of its bytes, as objcopy
# extracts them, from its address; the whole file is its code sections one
# after another in address order; each has its heading.
for f in $real_files; do
  : > whole.expected
  : > headings.expected
  objdump_code "$f" | sort -s -k2,2 > code.txt
  same=yes
  while read -r section vma size; do
    objcopy -O binary --only-section="$section" "$f" section.bin
    "$NEMRIK" --raw --binary --base "$vma" -f section.bin > section.expected
    cat section.expected >> whole.expected
    "$NEMRIK" --raw --section "$section" -f "$f" > section.listed
    cmp -s section.expected section.listed || { same=no; echo "differs: $f $section"; }
    echo "section $section, $(echo "$vma" | tr 'a-f' 'A-F'), $((16#$size)) bytes" >> headings.expected
  done < code.txt
  check "$f: each section lists as its extracted bytes at its address" yes "$same"
  "$NEMRIK" --raw -f "$f" > whole.listed
  check "$f: the raw listing is the sections one after another" yes \
    "$(cmp -s whole.expected whole.listed && echo yes || echo no)"
  check "$f: a heading for each section" "$(cat headings.expected)" "$("$NEMRIK" -f "$f" | grep '^section ')"
done

# Labels stand on their own line right before the instruction at their
# address, once per symbol the reader places.
for f in prog prog.exe foo.dll stripped.exe; do
  "$NEMRIK" -f "$f" > table.txt
  labels "$f" | while read -r addr name; do
    echo "<$name>:"
    echo "$addr" | tr 'a-f' 'A-F'
  done > want.txt
  grep -A1 '^<' table.txt | grep -v '^--$' | sed 's/^\([0-9A-F]\{8\}\) .*/\1/' > got.txt
  check "$f: a label line before each symbol's instruction" "" "$(diff want.txt got.txt | head -5)"
done

# The small committed seeds, whole: table, JSON, section list.
check "table of a small program" "section .text, 08048074, 18 bytes
<add3>:
08048074  55                        push ebp                                    1
08048075  89E5                      mov ebp, esp                                2
08048077  8B4508                    mov eax,Dword ptr SS:[ebp+08h]              3
0804807A  01C0                      add eax, eax                                2
0804807C  03450C                    add eax,Dword ptr SS:[ebp+0Ch]              3
0804807F  034510                    add eax,Dword ptr SS:[ebp+10h]              3
08048082  5D                        pop ebp                                     1
08048083  C3                        ret                                         1   Pop IP
<_start>:
08048084  EBFE                      jmp 08048084 <_start>                       2" "$("$NEMRIK" -f "$seeds/elf_exec")"
check "JSON of a small DLL's first function" '[
  {"address": "68E40240", "bytes": "55", "text": "push ebp", "length": 1, "remark": "", "section": ".text", "symbol": "lib_add"},
  {"address": "68E40241", "bytes": "89E5", "text": "mov ebp, esp", "length": 2, "remark": "", "section": ".text"},' \
  "$("$NEMRIK" --json=1 -f "$seeds/pe_dll.dll" | head -3)"
check "JSON: every record names its section" \
  "$("$NEMRIK" --raw -f "$seeds/pe_dll.dll" | tr -cd '#' | wc -c | tr -d ' ')" \
  "$("$NEMRIK" --json -f "$seeds/pe_dll.dll" | grep -c '"section": ".text"')"
check "JSON: a symbol where one starts" '"symbol": "lib_neg"' \
  "$("$NEMRIK" --json -f "$seeds/pe_dll.dll" | grep '"address": "68E4024B"' | grep -o '"symbol": "[^"]*"')"
check "section list" "$seeds/elf_exec: ELF executable, entry point 08048084
Name                 Address   Size      Offset    Flags
.text                08048074  00000012  00000074  progbits alloc exec (listed)
.comment             00000000  00000027  00000086  progbits merge strings
.symtab              00000000  00000070  000000B0  symtab
.strtab              00000000  00000025  00000120  strtab
.shstrtab            00000000  0000002A  00000145  strtab" "$("$NEMRIK" --list-sections -f "$seeds/elf_exec")"
check "section list in JSON" '[
  {"name": ".text", "address": "68E40240", "size": 40, "offset": 576, "file_size": 40, "flags": "code exec read", "code": true},
  {"name": ".rdata", "address": "68E40270", "size": 20, "offset": 624, "file_size": 20, "flags": "data read", "code": false},
  {"name": ".edata", "address": "68E40290", "size": 87, "offset": 656, "file_size": 87, "flags": "data read", "code": false},
  {"name": ".idata", "address": "68E402F0", "size": 20, "offset": 752, "file_size": 20, "flags": "data read write", "code": false}
]' "$("$NEMRIK" --list-sections --json=1 -f "$seeds/pe_dll.dll")"
check "section list: the sections objdump sees" "$(objdump -h prog.exe | awk '$1 ~ /^[0-9]+$/ { print $2 }')" \
  "$("$NEMRIK" --list-sections -f prog.exe | tail -n +3 | cut -d' ' -f1)"

# --binary is the file's bytes from --base, as for any other file.
check "--binary lists the bytes as their hex text" \
  "$(od -An -v -tx1 "$seeds/pe_dll.dll" | tr -d ' \n' | "$NEMRIK" --raw --base 1000)" \
  "$("$NEMRIK" --raw --binary --base 1000 -f "$seeds/pe_dll.dll")"
check "plain bytes stay plain" '00401000|90|nop|1|#' "$("$NEMRIK" --raw -f plain.bin | head -c 19)"

# Errors of the options: one line, nothing listed, exit 2.
echo 'int counter = 1;' > data.c
gcc -m32 -c -o data_text.o data.c && objcopy --strip-all -R .text data_text.o data.o
option_errors="
--binary 90|--binary needs a file (-f FILE)
--list-sections|--list-sections needs a file (-f FILE)
-f prog --section|--section needs the name of a section
-f prog --binary --section .text|--binary lists the bytes of the whole file; it does not combine with --section
-f plain.bin --list-sections|plain.bin is not an ELF or PE file; --list-sections needs one
-f plain.bin --section .text|plain.bin is not an ELF or PE file; --section needs one
-f prog --section .nothing|prog has no section .nothing (--list-sections shows its sections)
-f prog.exe --section .bss|prog.exe: section .bss has no bytes in the file
-f prog.exe --base 1000|prog.exe is a PE32 executable and is listed at its own addresses; --base applies with --binary
-f data.o|data.o (an ELF relocatable object) has no code sections; --list-sections shows its sections
-f prog64|prog64 is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to list its bytes anyway
"
while IFS='|' read -r args expected; do
  [ -n "$args" ] || continue
  # shellcheck disable=SC2086
  out=$("$NEMRIK" $args 2> err)
  check "error: $args" "2 |nemrik: $expected" "$? |$out$(cat err)"
done <<< "$option_errors"
check "--section=NAME" "$("$NEMRIK" --raw --section .plt -f prog)" "$("$NEMRIK" --raw --section=.plt -f prog)"

# Code that ends exactly at the end of the 32-bit address space is read;
# one byte further is refused. ELF: .text moved up to end at 2^32; PE: the
# image base moved so that .text, made the only section, ends there.
# at_the_end KIND START PAST: case.bin, whose .text starts at START and
# ends PAST bytes after 2^32, is read and listed to its end when PAST is 0
# and refused otherwise.
at_the_end() {
  if [ "$3" = 0 ]; then
    check "$1 .text ending at 2^32: read at $(printf '%08X' "$2")" "section .text $(printf '%08X' "$2")" \
      "$("$CONTAINER_DUMP" case.bin | awk '$1 == "section" && $2 == ".text" { print $1, $2, $3 }')"
    check "$1 .text ending at 2^32: its last record ends there" "$((0x100000000))" \
      "$(($("$NEMRIK" --raw --section .text -f case.bin | tr '#' '\n' |
        awk -F'|' 'NF { a = $1; n = $4 } END { print "0x" a " + " n }')))"
  else
    check "$1 .text $3 byte past 2^32: refused" "1 1" \
      "$("$CONTAINER_DUMP" case.bin > /dev/null 2> err; echo "$? $(grep -c 'passes the end of the 32-bit address space' err)")"
  fi
}
text_size=$(peek prog $((elf_shdr_text + 20)) 4)
text_header=$(pe_section stripped.exe 0)
pe_rva=$(peek stripped.exe $((text_header + 12)) 4)
pe_size=$(peek stripped.exe $((text_header + 8)) 4)
for past in 0 1; do
  start=$((0x100000000 - text_size + past))
  cp prog case.bin
  poke case.bin $((elf_shdr_text + 12)) "$(le "$start" 4)"
  at_the_end ELF "$start" "$past"
  start=$((0x100000000 - pe_size + past))
  cp stripped.exe case.bin
  poke case.bin $((scoff + 6)) 0100
  poke case.bin $((scoff + 24 + 28)) "$(le $((start - pe_rva)) 4)"
  at_the_end PE "$start" "$past"
done

# A relocatable object whose code section is not at 0: the labels are the
# symbols' offsets from the section's address, as nm shows them.
objcopy --change-section-address .text=0x2000 prog.o moved.o
check "relocatable object with .text at 2000: labels as nm shows them" \
  "$(nm moved.o | awk '$2 ~ /^[Tt]$/ && $1 ~ /^0*2/ { print $1, $3 }' | sort)" \
  "$("$CONTAINER_DUMP" moved.o | awk '$1 == "symbol" && $2 == ".text" { print tolower($3), $4 }' | sort)"
check "relocatable object with .text at 2000: the tool labels helper there" "1" \
  "$("$NEMRIK" --section .text -f moved.o | grep -A1 '^<helper>:' | grep -c '^00002004 ')"

finish
