// PRINT USING: values laid out by a format string of numeric and string fields with
// literal text around them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// One value for a field. A number carries the count of significant digits it is shown
// with (7 for a SINGLE, 15 otherwise), so it rounds as PRINT shows it.
struct using_value {
  bool is_string = false;
  double number = 0;
  int digits = 15;
  std::string_view text;
};

// Appends to out the literal text from pos up to the next field (starting over at the
// format's beginning when the end is reached) and the value laid out in that field;
// pos moves past the field. Returns 0, or the error: ERR_ILLEGAL_FUNCTION when the
// format has no field, ERR_TYPE_MISMATCH when the field's kind (numeric or string) does not fit the value.
int using_item(std::string_view format, uint32_t& pos, const using_value& value, std::string& out);

// Appends the literal text from pos up to the next field or the end of the format.
void using_tail(std::string_view format, uint32_t pos, std::string& out);
