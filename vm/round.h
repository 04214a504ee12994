// The one rule for turning a floating value into an integer, shared by the interpreter's
// conversions, the compiler's constant folding and the runtime library.
#pragma once
#include <cmath>
#include <cstdint>

// Nearest, ties to even (the default rounding mode); NaN and anything outside the
// LONG range give -2147483648. Every float and double converts to long double exactly.
inline int32_t round_to_long(long double x) {
  const long double r = std::nearbyint(x);
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// The same rule in 64 bits; NaN and magnitudes of 2^63 or more give -2^63, so the low
// 32 or 16 bits that a caller keeps are 0.
inline int64_t round_to_int64(long double x) {
  const long double r = std::nearbyint(x);
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) return INT64_MIN;
  return static_cast<int64_t>(r);
}
