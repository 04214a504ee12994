// Compiler diagnostics: first error wins, internal errors, warnings, the source position.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/lexer/handles.h"
#include "vm/error.h"

// The check between the steps of a statement compiler: nothing is pending, so the
// first error stays the one reported.
inline bool ok() { return !error_pending(); }

// An error with the compiler module and line where a check failed; it replaces any
// pending error that has no location.
void raise_internal_error(int16_t number, const std::string& module, int32_t line,
                          const std::string& text);
#define TW_INTERNAL_ERROR(module, text) raise_internal_error(1000, module, __LINE__, text)
// Text of the error just raised.
void set_error_text(const std::string& text);
// The pending error number, 0 if none.
int16_t error_number();
// "WARNING: " and the text on standard error, when warnings are on, after a
// FILE:LINE:COLUMN line like that of an error.
void compile_warning(const std::string& text);
void set_warnings(bool flag);
bool warnings_on();

// "FILE:LINE:COLUMN: KIND: TEXT" (LINE and COLUMN from 1) for editors and build logs;
// "FILE: KIND: TEXT" when line is 0.
std::string diagnostic_line(const std::string& file, int32_t line, int32_t column, const std::string& kind,
                            const std::string& text);
// The diagnostic line of the pending error on standard error, at the lexer's position,
// or at file alone when no source is open (a file that does not open, a link error).
void report_error_line(const std::string& file);

// The current source line and a "^" under the token start, each ending in a line end.
std::string source_position_text();
// The same on standard error.
void report_source_position();
// The text of an undefined-symbol error for a symbol of the symbol table.
std::string undefined_symbol_text(symbol_ref symbol);
