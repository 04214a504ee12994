// The one-pass compilation driver: a source file to a program in the code generator.
#pragma once
#include <string>

// Compiles the program at path; the outcome is in the error state (nothing pending:
// the code generator holds the complete program).
void compile_program(const std::string& path, bool verbose);
