/*
 * Nemrik: executable files.
 *
 * The reader of the files the tool lists with -f: 32-bit x86 ELF files
 * (executables, shared objects, relocatable objects) and PE32 images
 * (executables and DLLs). It gives a file's sections (name, address, size,
 * bytes, whether they hold code) and the functions that start in its code
 * sections (ELF .symtab and .dynsym functions; PE exports, COFF function
 * symbols and the entry point). Every offset, size and count is checked
 * against the file before it is read: a broken file is refused with a
 * message that says what is wrong, never read past its end.
 *
 *   nemrik_file *f = nemrik_open_file(data, size, "prog", 0);
 *   if (f && nemrik_file_status(f) == NEMRIK_FILE_READ) {
 *     size_t n;
 *     const nemrik_section *code = nemrik_file_code_sections(f, &n);
 *     for (size_t i = 0; i < n; ++i)
 *       list(code[i].bytes, code[i].file_size, code[i].address);
 *   } else if (f) {
 *     fprintf(stderr, "%s\n", nemrik_file_error(f));
 *   }
 *   nemrik_close_file(f);
 *
 * A file handle is only read once opened: any number of threads may use
 * one at once. This header is included by <nemrik/nemrik.h>.
 */
#ifndef NEMRIK_FILE_H_
#define NEMRIK_FILE_H_

#include "nemrik.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct nemrik_file nemrik_file;

/* What nemrik_file_status says of a file. */
#define NEMRIK_FILE_READ 0       /* a 32-bit x86 ELF or PE32 file: sections read */
#define NEMRIK_FILE_NOT_BINARY 1 /* neither ELF nor PE: plain bytes, no sections */
#define NEMRIK_FILE_REFUSED 2    /* an ELF or PE file of another machine, or broken */
#define NEMRIK_FILE_UNREADABLE 3 /* nemrik_open_path could not read it */

/* A flag of nemrik_open_file: the handle keeps a copy of the data, which the
 * caller may then release. Without it the sections' bytes point into the
 * caller's data, which must outlive the handle. */
#define NEMRIK_FILE_COPY 1u

/* A function that starts in a code section. */
typedef struct nemrik_symbol {
  const char* name;  /* NUL-terminated; control characters written '?' */
  uint32_t address;  /* where it starts */
  uint32_t size;     /* its size in bytes when the file says (ELF), else 0 */
  uint32_t section;  /* its section's position in nemrik_file_sections */
  uint32_t reserved; /* zero */
} nemrik_symbol;

/* A section's flags. */
#define NEMRIK_SECTION_CODE 1u /* holds instructions: listed by nemrik -f */

typedef struct nemrik_section {
  const char* name;             /* NUL-terminated; control characters written '?' */
  const char* flags_text;       /* its flags in words: "progbits alloc exec" */
  const uint8_t* bytes;         /* file_size bytes of the file; NULL when none */
  const nemrik_symbol* symbols; /* the functions that start in it, by address */
  uint32_t symbol_count;
  uint32_t flags;       /* NEMRIK_SECTION_* */
  uint32_t index;       /* position in the file's own section table */
  uint32_t address;     /* where the loader puts it (PE: image base + RVA) */
  uint32_t size;        /* its size in memory */
  uint32_t offset;      /* file offset of its bytes */
  uint32_t file_size;   /* the bytes the file holds for it, at most size */
  uint32_t reserved[5]; /* zero */
} nemrik_section;

/* Reads the `size` bytes at `data` as an executable file. `name` is the
 * file's name in the error text (NULL: "the file"); `flags` is 0 or
 * NEMRIK_FILE_COPY. Returns a handle whatever the bytes are (see
 * nemrik_file_status), or NULL, having leaked nothing, when memory ran out
 * or `data` is NULL and `size` is not 0. */
NEMRIK_API nemrik_file* nemrik_open_file(const uint8_t* data, size_t size, const char* name,
                                         uint32_t flags);

/* Reads the file at `path` into the handle and opens it as
 * nemrik_open_file does, with the path as its name. A file that cannot be
 * read gives a handle of status NEMRIK_FILE_UNREADABLE and the error
 * "cannot open PATH: REASON". Returns NULL when memory ran out or `path`
 * is NULL. */
NEMRIK_API nemrik_file* nemrik_open_path(const char* path);

/* Releases a handle and what it holds; NULL is fine. */
NEMRIK_API void nemrik_close_file(nemrik_file* file);

/* NEMRIK_FILE_*. */
NEMRIK_API int nemrik_file_status(const nemrik_file* file);

/* Why a file was refused or could not be read, as the tool says it: "prog64
 * is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to list
 * its bytes anyway". "" for a file that was read or is plain bytes. */
NEMRIK_API const char* nemrik_file_error(const nemrik_file* file);

/* "ELF executable", "ELF shared object", "PE32 DLL"...; "" unless read. */
NEMRIK_API const char* nemrik_file_kind(const nemrik_file* file);

/* The entry point's address; 0 when it has none. */
NEMRIK_API uint32_t nemrik_file_entry(const nemrik_file* file);

/* The file's bytes: the caller's, its copy, or those read from the path. */
NEMRIK_API const uint8_t* nemrik_file_data(const nemrik_file* file, size_t* size);

/* Every section, in the order of the file's table (ELF: without the
 * placeholder at index 0; a file without section headers: its executable
 * segments). Stores their number in `*count` (0 unless read). */
NEMRIK_API const nemrik_section* nemrik_file_sections(const nemrik_file* file, size_t* count);

/* The code sections, as nemrik -f lists them: in address order (sections at
 * one address in table order). The same sections as in
 * nemrik_file_sections, in an array of their own. */
NEMRIK_API const nemrik_section* nemrik_file_code_sections(const nemrik_file* file, size_t* count);

/* Every symbol: those of each section together, the sections in table
 * order, each section's by address. */
NEMRIK_API const nemrik_symbol* nemrik_file_symbols(const nemrik_file* file, size_t* count);

/* The symbol that starts at `address`, or NULL. */
NEMRIK_API const nemrik_symbol* nemrik_file_symbol_at(const nemrik_file* file, uint32_t address);

/* The symbol called `name` (the first one in address order), or NULL. */
NEMRIK_API const nemrik_symbol* nemrik_file_find_symbol(const nemrik_file* file, const char* name);

#ifdef __cplusplus
}
#endif

#endif /* NEMRIK_FILE_H_ */
