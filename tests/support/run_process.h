// Test helper: runs a program as a child process and captures what it did.
#pragma once
#include <string>
#include <vector>

struct process_result {
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
  int exit_status = -1; // exit code, or 128 + signal number when killed
};

// Runs program (a path; not searched on PATH) with args, feeding input on standard
// input and closing it afterwards, in directory dir ("" for the current one).
// Waits for the end; a run longer than timeout_seconds is killed (exit_status 137).
// Sets SIGPIPE to ignored in the calling process, so a child that stops reading its
// input does not end the test.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = "", const std::string& dir = "",
                           int timeout_seconds = 30);
