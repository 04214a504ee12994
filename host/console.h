// The console: program text on standard output, screen control sequences for a
// terminal, and the shadow cursor that stands in for the console's own.
#pragma once
#include <string>
#include <string_view>

// Detects which standard streams are terminals and reads the screen size; idempotent.
// Registers console_restore to run at process exit.
void console_init();
// Program text to standard output. The shadow cursor follows it.
void console_write(std::string_view text);
// A line end on standard output ("\n").
void console_line_end();
// Runtime messages (error lines, "Redo from start") to standard error; they move the
// shadow cursor as well, since they share the screen.
void console_message(std::string_view text);
void console_message_line_end();

// Moves the shadow cursor over text the terminal echoed itself (a line typed at the
// keyboard, with its line end), without writing anything.
void console_track_echo(std::string_view text);

// Shadow cursor, 1-based, and the screen size it is bounded by.
int console_row();
int console_column();
int console_rows();
int console_columns();

// Moves the cursor; coordinates must be inside the screen.
void console_locate(int row, int column);
void console_show_cursor(bool visible);
// The text attribute: foreground in the low 4 bits, background in the high 4 bits.
int console_attribute();
void console_set_foreground(int colour);
void console_set_background(int colour);
// Clears the screen and puts the cursor at the top left.
void console_clear();
// Asks for a screen of columns x rows.
void console_set_screen_size(int columns, int rows);
void console_beep();
// The frame of the error report on standard error: white on blue on the terminal the
// report appears on, and a line end first unless the report starts at column 1 there.
void console_report_begin();
// The terminal's own colours and cursor back after the report, so what follows (the
// shell's prompt) is not shown in the report's colours.
void console_report_end();
// Resets attributes and shows the cursor on the terminal, then flushes standard
// output. Safe to call more than once.
void console_restore();
// Around a stop of the process (Ctrl+Z): the terminal's own colours and a visible
// cursor for the shell that takes it over, then the program's colours and cursor state
// again once it continues. Only async-signal-safe calls: a signal handler makes them.
void console_before_stop();
void console_after_continue();

// Around text that is not the program's own (the debugger's dialogue): it starts on a
// line of its own in the terminal's plain colours, and afterwards the shadow cursor, the
// colours and the cursor's visibility are the program's again, as the program left them.
void console_aside_begin();
void console_aside_end();

// Test hook: when sink is not null every console byte (text, messages and, when
// as_terminal, the control sequences) is appended to it instead of being written,
// and the screen is 80 x 25 with the cursor at the top left. Null ends the capture.
void console_capture(std::string* sink, bool as_terminal);
