// The pending and handled error records, the message tables and the error display.
#include "vm/error.h"

#include "host/streams.h"
#include "rtl/number_text.h"

int16_t pending_error_number = 0;
// Any nonzero value turns warning output on.
int16_t warning_switch = 0;

namespace {
error_record pending;
error_record handled;
// Whether the last raise filled the pending record, so a message may follow it.
bool message_may_follow = false;

constexpr size_t TEXT_LIMIT = 256;

// Truncates to the first 256 characters, the limit the record's fields promise.
std::string limited(const std::string& text) { return text.size() > TEXT_LIMIT ? text.substr(0, TEXT_LIMIT) : text; }

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The pending record when it holds an error or the handled one is not asked for; with nothing
// pending and ask_handled false, the empty pending record is read.
const error_record& current(bool ask_handled) {
  return pending.number != 0 || !ask_handled ? pending : handled;
}
}  // namespace

void raise_error(int16_t number) {
  // Cleared before the checks, so a set_error_message after an ignored raise cannot overwrite the
  // earlier error's message.
  message_may_follow = false;
  // Number 0 is ignored too, since it means no error.
  if (pending.detailed != 0 || number == 0 || pending.number != 0) return;
  pending = error_record{};
  pending.number = number;
  pending_error_number = number;
  message_may_follow = true;
}

void raise_detailed(int16_t number, int32_t address, const std::string& file, int32_t line,
                    const std::string& message) {
  message_may_follow = false;
  // A detailed raise replaces a plain pending error and takes any number, 0 included.
  if (pending.detailed != 0) return;
  pending = error_record{};
  pending.detailed = -1;
  pending.number = number;
  pending.address = address;
  pending.file = limited(file);
  pending.line = line;
  pending.message = limited(message);
  pending_error_number = number;
  message_may_follow = true;
}

void set_error_message(const std::string& text) {
  // Repeated calls after the same raise each replace the text.
  if (message_may_follow && pending.number != 0) pending.message = limited(text);
}

// Writes even when nothing is pending.
void set_error_address(int32_t address) { pending.address = address; }

int16_t current_error_number(bool ask_handled) { return current(ask_handled).number; }
int32_t current_error_address(bool ask_handled) { return current(ask_handled).address; }
// Trailing spaces of the file name are dropped on the way out.
std::string current_error_file(bool ask_handled) { return rtrim(current(ask_handled).file); }
int32_t current_error_line(bool ask_handled) { return current(ask_handled).line; }
std::string current_error_message(bool ask_handled) { return current(ask_handled).message; }

void clear_pending_error() {
  pending = error_record{};
  pending_error_number = 0;
  message_may_follow = false;
}

void clear_error_unless_detailed() {
  if (pending.detailed == 0) clear_pending_error();
}

void clear_handled_error() { handled = error_record{}; }

void clear_all_errors() {
  clear_pending_error();
  clear_handled_error();
}

error_record& pending_error() { return pending; }
error_record& handled_error() { return handled; }

std::string message_of(int16_t number) {
  switch (number) {
#define TW_ERROR_CASE(id, value, text) \
  case value:                          \
    return text;
    TW_ERRORS(TW_ERROR_CASE)
#undef TW_ERROR_CASE
    default:
      break;
  }
  // Numbers missing from TW_ERRORS get a generic text with the number appended.
  return "Unknown error" + number_text_long(number);
}

void warning(const std::string& text) {
  if (warning_switch != 0) write_stderr("WARNING: " + text + "\n");
}

// The number and its message, then File and Line for a detailed record, then the extra message and
// a blank line.
std::string error_display_text(const error_record& record) {
  std::string text = "Error" + number_text_long(record.number) + ": " + message_of(record.number) + "\n";
  if (record.detailed != 0) {
    std::string line = std::to_string(record.line);
    text += "File: " + rtrim(record.file) + "\n";
    text += "Line: " + line + "\n";
  }
  text += record.message + "\n\n";
  return text;
}

void display_error() { write_stderr(error_display_text(pending)); }
