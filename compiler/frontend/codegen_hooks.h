// What the lexer calls in the code generator. Weak defaults in the lexer do nothing, so
// the front end builds and tests on its own; the code generator's definitions win.
#pragma once
#include <cstdint>

// Opens the line record of a source line just read and closes the previous one.
void begin_statement(int32_t file_index, int32_t line);
