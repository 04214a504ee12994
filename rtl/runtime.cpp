// Calls each runtime-library subsystem at the start, restart and end of a run.
#include "rtl/runtime.h"

void runtime_prepare(const std::string& command_line) { (void)command_line; }

void runtime_restart() {}

void runtime_finish() {}
