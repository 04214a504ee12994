// Numeric loops: a DO WHILE or WHILE loop whose body is straight-line assignments to
// scalar DOUBLE, LONG and INTEGER variables of + - * on variables and constants, and
// whose test (ANDs and ORs of comparisons) jumps out, decoded once and run with the
// values in host registers. Every stack item of the instructions has a register, and
// `steps` lists the instructions' effects in their order: the operations, and the bytes
// each push writes below the stack pointer, which a pass run again for its bytes alone
// (replayed) writes.
#pragma once
#include <cstdint>

#include "vm/translate.h"

enum class loop_code : uint8_t {
  WRITE4,   // the register x (the constant b with LOOP_CONSTANT) at sp - a, 4 bytes
  WRITE8,   // the register x (the constant c:b with LOOP_CONSTANT) at sp - a, 8 bytes
  ADDD, SUBD, MULD,  // dst = x op y, DOUBLE
  ADDL, SUBL, MULL,  // dst = x op y, 32 bits
  ANDL, ORL,
  CVTLD,    // dst = x as a DOUBLE
  MOVD, MOVL,
  CMPD, CMPL,  // dst = the zero test's truth for the comparison of x and y (mask a, as branch_truth)
  EXIT,     // the test's jump: out of the loop when x is zero (JZ, a 0) or not (JNZ, a 1)
  // Only in the fast steps, where EXIT also ends the pass: the stores and statement ends
  // the flags below ask for, alone or with the operation before them.
  STORE8, STORE4, STORE2,  // register x to the variable at b
  END,                     // the statement end at c, the steps up to it ending at index e
  STORE8_END, STORE4_END,
  ADDD_STORE_END, SUBD_STORE_END, MULD_STORE_END, ADDL_STORE_END,  // dst = x op y, stored at b; END
  AND_EXIT,                // ANDL of x and y, then EXIT
  MULK,                    // MULD of x by the constant y, a whole number below 2^11
  COUNT
};
// A step's flags: its result is stored at the variable (address b, register dst), and a
// statement end follows it (at address c; the steps up to it end at index e).
constexpr uint8_t LOOP_STORE2 = 1, LOOP_STORE4 = 2, LOOP_STORE8 = 4, LOOP_END = 8, LOOP_CONSTANT = 16;
struct loop_step {
  loop_code code;
  uint8_t dst, x, y;
  uint8_t flags;
  uint8_t unused[3];
  uint32_t a, b, c, e;
};
constexpr uint32_t LOOP_STEPS = 160;  // steps of body and test
constexpr uint32_t LOOP_REGISTERS = 64;
struct loop_variable {
  uint32_t address;
  uint8_t width;  // 2, 4 or 8
  bool stored;
};
struct numeric_loop {
  uint32_t head;   // the test's address, where the loop goes on when it leaves
  uint32_t depth;  // the stack bytes the instructions use below sp
  uint32_t n_steps, body_steps;  // steps[0, body_steps) the body, then the test
  uint32_t n_fast;               // fast: the operations with their stores, statement ends and the pass's end
  uint32_t n_variables, n_stored;  // registers: the stored variables, the others, then the constants
  uint32_t n_constants;
  bool replay_on_leaving;  // the test does not write every stack byte the body writes
  loop_variable variables[LOOP_REGISTERS];  // by register
  uint64_t constants[LOOP_REGISTERS];       // a DOUBLE's bits or a 32-bit value
  loop_step steps[LOOP_STEPS];
  loop_step fast[2 * LOOP_STEPS];
};

// Decodes the loop whose body starts at offset off (the statement after its test);
// false when the code there is no such loop.
bool decode_numeric_loop(const translation_scope& scope, uint32_t off, numeric_loop& loop);

// The fast loop's way to them, set by the programs that run them (a made program's
// stub does without, as its size is budgeted): null until enable_numeric_loops().
struct numeric_loop_services {
  // A NUMERIC_LOOP record's a for the loop whose body is at offset off, if it is one.
  bool (*make)(const translation_scope& scope, uint32_t off, uint32_t& index);
  // Runs loop index from its body's start, given the stack bytes free below sp; the
  // address to go on at, or 0 when it did not run.
  uint32_t (*run)(uint8_t* mem, uint32_t index, uint32_t sp, uint32_t room);
  void (*forget)();  // every loop made
};
extern const numeric_loop_services* numeric_loops;
void enable_numeric_loops();
