// PRINT, WRITE, TAB and WIDTH: text written on a channel with wrapping at its width,
// the console's text to standard output and a file's at its current position.
#include "rtl/output.h"

#include <string>

#include "host/console.h"
#include "rtl/file_calls.h"
#include "rtl/files.h"
#include "rtl/number_text.h"
#include "rtl/print_using.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
constexpr int32_t ZONE_WIDTH = 14;

// A channel that takes output: the console or a file; the DATA list refuses.
channel* output_channel(int32_t f) {
  channel* c = find_channel(f, true);
  if (c == nullptr) return nullptr;
  if (c->kind == CHANNEL_DATA) {
    raise_error(ERR_ILLEGAL_FUNCTION);
    return nullptr;
  }
  return c;
}

void put_piece(channel& c, std::string_view piece) {
  if (c.kind == CHANNEL_CONSOLE) {
    console_write(piece);
  } else {
    file_channel_write(c, piece.data(), static_cast<uint32_t>(piece.size()));
  }
}

void put_line_end(channel& c) {
  if (c.kind == CHANNEL_CONSOLE) {
    console_line_end();
  } else {
    file_channel_write(c, "\r\n", 2);
  }
  c.column = 1;
}

void advance_column(channel& c, size_t k) {
  const int64_t column = int64_t{c.column} + static_cast<int64_t>(k);
  c.column = column > INT32_MAX ? INT32_MAX : static_cast<int32_t>(column);
}

void write_on(channel& c, std::string_view text) {
  if (c.width == 0) {  // the common case: nothing to wrap
    if (text.empty()) return;
    put_piece(c, text);
    if (!error_pending()) advance_column(c, text.size());
    return;
  }
  // 64-bit arithmetic: the width and column are program values and may be extreme.
  while (!text.empty()) {
    int64_t k = int64_t{c.width} - c.column + 1;
    if (k > static_cast<int64_t>(text.size())) k = static_cast<int64_t>(text.size());
    if (k < 0) k = 0;
    const std::string_view piece = text.substr(0, static_cast<size_t>(k));
    put_piece(c, piece);
    if (error_pending()) return;
    if (piece.size() == text.size()) {
      advance_column(c, piece.size());
      return;
    }
    put_line_end(c);
    if (error_pending()) return;
    text.remove_prefix(piece.size());
  }
}

std::string without_leading_blanks(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Pops f and then the value the caller pops, and writes its text.
void print_text(int32_t f, std::string_view text) {
  if (error_pending()) return;
  channel_write_text(f, text);
}

// PRINT USING keeps f, the format and the position in it on the stack from item to
// item (the value popped first): a FUNCTION called by a later item may print with a
// format of its own in between.
void print_using(const using_value& value) {
  const int32_t at = pop_long();
  const uint32_t format = pop32();
  const int32_t f = pop16();
  uint32_t pos = at < 0 ? 0 : static_cast<uint32_t>(at);
  if (!error_pending()) {
    std::string out;
    const int error = using_item(string_get(format), pos, value, out);
    if (error != 0) raise_error(error);
    else channel_write_text(f, out);
  }
  push_long(f);
  push32(format);
  push_long(static_cast<int32_t>(pos));
}
}  // namespace

void channel_write_text(int32_t f, std::string_view text) {
  channel* c = output_channel(f);
  if (c != nullptr) write_on(*c, text);
}

void channel_end_line(int32_t f) {
  channel* c = output_channel(f);
  if (c != nullptr) put_line_end(*c);
}

int32_t channel_position(int32_t f) {
  channel* c = output_channel(f);
  if (c == nullptr) return 1;
  if (c->kind == CHANNEL_CONSOLE) return c->column;
  // A file's byte position, whatever its mode (LOC would count records).
  const int64_t at = file_channel_position(*c);
  return at < 0 || at >= INT32_MAX ? 1 : static_cast<int32_t>(at + 1);
}

// ---- Escapes

void esc_print_long() {
  const int32_t f = pop16();
  const int32_t x = pop_long();
  print_text(f, number_text_long_in_place(x).view());
}

void esc_print_single() {
  const int32_t f = pop16();
  const float x = pop_single();
  print_text(f, number_text_single(x));
}

void esc_print_double() {
  const int32_t f = pop16();
  const double x = pop_double();
  print_text(f, number_text_double(x));
}

void esc_print_string() {
  stack_operands operands(8);
  const int32_t f = operands.take16();
  const uint32_t s = operands.take32();
  if (error_pending()) return;
  print_text(f, string_view_of(s));  // writing output leaves the store as it is
}

void esc_write_long() {
  const int32_t f = pop16();
  const int32_t x = pop_long();
  print_text(f, without_leading_blanks(number_text_long(x)));
}

void esc_write_single() {
  const int32_t f = pop16();
  const float x = pop_single();
  print_text(f, without_leading_blanks(number_text_single(x)));
}

void esc_write_double() {
  const int32_t f = pop16();
  const double x = pop_double();
  print_text(f, without_leading_blanks(number_text_double(x)));
}

void esc_write_string() {
  const int32_t f = pop16();
  const uint32_t s = pop32();
  if (error_pending()) return;
  std::string quoted = "\"";
  quoted += string_get(s);
  quoted += '"';
  print_text(f, quoted);
}

void esc_print_zone() {
  const int32_t f = pop16();
  if (error_pending()) return;
  const int32_t position = channel_position(f);
  if (error_pending()) return;
  channel_write_text(f, std::string(static_cast<size_t>(ZONE_WIDTH - position % ZONE_WIDTH), ' '));
}

void esc_print_newline() {
  const int32_t f = pop16();
  if (!error_pending()) channel_end_line(f);
}

void esc_write_comma() {
  const int32_t f = pop16();
  print_text(f, ",");
}

void esc_print_query() {
  const int32_t f = pop16();
  print_text(f, "?");
}

void esc_tab() {
  const int32_t f = pop16();
  const int32_t n = pop_long();
  const uint32_t result = pop32();
  if (error_pending()) return;
  const int32_t position = channel_position(f);
  if (error_pending()) return;
  const int64_t blanks = int64_t{n} - position;
  if (blanks > int64_t{MEMORY_HIGH}) {
    raise_error(ERR_MEMORY);  // more blanks than the store could ever hold
    return;
  }
  string_set(result, std::string(blanks > 0 ? static_cast<size_t>(blanks) : 0, ' '));
}

void esc_spc() {
  const int32_t n = pop16();
  const uint32_t result = pop32();
  if (!error_pending()) string_set(result, std::string(n > 0 ? static_cast<size_t>(n) : 0, ' '));
}

void esc_using_long() {
  const int32_t x = pop_long();
  print_using(using_value{false, static_cast<double>(x), 15, {}});
}

void esc_using_single() {
  const float x = pop_single();
  print_using(using_value{false, static_cast<double>(x), 7, {}});
}

void esc_using_double() {
  const double x = pop_double();
  print_using(using_value{false, x, 15, {}});
}

void esc_using_string() {
  const uint32_t s = pop32();
  const std::string text = error_pending() ? std::string() : string_get(s);
  print_using(using_value{true, 0, 15, text});
}

// After the last item: the literal text up to the next field; f stays for the line end.
void esc_using_end() {
  const int32_t at = pop_long();
  const uint32_t format = pop32();
  const int32_t f = pop16();
  if (!error_pending()) {
    std::string out;
    using_tail(string_get(format), at < 0 ? 0 : static_cast<uint32_t>(at), out);
    channel_write_text(f, out);
  }
  push_long(f);
}
