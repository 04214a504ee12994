// PRINT USING formats. Numbers are rounded in decimal, on the digits PRINT would show,
// so 2.345 in a "#.##" field gives 2.35 although its binary value lies just below.
#include "rtl/print_using.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/error.h"

namespace {
enum field_kind { NO_FIELD, NUMBER_FIELD, FIRST_CHAR_FIELD, WIDTH_FIELD, WHOLE_FIELD };

struct field {
  field_kind kind = NO_FIELD;
  size_t length = 0;      // format characters the field takes
  size_t width = 0;       // a "\  \" field's width
  bool plus = false;      // leading "+": the sign is always shown, before the digits
  char trailing = 0;      // trailing "+" or "-": the sign goes after the number
  bool stars = false;     // "**": blanks on the left become "*"
  bool dollar = false;    // "$$" or "**$": a "$" right before the digits
  bool commas = false;    // "," before the point: digits grouped by three
  bool point = false;
  int before = 0;         // positions before the point (prefix and commas included)
  int after = 0;          // digits after the point
  int exponent = 0;       // exponent digits: 2 for "^^^^", 3 for "^^^^^", else 0
};

char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : '\0'; }

bool starts(std::string_view s, size_t i, std::string_view what) {
  return s.substr(i < s.size() ? i : s.size(), what.size()) == what;
}

field number_field(std::string_view s, size_t p) {
  field f;
  size_t q = p;
  if (at(s, q) == '+') {
    f.plus = true;
    ++q;
  }
  if (starts(s, q, "**$")) {
    f.stars = f.dollar = true;
    f.before = 3;
  } else if (starts(s, q, "**")) {
    f.stars = true;
    f.before = 2;
  } else if (starts(s, q, "$$")) {
    f.dollar = true;
    f.before = 2;
  } else if (!(at(s, q) == '#' || (at(s, q) == '.' && at(s, q + 1) == '#'))) {
    return field{};
  }
  q += static_cast<size_t>(f.before);
  for (;; ++q) {
    const char c = at(s, q);
    if (c == '#') {
      ++f.before;
    } else if (c == ',' && (at(s, q + 1) == '#' || at(s, q + 1) == ',' || at(s, q + 1) == '.')) {
      // a comma that ends the field is literal text, as in "##, ##"
      f.commas = true;
      ++f.before;
    } else {
      break;
    }
  }
  if (at(s, q) == '.') {
    f.point = true;
    for (++q; at(s, q) == '#'; ++q) ++f.after;
  }
  size_t carets = 0;
  while (at(s, q + carets) == '^') ++carets;
  if (carets >= 4) {
    f.exponent = carets >= 5 ? 3 : 2;
    q += static_cast<size_t>(f.exponent) + 2;
  }
  if (!f.plus && (at(s, q) == '+' || at(s, q) == '-')) f.trailing = s[q++];
  f.kind = NUMBER_FIELD;
  f.length = q - p;
  return f;
}

field field_at(std::string_view s, size_t p) {
  field f;
  switch (at(s, p)) {
    case '!': f.kind = FIRST_CHAR_FIELD; f.length = 1; return f;
    case '&': f.kind = WHOLE_FIELD; f.length = 1; return f;
    case '\\': {
      size_t q = p + 1;
      while (at(s, q) == ' ') ++q;
      if (at(s, q) != '\\') return f;
      f.kind = WIDTH_FIELD;
      f.length = f.width = q - p + 1;
      return f;
    }
    default: return number_field(s, p);
  }
}

// Copies literal text from pos to out up to the next field; returns where it starts
// (the format's size at the end). "_" makes the next character literal.
size_t scan_literal(std::string_view s, size_t pos, std::string& out) {
  while (pos < s.size()) {
    if (s[pos] == '_' && pos + 1 < s.size()) {
      out += s[pos + 1];
      pos += 2;
      continue;
    }
    if (field_at(s, pos).kind != NO_FIELD) return pos;
    out += s[pos++];
  }
  return s.size();
}

// A non-negative number as 0.digits x 10^point; no digits for zero.
struct decimal {
  std::string digits;
  int point = 0;
};

void strip_zeros(decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

decimal to_decimal(double x, int significant) {
  decimal d;
  if (x == 0) return d;
  char text[48];
  std::snprintf(text, sizeof text, "%.*e", significant - 1, x);  // d.ddde+x
  for (const char* c = text; *c != 'e' && *c != '\0'; ++c)
    if (*c != '.') d.digits += *c;
  const char* e = std::strchr(text, 'e');
  d.point = (e != nullptr ? std::atoi(e + 1) : 0) + 1;
  strip_zeros(d);
  return d;
}

// Keeps the first keep digits, rounding half away from zero.
void round_digits(decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d = decimal{};
    return;
  }
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    size_t i = d.digits.size();
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[i - 1];
    }
  }
  strip_zeros(d);
}

// The digits from index from (counted from the first significant digit) on, count of
// them, with zeros where the number has none.
std::string digits_of(const decimal& d, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i)
    out += i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
  return out;
}

std::string grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string format_number(const field& f, double x, int significant) {
  if (!std::isfinite(x)) return std::isnan(x) ? "%NAN" : (x < 0 ? "%-INF" : "%INF");
  decimal d = to_decimal(std::fabs(x), significant);
  std::string whole, fraction, exponent;
  bool overflow = false;
  if (f.exponent == 0) {
    round_digits(d, d.point + f.after);
    whole = d.point > 0 ? digits_of(d, 0, d.point) : "0";
    if (f.commas) whole = grouped(whole);
    fraction = digits_of(d, d.point, f.after);
  } else {
    // Without a sign position of its own the first position keeps room for "-".
    int whole_digits = f.before - (f.plus || f.trailing ? 0 : 1) - (f.dollar ? 1 : 0);
    if (whole_digits < 0) whole_digits = 0;
    round_digits(d, whole_digits + f.after);
    const int power = d.digits.empty() ? 0 : d.point - whole_digits;
    whole = digits_of(d, 0, whole_digits);
    fraction = digits_of(d, whole_digits, f.after);
    std::string power_digits = std::to_string(std::abs(power));
    if (power_digits.size() > static_cast<size_t>(f.exponent)) overflow = true;
    else power_digits.insert(0, static_cast<size_t>(f.exponent) - power_digits.size(), '0');
    exponent = std::string("E") + (power < 0 ? "-" : "+") + power_digits;
  }
  const bool negative = x < 0 && !d.digits.empty();  // no "-0.00"
  std::string sign;
  if (f.plus) sign = negative ? "-" : "+";
  else if (negative && f.trailing == 0) sign = "-";
  std::string body = sign + (f.dollar ? "$" : "") + whole;
  const size_t area = static_cast<size_t>(f.before) + (f.plus ? 1 : 0);
  if (body.size() > area && whole == "0" && f.point) body.pop_back();  // ".50" when "0.50" does not fit
  if (body.size() > area) overflow = true;
  std::string out = overflow ? "%" : "";
  if (body.size() < area) out.append(area - body.size(), f.stars ? '*' : ' ');
  out += body;
  if (f.point) out += "." + fraction;
  out += exponent;
  if (f.trailing != 0) out += negative ? '-' : (f.trailing == '+' ? '+' : ' ');
  return out;
}

std::string format_text(const field& f, std::string_view text) {
  switch (f.kind) {
    case FIRST_CHAR_FIELD: return text.empty() ? " " : std::string(1, text[0]);
    case WIDTH_FIELD: {
      std::string out(text.substr(0, f.width));
      out.resize(f.width, ' ');
      return out;
    }
    default: return std::string(text);
  }
}
}  // namespace

int using_item(std::string_view format, uint32_t& pos, const using_value& value, std::string& out) {
  std::string literal;
  size_t start = scan_literal(format, pos, literal);
  if (start >= format.size()) start = scan_literal(format, 0, literal);  // the format again
  if (start >= format.size()) return ERR_ILLEGAL_FUNCTION;
  const field f = field_at(format, start);
  if ((f.kind == NUMBER_FIELD) == value.is_string) return ERR_TYPE_MISMATCH;
  out += literal;
  out += f.kind == NUMBER_FIELD ? format_number(f, value.number, value.digits) : format_text(f, value.text);
  pos = static_cast<uint32_t>(start + f.length);
  return 0;
}

void using_tail(std::string_view format, uint32_t pos, std::string& out) { scan_literal(format, pos, out); }
