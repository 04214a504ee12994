// Loading a program image into TVM memory, preparing a program and running it.
#pragma once
#include <cstdint>
#include <string>

#include "image/program_record.h"

// The program the machine runs: a copy of the record given to start_program. The
// interpreter, the error report and RESUME read it.
extern program_record current_program;

// The text COMMAND$ gives the running program; the host sets it before run_program.
extern std::string program_command_line;

// Reads the image at the end of file_name into TVM memory, fills record and, when
// nothing failed, calls start_program. Returns the image's Flags once the statement
// address table has been read (even if a later step fails), else 0. Failures leave an
// error pending, usually with a message text.
uint32_t load_image(const std::string& file_name, program_record& record);

// Allocates the BSS and applies the fixups when the record's BSS address is 0, releases
// the fixup list, copies the record into current_program and allocates the stack.
void start_program(program_record& record);

// The shell's debugger sets this for the length of a debugged run: called when an error
// is not trapped, before the report, with the error still pending. Clearing it lets the
// program go on from wherever the hook left the registers. Null otherwise.
using untrapped_error_function = void (*)();
extern untrapped_error_function untrapped_error_hook;

// Runs current_program to its end, again after each RUN-statement restart. Returns true
// when it ended normally; false when it failed (the error report has then been written,
// and the error may no longer be pending) or the runtime could not be prepared.
// A step_limit of 0 or more stops the program with ERR_CONTROL_C after that many instructions
// (the fuzz harness's bound on endless programs); below 0 there is no limit.
bool run_program(int64_t step_limit = -1);
