// The process's standard streams, kept in order with one another.
#pragma once
#include <string_view>

// Program output and shell dialogue.
void write_stdout(std::string_view text);
// Runtime messages; standard output is flushed first so the two keep their order.
void write_stderr(std::string_view text);
void flush_stdout();
