// Conversions between numbers and their BASIC text forms (STR$, PRINT, WRITE, VAL, INPUT).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// STR$ text of a DOUBLE: 15 significant digits, plain or scientific notation, a blank
// before a non-negative value and "-" before a negative one, nothing after the number.
// Examples: 5 -> " 5", 0.05 -> " .05", 1E20 -> " 1E+20", -2.5 -> "-2.5".
// Infinities and NaN give " INF", "-INF" and " NAN".
std::string number_text_double(double x);

// STR$ text of a SINGLE: the same rules with 7 significant digits.
// Examples: 12345678 -> " 1.234568E+7", 0.00001234 -> " 1.234E-5".
std::string number_text_single(float x);

// STR$ text of an INTEGER or LONG: " 123", "-123".
std::string number_text_long(int32_t x);
// The same text written into a caller's buffer, for the paths that run per item.
struct long_text {
  // The text ends at the end of the array. Larger than the 11 characters need, so the
  // record is returned in the caller's memory rather than packed into registers.
  char text[16];
  uint8_t start;
  std::string_view view() const { return std::string_view(text + start, sizeof text - start); }
};
long_text number_text_long_in_place(int32_t x);

// The number syntax rule that INPUT and READ apply before converting an item: digits,
// one "." before any other non-digit, "&H" with hexadecimal digits, and any other
// character except A to F; checked on the upper-cased text. "" passes.
// "12", "1.5", "&HFF", "-3", "12X" pass; "1E5", "-1.5", "1.2.3", "&G1" fail.
bool number_syntax_ok(std::string_view text);

// VAL: the value of the number at the start of the text. Leading blanks are skipped;
// then an optional sign and either decimal digits with an optional "." and an optional
// exponent ("E" or "D", optional sign, digits), or "&H" and hexadecimal digits (taken
// as a 32-bit two's-complement value, so "&HFFFFFFFF" is -1). The scan stops at the
// first character that does not fit; 0 when no digits were found. Decimal text is
// converted correctly rounded; too large a value gives an infinity, too small a zero.
double val_of_text(std::string_view text);

// Both together, as numeric INPUT items need them: false when the text fails the
// syntax rule; otherwise value = VAL(text) (0 for "") and true.
bool parse_number(std::string_view text, double& value);

// DOUBLE to SINGLE as the IEEE conversion gives it (nearest, ties to even), with
// values beyond the SINGLE range becoming infinities instead of undefined behaviour.
float double_to_single(double x);
