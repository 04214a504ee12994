// The one-pass compilation driver: a source file to a program in the code generator.
#pragma once
#include <cstdint>
#include <string>

// Compiles the program at path; the outcome is in the error state (nothing pending:
// the code generator holds the complete program).
void compile_program(const std::string& path, bool verbose);
// One source line: optional line number or label, statements, end of line.
void compile_line();
// The statements of one line, up to its end (or an ELSE when stop_at_else is set).
void compile_statements(bool stop_at_else);
// Place the label of the current line number or label token.
void define_line_label();
void define_named_label();
