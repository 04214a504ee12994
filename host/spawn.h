// Starting a child program without a shell and waiting for it to end.
#pragma once
#include <string>
#include <vector>

// Runs words[0] with words[1..] as its arguments (searched along PATH when the name
// holds no "/"), with the process's own standard streams, and waits for it. Returns 0
// when the child was started, else the errno of the failed start; status gets the
// child's exit status (128 + signal number when a signal ended it).
int spawn_and_wait(const std::vector<std::string>& words, int& status);

// Splits a command setting at blanks (runs of blanks count as one) into words.
std::vector<std::string> split_at_blanks(const std::string& text);
