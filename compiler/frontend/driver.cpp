// TEMPORARY stand-in for the compilation driver until the compiler lands: every
// compilation fails with 2029 so the shell links and reports it. Replace this file.
#include "compiler/frontend/driver.h"

#include "vm/error.h"

void compile_program(const std::string&, bool) {
  raise_error(ERR_FEATURE_UNAVAILABLE);
  set_error_message("The compiler is not built yet");
}
