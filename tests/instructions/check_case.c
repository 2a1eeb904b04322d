/* The structured vectors through the C interface, in C99. */
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "nemrik/nemrik.h"
#include "vector_case.h"

/* Collects the mismatches of one case in the caller's buffer. used counts the characters before
   the terminator, and ok stays 1 until the first call of fail. */
typedef struct report {
  char* text;
  size_t size, used;
  int ok;
} report;

/* Appends one message. ok is cleared before the room is checked, so a mismatch still counts when
   the buffer is full and its text is dropped. */
static void fail(report* r, const char* format, ...) {
  va_list args;
  r->ok = 0;
  if (r->used + 1 >= r->size) return;
  va_start(args, format);
  int n = vsnprintf(r->text + r->used, r->size - r->used, format, args);
  va_end(args);
  /* vsnprintf returns the length it wanted to write, not what fitted, so used is held at the
     terminator. With size 10 and used 4, a message of 9 characters leaves 5 in the buffer and used
     at 9, and the next call returns early. */
  if (n > 0) r->used += (size_t)n < r->size - r->used ? (size_t)n : r->size - r->used - 1;
}

/* Replaces a null name, as strcmp and %s both need a string. */
static const char* name_of(const char* name) {
  return name ? name : "(out of range)";
}

static void same_name(report* r, const char* what, unsigned id, const char* want) {
  const char* got = name_of(nemrik_register_name(id));
  if (strcmp(got, want) != 0) fail(r, " %s: got '%s', want '%s';", what, got, want);
}

/* Whether a register's name appears in the record, in any case: the
 * listing writes segment names and 16-bit address registers in upper case
 * and st(0) as "st". */
static int appears(const nemrik_record* rec, unsigned id) {
  const char* name = nemrik_register_name(id);
  const char* texts[2];
  size_t n, i, k;
  int t;
  /* An id with no name or an empty one has nothing to look for and counts as present. */
  if (!name || !*name) return 1;
  if (id == NEMRIK_REGISTER_ST0) name = "st";
  n = strlen(name);
  texts[0] = rec->text;
  texts[1] = rec->remark;
  for (t = 0; t < 2; ++t) {
    for (i = 0; texts[t][i]; ++i) {
      /* A plain substring search: "ax" is also found inside "eax". Only the text is lowered, so
         the register names must be in lower case already. The inner loop stops at the end of the
         text with k below n, which is no match. */
      for (k = 0; k < n && texts[t][i + k]; ++k)
        if (tolower((unsigned char)texts[t][i + k]) != name[k]) break;
      if (k == n) return 1;
    }
  }
  return 0;
}

/* Compares operand i with the case and looks for its registers in the text of the record, so that
   the structured fields and the listing are held to each other. */
static void check_operand(report* r, const vector_case* c, unsigned i, const nemrik_operand* got,
                          const nemrik_record* rec) {
  const vector_operand* want = &c->operands[i];
  char what[32];
  /* The kind decides which of the other fields are compared, so a wrong kind ends the check with
     one message. */
  if (got->kind != want->kind) {
    fail(r, " op%u kind: got %u, want %u;", i, (unsigned)got->kind, want->kind);
    return;
  }
  /* A negative size in the case means that the size is not checked. */
  if (want->size >= 0 && got->size != want->size)
    fail(r, " op%u size: got %u, want %d;", i, (unsigned)got->size, want->size);
  switch (want->kind) {
    case NEMRIK_OPERAND_REGISTER:
      snprintf(what, sizeof what, "op%u reg", i);
      same_name(r, what, got->reg, want->reg);
      if (!appears(rec, got->reg))
        fail(r, " op%u: '%s' is not in the text;", i, name_of(nemrik_register_name(got->reg)));
      break;
    case NEMRIK_OPERAND_MEMORY:
      snprintf(what, sizeof what, "op%u segment", i);
      same_name(r, what, got->mem.segment, want->segment);
      snprintf(what, sizeof what, "op%u base", i);
      same_name(r, what, got->mem.base, want->base);
      snprintf(what, sizeof what, "op%u index", i);
      same_name(r, what, got->mem.index, want->index);
      if (got->mem.scale != want->scale)
        fail(r, " op%u scale: got %u, want %u;", i, (unsigned)got->mem.scale, want->scale);
      /* Compared as 32 bits without sign: a displacement of -8 matches FFFFFFF8 in the case. */
      if ((uint32_t)got->mem.displacement != want->displacement)
        fail(r, " op%u displacement: got %lX, want %lX;", i,
             (unsigned long)(uint32_t)got->mem.displacement, (unsigned long)want->displacement);
      if (got->mem.address_size != want->address_size)
        fail(r, " op%u address size: got %u, want %u;", i, (unsigned)got->mem.address_size,
             want->address_size);
      if (!appears(rec, got->mem.segment) || !appears(rec, got->mem.base) ||
          !appears(rec, got->mem.index))
        fail(r, " op%u: a register of the address is not in the text;", i);
      break;
    case NEMRIK_OPERAND_IMMEDIATE:
      if (got->imm != want->imm)
        fail(r, " op%u imm: got %lld, want %lld;", i, (long long)got->imm, (long long)want->imm);
      break;
    case NEMRIK_OPERAND_TARGET:
      /* The wanted value is the target of the whole case, the one that check_vector_case compares
         with insn.target. */
      if (got->imm != (int64_t)c->target)
        fail(r, " op%u target: got %llX, want %lX;", i, (long long)got->imm,
             (unsigned long)c->target);
      break;
    case NEMRIK_OPERAND_FAR:
      if (got->selector != want->selector || got->offset != want->offset)
        fail(r, " op%u far: got %04X:%08lX, want %04lX:%08lX;", i, (unsigned)got->selector,
             (unsigned long)got->offset, (unsigned long)want->selector,
             (unsigned long)want->offset);
      break;
    default:
      break;
  }
}

/* Returns 1 when the instruction after the first c->skip bytes matches the case, else 0 with the
   reasons in why. why_size must be at least 1, and out needs room for a nemrik_instruction; out is
   left unwritten when the skipped instructions do not add up to c->skip. */
int check_vector_case(const vector_case* c, void* out, char* why, size_t why_size) {
  report r;
  nemrik_instruction insn;
  nemrik_record decoded, formatted;
  const uint8_t* code = c->bytes;
  size_t size = c->size, n = 0, walked = 0, k;
  uint32_t address = c->address;
  const char* mnemonic;

  r.text = why;
  r.size = why_size;
  r.used = 0;
  r.ok = 1;
  why[0] = '\0';
  /* The instructions before the "|". */
  while (walked < c->skip) {
    n = nemrik_decode_instruction(code, size, address, &insn);
    /* A length of 0 would loop forever, and one above size would make the unsigned size wrap. */
    if (n == 0 || n > size) break;
    walked += n;
    code += n;
    size -= n;
    address += (uint32_t)n;
  }
  /* The instructions must end exactly at the mark: with a skip of 3, two instructions of 2 bytes
     each walk 4 and fail. */
  if (walked != c->skip) {
    fail(&r, " the instructions before '|' cover %lu bytes, not %lu;", (unsigned long)walked,
         (unsigned long)c->skip);
    return 0;
  }
  n = nemrik_decode_instruction(code, size, address, &insn);
  /* Copied before the checks, so the caller has the instruction even when they fail. */
  memcpy(out, &insn, sizeof insn);
  if (n == 0 || n != insn.length) {
    fail(&r, " decode returned %lu for length %lu;", (unsigned long)n, (unsigned long)insn.length);
    return 0;
  }
  if (nemrik_decode(code, size, address, &decoded) != n)
    fail(&r, " nemrik_decode gives length %lu, the instruction %lu;", (unsigned long)decoded.length,
         (unsigned long)n);
  /* The fill keeps a numeric field that the formatter does not set from matching by chance, as a
     zero left in memory could. */
  memset(&formatted, 0x55, sizeof formatted);
  /* Formatting the decoded instruction must give the same record, field by field, as nemrik_decode
     gives straight from the bytes. */
  k = nemrik_format_instruction(&insn, &formatted);
  if (k != decoded.length || formatted.address != decoded.address ||
      formatted.length != decoded.length || formatted.prefix_count != decoded.prefix_count ||
      strcmp(formatted.bytes, decoded.bytes) != 0 || strcmp(formatted.text, decoded.text) != 0 ||
      strcmp(formatted.remark, decoded.remark) != 0 ||
      formatted.bytes_length != decoded.bytes_length ||
      formatted.text_length != decoded.text_length ||
      formatted.remark_length != decoded.remark_length)
    fail(&r, " formats to '%s|%s|%lu|%s', the record is '%s|%s|%lu|%s';", formatted.bytes,
         formatted.text, (unsigned long)formatted.length, formatted.remark, decoded.bytes,
         decoded.text, (unsigned long)decoded.length, decoded.remark);

  mnemonic = name_of(nemrik_mnemonic_name(insn.mnemonic));
  if (strcmp(mnemonic, c->mnemonic) != 0)
    fail(&r, " mnemonic: got '%s', want '%s';", mnemonic, c->mnemonic);
  if (insn.flow != c->flow)
    fail(&r, " flow: got %s, want %s;", name_of(nemrik_flow_name(insn.flow)),
         name_of(nemrik_flow_name(c->flow)));
  /* The target is compared for these three flows only; in the others the case's value is not
     looked at here. */
  if ((c->flow == NEMRIK_FLOW_JUMP || c->flow == NEMRIK_FLOW_BRANCH ||
       c->flow == NEMRIK_FLOW_CALL) &&
      insn.target != c->target)
    fail(&r, " target: got %08lX, want %08lX;", (unsigned long)insn.target,
         (unsigned long)c->target);
  if (insn.status != c->status)
    fail(&r, " status: got %u, want %u;", (unsigned)insn.status, c->status);
  /* As with the sizes of operands, a negative remark, length or prefix count in the case leaves
     that field unchecked. */
  if (c->remark >= 0 && insn.remark != c->remark)
    fail(&r, " remark: got %u, want %d;", (unsigned)insn.remark, c->remark);
  if (c->length >= 0 && insn.length != (uint32_t)c->length)
    fail(&r, " length: got %lu, want %d;", (unsigned long)insn.length, c->length);
  if (c->prefix_count >= 0 && insn.prefix_count != c->prefix_count)
    fail(&r, " prefix count: got %u, want %d;", (unsigned)insn.prefix_count, c->prefix_count);
  if (c->prefix_total >= 0) {
    /* The counts are compared first, so memcmp runs only when both sides hold the same number of
       prefixes. */
    if (insn.prefix_total != c->prefix_total ||
        memcmp(insn.prefixes, c->prefixes, (size_t)c->prefix_total) != 0)
      fail(&r, " prefixes: got %u of them, want %d;", (unsigned)insn.prefix_total, c->prefix_total);
  }
  /* Operands are paired by position, so with differing counts only the counts are reported. */
  if (insn.operand_count != c->operand_count) {
    fail(&r, " operands: got %u, want %u;", (unsigned)insn.operand_count, c->operand_count);
  } else {
    unsigned i;
    for (i = 0; i < c->operand_count; ++i) check_operand(&r, c, i, &insn.operands[i], &decoded);
  }
  /* The whole record goes behind the reasons, and only on failure; it is cut to 599 characters
     here and again by the room left in why. */
  if (!r.ok) {
    char line[600];
    snprintf(line, sizeof line, " (record: %s|%s|%lu|%s)", decoded.bytes, decoded.text,
             (unsigned long)decoded.length, decoded.remark);
    fail(&r, "%s", line);
  }
  return r.ok;
}
