// Loading a program image, preparing a program and running it to its end.
#include "vm/loader.h"

#include "vm/error.h"

program_record current_program;
std::string program_command_line;

uint32_t load_image(const std::string& file_name, program_record& record) {
  (void)file_name;
  (void)record;
  raise_error(ERR_ILLEGAL_FUNCTION);
  return 0;
}

void start_program(program_record& record) { current_program = record; }

bool run_program() { return false; }
