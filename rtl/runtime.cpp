// Calls each runtime-library subsystem at the start, restart and end of a run.
#include "rtl/runtime.h"

#include "rtl/files.h"
#include "rtl/input.h"
#include "rtl/numeric.h"

void runtime_prepare(const std::string& command_line) {
  (void)command_line;
  files_init();
  input_reset();
  numeric_reset();
}

void runtime_restart() { close_all_files(); }

void runtime_finish() {
  close_every_file();
  input_finish();
}

void runtime_abandon() { flush_all_files(); }
