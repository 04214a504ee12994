// Fuzz target: a source file compiled as twbas32's COMPILE command does.
#include <cstddef>
#include <cstdint>

#include "compiler/parser/driver.h"
#include "fuzz/fuzz_support.h"
#include "vm/error.h"
#include "vm/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  fuzz_write_file("PROG.BAS", data, size);
  memory_init();
  clear_all_errors();
  compile_program("PROG.BAS", false);
  clear_all_errors();
  return 0;
}
