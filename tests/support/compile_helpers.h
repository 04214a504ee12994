// Compiling BASIC text in tests and reading back the code the compiler linked.
#pragma once
#include <string>

// Compiles source (written to a temporary file) as a program; returns the error number,
// 0 when it compiled. The error state is clear afterwards; the text of the error, if
// any, is left in *message.
int compile_source(const std::string& source, std::string* message = nullptr);
// The linked program, one instruction per line without addresses, "; " between them.
std::string program_listing();
// The code of the last statement of a program that compiled, without the program end.
std::string last_statement_code(const std::string& source);
