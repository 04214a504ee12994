// The runtime library's start, restart and end of a program run.
#pragma once
#include <string>

// Before a run: command line, file channels, event traps, error trap state.
void runtime_prepare(const std::string& command_line);
// Between the runs of a RUN-statement restart: files closed, traps reset.
void runtime_restart();
// After the last run when no error is pending: files closed.
void runtime_finish();
// When a run ends with an error, before its report: every file written out (the files
// stay open).
void runtime_abandon();
