#!/usr/bin/env bash
# exports_test.sh LIBRARY MAJOR: the shared library defines exactly the
# functions of nemrik.h as its dynamic symbols and carries the SONAME
# libnemrik.so.MAJOR.
set -euo pipefail
lib=$1
major=$2
want="nemrik_close_file nemrik_decode nemrik_decode_instruction nemrik_disasm nemrik_disasm_bytes nemrik_disasm_bytes_parallel nemrik_disasm_parallel nemrik_file_code_sections nemrik_file_data nemrik_file_entry nemrik_file_error nemrik_file_find_symbol nemrik_file_kind nemrik_file_sections nemrik_file_status nemrik_file_symbol_at nemrik_file_symbols nemrik_flow_name nemrik_format_instruction nemrik_free nemrik_mnemonic_name nemrik_open_file nemrik_open_path nemrik_read_text nemrik_register_name nemrik_text_form_name nemrik_text_message nemrik_text_problem_name nemrik_version"
got=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | sort | tr '\n' ' ' | sed 's/ $//')
status=0
if [ "$got" != "$want" ]; then
  echo "exports: got '$got', want '$want'"
  status=1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [ "$soname" != "libnemrik.so.$major" ]; then
  echo "SONAME: got '$soname', want 'libnemrik.so.$major'"
  status=1
fi
[ "$status" -eq 0 ] && echo "exports and SONAME as expected"
exit "$status"
