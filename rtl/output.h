// Writing text on channels: wrapping at the channel width, line ends, and the PRINT,
// WRITE, TAB and WIDTH services shared by the console and files.
#pragma once
#include <cstdint>
#include <string_view>

// Writes text on file number f with wrapping and column tracking (console -1, files
// 0 to 255); the DATA list raises ERR_ILLEGAL_FUNCTION, bad and closed numbers
// ERR_BAD_FILE_NUMBER and ERR_FILE_NOT_OPEN.
void channel_write_text(int32_t f, std::string_view text);
// Ends the line on f: "\n" on the console, 13 10 in a file; the column becomes 1.
void channel_end_line(int32_t f);
// The output column of the console, or the 1-based byte position of a file.
int32_t channel_position(int32_t f);
