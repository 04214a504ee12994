// Line editing and history for the shell's prompt on a terminal (libedit).
#pragma once
#include <string>

// Sets up the line editor when standard input and standard output are terminals;
// false when they are not (the shell then keeps its byte-by-byte reader).
bool install_line_editor();

// Shows the prompt and reads one edited line (without its line end); Ctrl+C abandons
// the line for a fresh prompt. False at the end of input (Ctrl+D on an empty line).
bool line_editor_read(const std::string& prompt, std::string& line);
