// DOUBLE + - * as the machine defines them: the exact result rounded to long double,
// then to double. Every path of the interpreter computes them here, so the rule has one
// home. The common case runs in double, whose one rounding gives the same result unless
// the long double rounding lands exactly on the midpoint between two doubles; only
// when the operands' bits say that may happen (or the result is tiny, infinite or NaN)
// is the long double route taken.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Rounding a long double to double without an undefined conversion: a value beyond
// DBL_MAX plus half its last place rounds to an infinity, as the hardware would, and
// every NaN becomes the one quiet NaN.
inline double to_double(long double x) {
  if constexpr (LDBL_MANT_DIG > DBL_MANT_DIG) {
    constexpr long double limit = 0x1.fffffffffffff8p+1023L;
    if (std::fabs(x) < limit) [[likely]] return static_cast<double>(x);  // one test for the common case
    if (std::isnan(x)) return std::nan("");
    return x < 0 ? -HUGE_VAL : HUGE_VAL;
  }
  return static_cast<double>(x);
}

namespace double_detail {
constexpr uint64_t EXPONENT = 0x7FF0000000000000;
constexpr uint64_t ONE_BINADE = uint64_t{1} << 52;
// Results below 2^-960 (near the subnormal range, where the grid is coarser) go the
// long double way.
constexpr uint64_t LOWEST = uint64_t{63} << 52;

// Whether the sum p, the double nearest to the exact value p + err, is also what the
// long double route gives. That route differs only when the exact value rounds (to 64 bits)
// onto the midpoint between p and its neighbour on err's side, and the tie then goes
// the other way. Above p that midpoint is 2^(e-53) away for p in [2^e, 2^(e+1)); below
// a power of two it is nearer, but there the tie goes to p itself. The margin of 2^-10
// of the half gap exceeds half a long double place. An exact tie is a long double too,
// so both routes break it to even.
inline bool sum_rounds_once(double p, double err) {
  const uint64_t bits = std::bit_cast<uint64_t>(p);
  const uint64_t exponent = bits & EXPONENT;
  if (exponent - LOWEST >= EXPONENT - LOWEST) return (bits << 1) == 0;  // a zero sum is exact
  const double half_gap = std::bit_cast<double>(exponent - 53 * ONE_BINADE);
  const double distance = std::fabs(err);
  return distance < half_gap * (1 - 0x1p-10) || distance == half_gap;
}
}  // namespace double_detail

inline double add_double(double a, double b) {
  const double s = a + b;
  const uint64_t x = std::bit_cast<uint64_t>(a), y = std::bit_cast<uint64_t>(b);
  // Exponents at most 10 apart: the exact sum has at most 64 bits, so the long double
  // holds it and rounds it once as double does (an overflow included); NaNs excepted.
  using namespace double_detail;
  const uint64_t apart = ((x & EXPONENT) - (y & EXPONENT) + 10 * ONE_BINADE) >> 52;
  if (apart <= 20 && s == s) [[likely]] return s;
  // The sum's exact error (Knuth's two-sum); an overflow gives a NaN error.
  const double b_part = s - a;
  const double err = (a - (s - b_part)) + (b - b_part);
  if (sum_rounds_once(s, err)) [[likely]] return s;
  return to_double(static_cast<long double>(a) + b);
}

inline double sub_double(double a, double b) { return add_double(a, -b); }

inline double mul_double(double a, double b) {
  using namespace double_detail;
  const double p = a * b;
  const uint64_t x = std::bit_cast<uint64_t>(a), y = std::bit_cast<uint64_t>(b);
  const uint64_t exponent = std::bit_cast<uint64_t>(p) & EXPONENT;
  // Normal factors and a normal, not tiny product: the product of the 53-bit mantissas
  // has 106 or 105 bits, and double drops its low 53 or 52. The long double rounding
  // lands on the midpoint without being it only when the bits just below the midpoint's
  // place are all zeros or all ones (bits 42 to 50 cover both lengths) and some lower
  // bit is set; otherwise p is the answer. Bits 0 to 51 of that product are those of
  // the product of the raw bit patterns: the rest of each pattern counts in 2^52s.
  const uint64_t low = x * y;
  const uint64_t window = (low >> 42) & 0x1FF;
  const bool clear = window - 1 < 0x1FE || (low << 22) == 0;
  if (((x & EXPONENT) != 0) & ((y & EXPONENT) != 0) & (exponent - LOWEST < EXPONENT - LOWEST) & clear) [[likely]]
    return p;
  if (p == 0) return p;  // exact, or below half the least subnormal both ways
  return to_double(static_cast<long double>(a) * b);
}
