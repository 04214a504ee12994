// The one numbered error state shared by the compiler and the runtimes.
#pragma once
#include <cstdint>
#include <string>

// X(constant, number, message): every error the system knows, BASIC numbers first.
#define TW_ERRORS(X)                                                        \
  X(ERR_SYNTAX_BASIC, 2, "Syntax error")                                    \
  X(ERR_RETURN_NOT_IN_SUB, 3, "RETURN not in a SUB")                        \
  X(ERR_OUT_OF_DATA_BASIC, 4, "Out of data")                                \
  X(ERR_ILLEGAL_FUNCTION_CALL, 5, "Illegal function call")                  \
  X(ERR_OVERFLOW_BASIC, 6, "Overflow")                                      \
  X(ERR_MEMORY_BASIC, 7, "Memory error")                                    \
  X(ERR_SUBSCRIPT, 9, "Subscript error")                                    \
  X(ERR_DUPLICATE_DEFINITION_BASIC, 10, "Duplicate definition")             \
  X(ERR_DIVISION_BY_ZERO_BASIC, 11, "Division by zero")                     \
  X(ERR_TYPE_MISMATCH_BASIC, 13, "Type mismatch")                           \
  X(ERR_OUT_OF_STRING_SPACE, 14, "Out of string space")                     \
  X(ERR_STRING_TOO_COMPLEX, 16, "String is too comples")                    \
  X(ERR_HANDLER_NO_RESUME, 19, "Error handler has no RESUME")               \
  X(ERR_RESUME_OUTSIDE, 20, "RESUME called outside error handler")          \
  X(ERR_TIME_OUT, 24, "Time out")                                           \
  X(ERR_DEVICE_FAULT, 25, "Device fault")                                   \
  X(ERR_OUT_OF_PAPER, 27, "Out of paper")                                   \
  X(ERR_CASE_ELSE, 39, "Case else error")                                   \
  X(ERR_VARIABLE_REQUIRED_BASIC, 40, "Variable required")                   \
  X(ERR_FIELD_OVERFLOW, 50, "Field overflow")                               \
  X(ERR_INTERNAL_BASIC, 51, "Internal error")                               \
  X(ERR_INVALID_FILE_NUMBER, 52, "Invalid file number")                     \
  X(ERR_FILE_NOT_FOUND, 53, "File not found")                               \
  X(ERR_INVALID_FILE_MODE, 54, "Invalid file mode")                         \
  X(ERR_FILE_ALREADY_OPEN_BASIC, 55, "File is already open")                \
  X(ERR_FIELD_ACTIVE, 56, "Field active")                                   \
  X(ERR_DEVICE_IO, 57, "Device I/O")                                        \
  X(ERR_FILE_EXISTS, 58, "File already exists")                             \
  X(ERR_BAD_RECORD_LENGTH_BASIC, 59, "Bad record length")                   \
  X(ERR_DISK_FULL, 61, "Disk is full")                                      \
  X(ERR_END_OF_FILE_BASIC, 62, "End of file")                               \
  X(ERR_BAD_RECORD_NUMBER, 63, "Bad record number")                         \
  X(ERR_INVALID_FILE_NAME_BASIC, 64, "Invalid file name")                   \
  X(ERR_TOO_MANY_FILES_BASIC, 67, "Too many open files")                    \
  X(ERR_DEVICE_UNAVAILABLE, 68, "Device is unavailable")                    \
  X(ERR_COMM_OVERFLOW, 69, "COMM Overflow")                                 \
  X(ERR_PERMISSION_DENIED, 70, "Permission denied")                         \
  X(ERR_DISK_NOT_READY, 71, "Disk is not ready")                            \
  X(ERR_DISK_MEDIA, 72, "Disk media error")                                 \
  X(ERR_FEATURE_NOT_AVAILABLE, 73, "Feature is not available")              \
  X(ERR_RENAME_ACROSS_DISKS, 74, "Cannot rename across disks")              \
  X(ERR_FILE_ACCESS, 75, "File access error")                               \
  X(ERR_PATH_NOT_FOUND, 76, "Path not found")                               \
  X(ERR_INTERNAL, 1000, "Internal error")                                   \
  X(ERR_ASSERTION, 1001, "Assertion failure")                               \
  X(ERR_DUPLICATES_NOT_ALLOWED, 1002, "Duplicates not allowed")             \
  X(ERR_MEMORY, 1003, "Memory error")                                       \
  X(ERR_ENV_NOT_SET, 2010, "Required environment variable not set")         \
  X(ERR_DOS_REQUIRED, 2011, "DOS run-time required")                        \
  X(ERR_INVALID_ARGUMENT, 2020, "Invalid argument")                         \
  X(ERR_INVALID_IDENTIFIER, 2021, "Invalid identifier")                     \
  X(ERR_UNDEFINED_SYMBOL, 2022, "Undefined symbol")                         \
  X(ERR_INVALID_NESTING, 2023, "Invalid nesting of control structures")     \
  X(ERR_DECLARATION_MISMATCH, 2024, "Definition does not match declaration") \
  X(ERR_DUPLICATE_DEFINITION, 2025, "Duplicate definition")                 \
  X(ERR_TYPE_MISMATCH, 2026, "Type mismatch")                               \
  X(ERR_SYNTAX, 2027, "Syntax error")                                       \
  X(ERR_NOT_CALLABLE, 2028, "Symbol is not a callable subroutine")          \
  X(ERR_FEATURE_UNAVAILABLE, 2029, "Feature unavailable")                   \
  X(ERR_OUTSIDE_CODE, 2030, "Execution outside of code segment")            \
  X(ERR_BREAKPOINT, 2031, "Breakpoint hit")                                 \
  X(ERR_PROGRAM_TERMINATED, 2032, "Program terminated")                     \
  X(ERR_UNDERFLOW, 2033, "Underflow")                                       \
  X(ERR_OVERFLOW, 2034, "Overflow")                                         \
  X(ERR_ILLEGAL_OPERATION, 2035, "Illegal operation")                       \
  X(ERR_INVALID_SUBSCRIPT, 2037, "Invalid subscript")                       \
  X(ERR_RESUME_NOT_IN_ERROR, 2038, "Attempted to execute a RESUME, but not in error") \
  X(ERR_INVALID_FILE_NAME, 2039, "Invalid file name")                       \
  X(ERR_BAD_FILE_NUMBER, 2040, "Bad file number")                           \
  X(ERR_BAD_FILE_MODE, 2041, "Bad file mode")                               \
  X(ERR_BAD_RECORD_LENGTH, 2042, "Bad record length")                       \
  X(ERR_END_OF_FILE, 2043, "End of file")                                   \
  X(ERR_TOO_MANY_FILES, 2044, "Too many open files")                        \
  X(ERR_FILE_ALREADY_OPEN, 2045, "File already open")                       \
  X(ERR_FILE_NOT_OPEN, 2046, "File is not open")                            \
  X(ERR_NO_FILE, 2047, "File not found")                                    \
  X(ERR_DIVISION_BY_ZERO, 2048, "Division by zero")                         \
  X(ERR_INVALID_KEY, 2049, "Invalid key number")                            \
  X(ERR_INVALID_TRAP_TARGET, 2050, "Invalid trap target")                   \
  X(ERR_INVALID_INTERVAL, 2051, "Invalid time interval")                    \
  X(ERR_OUT_OF_DATA, 2052, "Out of data")                                   \
  X(ERR_ILLEGAL_FUNCTION, 2053, "Illegal function")                         \
  X(ERR_GLOBAL_SCOPE_ONLY, 2054, "Only valid in global scope")              \
  X(ERR_BLOCK_LEFT_OPEN, 2055, "Control structure left open")               \
  X(ERR_VARIABLE_REQUIRED, 2056, "Variable required")                       \
  X(ERR_CONTROL_C, 3000, "Terminated by control-c")

enum error_number : int16_t {
#define TW_ERROR_ENUM(id, number, text) id = number,
  TW_ERRORS(TW_ERROR_ENUM)
#undef TW_ERROR_ENUM
};

struct error_record {
  int16_t detailed = 0;  // -1 when filled by raise_detailed
  int16_t number = 0;    // 0: no error
  int32_t address = 0;   // TVM address of the failing instruction
  std::string file;      // source file (detailed only), at most 256 characters
  int32_t line = 0;      // source line (detailed only)
  std::string message;   // extra text, at most 256 characters
};

// The first error wins: a raise while one is pending (or a detailed one) is ignored.
void raise_error(int16_t number);
void raise_detailed(int16_t number, int32_t address, const std::string& file, int32_t line,
                    const std::string& message);
// Sets the pending error's message, but only right after the raise that filled it.
void set_error_message(const std::string& text);
// Records the address of the failing instruction in the pending record.
void set_error_address(int32_t address);

// Cheap test used on hot paths.
extern int16_t pending_error_number;
inline bool error_pending() { return pending_error_number != 0; }

// The pending value, or the handled one when ask_handled and nothing is pending.
int16_t current_error_number(bool ask_handled);
int32_t current_error_address(bool ask_handled);
std::string current_error_file(bool ask_handled);
int32_t current_error_line(bool ask_handled);
std::string current_error_message(bool ask_handled);

// The pending record only: what ERR and ERL report after a RESUME stays.
void clear_pending_error();
// The pending record unless it is detailed (a compile error with its place).
void clear_error_unless_detailed();
// The handled record only.
void clear_handled_error();
// Both records: a fresh start.
void clear_all_errors();
// Clears an error raised by a step whose failure is expected, unless one was already
// pending before the step (that one must survive).
inline void forget_expected_error(bool was_pending) {
  if (!was_pending) clear_pending_error();
}

// The pending and handled records themselves, for error trapping.
error_record& pending_error();
error_record& handled_error();

// The texts of errors are built a few times per run at most: [[gnu::cold]] has them
// compiled for size and kept apart from the hot code.
[[gnu::cold]] std::string message_of(int16_t number);

extern int16_t warning_switch;
[[gnu::cold]] void warning(const std::string& text);

// The common display of a pending error, on standard error.
void display_error();
// The same text, for tests and for callers that write it elsewhere.
[[gnu::cold]] std::string error_display_text(const error_record& record);
