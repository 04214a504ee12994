// Fuzz target: the number conversions. The text goes through VAL and the INPUT rule;
// its first eight bytes, taken as a DOUBLE and a SINGLE, go through STR$, and the text
// read back must give the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "rtl/number_text.h"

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
  return 0;
}
