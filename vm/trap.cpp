// Error trapping state, the ON ERROR dispatch, RESUME, ERR/ERL/ERT, the error report and
// the RUN statement's restart flag.
#include "vm/trap.h"

#include <cstdio>

#include "host/attention.h"
#include "host/console.h"
#include "rtl/events.h"
#include "rtl/file_calls.h"
#include "rtl/number_text.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/table.h"

uint32_t statement_stack_depth = 0;
bool restart_requested = false;
int program_exit_status = 0;
int16_t in_error_handler = 0;
uint32_t error_handler_address = 0;
source_position_function source_position_of = nullptr;

namespace {
// Upper-case hexadecimal, eight digits with leading zeros.
std::string h8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

uint32_t error_offset(int32_t address) { return static_cast<uint32_t>(address) - vm.cs.base; }

// The "[file:line] text" line of the failing instruction, for a program the shell compiled.
// The pending error is set aside meanwhile, so the lookup can neither lose it nor be
// stopped by it; whatever the lookup raises is dropped.
std::string source_line_of(uint32_t offset) {
  if (source_position_of == nullptr || current_program.line_table == 0) return "";
  const error_record saved = pending_error();
  clear_pending_error();
  const std::string text =
      source_position_of(static_cast<uint32_t>(current_program.line_table), static_cast<int32_t>(offset));
  clear_pending_error();
  pending_error() = saved;
  pending_error_number = saved.number;
  return text;
}

// Continues at the start of a statement of the failing one's code segment.
void continue_at_offset(int32_t offset) { vm.ip = vm.cs.base + static_cast<uint32_t>(offset); }

// RESUME's common start: the handled error's code offset, or -1 (ERR_RESUME_NOT_IN_ERROR
// raised) when no handler runs. Leaves both records empty and the handler finished.
int64_t leave_handler() {
  if (in_error_handler != -1) {
    raise_error(ERR_RESUME_NOT_IN_ERROR);
    return -1;
  }
  const int32_t address = handled_error().address;
  clear_all_errors();
  in_error_handler = 0;
  return error_offset(address);
}
}  // namespace

void trap_reset() {
  statement_stack_depth = vm.sp;
  program_exit_status = 0;
  in_error_handler = 0;
  error_handler_address = 0;
  events_reset();
}

bool trap_offer_error() {
  const int16_t number = current_error_number(false);
  if (number == 0 || number == ERR_PROGRAM_TERMINATED || in_error_handler == -1 || error_handler_address == 0)
    return false;
  handled_error() = pending_error();
  clear_pending_error();
  in_error_handler = -1;
  vm.sp = statement_stack_depth;
  vm.ip = error_handler_address;
  return true;
}

std::string error_report_text(const std::string& source_line) {
  const error_record& e = pending_error();
  const std::string end = "\r\n";
  std::string text = "***** TARNWICK ERROR REPORT *****" + end + end + "TVM Segments:" + end;
  text += "     CS:     " + h8(vm.cs.base) + " (" + h8(vm.cs.size) + ")" + end;
  text += "     DS:     " + h8(vm.ds.base) + " (" + h8(vm.ds.size) + ")" + end;
  text += "     BS:     " + h8(vm.bs.base) + " (" + h8(vm.bs.size) + ")" + end;
  text += "     SS:     " + h8(vm.ss.base) + " (" + h8(vm.ss.size) + ")" + end;
  text += end + "Error Information:" + end;
  text += "     Code:   " + number_text_long(e.number) + end;
  text += "     File:   " + current_error_file(false) + end;
  text += "     Line:   " + number_text_long(e.line) + end;
  text += "     Offset: " + h8(error_offset(e.address)) + end;
  if (!source_line.empty()) text += source_line + end;
  text += "Error message: " + e.message + end;
  return text;
}

void write_error_report() {
  if (!error_pending()) return;
  const error_record e = pending_error();
  const uint32_t offset = error_offset(e.address);
  const std::string source_line = source_line_of(offset);

  // A report that cannot be written is skipped: the console part below still shows the error.
  const std::string text = error_report_text(source_line);
  const int file = file_open("TWERROR.TXT", file_mode::write);
  if (file >= 0) {
    file_write(file, text.data(), static_cast<int64_t>(text.size()));
    file_close(file);
  }

  console_report_begin();
  console_message(source_line.empty() ? "TVM Address: " + h8(offset) : source_line);
  console_message_line_end();
  console_message("Error" + number_text_long(e.number) + ": " + message_of(e.number));
  console_message_line_end();
  const std::string file_name = current_error_file(false);
  if (!file_name.empty()) {
    console_message("File: " + file_name);
    console_message_line_end();
    console_message("Line: " + std::to_string(e.line));
    console_message_line_end();
  }
  if (!e.message.empty()) {
    console_message(e.message);
    console_message_line_end();
  }
  console_report_end();
  clear_error_unless_detailed();
  clear_handled_error();
}

void poll_event_traps() {}

// Hot path: a store and one test per statement (the interpreter inlines the same).
void esc_statement_end() {
  statement_stack_depth = vm.sp;
  if (attention != 0) statement_end_slow();
}

void statement_end_slow() {
  attention = 0;
  if (statement_end_work()) statement_end_events();
  if (statement_attention) request_attention();
}

void esc_restart() { restart_requested = true; }

// A status the host cannot pass on whole is refused rather than cut to its low bits.
void esc_exit_status() {
  const int32_t status = pop_long();
  if (error_pending()) return;
  if (status < 0 || status > 255) raise_error(ERR_INVALID_ARGUMENT);
  else program_exit_status = status;
}

void esc_on_error() {
  const uint32_t target = pop32();
  if (!error_pending()) error_handler_address = target;
}

void esc_resume() {
  const int64_t offset = leave_handler();
  if (offset < 0) return;
  const uint32_t statements = static_cast<uint32_t>(current_program.statements);
  continue_at_offset(statement_lookup(statements, static_cast<int32_t>(offset), LOOKUP_CONTAINING));
}

// The statement after the failing one. When the failing statement is the last in the table
// there is none (the lookup gives that statement again, or the code start): the program then
// ends as if it had run past its last statement, instead of running the statement or the
// whole program again.
void esc_resume_next() {
  const int64_t offset = leave_handler();
  if (offset < 0) return;
  const uint32_t statements = static_cast<uint32_t>(current_program.statements);
  const int32_t failing = statement_lookup(statements, static_cast<int32_t>(offset), LOOKUP_CONTAINING);
  const int32_t next = statement_lookup(statements, static_cast<int32_t>(offset), LOOKUP_NEXT);
  if (error_pending()) return;
  if (next <= failing) {
    raise_error(ERR_PROGRAM_TERMINATED);
    return;
  }
  continue_at_offset(next);
}

void esc_resume_at() {
  const uint32_t target = pop32();
  // Leaving the handler clears the error records: a failed pop must not vanish with them.
  if (error_pending() || leave_handler() < 0) return;
  vm.ip = target;
}

void esc_err() { push_long(in_error_handler == -1 ? current_error_number(true) : 0); }

void esc_raise() { raise_error(static_cast<int16_t>(pop16())); }

// Inside a handler: the code offset of the failing instruction (the "Offset" of the error
// report), since images carry no source lines; 0 outside a handler.
void esc_erl() {
  push_long(in_error_handler == -1 ? static_cast<int32_t>(error_offset(current_error_address(true))) : 0);
}

void esc_ert() {
  const uint32_t result = pop32();
  string_set(result, in_error_handler == -1 ? message_of(current_error_number(true)) : "");
}
