// The translated form of the code the fast loop runs: one record per code offset,
// made on the first execution of that offset, holding either the plain opcode or a
// fused sequence of instructions with its operands decoded.
#pragma once
#include <cstdint>

// X(name): the fused sequences; the record fields each uses are on the right. Address
// operands were checked when translating (inside the store, and outside the code for
// a store); what can still fail at run time goes to the reference step.
#define TVM_FUSED(X)                                                                         \
  X(SLOW)        /* not an opcode: the reference step raises its error                   */ \
  X(SERVICE)     /* ESC of a runtime service the fast loop calls as it is: a its place   */ \
                 /* in escape_handlers                                                   */ \
  X(LOAD_ABS32)  /* PUSH32 a; LOAD32                                                     */ \
  X(LOAD_ABS16)  /* PUSH32 a; LOAD16                                                     */ \
  X(LOAD_ABS64)  /* PUSH32 a; LOAD64                                                     */ \
  X(LOAD_FRAME32) /* FRAMEADDR a; LOAD32                                                 */ \
  X(LOAD_FRAME16) /* FRAMEADDR a; LOAD16                                                 */ \
  X(LOAD_FRAME64) /* FRAMEADDR a; LOAD64                                                 */ \
  X(ADDR_LOAD32) /* PUSH32 a; PUSH32 b; LOAD32                                           */ \
  X(VAR_K_ADD)   /* PUSH32 a; LOAD32; PUSHn b; ADDL (also SUB, MUL, DIV, MOD)            */ \
  X(VAR_K_SUB)                                                                               \
  X(VAR_K_MUL)                                                                               \
  X(VAR_K_DIV)   /* b is neither 0 nor -1                                                */ \
  X(VAR_K_MOD)                                                                               \
  X(VAR_VAR_ADD) /* PUSH32 a; LOAD32; PUSH32 b; LOAD32; ADDL (also SUB, MUL)             */ \
  X(VAR_VAR_SUB)                                                                             \
  X(VAR_VAR_MUL)                                                                             \
  X(TOP_VAR_ADD) /* PUSH32 a; LOAD32; ADDL (also SUB, MUL)                               */ \
  X(TOP_VAR_SUB)                                                                             \
  X(TOP_VAR_MUL)                                                                             \
  X(ASSIGN_K_ADD) /* PUSH32 a; PUSH32 b; LOAD32; PUSHn c; ADDL; STORE32; tail d (to e)   */ \
  X(ASSIGN_K_SUB)                                                                            \
  X(ASSIGN_V_ADD) /* PUSH32 a; PUSH32 b; LOAD32; PUSH32 c; LOAD32; ADDL; STORE32; tail d */ \
  X(ASSIGN_V_SUB)                                                                            \
  X(COUNTED_ASSIGN) /* a = b op x and its statement end as the whole body of a counted loop, */ \
                    /* then its NEXT and test: x is the constant d, the variable c, c op d   */ \
                    /* or the element c of the array whose descriptor is at d (e: COUNTED_*), */ \
                    /* the limit f; the exit follows the NEXT. It reads afar.                */ \
  X(FOR_TEST16)  /* FOR_TEST and FOR_NEXT on INTEGER variables                              */ \
  X(FOR_NEXT16)                                                                              \
  X(BRANCH_VAR_K) /* PUSH32 a; LOAD32; PUSHn b; CMPL; zero test; PUSH32 d; JZ or JNZ     */ \
  X(BRANCH_VAR_VAR) /* PUSH32 a; LOAD32; PUSH32 b; LOAD32; CMPL; zero test; PUSH32 d; Jx */ \
  X(BRANCH_TOP_K) /* PUSHn b; CMPL; zero test; PUSH32 d; JZ or JNZ                       */ \
  X(BRANCH_TOP_VAR) /* PUSH32 b; LOAD32; CMPL; zero test; PUSH32 d; JZ or JNZ            */ \
  X(FOR_TEST)    /* the FOR test of counter a, limit b, step c, exit d, statement end    */ \
  X(FOR_NEXT)    /* counter a += step b, jumping to its FOR_TEST (limit c, exit d), run  */ \
                 /* here up to the loop body at e. It reads code away from its offset.   */ \
  X(ELEMENT1)    /* PUSH32 a; LOAD32; PUSH32 1; PUSH32 b; LOAD32; ESC ARRAY_ELEMENT      */ \
  X(ELEMENT1_LOAD16) /* ELEMENT1; LOAD16                                                 */ \
  X(ELEMENT1_LOAD32) /* ELEMENT1; LOAD32                                                 */ \
  X(ELEMENT1_LOAD64) /* ELEMENT1; LOAD64                                                 */ \
  X(ELEMENT1_TOP) /* PUSHn 1; PUSH32 b; LOAD32; ESC ARRAY_ELEMENT, the index on top     */ \
  X(ELEMENT1_TOP_LOAD16) /* ELEMENT1_TOP; LOAD16                                         */ \
  X(ELEMENT1_TOP_LOAD32) /* ELEMENT1_TOP; LOAD32                                         */ \
  X(ELEMENT1_PLUS) /* PUSH32 a; LOAD32; PUSHn k; ADDL or SUBL; then as ELEMENT1: c is +-k  */ \
  X(ELEMENT1_PLUS_LOAD16)                                                                    \
  X(ELEMENT1_PLUS_LOAD32)                                                                    \
  X(ELEMENT1_PLUS_LOAD64)                                                                    \
  X(ELEMENT2)    /* PUSH32 a; LOAD32; PUSH32 b; LOAD32; PUSHn 2; PUSH32 c; LOAD32; ESC   */ \
  X(ELEMENT2_LOAD16)                                                                         \
  X(ELEMENT2_LOAD32)                                                                         \
  X(ELEMENT2_LOAD64)                                                                         \
  X(FIELD)       /* PUSH32 a; PUSHn b; ADDL: a record's field, at a = a + b             */ \
  X(FIELD_LOAD16) /* FIELD; LOAD16                                                       */ \
  X(FIELD_LOAD32) /* FIELD; LOAD32                                                       */ \
  X(OFFSET)      /* PUSHn b; ADDL: the field of a record whose address is on top        */ \
  X(OFFSET_LOAD16) /* OFFSET; LOAD16                                                     */ \
  X(OFFSET_LOAD32) /* OFFSET; LOAD32                                                     */ \
  X(ELEMENT1_STORE_K16) /* ELEMENT1; PUSHn c; STORE16; tail d: a(i) = constant          */ \
  X(ELEMENT1_STORE_K32)                                                                      \
  X(ELEMENT1_MOVE16) /* ELEMENT1_LOAD16; STORE16; tail d: stored at the address on top   */ \
  X(ELEMENT1_MOVE32)                                                                         \
  X(ELEMENT1_BRANCH16_K) /* ELEMENT1_LOAD16; PUSHn e; CMPL; zero test; PUSH32 d; Jx       */ \
  X(ELEMENT1_BRANCH32_K)                                                                     \
  X(ELEMENT1_BRANCH16_VAR) /* the same with PUSH32 e; LOAD32 as the right operand        */ \
  X(ELEMENT1_BRANCH32_VAR)                                                                   \
  X(ELEMENT1_STORE_K16_NEXT) /* ELEMENT1_STORE_K16 and its statement end as the whole body  */ \
  X(ELEMENT1_STORE_K32_NEXT) /* of a counted loop on a, then its FOR_NEXT: exit d, step e,  */ \
                             /* limit f. It reads code away from its offset.                */ \
  X(ELEMENT1_SCAN16_K) /* ELEMENT1_BRANCH16_K (also 32, and _VAR) whose taken jump goes to a */ \
  X(ELEMENT1_SCAN32_K) /* statement end and the NEXT of a counted loop on a whose body it   */ \
  X(ELEMENT1_SCAN16_VAR) /* begins: a search; the NEXT's own record is used when it is there */ \
  X(ELEMENT1_SCAN32_VAR)                                                                     \
  X(ELEMENT1_COPY16) /* a(i + c) = b(d), c maybe 0: the address as ELEMENT1_PLUS of a   */ \
  X(ELEMENT1_COPY32) /* (descriptor b), ELEMENT1 of d (descriptor e), LOADn; STOREn; tail f */ \
  X(ELEMENT1_SHIFT16_K) /* ELEMENT1_BRANCH16_K (also 32, and _VAR) whose untaken jump goes */ \
  X(ELEMENT1_SHIFT32_K) /* through its statement end to ELEMENT1_COPY of a(a + k) = a(a)    */ \
  X(ELEMENT1_SHIFT16_VAR) /* and then ASSIGN_K of a = a +- k jumping back here: a WHILE that */ \
  X(ELEMENT1_SHIFT32_VAR) /* shifts elements; the two records after it are used when there   */ \
  X(FOR_NEXTS)   /* FOR_NEXT on SINGLE variables: ADDS; the test SUBS, SIGNS, CVTLS, MULS, */ \
                 /* PUSHn 0, CVTLS, CMPS                                                   */ \
  X(VAR_K_ADD_STORE) /* VAR_K_ADD (also SUB, MUL, DIV, MOD); then ADDL, SUBL or MULL     */ \
  X(VAR_K_SUB_STORE) /* (c is 0, 1 or 2); STORE32; statement end                         */ \
  X(VAR_K_MUL_STORE)                                                                         \
  X(VAR_K_DIV_STORE)                                                                         \
  X(VAR_K_MOD_STORE)                                                                         \
  X(STORE_K16)   /* PUSHn b; STORE16; tail d: a constant stored at the address on top    */ \
  X(STORE_K32)   /* PUSHn b; STORE32; tail d                                             */ \
  X(STORE_ADD)   /* ADDL; STORE32; tail d (also SUB, MUL): the end of an assignment      */ \
  X(STORE_SUB)                                                                               \
  X(STORE_MUL)                                                                               \
  X(STORED_ADD)  /* ADDD; STORE64; tail d (also SUB, MUL)                                */ \
  X(STORED_SUB)                                                                              \
  X(STORED_MUL)                                                                              \
  X(ADDR_LOAD64) /* PUSH32 a; PUSH32 b; LOAD64                                           */ \
  X(VARD_VARD_ADD) /* PUSH32 a; LOAD64; PUSH32 b; LOAD64; ADDD (also SUB, MUL)           */ \
  X(VARD_VARD_SUB)                                                                           \
  X(VARD_VARD_MUL)                                                                           \
  X(TOPD_VARD_ADD) /* PUSH32 a; LOAD64; ADDD (also SUB, MUL)                             */ \
  X(TOPD_VARD_SUB)                                                                           \
  X(TOPD_VARD_MUL)                                                                           \
  X(FRAME_DEREF32) /* FRAMEADDR a; LOAD32; LOAD32: a parameter passed by reference      */ \
  X(FRAME_STORE_UNDER) /* FRAMEADDR a; SWAP44; STORE32                                  */ \
  X(FRAME_COPY32) /* FRAMEADDR a; FRAMEADDR b; LOAD32; STORE32                           */ \
  X(CALL_FRAME_ARG) /* FRAMEADDR a; PUSH32 b; CALL                                       */ \
  X(PROLOGUE)    /* ENTER; RESERVE a; statement end                                      */ \
  X(EPILOGUE)    /* DROPN a; LEAVE; RETN b                                               */ \
  X(REF_K_ADD)   /* FRAMEADDR a; LOAD32; LOAD32; PUSHn b; ADDL (also SUB)                */ \
  X(REF_K_SUB)                                                                               \
  X(BRANCH_REF_K) /* FRAMEADDR a; LOAD32; LOAD32; PUSHn b; CMPL; zero test; PUSH32 d; Jx; */ \
                  /* e: BRANCH_END_* (statement ends here or at d). It reads code at d.   */ \
  X(ARG_CALL)    /* FRAMEADDR a; SWAP44; STORE32; FRAMEADDR a; PUSH32 b; CALL            */ \
  X(COPY_REF32)  /* FRAMEADDR a; FRAMEADDR b; LOAD32; LOAD32; STORE32; d: COPY_* tails (e) */ \
  X(RETURN32)    /* [statement end if d;] FRAMEADDR a; FRAMEADDR b; LOAD32; STORE32;     */ \
                 /* DROPN c; LEAVE; RETN e: a FUNCTION's result copied out and return    */ \
  X(ENTRY_BRANCH_REF_K) /* PROLOGUE reserving f, then BRANCH_REF_K of a to e             */ \
  X(CALL_REF_K_ADD) /* RESERVE e; REF_K_ADD a, b; then ARG_CALL of slot c to d (also SUB) */ \
  X(CALL_REF_K_SUB)                                                                          \
  X(ADDR_CALL_REF_K_ADD) /* FRAMEADDR f; then CALL_REF_K_ADD (also SUB): x = f(n - k) + ... */ \
  X(ADDR_CALL_REF_K_SUB)                                                                     \
  X(STORE_RETURN_ADD) /* STORE_ADD (also SUB, MUL), d statement ends, RETURN32 a, b, c, e */ \
  X(STORE_RETURN_SUB)                                                                        \
  X(STORE_RETURN_MUL)                                                                        \
  X(COPY_RETURN32) /* COPY_REF32 a, b with its statement end and jump to e, where RETURN32 */ \
                   /* c, d (DROPN f & 0xFFFF, RETN f >> 16) follows. It reads code at e.  */ \
  X(VARD_STORED_ADD) /* PUSH32 a; LOAD64; ADDD; STORE64; statement end (also SUB, MUL)   */ \
  X(VARD_STORED_SUB)                                                                         \
  X(VARD_STORED_MUL)                                                                         \
  X(KD_VARD_ADD) /* PUSHn b; PUSH32 a; LOAD64; SWAP48; CVTLD; SWAP88; ADDD (SUB, MUL)    */ \
  X(KD_VARD_SUB)                                                                             \
  X(KD_VARD_MUL)                                                                             \
  X(VAR_K_TEST)  /* PUSH32 a; LOAD32; PUSHn b; CMPL; zero test c, no jump after it        */ \
  X(KD_TEST)     /* PUSHn b; CVTLD; CMPD; zero test c: a DOUBLE compared with a constant  */ \
  X(AND_JUMP)    /* ANDL; PUSH32 d; JZ (JNZ if c); e: BRANCH_END_AFTER                    */ \
  X(ADDR_VARD_VARD_ADD) /* PUSH32 a; then VARD_VARD_ADD of b and c (also SUB, MUL)        */ \
  X(ADDR_VARD_VARD_SUB)                                                                      \
  X(ADDR_VARD_VARD_MUL)                                                                      \
  X(ASSIGND_ADD) /* ADDR_VARD_VARD_ADD; STORE64; statement end (also SUB, MUL)           */ \
  X(ASSIGND_SUB)                                                                             \
  X(ASSIGND_MUL)                                                                             \
  X(ASSIGND_CHAIN2) /* PUSH32 a; b, c, d each PUSH32; LOAD64, with ADDD, SUBD or MULD after */ \
  X(ASSIGND_CHAIN3) /* the second and third (and e after d); STORE64; statement end. f:    */ \
                    /* the operations, 0 ADD 1 SUB 2 MUL, two bits each from the first    */ \
  X(ASSIGND_K_CHAIN1) /* the same with the constant e first (PUSHn e; the LOAD64 of b;    */ \
  X(ASSIGND_K_CHAIN2) /* SWAP48; CVTLD; SWAP88; operation), then maybe c and d; 3 MUL    */ \
                      /* by a constant below 2^11, whose exact product long double holds  */ \
  X(ASSIGND_K_CHAIN3)                                                                        \
  X(DTEST_JUMP)  /* PUSH32 a; LOAD64; PUSH32 b; LOAD64; operation; PUSHn k; CVTLD (or      */ \
                 /* PUSHDBL); CMPD; zero test; [ANDL;] PUSH32 d; JZ or JNZ; [statement end]: */ \
                 /* c (DTEST_*), the constant's bits in e (low) and f                      */ \
  X(DCOMPARE_JUMP) /* the same without the operation: a compared with the variable b, or */ \
                   /* (b 0) with the constant                                             */ \
  X(ASSIGND_RATIO) /* PUSH32 a; PUSH32 b; LOAD32; PUSHn c; CVTLS; SWAP44; CVTLS; SWAP44; */ \
                   /* DIVS; CVTSD; STORE64; statement end: a# = b& / c, c not 0            */ \
  X(ASSIGND_CONSTANT) /* PUSH32 a; PUSHn k; CVTLD (or PUSHDBL); STORE64; statement end: the */ \
                      /* DOUBLE's bits in b (low) and c                                    */ \
  X(VARD_FUNCTION) /* PUSH32 a; LOAD64; ESC SQR (c 0) or SIN (c 1)                        */ \
  X(COUNT_DTEST_JUMP) /* VAR_K_TEST of a; then DTEST_JUMP with ANDL of b and e, compared with */ \
                      /* the INTEGER-valued DOUBLE f: c as COUNT_* says                        */ \
  X(NUMERIC_LOOP) /* the body of a DO WHILE or WHILE loop of scalar assignments, from here */ \
                  /* to its jump back to the test, run as the register program a of the   */ \
                  /* loop table (numeric_loop). It reads code away from its offset.        */ \
  X(ELEMENT1_FIELD)  /* ELEMENT1 of a (descriptor at b); PUSHn c; ADDL: a record's field in */ \
                     /* an array element; then LOADd (d 2, 4 or 8) unless d is 0          */ \
  X(RATIO)       /* CVTLS; SWAP44; CVTLS; SWAP44; DIVS: two LONGs divided as SINGLE; then */ \
                 /* CVTSD if c                                                            */ \
  X(RATIO_K)     /* PUSHn b, then as RATIO: the LONG on top divided by b, not 0            */ \
  X(PUSH)        /* PUSH32 a that no other record takes and no jump or load follows       */ \
  X(ELEMENTN_TOP) /* PUSHn c (2 to 60); PUSH32 b; LOAD32; ESC ARRAY_ELEMENT, the c indices */ \
                  /* on the stack; then LOADd (d 2, 4 or 8) unless d is 0                  */ \
  X(SINGLE_OP)   /* [the operand: PUSH32 a; LOAD32, or the SINGLE constant b by PUSHSNG or  */ \
                 /* PUSHn; CVTLS]; ADDS, SUBS or MULS; [STORE32; statement end]: c, SINGLE_* */ \
  X(BRANCH_SINGLE_K) /* PUSH32 a; LOAD32; the SINGLE constant b as SINGLE_OP's; CMPS; then as */ \
                     /* BRANCH_VAR_K, or (e 1) the zero test alone, its truth kept            */ \
  X(CASE_K)      /* PUSHn b; PUSH32 a; LOAD32 (LOAD16 if e); SWAP44; CMPL; then as          */ \
                 /* BRANCH_VAR_K: a CASE of SELECT CASE                                    */

enum class fused : uint16_t {
#define TVM_FUSED_ENUM(id) id,
  TVM_FUSED(TVM_FUSED_ENUM)
#undef TVM_FUSED_ENUM
  COUNT
};

// Record kinds: 0 is "not translated yet", 1 to 255 the plain opcode of that byte (its
// operands are read from the code), FUSED_BASE + a fused sequence.
constexpr uint16_t UNTRANSLATED = 0;
constexpr uint16_t FUSED_BASE = 256;
constexpr uint16_t KIND_COUNT = FUSED_BASE + static_cast<uint16_t>(fused::COUNT);
// The most bytes a fused sequence covers: a write this far before an offset can change it.
constexpr uint32_t LONGEST_FUSED = 64;
// The bytes of a FOR_NEXT: PUSH32 a; PUSH32 a; LOAD32; PUSH32 b; LOAD32; ADDL; STORE32;
// PUSH32 test; JMP.
constexpr uint32_t FOR_NEXT_BYTES = 25;

// The tail of an assignment: nothing, its statement end, or a jump to e.
constexpr uint32_t TAIL_NONE = 0;
constexpr uint32_t TAIL_STATEMENT_END = 1;
constexpr uint32_t TAIL_JUMP = 2;
constexpr uint32_t TAIL_STATEMENT_END_JUMP = 3;  // the statement end, then PUSH32 e; JMP
constexpr uint32_t STATEMENT_END_JUMP_BYTES = 9;

// COUNTED_ASSIGN's e: the last operation (0 ADD, 1 SUB, 2 MUL) in bits 0-1, the right
// operand's form, and the values read or stored as 16 bits (the others are 32).
constexpr uint32_t COUNTED_FORM_SHIFT = 2;  // 0 the constant, 1 the variable, 2 + n: c op n d, 7 the element
constexpr uint32_t COUNTED_BY_CONSTANT = 0, COUNTED_BY_VARIABLE = 1, COUNTED_BY_VARIABLE_WITH = 2,
                   COUNTED_BY_ELEMENT = 7;
constexpr uint32_t COUNTED_STORE16 = 1u << 5;    // a
constexpr uint32_t COUNTED_LEFT16 = 1u << 6;     // b
constexpr uint32_t COUNTED_VARIABLE16 = 1u << 7; // c
constexpr uint32_t COUNTED_COUNTER16 = 1u << 8;  // the counter, its step and limit
constexpr uint32_t COUNTED_ELEMENT16 = 1u << 9;  // the element

// Bytes of ENTER; RESERVE n; statement end, and of the copy that begins a FUNCTION's
// return (FRAMEADDR; FRAMEADDR; LOAD32; STORE32) before its DROPN.
constexpr uint32_t PROLOGUE_BYTES = 9;
constexpr uint32_t RETURN_COPY_BYTES = 12;

// BRANCH_REF_K's e: a statement end follows the untaken jump, or starts its target.
constexpr uint32_t BRANCH_END_AFTER = 1;
constexpr uint32_t BRANCH_END_AT_TARGET = 2;
// COPY_REF32's d: its statement end, then maybe a jump to e.
constexpr uint32_t COPY_STATEMENT_END = 1;
constexpr uint32_t COPY_JUMP = 2;

// DTEST_JUMP's c: the zero test's truth by comparison (bits cmp+4, as branch_truth reads
// them) and these flags.
constexpr uint32_t DTEST_AND = 1u << 8;             // ANDed with the truth beneath
constexpr uint32_t DTEST_JUMP_IF_TRUE = 1u << 9;    // JNZ, else JZ
constexpr uint32_t DTEST_STATEMENT_END = 1u << 10;  // a statement end follows the untaken jump
constexpr uint32_t DTEST_OPERATION_SHIFT = 16;      // the operation, 0 ADD 1 SUB 2 MUL
// COUNT_DTEST_JUMP's c: DTEST_JUMP's truth bits and flags, the INTEGER test's truth at bit
// cmp+12, the operation at bit 14 and the INTEGER constant, 16 bits, at bit 16.
constexpr uint32_t COUNT_TRUTH_SHIFT = 12;
constexpr uint32_t COUNT_OPERATION_SHIFT = 14;
constexpr uint32_t COUNT_CONSTANT_SHIFT = 16;

// SINGLE_OP's c: the operation (0 ADDS, 1 SUBS, 2 MULS) and these flags; without an
// operand both are on the stack.
constexpr uint32_t SINGLE_VARIABLE = 1u << 2;
constexpr uint32_t SINGLE_CONSTANT = 1u << 3;
constexpr uint32_t SINGLE_STORE = 1u << 4;  // STORE32 and its statement end follow

// 32 bytes, so that finding the record of an offset is a shift and an add.
struct translated {
  int32_t handler;  // the fast loop's own: where it runs kind (0, as allocated: not translated)
  uint16_t kind;
  uint16_t size;    // code bytes covered
  uint32_t a, b, c, d, e, f;
};
static_assert(sizeof(translated) == 32);

// Where the code and the stack lie while the code is translated. Variables the records
// name lie outside both, so their reads and writes are independent of the stack bytes.
struct translation_scope {
  const uint8_t* mem;  // the store
  uint32_t base;       // code segment base
  uint32_t size;       // code bytes that have records
  uint32_t stack_lo, stack_hi;
};

// The record for the instruction at offset off of the code; c of a branch holds its
// outcome table (branch_taken, branch_truth).
translated translate_at(const translation_scope& scope, uint32_t off);

// A branch record's c: bit cmp+1 (cmp -1, 0 or 1) says whether the jump is taken, bit
// cmp+4 whether the zero test gave true; BRANCH_STATEMENT_END that a statement end
// follows the jump, taken with it when the jump is not.
constexpr uint32_t BRANCH_STATEMENT_END = 1u << 8;
inline bool branch_taken(uint32_t c, int32_t cmp) { return (c >> (cmp + 1)) & 1; }
inline uint32_t branch_truth(uint32_t c, int32_t cmp) { return (c >> (cmp + 4)) & 1 ? 0xFFFFFFFFu : 0u; }

// Whether a record depends on code away from its own bytes, which a write anywhere in
// the code may then change.
inline bool reads_afar(const translated& r) {
  const auto is = [&](fused kind) { return r.kind == FUSED_BASE + static_cast<uint16_t>(kind); };
  return is(fused::FOR_NEXT) || is(fused::FOR_NEXT16) || is(fused::FOR_NEXTS) || is(fused::COUNTED_ASSIGN) || is(fused::ELEMENT1_STORE_K16_NEXT) || is(fused::ELEMENT1_STORE_K32_NEXT) ||
         is(fused::COPY_RETURN32) || is(fused::NUMERIC_LOOP) ||
         ((is(fused::BRANCH_REF_K) || is(fused::ENTRY_BRANCH_REF_K)) && (r.e & BRANCH_END_AT_TARGET));
}

