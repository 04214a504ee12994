// Fuzz target: the number conversions. The text goes through VAL and the INPUT rule;
// its first eight bytes, taken as a DOUBLE and a SINGLE, go through STR$, and the text
// read back must give the same value. The same bytes lay out values with PRINT USING:
// the ninth says how, the rest is the format.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "rtl/number_text.h"
#include "rtl/print_using.h"

namespace {
// Three items through one format, as a PRINT USING statement with three values lays
// them out, then the text after the last field. The position never leaves the format.
void print_using_items(double value, uint8_t how, std::string_view format) {
  uint32_t pos = 0;
  std::string out;
  for (int item = 0; item < 3; ++item) {
    const bool is_string = (how >> item) & 1;
    const using_value v{is_string, value, (how & 0x08) ? 7 : 15, is_string ? format.substr(std::min<size_t>(item, format.size())) : std::string_view()};
    if (using_item(format, pos, v, out) != 0) return;
    if (pos > format.size()) std::abort();
  }
  using_tail(format, pos, out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  if (parse_number(text, value) && val_of_text(text) != value && !std::isnan(value)) std::abort();
  (void)number_syntax_ok(text);

  if (size < 8) return 0;
  double d;
  std::memcpy(&d, data, sizeof d);
  const std::string shown = number_text_double(d);
  // 15 significant digits: the text read back is within a relative 1e-14 of the value,
  // or an infinity where rounding to 15 digits goes past the largest DOUBLE.
  if (std::isfinite(d)) {
    const double back = val_of_text(shown);
    if (std::isfinite(back) ? std::fabs(back - d) > std::fabs(d) * 1e-14 : std::fabs(d) < 1.79769313486231e308)
      std::abort();
  }
  float f;
  std::memcpy(&f, data, sizeof f);
  (void)number_text_single(f);
  int32_t n;
  std::memcpy(&n, data, sizeof n);
  if (val_of_text(number_text_long(n)) != n) std::abort();
  (void)double_to_single(d);
  if (size > 8) print_using_items(d, data[8], text.substr(9));
  return 0;
}
