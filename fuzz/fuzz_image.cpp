// Fuzz target: an image file loaded and run as twwinrun would, with a step limit so an
// endless program ends.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "rtl/files.h"
#include "rtl/input.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"

namespace {
constexpr int64_t STEP_LIMIT = 200000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  fuzz_write_file("PROG.TVM", data, size);
  memory_init();
  clear_all_errors();
  program_record record;
  load_image("PROG.TVM", record);
  if (!error_pending()) {
    fuzz_arm_alarm();
    run_program(STEP_LIMIT);
  }
  clear_all_errors();
  close_every_file();
  clear_all_errors();
  input_finish();
  return 0;
}
