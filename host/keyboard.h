// The keyboard: terminal modes while a program runs, key polling with extended keys
// decoded to CHR$(0) + scan code, line reading with echo, and the Ctrl+C flag.
#pragma once
#include <csignal>
#include <string>

// The key text that stands for Ctrl+C: the two characters 3 and 255.
inline const std::string CONTROL_C_KEY = std::string("\x03\xFF", 2);

// Set by the SIGINT handler; read at statement ends, so it stays a plain flag.
extern volatile std::sig_atomic_t control_c_flag;
inline bool control_c_pending() { return control_c_flag != 0; }

// Start of a run: clears the Ctrl+C flag, installs the SIGINT handler and, when
// standard input is a terminal, puts it in non-canonical no-echo mode (signals on).
// Registers keyboard_restore to run at process exit.
void keyboard_init();
// Puts the terminal mode and the SIGINT action back as they were before
// keyboard_init. Safe to call more than once.
void keyboard_restore();

// Around a child process (SHELL): the terminal mode in force before the run while the
// child runs, so an interactive command sees echo and line editing; the program's mode
// again afterwards.
void keyboard_child_mode(bool child_running);

// One key without waiting: "" when none is available (or standard input has ended),
// one character, or CHR$(0) + scan code for an extended key; CONTROL_C_KEY for byte 3
// typed on a terminal. A pending Ctrl+C flag is returned as CONTROL_C_KEY as well.
std::string keyboard_poll();

enum class line_read { line, end_of_input, control_c };
// Reads one line (without its line end; a CR before the LF is dropped), echoed and
// editable on a terminal. At the end of standard input, or after Ctrl+C (the flag
// left set for the caller), line is empty.
line_read keyboard_read_line(std::string& line);

// Whether keyboard_read_line's line was echoed by the terminal.
bool keyboard_is_terminal();

// Test hook: while text is not null, polls and line reads take their bytes from the
// front of it, as from a pipe; the end of the text is the end of input.
void keyboard_test_input(std::string* text);
