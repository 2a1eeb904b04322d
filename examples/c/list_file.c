/* Prints the listing of a file's bytes, as `nemrik --raw -f FILE` does. */
#include <nemrik/nemrik.h>
#include <stdio.h>
#include <stdlib.h>

/* Gathers the whole input in one growing heap buffer, disassembles it in a single library call and
   writes the returned text to stdout. */
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  uint8_t* code = NULL;
  size_t size = 0, capacity = 0, n;
  do {
    /* A full buffer must grow before the read: fread asked for 0 bytes returns 0, which would end
       the loop early. */
    if (size == capacity) {
      capacity = capacity ? 2 * capacity : 65536;
      uint8_t* grown = realloc(code, capacity);
      if (!grown) return 1;
      code = grown;
    }
    n = fread(code + size, 1, capacity - size, f);
    size += n;
  } while (n > 0);
  fclose(f);

  size_t length;
  char* listing = nemrik_disasm_bytes(code, size, NEMRIK_DEFAULT_ADDRESS, &length);
  free(code);
  if (!listing) {
    fputs("out of memory\n", stderr);
    return 1;
  }
  fwrite(listing, 1, length, stdout);
  nemrik_free(listing);
  return 0;
}
