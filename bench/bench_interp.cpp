// Interpreter throughput: a counting loop of integer adds, compares and conditional
// jumps, at least 10^8 instructions, reported as instructions per second.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "tests/support/assembler.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/memory.h"

int main() {
  constexpr int32_t ITERATIONS = 12500000;
  constexpr int64_t PER_ITERATION = 8;
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::PUSH32, 0);  // the counter stays on the stack
  asm_label(a, "loop");
  asm_op(a, op::PUSH8, 1);
  asm_op(a, op::ADDL);
  asm_op(a, op::DUP4);
  asm_op(a, op::PUSH32, ITERATIONS);
  asm_op(a, op::CMPL);
  asm_op(a, op::LTZ);
  asm_push_label(a, "loop");
  asm_op(a, op::JNZ);
  asm_op(a, op::HALT);
  // The interpreter leaves the last bytes of the code to its careful step; a compiled
  // program ends with its clean-up code, so the loop is kept clear of them here too.
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));

  // Processor time as well as wall time: the machine may be shared.
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  vm_run(-1);
  const std::clock_t cpu_stop = std::clock();
  const auto stop = std::chrono::steady_clock::now();

  const int64_t instructions = 1 + PER_ITERATION * ITERATIONS + 1;
  const double seconds = std::chrono::duration<double>(stop - start).count();
  const double cpu_seconds = static_cast<double>(cpu_stop - cpu_start) / CLOCKS_PER_SEC;
  const int32_t counter = pop_long();
  if (current_error_number(false) != ERR_PROGRAM_TERMINATED || counter != ITERATIONS) {
    std::printf("unexpected end: error %d, counter %d\n", current_error_number(false), counter);
    return 1;
  }
  std::printf("%lld instructions in %.3f s (%.3f s processor time): %.0f instructions per second (%.0f per processor second)\n",
              static_cast<long long>(instructions), seconds, cpu_seconds, static_cast<double>(instructions) / seconds,
              static_cast<double>(instructions) / cpu_seconds);
  return 0;
}
