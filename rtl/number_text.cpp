// Number to text (STR$ rules) and text to number (VAL and the INPUT syntax rule).
#include "rtl/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Decimal digits of a positive finite magnitude rounded to n significant digits:
// digits without trailing zeros, and the decimal exponent of the first digit.
// printf converts the exact binary value with correct rounding, which hand-written
// digit loops get wrong near ties.
void significant_digits(double magnitude, int n, std::string& digits, int& exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", n - 1, magnitude);
  digits.clear();
  const char* p = text;
  for (; *p != 'e' && *p != '\0'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  exponent = 0;
  if (*p == 'e') exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string format_number(double x, int n) {
  if (std::isnan(x)) return " NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : " INF";
  std::string out = x < 0 ? "-" : " ";
  if (x == 0) return out + "0";  // -0 too: it is not negative
  std::string digits;
  int exponent = 0;
  significant_digits(std::fabs(x), n, digits, exponent);
  const int k = static_cast<int>(digits.size());
  const int before = exponent >= 0 ? exponent + 1 : 0;  // digits before the point
  const int after = exponent >= 0 ? std::max(0, k - exponent - 1) : k - exponent - 1;
  const bool plain = after == 0 ? before <= n : after <= n;
  if (plain) {
    if (exponent >= 0) {
      out += digits.substr(0, std::min(k, before));
      if (k < before) out.append(before - k, '0');
      if (after > 0) {
        out += '.';
        out += digits.substr(before);
      }
    } else {
      out += ".";
      out.append(-exponent - 1, '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (k > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "E-" : "E+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
int hex_value(char c) {
  c = upper_ascii(c);
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string number_text_double(double x) { return format_number(x, 15); }

std::string number_text_single(float x) { return format_number(static_cast<double>(x), 7); }

long_text number_text_long_in_place(int32_t x) {
  // Two digits per division, from a table of the pairs 00 to 99, from the last digit
  // backwards; the magnitude of -2147483648 fits unsigned.
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  long_text out;
  uint32_t m = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
  char* at = out.text + sizeof out.text;
  while (m >= 100) {
    at -= 2;
    std::memcpy(at, pairs + 2 * (m % 100), 2);
    m /= 100;
  }
  if (m >= 10) {
    at -= 2;
    std::memcpy(at, pairs + 2 * m, 2);
  } else {
    *--at = static_cast<char>('0' + m);
  }
  *--at = x < 0 ? '-' : ' ';
  out.start = static_cast<uint8_t>(at - out.text);
  return out;
}

std::string number_text_long(int32_t x) { return std::string(number_text_long_in_place(x).view()); }

bool number_syntax_ok(std::string_view text) {
  size_t at = 0;
  bool hex = false;
  if (!text.empty() && text[0] == '&') {
    if (text.size() < 2 || upper_ascii(text[1]) != 'H') return false;
    hex = true;
    at = 2;
  }
  bool non_digit_seen = false;
  for (; at < text.size(); ++at) {
    const char c = upper_ascii(text[at]);
    if (is_digit(c)) continue;
    if (c >= 'A' && c <= 'F') {
      if (!hex) return false;
    } else if (c == '.') {
      if (hex || non_digit_seen) return false;
    }
    non_digit_seen = true;
  }
  return true;
}

double val_of_text(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at + 1 < text.size() && text[at] == '&' && upper_ascii(text[at + 1]) == 'H') {
    uint32_t value = 0;  // wraps: only the low 32 bits are kept
    for (at += 2; at < text.size() && hex_value(text[at]) >= 0; ++at)
      value = value * 16 + static_cast<uint32_t>(hex_value(text[at]));
    const double signed_value = static_cast<int32_t>(value);
    return negative ? -signed_value : signed_value;
  }
  // Gather the decimal number in the plain form strtod reads the same in every
  // locale that keeps "." as the point (the runtime never changes the locale):
  // digits, ".", "e", exponent.
  std::string number;
  bool any_digit = false, point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (is_digit(c)) {
      any_digit = true;
      number += c;
    } else if (c == '.' && !point) {
      point = true;
      number += c;
    } else {
      break;
    }
  }
  if (!any_digit) return 0;
  long exponent = 0;
  const char marker = at < text.size() ? upper_ascii(text[at]) : '\0';
  if (marker == 'E' || marker == 'D') {
    size_t e = at + 1;
    bool exponent_negative = false;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) exponent_negative = text[e++] == '-';
    if (e < text.size() && is_digit(text[e])) {
      for (; e < text.size() && is_digit(text[e]); ++e)
        if (exponent < 100000) exponent = exponent * 10 + (text[e] - '0');  // saturates
      if (exponent_negative) exponent = -exponent;
      number += 'e';
      number += std::to_string(exponent);
    }
  }
  // strtod rounds correctly; beyond the range it gives an infinity, below it zero.
  const double value = std::strtod(number.c_str(), nullptr);
  return negative ? -value : value;
}

bool parse_number(std::string_view text, double& value) {
  value = 0;
  if (!number_syntax_ok(text)) return false;
  value = val_of_text(text);
  return true;
}

float double_to_single(double x) {
  // The largest double that still rounds to the largest finite single; beyond it
  // the IEEE result is an infinity.
  constexpr double limit = 0x1.ffffffp127;
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  if (x >= limit) return std::numeric_limits<float>::infinity();
  if (x <= -limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}
