/* The reader of pasted text through its C interface: every case of
 * tests/data/pasted/forms.txt (the form, the problem, the bytes, and where
 * given the lines, the problem's offset and the message), then the calls'
 * errors and limits. Prints each difference and fails on any. */
#include <nemrik/nemrik.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Checks the text reader by comparing its results with expected values, reporting a difference and
   going on rather than stopping at it. One run builds cases from the labelled lines of a table and
   hands each finished one to run_case; the others call the reader directly with bad arguments,
   long repetitions and pseudo-random mixtures. Differences go through fail, which raises one
   shared counter, and main turns that counter into the exit status. Strings of unknown length grow
   in a Buf, whose memory the function that declared it frees. */
static int failures = 0;

static void fail(const char* name, const char* what, const char* expected, const char* actual) {
  ++failures;
  printf("FAIL %s: %s\n  expected: %s\n  actual:   %s\n", name, what, expected, actual);
}

/* A growable string. */
typedef struct {
  char* p;
  size_t n, cap;
} Buf;

/* Keeps a NUL behind the n counted bytes, so p is a C string after any call, even one with k of 0.
   Growth doubles the need: 10 bytes put into an empty buffer need 11 and get 22. A zeroed Buf is a
   valid start, because realloc of NULL allocates. */
static void put(Buf* b, const char* s, size_t k) {
  if (b->n + k + 1 > b->cap) {
    b->cap = (b->n + k + 1) * 2;
    b->p = realloc(b->p, b->cap);
    if (!b->p) abort();
  }
  memcpy(b->p + b->n, s, k);
  b->n += k;
  b->p[b->n] = '\0';
}

/* Appends to what out already holds. A return of 0 means the file could not be opened; out is then
   untouched and its p may still be NULL. */
static int read_file(const char* path, Buf* out) {
  FILE* f = fopen(path, "rb");
  char chunk[4096];
  size_t k;
  if (!f) return 0;
  while ((k = fread(chunk, 1, sizeof chunk, f)) > 0) put(out, chunk, k);
  fclose(f);
  /* An empty file never enters the loop; this gives it an empty string instead of a NULL p. */
  put(out, "", 0);
  return 1;
}

/* Indexed by the reading's form, so the order must follow the NEMRIK_FORM_ ids. A name missing at
   the end would leave a NULL for strcmp. */
static const char* const kForms[NEMRIK_FORM_COUNT] = {
    "none", "hex", "string", "array", "db", "objdump", "xxd", "hexdump", "od", "words"};
/* Indexed by the reading's problem in the same way; "ok" has to stay at 0, the value run_case
   takes as no problem. */
static const char* const kProblems[NEMRIK_TEXT_PROBLEM_COUNT] = {
    "ok",       "empty",      "no_hex",      "stray",       "odd_digits",   "skipped_zeros",
    "squeezed", "not_a_byte", "long_escape", "unread_line", "unterminated", "word_order"};

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Appends the hex digits of s (pairs; blanks between) as bytes as hex text. */
static void put_hex_items(const char* name, const char* items, Buf* hex) {
  /* Items end at a blank. A plain one is copied as it stands; one that starts with @ names a file
     whose hex digits are used. */
  const char* p = items;
  while (*p) {
    const char* e;
    while (*p == ' ') ++p;
    if (!*p) break;
    e = p;
    while (*e && *e != ' ') ++e;
    if (*p == '@') {
      char path[1024];
      Buf file = {0};
      size_t i;
      /* The item has no NUL at its end, so the precision stops the copy there, less one for the @:
         "@a.hex 55" gives 5 and a path ending in /a.hex. */
      snprintf(path, sizeof path, "%s/pasted/%.*s", NEMRIK_TEST_DATA_DIR, (int)(e - p - 1), p + 1);
      if (!read_file(path, &file)) {
        fail(name, "bytes file", path, "unreadable");
      } else {
        for (i = 0; i < file.n; ++i) {
          /* Blanks and line breaks drop out here, so the file may spread its digits over many
             lines. */
          if (hex_value(file.p[i]) >= 0) put(hex, file.p + i, 1);
        }
      }
      free(file.p);
    } else {
      put(hex, p, (size_t)(e - p));
    }
    p = e;
  }
}

/* Decodes the JSON string at p ("..."), escapes \n \t \r \" \\ \/ \uXXXX
 * (below 0x80). */
static void put_json(const char* p, Buf* out) {
  if (*p++ != '"') return;
  while (*p && *p != '"') {
    char c = *p++;
    if (c == '\\') {
      /* An escaped character that matches none of the letters below stands for itself, which
         covers the quote and both slashes. */
      c = *p++;
      if (c == 'n')
        c = '\n';
      else if (c == 't')
        c = '\t';
      else if (c == 'r')
        c = '\r';
      else if (c == 'u') {
        c = (char)(hex_value(p[2]) << 4 | hex_value(p[3]));
        p += 4;
      }
    }
    put(out, &c, 1);
  }
}

/* An empty name means that no case has begun, and an empty lines or offset that the table gives no
   such value, so its check is skipped. bytes holds hex text, not raw bytes. inline_text marks a
   text written in the table itself, the only kind finish_text trims. */
typedef struct {
  char name[200];
  char form[32], problem[32], lines[32], offset[32];
  Buf bytes, message, text;
  int has_message, has_text, inline_text;
} Case;

static void lower_hex(Buf* b) {
  size_t i;
  for (i = 0; i < b->n; ++i) {
    if (b->p[i] >= 'A' && b->p[i] <= 'F') b->p[i] = (char)(b->p[i] - 'A' + 'a');
  }
}

/* Compares everything as strings, so that a failure can print both sides. It lowercases c->bytes
   in place, to match the %02x used for the reader's bytes. */
static void run_case(Case* c) {
  nemrik_text_reading r;
  uint8_t* out = malloc(NEMRIK_TEXT_BYTES_MAX(c->text.n));
  Buf got = {0};
  char number[32];
  size_t i;
  int rc;
  if (!out) abort();
  rc = nemrik_read_text(c->text.p ? c->text.p : "", c->text.n, out,
                        NEMRIK_TEXT_BYTES_MAX(c->text.n), &r);
  /* The ids index the name tables below, so one out of range has to end the case first. */
  if (r.form >= NEMRIK_FORM_COUNT || r.problem >= NEMRIK_TEXT_PROBLEM_COUNT) {
    fail(c->name, "ids", "in range", "out of range");
    free(out);
    return;
  }
  if (rc != (int)r.problem) fail(c->name, "return value", "the problem", "another value");
  if (strcmp(kForms[r.form], c->form)) fail(c->name, "form", c->form, kForms[r.form]);
  if (strcmp(kProblems[r.problem], c->problem)) {
    fail(c->name, "problem", c->problem, kProblems[r.problem]);
  }
  for (i = 0; i < r.size; ++i) {
    snprintf(number, sizeof number, "%02x", out[i]);
    put(&got, number, 2);
  }
  /* When no bytes were read or expected, the buffers have not been allocated; the empty puts give
     strcmp two strings instead of NULL. */
  put(&got, "", 0);
  lower_hex(&c->bytes);
  put(&c->bytes, "", 0);
  if (strcmp(got.p, c->bytes.p)) fail(c->name, "bytes", c->bytes.p, got.p);
  if (c->lines[0]) {
    snprintf(number, sizeof number, "%zu", r.lines);
    if (strcmp(number, c->lines)) fail(c->name, "lines", c->lines, number);
  }
  if (c->offset[0]) {
    snprintf(number, sizeof number, "%zu", r.offset);
    if (strcmp(number, c->offset)) fail(c->name, "offset", c->offset, number);
  }
  /* The first problem and the count of problems must be both zero or both nonzero. */
  if ((r.problem == 0) != (r.problems == 0)) fail(c->name, "problems", "a count", "none");
  if (c->has_message) {
    char message[512];
    const size_t n = nemrik_text_message(&r, c->text.p, c->text.n, message, sizeof message);
    if (strcmp(message, c->message.p)) fail(c->name, "message", c->message.p, message);
    /* The call returns the length of the whole message, so the two agree only if nothing was cut. */
    if (n != strlen(message)) fail(c->name, "message length", "its length", "another");
  }
  free(got.p);
  free(out);
}

/* The line breaks at the end of a text written in the table are not part
 * of it. */
static void finish_text(Case* c) {
  if (!c->has_text) fail(c->name, "text", "a text", "none");
  /* Each line of a text block was stored with its own line break, so "55" and a blank line before
     the next heading give "55\n\n" and end as "55". Texts from json: or file: keep their breaks. */
  while (c->inline_text && c->text.n > 0 && c->text.p[c->text.n - 1] == '\n') {
    c->text.p[--c->text.n] = '\0';
  }
}

/* Cuts the table into lines in place. A case has no end mark: it runs when the next heading is
   met, and the last one after the loop. */
static void run_table(void) {
  char path[1024];
  Buf table = {0};
  Case c;
  char* line;
  char* next;
  int in_text = 0, cases = 0;
  snprintf(path, sizeof path, "%s/pasted/forms.txt", NEMRIK_TEST_DATA_DIR);
  if (!read_file(path, &table)) {
    fail("table", "readable", path, "unreadable");
    return;
  }
  memset(&c, 0, sizeof c);
  for (line = table.p; line && *line; line = next) {
    char* end = strchr(line, '\n');
    next = end ? end + 1 : NULL;
    if (end) *end = '\0';
    /* Tested before in_text, so that a heading ends a text block. A text with such a line of its
       own has to come from json: or file:. */
    if (!strncmp(line, "== ", 3)) {
      if (c.name[0]) {
        finish_text(&c);
        run_case(&c);
        ++cases;
      }
      /* The buffers of the case just run must be freed before memset clears their pointers. */
      free(c.bytes.p);
      free(c.message.p);
      free(c.text.p);
      memset(&c, 0, sizeof c);
      snprintf(c.name, sizeof c.name, "%s", line + 3);
      in_text = 0;
      continue;
    }
    /* Within a text block # lines, empty lines and labels are all text, so text: has to be the
       last label of its case. */
    if (in_text) {
      put(&c.text, line, strlen(line));
      put(&c.text, "\n", 1);
      continue;
    }
    if (!c.name[0] || line[0] == '#' || !line[0]) continue;
    if (!strncmp(line, "form: ", 6)) snprintf(c.form, sizeof c.form, "%s", line + 6);
    if (!strncmp(line, "problem: ", 9)) snprintf(c.problem, sizeof c.problem, "%s", line + 9);
    if (!strncmp(line, "lines: ", 7)) snprintf(c.lines, sizeof c.lines, "%s", line + 7);
    if (!strncmp(line, "offset: ", 8)) snprintf(c.offset, sizeof c.offset, "%s", line + 8);
    /* Matched without a blank after the colon, so a bare "bytes:" can stand for no bytes. */
    if (!strncmp(line, "bytes:", 6)) put_hex_items(c.name, line + 6, &c.bytes);
    if (!strncmp(line, "message: ", 9)) {
      put(&c.message, line + 9, strlen(line + 9));
      c.has_message = 1;
    }
    if (!strncmp(line, "json: ", 6)) {
      put_json(line + 6, &c.text);
      /* The JSON string "" decodes to nothing; this still allocates an empty text. */
      put(&c.text, "", 0);
      c.has_text = 1;
    }
    if (!strncmp(line, "file: ", 6)) {
      snprintf(path, sizeof path, "%s/pasted/%s", NEMRIK_TEST_DATA_DIR, line + 6);
      if (!read_file(path, &c.text)) fail(c.name, "text file", path, "unreadable");
      c.has_text = 1;
    }
    if (!strcmp(line, "text:")) in_text = c.has_text = c.inline_text = 1;
  }
  if (c.name[0]) {
    finish_text(&c);
    run_case(&c);
    ++cases;
  }
  free(c.bytes.p);
  free(c.message.p);
  free(c.text.p);
  free(table.p);
  printf("%d cases of the table\n", cases);
  /* A table without cases would otherwise pass with nothing checked. */
  if (cases == 0) fail("table", "cases", "some", "none");
}

/* The calls' errors and limits. */
static void run_calls(void) {
  nemrik_text_reading r, untouched;
  uint8_t out[16];
  char message[64];
  size_t n;
  int i;
  /* Both readings get the same pattern, so memcmp shows whether a refused call wrote into r. */
  memset(&r, 0x5a, sizeof r);
  memset(&untouched, 0x5a, sizeof untouched);
  if (nemrik_read_text("55", 2, NULL, 3, &r) != -1 || memcmp(&r, &untouched, sizeof r)) {
    fail("calls", "no room", "-1, nothing written", "another result");
  }
  /* The room asked for is one more than the characters, not the bytes they yield: 2 characters
     with room for 2 must be refused. */
  if (nemrik_read_text("55", 2, out, 2, &r) != -1) fail("calls", "too little room", "-1", "other");
  if (nemrik_read_text("55", 2, out, 3, NULL) != -1) fail("calls", "no reading", "-1", "other");
  if (nemrik_read_text(NULL, 1, out, 2, &r) != -1) fail("calls", "no text", "-1", "other");
  if (nemrik_read_text(NULL, 0, out, 1, &r) != NEMRIK_TEXT_EMPTY || r.form != NEMRIK_FORM_NONE) {
    fail("calls", "NULL and 0", "the empty text", "another reading");
  }
  /* A NUL is a character: stray. */
  if (nemrik_read_text("55\0"
                       "89",
                       5, out, 6, &r) != NEMRIK_TEXT_STRAY ||
      r.size != 2 || r.offset != 2) {
    fail("calls", "a NUL inside", "stray at 2, two bytes", "another reading");
  }
  for (i = 0; i < NEMRIK_FORM_COUNT; ++i) {
    if (!nemrik_text_form_name((unsigned)i)) fail("calls", "form name", "a name", "NULL");
  }
  for (i = 0; i < NEMRIK_TEXT_PROBLEM_COUNT; ++i) {
    if (!nemrik_text_problem_name((unsigned)i)) fail("calls", "problem name", "a name", "NULL");
  }
  if (nemrik_text_form_name(NEMRIK_FORM_COUNT) || nemrik_text_problem_name(~0u)) {
    fail("calls", "names out of range", "NULL", "a name");
  }
  if (strcmp(nemrik_text_form_name(NEMRIK_FORM_OBJDUMP), "objdump -d output")) {
    fail("calls", "the objdump form's name", "objdump -d output",
         nemrik_text_form_name(NEMRIK_FORM_OBJDUMP));
  }
  /* The message is cut to the room given, and its whole length returned. */
  nemrik_read_text("558BEC", 6, out, 7, &r);
  /* A room of 8 holds 7 characters and the NUL, so the 20 characters of the message are cut to
     "Read as". */
  n = nemrik_text_message(&r, "558BEC", 6, message, 8);
  if (n != strlen("Read as hex: 3 bytes") || strcmp(message, "Read as")) {
    fail("calls", "a short room", "\"Read as\" of 20", message);
  }
  /* The marker shows that with a room of 0 not even a NUL is written. */
  message[0] = 'x';
  if (nemrik_text_message(&r, "558BEC", 6, message, 0) != n || message[0] != 'x') {
    fail("calls", "no room", "the length, nothing written", "another result");
  }
  if (nemrik_text_message(NULL, NULL, 0, message, sizeof message) == 0 || !message[0]) {
    fail("calls", "no reading", "a message", "none");
  }
}

/* Texts of one character repeated, and long ones: never more bytes than
 * room, each byte from text. */
static void run_limits(void) {
  /* At 20000 repetitions the texts run from 20000 characters for "{" to 100000 for "db 1,". */
  const char* const kinds[] = {"\"A", "1,", "[1,", "db 1,", "0x5 ", "\\x5", "{", "[", "*\n"};
  size_t k;
  for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
    Buf text = {0};
    nemrik_text_reading r;
    uint8_t* out;
    int i;
    for (i = 0; i < 20000; ++i) put(&text, kinds[k], strlen(kinds[k]));
    out = malloc(NEMRIK_TEXT_BYTES_MAX(text.n));
    if (!out) abort();
    nemrik_read_text(text.p, text.n, out, NEMRIK_TEXT_BYTES_MAX(text.n), &r);
    if (r.size > text.n) fail("limits", kinds[k], "no more bytes than characters", "more");
    free(out);
    free(text.p);
  }
}

/* Texts made of the pieces each form looks for, some characters changed at
 * random, each in a block of its own size (the sanitizer build sees any
 * read past it): the reading stays within the text and the room. */
static unsigned next_random(unsigned* seed) {
  *seed = *seed * 1103515245u + 12345u;
  /* The low bits of such a generator repeat after short periods, and the callers use %, so the
     upper bits are returned. */
  return *seed >> 16;
}

static void run_pieces(void) {
  static const char* const pieces[] = {"0x",
                                       "\\x",
                                       "\"",
                                       "'",
                                       "{",
                                       "}",
                                       "[",
                                       "]",
                                       "(byte)",
                                       "db ",
                                       ",",
                                       " ",
                                       "\n",
                                       "\t",
                                       "55",
                                       "a",
                                       "h",
                                       ";",
                                       "//",
                                       "/*",
                                       "*/",
                                       "#",
                                       ":",
                                       "  ",
                                       "...",
                                       "*",
                                       "|",
                                       "\r",
                                       "=",
                                       "-",
                                       "1",
                                       "u8",
                                       "<f>:",
                                       "8955 ",
                                       "0000000",
                                       "00000000  ",
                                       "00000000: ",
                                       "   0:\t",
                                       "file format ",
                                       "Disassembly of section ",
                                       "R_386_32"};
  const size_t count = sizeof pieces / sizeof pieces[0];
  /* A fixed seed gives the same texts on each run, so a failure can be repeated. */
  unsigned seed = 12345;
  int it;
  for (it = 0; it < 100000; ++it) {
    char text[512];
    size_t n = 0;
    int k = (int)(next_random(&seed) % 24), i;
    char* copy;
    uint8_t* out;
    nemrik_text_reading r;
    for (i = 0; i < k; ++i) {
      const char* p = pieces[next_random(&seed) % count];
      const size_t m = strlen(p);
      /* The buffer can fill up: 23 pieces of the longest, 23 characters, would need 529 bytes. */
      if (n + m > sizeof text) break;
      memcpy(text + n, p, m);
      n += m;
    }
    if (n > 0 && next_random(&seed) % 3 == 0) {
      text[next_random(&seed) % n] = (char)(seed >> 8);
    }
    /* malloc(0) may return NULL, which the check below would take for a lack of memory. */
    copy = malloc(n ? n : 1);
    out = malloc(NEMRIK_TEXT_BYTES_MAX(n));
    if (!copy || !out) abort();
    memcpy(copy, text, n);
    nemrik_read_text(copy, n, out, NEMRIK_TEXT_BYTES_MAX(n), &r);
    /* offset and length are looked at only when there is a problem, and must then mark a span
       inside the text. */
    if (r.size > n || r.lines > r.size + 1 || (r.problem && r.offset + r.length > n)) {
      fail("pieces", "a reading within the text", "within", "outside");
      free(copy);
      free(out);
      return;
    }
    /* The reader was given the copy, so text is free to take the message, which is not compared. */
    nemrik_text_message(&r, copy, n, text, sizeof text);
    free(copy);
    free(out);
  }
}

int main(void) {
  run_table();
  run_calls();
  run_limits();
  run_pieces();
  if (failures) printf("%d failed\n", failures);
  return failures ? 1 : 0;
}
