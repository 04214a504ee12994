// The process's standard streams, kept in order with one another.
#pragma once
#include <string_view>

// Program output and shell dialogue.
void write_stdout(std::string_view text);
// Runtime messages; standard output is flushed first so the two keep their order.
void write_stderr(std::string_view text);
void flush_stdout();

// One byte of standard input, read unbuffered so that nothing beyond it is taken from
// a program that reads the same input later; -1 at the end of input or on an error.
int read_stdin_byte();
// Whether standard input is a terminal.
bool stdin_is_terminal();
