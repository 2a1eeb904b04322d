/* A C99 program against the public header: lists a few bytes and walks
 * them, and checks that both agree. */
#include <stdio.h>
#include <string.h>

#include "nemrik/nemrik.h"

/* Lists seven bytes in one call, then builds the same text again by decoding record after record
   and appending a formatted line for each. Both results must equal one fixed string; on a mismatch
   all three are printed and the exit code is 1. */
int main(void) {
  static const uint8_t code[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08, 0xC3};
  static const char expected[] =
      "00401000|55|push ebp|1|#00401001|8BEC|mov ebp, esp|2|#"
      "00401003|83EC08|sub esp, 08|3|#00401006|C3|ret|1|Pop IP#";
  size_t n = 0;
  char* listing = nemrik_disasm_bytes(code, sizeof code, NEMRIK_DEFAULT_ADDRESS, &n);
  char walked[sizeof expected + 64] = "";
  nemrik_record r;
  const uint8_t* p = code;
  size_t left = sizeof code, k;
  uint32_t address = NEMRIK_DEFAULT_ADDRESS;
  int ok;
  while ((k = nemrik_decode(p, left, address, &r)) != 0) {
    char line[700];
    snprintf(line, sizeof line, "%08lX|%s|%s|%ld|%s#", (unsigned long)r.address, r.bytes, r.text,
             (long)r.length, r.remark);
    strcat(walked, line);
    if (k >= left) break;
    p += k;
    left -= k;
    address += (uint32_t)k;
  }
  /* The order matters: a null listing stops the chain before strcmp would read it. */
  ok = listing && n == strlen(expected) && strcmp(listing, expected) == 0 &&
       strcmp(walked, expected) == 0;
  if (!ok)
    printf("listing: %s\nwalked:  %s\nexpected: %s\n", listing ? listing : "(null)", walked,
           expected);
  nemrik_free(listing);
  return ok ? 0 : 1;
}
