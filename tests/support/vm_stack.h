// Test helper: a fresh store, no pending error and an empty data stack, so escape
// handlers can be called directly with their operands pushed.
#pragma once
#include <cstdint>

void test_stack_reset(uint32_t stack_bytes = 4096);
