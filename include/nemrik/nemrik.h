/*
 * Nemrik: an exact, fast disassembler for 32-bit x86 machine code.
 *
 * The C interface of the library. A listing is one string with a record per
 * instruction, "%08lX|%s|%s|%ld|%s#": the address as eight upper-case hex
 * digits, the instruction's bytes in hex (prefixes written "66:"), the
 * instruction in Intel syntax, its length in decimal and a remark, the
 * records concatenated without a separator. Bytes that form no instruction
 * still give a record, and the listing goes on after them.
 *
 *   size_t n;
 *   char *listing = nemrik_disasm("558BEC", 6, NEMRIK_DEFAULT_ADDRESS, &n);
 *   if (listing) { fwrite(listing, 1, n, stdout); nemrik_free(listing); }
 *
 * Every call is reentrant: the library keeps no mutable global state, so any
 * number of threads may call it at once, on the same or different inputs.
 *
 * This header includes only standard C headers and compiles as C99 and as
 * C++.
 */
#ifndef NEMRIK_NEMRIK_H_
#define NEMRIK_NEMRIK_H_

#include <stddef.h>
#include <stdint.h>

#define NEMRIK_VERSION_MAJOR 1
#define NEMRIK_VERSION_MINOR 0
#define NEMRIK_VERSION_PATCH 0

/* The address of the first record unless the caller names another: where a
 * 32-bit Windows program's code usually starts. */
#define NEMRIK_DEFAULT_ADDRESS 0x401000u

/* Capacities of the texts of a record, in characters with the terminating
 * NUL. They are larger than anything the decoder writes, so a record is
 * never cut. */
#define NEMRIK_BYTES_MAX 64
#define NEMRIK_TEXT_MAX 256
#define NEMRIK_REMARK_MAX 256

/* The export macro: the shared library exports exactly the functions below.
 * A program that links the static library (Nemrik::nemrik_static, or
 * pkg-config --static) is given NEMRIK_STATIC, which turns the macro off. */
#if defined(NEMRIK_STATIC)
#define NEMRIK_API
#elif defined(_WIN32)
#if defined(NEMRIK_BUILDING)
#define NEMRIK_API __declspec(dllexport)
#else
#define NEMRIK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(NEMRIK_BUILDING)
#define NEMRIK_API __attribute__((visibility("default")))
#else
#define NEMRIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* "MAJOR.MINOR.PATCH" of the library actually loaded, which may be newer
 * than the NEMRIK_VERSION_* macros a program was compiled with. A constant
 * string: do not free it. */
NEMRIK_API const char* nemrik_version(void);

/* The listing of a hex text, with the first record at `address`.
 *
 * The text is read exactly as the scriptable object's Disasm reads it: each
 * pair of characters is one byte, read as strtol reads it in base 16
 * (leading blanks and a sign count, reading stops at a non-digit, a pair
 * without digits is 00); a last single digit is a byte that no instruction
 * starts at; an instruction that runs past the end of the text is completed
 * with 00 bytes. No character is an error. Blanks, commas and "0x" are not
 * removed: hand over the digits alone for the usual reading.
 *
 * At most `length` characters are read, and reading stops at a NUL.
 * `hex` may be NULL when `length` is 0 (the empty text).
 *
 * Returns the listing as a NUL-terminated string from malloc (release it
 * with nemrik_free) and stores its length, without the NUL, in
 * `*out_length` when `out_length` is not NULL. The listing of a text with
 * fewer than two digits is "". Returns NULL, having leaked nothing, when
 * `hex` is NULL and `length` is not 0, or when memory ran out. */
NEMRIK_API char* nemrik_disasm(const char* hex, size_t length, uint32_t address,
                               size_t* out_length);

/* The listing of `size` raw bytes, with the first record at `address`:
 * the same string as the listing of their hex text. `code` may be NULL when
 * `size` is 0. Returns and fails as nemrik_disasm. */
NEMRIK_API char* nemrik_disasm_bytes(const uint8_t* code, size_t size, uint32_t address,
                                     size_t* out_length);

/* The same listings on several threads: byte-identical to those of
 * nemrik_disasm and nemrik_disasm_bytes for any number of threads.
 * `threads` 0 takes every processor the process may use when the input is
 * large enough to gain from them (about 128 KiB of code or more) and one
 * thread otherwise; any other value is the number of threads to list on.
 * The code is cut into chunks; each thread lists one at a time, starting it
 * where every decoding begun in its first bytes meets. Besides the listing,
 * the memory used is a few megabytes per thread. Returns and fails as the
 * one-thread calls. */
NEMRIK_API char* nemrik_disasm_parallel(const char* hex, size_t length, uint32_t address,
                                        unsigned threads, size_t* out_length);
NEMRIK_API char* nemrik_disasm_bytes_parallel(const uint8_t* code, size_t size, uint32_t address,
                                              unsigned threads, size_t* out_length);

/* Releases what the listing calls return; NULL is fine. */
NEMRIK_API void nemrik_free(void* p);

/* One record of a listing, held whole in the structure: no pointer into
 * the caller's code, nothing to free. The layout is stable within a major
 * version; the reserved words are zero and keep room for fields to come. */
typedef struct nemrik_record {
  uint32_t address;       /* the instruction's address */
  uint32_t length;        /* the record's length field: prefixes + instruction */
  uint32_t prefix_count;  /* the prefixes counted apart (written "66:" etc.) */
  uint16_t bytes_length;  /* strlen(bytes) */
  uint16_t text_length;   /* strlen(text) */
  uint16_t remark_length; /* strlen(remark) */
  uint16_t reserved16;
  uint32_t reserved[6];
  char bytes[NEMRIK_BYTES_MAX];   /* the instruction's bytes in hex */
  char text[NEMRIK_TEXT_MAX];     /* the instruction in Intel syntax; may be empty */
  char remark[NEMRIK_REMARK_MAX]; /* the remark; usually empty */
} nemrik_record;

/* Decodes the one instruction at code[0], at `address`, into `*record` and
 * returns its length (record->length, at least 1).
 *
 * Bytes at and past `size` read as 00, as the listing's zero padding does,
 * and are never read from memory: an exact-size buffer that ends at an
 * unmapped page is fine. Returns 0, leaving `*record` untouched, when
 * `size` is 0 or a pointer is NULL.
 *
 * Walking the code gives exactly the records of its listing:
 *
 *   nemrik_record r;
 *   size_t n;
 *   while ((n = nemrik_decode(code, size, address, &r)) != 0) {
 *     use(&r);
 *     if (n >= size) break;
 *     code += n; size -= n; address += (uint32_t)n;
 *   }
 *
 * The record's length may pass `size` for the last instruction, whose
 * missing bytes are the 00s shown in its `bytes`. */
NEMRIK_API size_t nemrik_decode(const uint8_t* code, size_t size, uint32_t address,
                                nemrik_record* record);

#ifdef __cplusplus
}
#endif

#endif /* NEMRIK_NEMRIK_H_ */
