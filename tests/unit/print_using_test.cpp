// PRINT USING formats: one table per kind of field, then the format's reuse and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rtl/print_using.h"
#include "vm/error.h"

namespace {

// digits is the significant-digit count the value is rounded on: 15 for doubles here, 7 in the
// singles table.
using_value number(double x, int digits = 15) { return using_value{false, x, digits, {}}; }
// A string value; its number part is not used.
using_value text(std::string_view s) { return using_value{true, 0, 15, s}; }

// What PRINT USING format; values prints before its line end (error: the text so far).
std::string lay_out(std::string_view format, const std::vector<using_value>& values, int* error = nullptr) {
  // pos carries the place in the format from item to item, so each item resumes where the last
  // stopped and the format starts over when items outrun its fields. using_tail then adds the
  // literal text up to the next field. On error the text so far is returned, and error holds the
  // last item's code, 0 if all succeeded.
  std::string out;
  uint32_t pos = 0;
  for (const using_value& v : values) {
    const int e = using_item(format, pos, v, out);
    if (error != nullptr) *error = e;
    if (e != 0) return out;
  }
  using_tail(format, pos, out);
  return out;
}

struct number_case {
  const char* format;
  double value;
  const char* text;
};

// Each case is laid out as a single value in its own format.
void check(const number_case* cases, size_t n, int digits = 15) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(lay_out(cases[i].format, {number(cases[i].value, digits)}), cases[i].text)
        << cases[i].format << " " << cases[i].value;
}

// Rounding is half away from zero on the decimal digits, not on the binary value. The doubles
// nearest 2.345 and 1.005 lie slightly below them yet still show 2.35 and 1.01.
TEST(print_using, digits_and_point_round_to_the_field) {
  const number_case cases[] = {
      {"##.##", 0.78, " 0.78"},
      {"###.##", 987.654, "987.65"},
      {"##.##", 2.345, " 2.35"},  // decimal rounding of the shown digits
      {"##.##", -2.345, "-2.35"},
      {"#.##", -0.5, "-.50"},     // the leading 0 gives way to the sign
      {".##", 0.5, ".50"},
      {"#.##", 0, "0.00"},
      {"###", 0.4, "  0"},
      {"###", 2.5, "  3"},        // halves away from zero
      {"###", -2.5, " -3"},
      {"##.#", -0.04, " 0.0"},    // no "-0.0"
      {"####", 1234, "1234"},
      {"##.", 12.3, "12."},
      {"#####.###", 1e-10, "    0.000"},
      {"###.##", 1.005, "  1.01"},
  };
  check(cases, std::size(cases));
}

// When the rounded number needs more integer places than the field has, it is printed in full
// after a % sign.
TEST(print_using, numbers_that_do_not_fit_get_a_percent_sign) {
  const number_case cases[] = {
      {"##.##", 111.22, "%111.22"},
      {".##", 0.999, "%1.00"},    // rounding carries into a new digit
      {"##", -10, "%-10"},
      {"#", 1e20, "%100000000000000000000"},
      {"##", INFINITY, "%INF"},
  };
  check(cases, std::size(cases));
}

// A leading + takes a place and shows + or -. A trailing - shows - or a blank, and a trailing +
// shows either sign.
TEST(print_using, signs_leading_and_trailing) {
  const number_case cases[] = {
      {"+##.##", -68.95, "-68.95"},
      {"+##.##", 2.4, " +2.40"},
      {"+##.##", 55.6, "+55.60"},
      {"+##.##", -0.9, " -0.90"},
      {"##.##-", -68.95, "68.95-"},
      {"##.##-", 22.449, "22.45 "},
      {"##.##+", 7.01, " 7.01+"},
      {"##.##+", -7.01, " 7.01-"},
  };
  check(cases, std::size(cases));
}

// $$ puts a dollar just before the first digit, and ** fills leading blanks with stars. A comma
// before the point groups thousands. 765.1 fills the field, so no star is left.
TEST(print_using, dollar_stars_and_commas) {
  const number_case cases[] = {
      {"$$###.##", 456.78, " $456.78"},
      {"$$#.##", -4.5, "-$4.50"},
      {"**#.#", 12.39, "*12.4"},
      {"**#.#", -0.9, "*-0.9"},
      {"**#.#", 765.1, "765.1"},
      {"**$##.##", 2.34, "***$2.34"},
      {"####,.##", 1234.5, "1,234.50"},
      {"#,###,###", 1234567, "1,234,567"},
      {"##,###", 12, "    12"},
      {"**,###", 1234, "*1,234"},
  };
  check(cases, std::size(cases));
}

// Four carets make an E field with a two-digit exponent. An exponent of 123 needs five carets;
// with four it is flagged with %.
TEST(print_using, exponent_fields) {
  const number_case cases[] = {
      {"##.##^^^^", 234.56, " 2.35E+02"},
      {"##.##^^^^", -234.56, "-2.35E+02"},
      {".####^^^^-", -888888, ".8889E+06-"},
      {"+.##^^^^", 123, "+.12E+03"},
      {"###.##^^^^", 234.56, " 23.46E+01"},
      {"##.##^^^^", 0, " 0.00E+00"},
      {"##.##^^^^", 0.000123, " 1.23E-04"},
      {"##.##^^^^^", 1e123, " 1.00E+123"},
      {"##.##^^^^", 1e123, "% 1.00E+123"},
      {"##.##^^^^", 9.999, " 1.00E+01"},  // rounding moves the exponent
      {"##.##^^^", 1, " 1.00^^^"},        // three carets are literal text
  };
  check(cases, std::size(cases));
}

// Rounding works on the value as shown to 7 digits. So the single nearest 1.005 still gives 1.01,
// and 0.1 shows no binary tail.
TEST(print_using, singles_round_on_the_digits_they_show) {
  const number_case cases[] = {
      {"#.##", static_cast<float>(1.005), "1.01"},  // the single 1.005 lies below 1.005
      {"#######", static_cast<float>(1234567.0), "1234567"},
      {"##.######", static_cast<float>(0.1), " 0.100000"},
  };
  check(cases, std::size(cases), 7);
}

// ! takes one character, or a blank for empty text. Backslashes with n spaces between take n+2
// characters, padded with blanks. & takes the whole text.
TEST(print_using, string_fields) {
  const struct {
    const char* format;
    const char* value;
    const char* text;
  } cases[] = {
      {"!", "Hello", "H"},
      {"!", "", " "},
      {"\\  \\", "abcdefg", "abcd"},
      {"\\  \\", "ab", "ab  "},
      {"\\\\", "xyz", "xy"},
      {"&", "whole text", "whole text"},
      {"[&]", "", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(lay_out(c.format, {text(c.value)}), c.text) << c.format;
}

// Output stops at the first field after the last item. An underscore makes the next character
// literal, and a trailing underscore is printed itself.
TEST(print_using, literal_text_and_reuse_of_the_format) {
  EXPECT_EQ(lay_out("##.##   ", {number(10.2), number(5.3), number(66.789), number(0.234)}),
            "10.20    5.30   66.79    0.23   ");
  EXPECT_EQ(lay_out("x=## ", {number(1), number(2)}), "x= 1 x= 2 ");
  EXPECT_EQ(lay_out("Total: ## items, ## left", {number(5)}), "Total:  5 items, ");
  EXPECT_EQ(lay_out("_!##.##_!", {number(12.34)}), "!12.34!");
  EXPECT_EQ(lay_out("_#_&_\\_", {}), "#&\\_");
  EXPECT_EQ(lay_out("##, ##", {number(1), number(2)}), " 1,  2");
  EXPECT_EQ(lay_out("& is ### years", {text("Ann"), number(42)}), "Ann is  42 years");
  EXPECT_EQ(lay_out("+ and - and . and $ and *", {}), "+ and - and . and $ and *");
  EXPECT_EQ(lay_out("end_", {}), "end_");
}

// In each case the first item already fails, so nothing is written. A format with no field gives
// Illegal function, and a value of the wrong kind for its field gives Type mismatch.
TEST(print_using, errors_leave_the_output_alone) {
  int error = 0;
  EXPECT_EQ(lay_out("no fields", {number(1)}, &error), "");
  EXPECT_EQ(error, ERR_ILLEGAL_FUNCTION);
  EXPECT_EQ(lay_out("", {text("a")}, &error), "");
  EXPECT_EQ(error, ERR_ILLEGAL_FUNCTION);
  EXPECT_EQ(lay_out("\\ x", {text("a")}, &error), "");  // a backslash without its pair
  EXPECT_EQ(error, ERR_ILLEGAL_FUNCTION);
  EXPECT_EQ(lay_out("a ##", {text("a")}, &error), "");
  EXPECT_EQ(error, ERR_TYPE_MISMATCH);
  EXPECT_EQ(lay_out("a & b", {number(1)}, &error), "");
  EXPECT_EQ(error, ERR_TYPE_MISMATCH);
  // A position past the end of a format that has since shrunk starts it over.
  std::string out;
  // A position past the end is treated as 0. After "<#" pos is 2, pointing at ">" for using_tail
  // to write.
  uint32_t pos = 1000;
  EXPECT_EQ(using_item("<#>", pos, number(7), out), 0);
  EXPECT_EQ(out, "<7");
  EXPECT_EQ(pos, 2u);
}

}  // namespace
