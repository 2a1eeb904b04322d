/* One structured vector (tests/data/instructions/README.md), as plain data
 * that the C checker and the C++ runner share. */
#ifndef NEMRIK_TESTS_INSTRUCTIONS_VECTOR_CASE_H_
#define NEMRIK_TESTS_INSTRUCTIONS_VECTOR_CASE_H_

#include <stddef.h>
#include <stdint.h>

#define VECTOR_NAME_MAX 24
#define VECTOR_BYTES_MAX 64

typedef struct vector_operand {
  unsigned kind;             /* NEMRIK_OPERAND_* */
  char reg[VECTOR_NAME_MAX]; /* REGISTER: the name, "" for none */
  int size;                  /* checked when >= 0 */
  /* MEMORY */
  char segment[VECTOR_NAME_MAX], base[VECTOR_NAME_MAX], index[VECTOR_NAME_MAX];
  unsigned scale;
  uint32_t displacement; /* modulo 2^32 */
  unsigned address_size;
  /* IMMEDIATE; TARGET takes the case's target */
  int64_t imm;
  /* FAR */
  uint32_t selector, offset;
} vector_operand;

typedef struct vector_case {
  uint32_t address;
  uint8_t bytes[VECTOR_BYTES_MAX];
  size_t size;
  size_t skip; /* the bytes before "|" */
  char mnemonic[VECTOR_NAME_MAX];
  unsigned flow;
  uint32_t target; /* for JUMP, BRANCH, CALL */
  unsigned operand_count;
  vector_operand operands[4];
  unsigned status;
  int remark;       /* checked when >= 0: a NEMRIK_REMARK_* id */
  int length;       /* checked when >= 0 */
  int prefix_count; /* checked when >= 0 */
  int prefix_total; /* checked when >= 0: the number of prefixes listed */
  uint8_t prefixes[8];
} vector_case;

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the case's bytes through the C interface and checks every field
 * it names, that the instruction formats to the record nemrik_decode
 * gives, and that its registers appear in that record. Returns 1 when all
 * hold; otherwise 0 with the reasons in why (NUL-terminated). The decoded
 * instruction is stored in *out. */
int check_vector_case(const vector_case* c, void* out, char* why, size_t why_size);

#ifdef __cplusplus
}
#endif

#endif /* NEMRIK_TESTS_INSTRUCTIONS_VECTOR_CASE_H_ */
