// System services of a running program: SHELL, ENVIRON$, COMMAND$, DATE$, TIME$, TIMER.
#pragma once
#include <string>

// Runs command through /bin/sh -c with the program's own streams and waits for it.
// A failure to start raises the file error of its cause.
void run_shell_command(const std::string& command);

// Local date as MM-DD-YYYY and time as HH:MM:SS.
std::string date_text();
std::string time_text();
