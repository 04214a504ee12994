// Line editing and history for the shell's prompt on a terminal (libedit).
#pragma once

// Makes the shell read its commands through the line editor when standard input and
// standard output are terminals; otherwise the shell keeps its byte-by-byte reader.
void install_line_editor();
