// The compiled forms of the runtime library's statements: console output and screen,
// input, files, and the system and event statements.
#pragma once
#include <cstdint>

// INPUT or LINE INPUT, the keyword already consumed.
void compile_input(bool line_input);
// Compiles the statement of token if it is one of the runtime statements; false when
// the token starts no such statement (nothing consumed).
bool compile_runtime_statement(int16_t token);
