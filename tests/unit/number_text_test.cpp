// Number text (STR$ rules), the INPUT number syntax rule and VAL.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "rtl/number_text.h"

namespace {

// The cases mark where plain notation ends. A value prints plainly while its integer digits, or
// its fraction digits, fit in 15 places; otherwise it prints in E form. For example,
// 999999999999999 has 15 integer digits and stays plain, while 1e15 has 16 and becomes " 1E+15".
// Non-negative values, negative zero among them, start with a blank where a negative value has its
// minus sign.
TEST(number_text, doubles_plain_or_scientific_with_15_digits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {5, " 5"},
      {0.05, " .05"},
      {2000, " 2000"},
      {1e20, " 1E+20"},
      {-2.5, "-2.5"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.1, " .1"},
      {0.1 + 0.2, " .3"},
      {1.0 / 3, " .333333333333333"},
      {2.0 / 3, " .666666666666667"},
      {-100.25, "-100.25"},
      {999999999999999, " 999999999999999"},  // 15 integer digits: plain
      {1e15, " 1E+15"},                       // 16 integer digits: scientific
      {1e14, " 100000000000000"},
      {123456789012345678.0, " 1.23456789012346E+17"},
      {9999999999999999.0, " 1E+16"},  // rounding carries into a new digit
      {123456789012.5, " 123456789012.5"},
      {1e-15, " .000000000000001"},  // 15 fraction digits: plain
      {1e-16, " 1E-16"},
      {1.5e-14, " .000000000000015"},  // 15 fraction digits
      {1.5e-15, " 1.5E-15"},           // 16 fraction digits
      {1.5e-10, " .00000000015"},
      {-1.25e-300, "-1.25E-300"},
      {DBL_MAX, " 1.79769313486232E+308"},
      {2147483647.0, " 2147483647"},
  };
  // The streamed value names the failing case in the gtest message.
  for (const auto& c : cases) EXPECT_EQ(number_text_double(c.value), c.text) << c.value;
}

// Singles follow the same layout with 7 significant digits. 12345678 rounds to 1.234568 but needs
// 8 integer places, so it goes to E form; 1234567 fits in 7 and stays plain. 9999999.5 rounds up
// into an eighth digit and so also becomes E form.
TEST(number_text, singles_with_7_digits) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {12345678.0f, " 1.234568E+7"},
      {0.00001234f, " 1.234E-5"},
      {1234567.0f, " 1234567"},
      {10000000.0f, " 1E+7"},
      {16777216.0f, " 1.677722E+7"},
      {0.1f, " .1"},  // the single nearest 0.1 is 0.100000001...
      {3.14159265f, " 3.141593"},
      {1e-7f, " .0000001"},
      {1.5e-7f, " 1.5E-7"},
      {-2.5f, "-2.5"},
      {9999999.5f, " 1E+7"},
      {0.5f, " .5"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text_single(c.value), c.text) << c.value;
}

TEST(number_text, longs_and_special_values) {
  EXPECT_EQ(number_text_long(0), " 0");
  EXPECT_EQ(number_text_long(42), " 42");
  // The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an int,
  // so negating it would give a wider type.
  EXPECT_EQ(number_text_long(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(number_text_long(2147483647), " 2147483647");
  // Digits go out in pairs: every count of them, odd and even, and the pair ends.
  for (const int32_t x : {7, 9, 10, 99, 100, 101, 999, 1000, 12345, 100000, 999999, 1234567, -5, -10, -100, -99999})
    EXPECT_EQ(number_text_long(x), (x < 0 ? "" : " ") + std::to_string(x)) << x;
  // Infinity and NaN keep the number sign column: a blank before INF and NAN, a minus before
  // negative infinity.
  EXPECT_EQ(number_text_double(std::numeric_limits<double>::infinity()), " INF");
  EXPECT_EQ(number_text_double(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(number_text_double(std::nan("")), " NAN");
}

// The INPUT rule is not ordinary numeric parsing. An empty item, trailing text after digits
// ("12X"), a bare "&H" and a leading plus all pass. Exponents, "&G" and two points are refused.
// "-3" passes but "-1.5" does not, and "1.5 " passes while "1 .5" does not.
TEST(number_text, syntax_rule_of_input_items) {
  for (const char* good : {"12", "1.5", "&HFF", "&hff", "-3", "12X", "", ".5", "&H", "1.5 ", "+7"})
    EXPECT_TRUE(number_syntax_ok(good)) << good;
  for (const char* bad : {"1E5", "-1.5", "1.2.3", "&G1", "&", "1e5", "ABC", "&H1.5", "1 .5"})
    EXPECT_FALSE(number_syntax_ok(bad)) << bad;
}

// VAL reads the longest leading number and ignores the rest. D works like E for the exponent, and
// an exponent with no digits is dropped, so "1E" gives 1. &H text is read as 32 bits, so
// &HFFFFFFFF gives -1. Text with no leading digits gives 0.
TEST(number_text, val_reads_the_leading_number) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"12", 12},
      {"   42", 42},
      {"-3.5", -3.5},
      {"+7", 7},
      {".5", 0.5},
      {"-.25", -0.25},
      {"5.", 5},
      {"1E3", 1000},
      {"1.5e-2x", 0.015},
      {"2D2", 200},
      {"1E", 1},
      {"1E+", 1},
      {"12X", 12},
      {"1 2", 1},
      {"1.2.3", 1.2},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H7FFFFFFF", 2147483647},
      {"&HFFFFFFFF", -1},
      {"&H", 0},
      {"&G1", 0},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"0.1", 0.1},
      {"1e-400", 0},
      {"1e-310", 1e-310},  // a subnormal is kept, not flushed to zero
      {"0e999999", 0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) EXPECT_EQ(val_of_text(c.text), c.value) << c.text;
  // Overflow gives infinity, and the sign is kept even when the mantissa is tiny.
  EXPECT_EQ(val_of_text("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(val_of_text("-0.00001e99999"), -std::numeric_limits<double>::infinity());
}

// parse_number refuses what number_syntax_ok refuses. On success it stores the VAL result, so ""
// overwrites the 99 with 0.
TEST(number_text, parse_number_checks_the_syntax_first) {
  double v = 99;
  EXPECT_FALSE(parse_number("-1.5", v));
  EXPECT_TRUE(parse_number("12X", v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(parse_number("", v));
  EXPECT_EQ(v, 0);
}

// Values beyond the float range become a signed infinity, and NaN stays NaN.
TEST(number_text, double_to_single_saturates_to_infinity) {
  EXPECT_EQ(double_to_single(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(double_to_single(-1e39), -std::numeric_limits<float>::infinity());
  // 0x1.fffffefp127 lies above FLT_MAX (0x1.fffffep127) but below the halfway point to 2^128, so
  // it rounds to FLT_MAX, not to infinity.
  EXPECT_EQ(double_to_single(0x1.fffffefp127), FLT_MAX);  // rounds down to the largest
  EXPECT_EQ(double_to_single(0.1), 0.1f);
  EXPECT_TRUE(std::isnan(double_to_single(std::nan(""))));
}

}  // namespace
