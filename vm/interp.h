// The fetch-execute loop of the TVM.
#pragma once
#include <cstdint>

// Executes the one instruction at IP; failures are raised into the error state.
void vm_step();
// Executes up to count instructions (below 0: without limit), stopping before a step
// when an error is pending; the pending error then takes the address of the
// instruction that was executing.
void vm_run(int64_t count);

// Drops the translated form of the code (made again as the code runs); a new program
// gets its own.
void forget_translation();
