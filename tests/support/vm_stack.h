// Test helper: a fresh store, no pending error and an empty data stack, so escape
// handlers can be called directly with their operands pushed.
#pragma once
#include <cstdint>
#include <string_view>

void test_stack_reset(uint32_t stack_bytes = 4096);

// A new string descriptor holding s.
uint32_t test_string(std::string_view s);
// Runs an escape and returns the error it left (0 when none), clearing it.
int16_t run_escape(int16_t number);
