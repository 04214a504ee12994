// The running process: its own executable, its command tail, and the pause key.
#pragma once
#include <string>

// Full path of the running executable ("" when the host cannot tell).
std::string executable_path();

// The arguments after the program name, joined with single spaces.
std::string command_tail(int argc, char** argv);

// Waits for one key (one byte of standard input, not echoed in a terminal) and returns
// it; "" when standard input has ended.
std::string wait_for_key();

// The value of an environment variable; "" when it is not set (or name is empty).
std::string environment_value(const std::string& name);
