// Cost of a statement end: a loop of 10^7 statement ends with no event trap, then with a
// KEY trap on (keys read at most every 10 ms), reported as nanoseconds per statement.
#include <chrono>
#include <cstdio>
#include <string>

#include "rtl/events.h"
#include "rtl/input.h"
#include "tests/support/assembler.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/interp.h"
#include "vm/memory.h"

namespace {
constexpr int32_t STATEMENTS = 10000000;

// counter; loop: statement end, counter + 1, compare, jump back. With key_trap the
// program first sets ON KEY(1) GOSUB handler and KEY(1) ON.
double run(bool key_trap, bool statement_end) {
  assembler a = asm_begin(test_machine_reset());
  if (key_trap) {
    asm_op(a, op::PUSH8, 1);
    asm_push_label(a, "handler");
    asm_esc(a, ESC_ON_KEY);
    asm_op(a, op::PUSH8, 1);
    asm_esc(a, ESC_KEY_ON);
  }
  asm_op(a, op::PUSH32, 0);
  asm_label(a, "loop");
  if (statement_end) asm_esc(a, ESC_STATEMENT_END);
  asm_op(a, op::PUSH8, 1);
  asm_op(a, op::ADDL);
  asm_op(a, op::DUP4);
  asm_op(a, op::PUSH32, STATEMENTS);
  asm_op(a, op::CMPL);
  asm_op(a, op::LTZ);
  asm_push_label(a, "loop");
  asm_op(a, op::JNZ);
  asm_op(a, op::HALT);
  asm_label(a, "handler");
  asm_op(a, op::RET);
  // The interpreter leaves the last bytes of the code to its careful step; a compiled
  // program ends with its clean-up code, so the loop is kept clear of them here too.
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  input_reset();
  events_reset();

  const auto start = std::chrono::steady_clock::now();
  vm_run(-1);
  const auto stop = std::chrono::steady_clock::now();
  const int32_t counter = pop_long();
  if (current_error_number(false) != ERR_PROGRAM_TERMINATED || counter != STATEMENTS) {
    std::printf("unexpected end: error %d, counter %d\n", current_error_number(false), counter);
    return -1;
  }
  input_finish();
  return std::chrono::duration<double, std::nano>(stop - start).count() / STATEMENTS;
}

// The fastest of a few runs: the machine may be shared.
double best_of(bool key_trap, bool statement_end) {
  double best = run(key_trap, statement_end);
  for (int i = 0; i < 4 && best >= 0; ++i) {
    const double again = run(key_trap, statement_end);
    if (again < 0) return again;
    if (again < best) best = again;
  }
  return best;
}
}  // namespace

int main() {
  const double bare = best_of(false, false);
  const double plain = best_of(false, true);
  const double trapped = best_of(true, true);
  if (bare < 0 || plain < 0 || trapped < 0) return 1;
  std::printf("loop without statement ends: %.2f ns per iteration\n", bare);
  std::printf("statement end, no trap:      %.2f ns per statement (%.2f ns for the statement end)\n", plain,
              plain - bare);
  std::printf("statement end, KEY(1) ON:    %.2f ns per statement (%.2f ns for the statement end)\n", trapped,
              trapped - bare);
  return 0;
}
