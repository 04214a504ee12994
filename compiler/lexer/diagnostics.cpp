// Compiler diagnostics over the shared error state: internal errors, warnings, positions.
#include "compiler/lexer/diagnostics.h"

#include <cstdio>

#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "host/streams.h"
#include "rtl/number_text.h"
#include "vm/error.h"

// Usually reached through TW_INTERNAL_ERROR, which passes error number 1000 and the __LINE__ of
// the failing check.
void raise_internal_error(int16_t number, const std::string& module, int32_t line,
                          const std::string& text) {
  raise_detailed(number, 0, module, line, text);
}

void set_error_text(const std::string& text) { set_error_message(text); }

int16_t error_number() { return current_error_number(false); }

void compile_warning(const std::string& text) {
  // With warnings off nothing is written and warning() is not called either.
  if (!warnings_on()) return;
  const source_state& at = lexer_state();
  // The position line is written only while a source file is open; line_counter counts from 0,
  // hence the + 1. The warning is recorded through warning() in either case.
  if (at.file_number >= 0)
    write_stderr(diagnostic_line(at.path, at.line_counter + 1, at.token_start, "warning", text));
  warning(text);
}

// The switch holds -1 for on and 0 for off; warnings_on tests it for nonzero.
void set_warnings(bool flag) { warning_switch = flag ? -1 : 0; }

bool warnings_on() { return warning_switch != 0; }

std::string diagnostic_line(const std::string& file, int32_t line, int32_t column, const std::string& kind,
                            const std::string& text) {
  std::string where = file + ":";
  // For example ("a.bas", 12, 0, "warning", "x") gives "a.bas:12:1: warning: x\n", since a column
  // of 0 or less becomes 1. A line of 0 drops both numbers: "a.bas: warning: x\n".
  if (line > 0) where += std::to_string(line) + ":" + std::to_string(column > 0 ? column : 1) + ":";
  return where + " " + kind + ": " + text + "\n";
}

void report_error_line(const std::string& file) {
  const error_record& e = pending_error();
  // The kind carries the number, e.g. "error 5". The text is the standard message of that number,
  // followed by ": " and the set message when there is one.
  const std::string kind = "error " + std::to_string(e.number);
  std::string text = message_of(e.number);
  if (!e.message.empty()) text += ": " + e.message;
  const source_state& at = lexer_state();
  // line_counter is -1 after a file opens and before its first line is read, so that case also
  // falls back to the bare file name.
  if (at.file_number >= 0 && at.line_counter >= 0)
    write_stderr(diagnostic_line(at.path, at.line_counter + 1, at.token_start, kind, text));
  else
    write_stderr(diagnostic_line(file, 0, 0, kind, text));
}

std::string source_position_text() {
  const int32_t column = token_start();
  // token_start is 1-based: a column of 5 puts four blanks before the "^", and a column of 1 or
  // less puts none.
  std::string marker = column > 1 ? std::string(static_cast<size_t>(column - 1), ' ') : "";
  return current_line_text() + "\n" + marker + "^\n";
}

void report_source_position() { write_stderr(source_position_text()); }

std::string undefined_symbol_text(symbol_ref symbol) {
  const std::string name = symbol_name(symbol);
  // A name beginning "_LN_" stands for a line number, so "_LN_100" gives "Line number 100 is
  // undefined".
  if (name.rfind("_LN_", 0) == 0) return "Line number " + name.substr(4) + " is undefined";
  char reference[16];
  // The handle's address as eight upper-case hex digits; 16 bytes hold them and the terminator.
  std::snprintf(reference, sizeof reference, "%08X", symbol.at);
  const int16_t kind = symbol_kind(symbol);
  return "Symbol " + name + " (" + reference + ") of type " + number_text_long(kind) + " is undefined";
}
