/*
 * Nemrik: machine code as people paste it.
 *
 * The reader of pasted text: it finds which form a text is in and gives its
 * bytes. The forms:
 *
 *   hex          hex digits in any notation: blanks, line breaks, commas,
 *                0x and \x in front of a byte ("0x5" is 05)
 *   string       C and Python string literals with \x escapes ("\x55",
 *                b"\x55", literals joined over lines, a declaration
 *                around them: char sc[] = "..." "...";)
 *   array        C, C#, Java, Rust and Python arrays of 0x.. or decimal
 *                numbers (a declaration, braces, brackets, commas, casts
 *                such as (byte), suffixes such as u8, comments)
 *   db           nasm and masm db lines: 0x55, 55h, decimal, quoted text
 *   objdump      objdump -d output: the byte column of each instruction
 *                line and of its continuation lines
 *   xxd          xxd dumps (any -g, -c)
 *   hexdump      hexdump -C dumps
 *   od           od -tx1 dumps, with or without offsets (-An)
 *   words        dumps of 16-bit words (hexdump without -C, od -x), read
 *                little-endian as an x86 machine writes them, and said so
 *
 * Offsets, addresses, mnemonics and ASCII columns are dropped. What cannot
 * be read cleanly is never read shifted: each reading tells the form, the
 * lines that gave bytes, and the first piece that was left out or is in
 * doubt (stray characters, an odd number of digits, zero bytes objdump did
 * not print, lines a dump squeezed, a number that is not a byte...), with
 * its place in the text.
 *
 *   uint8_t *bytes = malloc(NEMRIK_TEXT_BYTES_MAX(n));
 *   nemrik_text_reading r;
 *   int problem = nemrik_read_text(text, n, bytes, NEMRIK_TEXT_BYTES_MAX(n), &r);
 *   char message[256];
 *   nemrik_text_message(&r, text, n, message, sizeof message);
 *   puts(message);  // "Read as objdump -d output: 23 lines, 71 bytes"
 *   if (problem == NEMRIK_TEXT_OK) list(bytes, r.size);
 *
 * The reader keeps no state: any number of threads may call it at once.
 * This header is included by <nemrik/nemrik.h>.
 */
#ifndef NEMRIK_TEXT_READER_H_
#define NEMRIK_TEXT_READER_H_

#include "nemrik.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The room the bytes of a text of `length` characters may need: no byte
 * takes less than one character (a string literal's "A"). */
#define NEMRIK_TEXT_BYTES_MAX(length) ((length) + 1)

/* The forms (nemrik_text_reading.form). */
#define NEMRIK_FORM_NONE 0 /* empty, or no hex digit at all */
#define NEMRIK_FORM_HEX 1
#define NEMRIK_FORM_STRING 2
#define NEMRIK_FORM_ARRAY 3
#define NEMRIK_FORM_DB 4
#define NEMRIK_FORM_OBJDUMP 5
#define NEMRIK_FORM_XXD 6
#define NEMRIK_FORM_HEXDUMP 7
#define NEMRIK_FORM_OD 8
#define NEMRIK_FORM_WORDS 9 /* hexdump without -C, od -x: 16-bit words */
#define NEMRIK_FORM_COUNT 10

/* What the reading found (nemrik_text_reading.problem, and what
 * nemrik_read_text returns): the first piece of the text that was left out
 * or is in doubt. The bytes are those of everything else. */
#define NEMRIK_TEXT_OK 0
#define NEMRIK_TEXT_EMPTY 1         /* nothing but blanks: nothing to list */
#define NEMRIK_TEXT_NO_HEX 2        /* not a single hex digit */
#define NEMRIK_TEXT_STRAY 3         /* characters that are not of the form */
#define NEMRIK_TEXT_ODD_DIGITS 4    /* an odd number of hex digits: the last one */
#define NEMRIK_TEXT_SKIPPED_ZEROS 5 /* objdump's "...": zero bytes it did not print */
#define NEMRIK_TEXT_SQUEEZED 6      /* a dump's "*": repeated lines it did not print */
#define NEMRIK_TEXT_NOT_A_BYTE 7    /* a number outside -128..255 */
#define NEMRIK_TEXT_LONG_ESCAPE 8   /* \x and three or more digits: C and Python differ */
#define NEMRIK_TEXT_UNREAD_LINE 9   /* a line that is not of the form */
#define NEMRIK_TEXT_UNTERMINATED 10 /* a string without its closing quote */
#define NEMRIK_TEXT_WORD_ORDER 11   /* 16-bit words: read little-endian, as x86 dumps them */
#define NEMRIK_TEXT_PROBLEM_COUNT 12

typedef struct nemrik_text_reading {
  uint32_t form;        /* NEMRIK_FORM_* */
  uint32_t problem;     /* NEMRIK_TEXT_*: the first one found */
  size_t size;          /* the bytes written */
  size_t lines;         /* the lines of the text that gave bytes */
  size_t problems;      /* how many pieces were left out or are in doubt */
  size_t offset;        /* where the first such piece starts in the text */
  size_t length;        /* its length in characters */
  uint32_t reserved[4]; /* zero */
} nemrik_text_reading;

/* Reads the `length` characters at `text` (NULL when `length` is 0), writes
 * the bytes to `out`, which has room for `capacity` bytes, and describes
 * the reading in `*reading`. Returns reading->problem, or -1, leaving
 * everything untouched, when `reading` or `out` is NULL or `capacity` is
 * less than NEMRIK_TEXT_BYTES_MAX(length). `out` must not overlap the
 * text. NUL is a character like any other. */
NEMRIK_API int nemrik_read_text(const char* text, size_t length, uint8_t* out, size_t capacity,
                                nemrik_text_reading* reading);

/* "hex", "C or Python string literals", "an array of numbers", "db lines",
 * "objdump -d output", "an xxd dump", "a hexdump -C dump", "an od dump";
 * "" for NEMRIK_FORM_NONE, NULL out of range. Constant strings. */
NEMRIK_API const char* nemrik_text_form_name(unsigned form);

/* What a problem is, in a few words: "characters that are not hex
 * digits"...; "" for NEMRIK_TEXT_OK, NULL out of range. */
NEMRIK_API const char* nemrik_text_problem_name(unsigned problem);

/* The reading in one sentence, for the user, with the line and column of
 * its first problem in `text` (the text it was made from):
 *   "Read as objdump -d output: 23 lines, 71 bytes"
 *   "Read as hex: 3 bytes; left out at line 1, column 7: \"zz\" (characters
 *    that are not hex digits; 1 piece in all)"
 *   "Nothing to list: the text is empty"
 * Writes at most `capacity` characters with the NUL (none when `capacity`
 * is 0) and returns the length of the whole sentence, as snprintf does. */
NEMRIK_API size_t nemrik_text_message(const nemrik_text_reading* reading, const char* text,
                                      size_t length, char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* NEMRIK_TEXT_READER_H_ */
