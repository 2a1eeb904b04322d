/* Prints what the container reader makes of a file, through the library's
 * C interface, one fact a line, for the shell test to compare with objdump,
 * readelf and nm:
 *   kind KIND / entry ADDRESS
 *   section NAME ADDRESS SIZE FILE_SIZE code|data
 *   symbol SECTION ADDRESS NAME SIZE      (the code sections in address order)
 * A refused file: its message on stderr and exit 1; plain bytes: exit 3; a
 * lookup that does not find a symbol the file holds: exit 4.
 * With --memory the file is read here and opened from a copy that the
 * handle keeps (the buffer is released before anything is printed);
 * otherwise the library reads the path. */
#include <nemrik/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static nemrik_file* open_in_memory(const char* path) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) return nemrik_open_path(path); /* the library says why */
  size_t size = 0, room = 1 << 16;
  uint8_t* data = malloc(room);
  size_t n;
  while (data != NULL && (n = fread(data + size, 1, room - size, in)) != 0) {
    size += n;
    if (size == room) data = realloc(data, room *= 2);
  }
  fclose(in);
  if (data == NULL) return NULL;
  nemrik_file* f = nemrik_open_file(data, size, path, NEMRIK_FILE_COPY);
  memset(data, 0xCC, size); /* what the handle shows must be its own copy */
  free(data);
  return f;
}

/* Every symbol is found again by its address and by its name. */
static int lookups_agree(const nemrik_file* f) {
  size_t n;
  const nemrik_symbol* all = nemrik_file_symbols(f, &n);
  for (size_t i = 0; i < n; ++i) {
    const nemrik_symbol* at = nemrik_file_symbol_at(f, all[i].address);
    const nemrik_symbol* named = nemrik_file_find_symbol(f, all[i].name);
    if (at == NULL || at->address != all[i].address || named == NULL ||
        strcmp(named->name, all[i].name) != 0) {
      fprintf(stderr, "container_dump: symbol %s at %08X not found again\n", all[i].name,
              (unsigned)all[i].address);
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  const int memory = argc == 3 && strcmp(argv[1], "--memory") == 0;
  if (argc != 2 + memory) {
    fprintf(stderr, "usage: container_dump [--memory] FILE\n");
    return 2;
  }
  const char* path = argv[1 + memory];
  nemrik_file* f = memory ? open_in_memory(path) : nemrik_open_path(path);
  if (f == NULL) {
    fprintf(stderr, "container_dump: out of memory\n");
    return 2;
  }
  int status = 0;
  switch (nemrik_file_status(f)) {
    case NEMRIK_FILE_UNREADABLE:
      fprintf(stderr, "container_dump: %s\n", nemrik_file_error(f));
      status = 2;
      break;
    case NEMRIK_FILE_NOT_BINARY:
      status = 3;
      break;
    case NEMRIK_FILE_REFUSED:
      fprintf(stderr, "%s\n", nemrik_file_error(f));
      status = 1;
      break;
    default: {
      printf("kind %s\nentry %08X\n", nemrik_file_kind(f), (unsigned)nemrik_file_entry(f));
      size_t n;
      const nemrik_section* s = nemrik_file_sections(f, &n);
      for (size_t i = 0; i < n; ++i)
        printf("section %s %08X %08X %08X %s\n", s[i].name, (unsigned)s[i].address,
               (unsigned)s[i].size, (unsigned)s[i].file_size,
               s[i].flags & NEMRIK_SECTION_CODE ? "code" : "data");
      s = nemrik_file_code_sections(f, &n);
      for (size_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < s[i].symbol_count; ++k)
          printf("symbol %s %08X %s %u\n", s[i].name, (unsigned)s[i].symbols[k].address,
                 s[i].symbols[k].name, (unsigned)s[i].symbols[k].size);
      if (!lookups_agree(f)) status = 4;
    }
  }
  nemrik_close_file(f);
  return status;
}
