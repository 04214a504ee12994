// DOUBLE + - * computed in double with an exact error term must give, bit for bit, the
// long double result rounded to double, on random and on constructed hard operands.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vm/double_ops.h"

namespace {
using ldouble = long double;

enum class operation { add, sub, mul };
const operation operations[] = {operation::add, operation::sub, operation::mul};

double fast(operation o, double a, double b) {
  return o == operation::add ? add_double(a, b) : o == operation::sub ? sub_double(a, b) : mul_double(a, b);
}
double reference(operation o, double a, double b) {
  const ldouble x = a, y = b;
  return to_double(o == operation::add ? x + y : o == operation::sub ? x - y : x * y);
}
double plain(operation o, double a, double b) { return o == operation::add ? a + b : o == operation::sub ? a - b : a * b; }

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Runs the pairs through every operation; counts the pairs where plain double
// arithmetic differs from the reference (the cases the fast path must catch).
struct checker {
  uint64_t pairs = 0, double_rounding = 0, overflow = 0, failures = 0;

  void check(double a, double b) {
    for (operation o : operations) {
      ++pairs;
      const double want = reference(o, a, b), got = fast(o, a, b), naive = plain(o, a, b);
      if (bits(got) != bits(want) && failures++ < 10)
        ADD_FAILURE() << std::hexfloat << "op " << static_cast<int>(o) << " a=" << a << " b=" << b << " got " << got
                      << " want " << want;
      if (std::isfinite(naive) && std::isinf(want)) ++overflow;
      else if (!std::isnan(want) && bits(naive) != bits(want)) ++double_rounding;
    }
  }
  void check_both_ways(double a, double b) {
    check(a, b);
    check(b, a);
    check(-a, b);
    check(a, -b);
  }
};

// A double with the 53-bit integer mantissa m (which may have fewer bits) times 2^e.
double make(uint64_t m, int e) { return std::ldexp(static_cast<double>(m), e); }

// The inverse of an odd number modulo 2^64, by Newton's iteration.
uint64_t inverse_mod(uint64_t odd) {
  uint64_t x = odd;  // right to 3 bits
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}
}  // namespace

TEST(double_ops, special_values_give_the_long_double_results) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.5,
                                      3.0,
                                      std::numeric_limits<double>::denorm_min(),
                                      DBL_MIN,
                                      DBL_MIN * (1 + DBL_EPSILON),
                                      0x1p-960,
                                      0x1p-961 * 3,
                                      0x1p-500,
                                      0x1p500,
                                      0x1p995,
                                      0x1p996,
                                      0x1.fffffffffffffp1023,
                                      0x1.fffffffffffffp1022,
                                      0x1p1023,
                                      0x1.fffffffffffffp969,
                                      0x1.0000000000001p0,
                                      0x1.fffffffffffffp-1,
                                      0x1p-53,
                                      0x1.0000000000001p-53,
                                      0x1.fffffffffffffp-54,
                                      inf,
                                      -inf,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::bit_cast<double>(uint64_t{0xFFF4000000000001})};
  checker c;
  for (double a : values)
    for (double b : values) c.check_both_ways(a, b);
  EXPECT_EQ(c.failures, 0u);
  EXPECT_GT(c.overflow, 0u) << "DBL_MAX plus just under half its place overflows in long double only";
}

TEST(double_ops, random_operands_give_the_long_double_results) {
  std::mt19937_64 random(20261214);
  checker c;
  // Any bit pattern: NaNs, infinities, subnormals and far apart magnitudes.
  for (int i = 0; i < 200000; ++i) c.check(std::bit_cast<double>(random()), std::bit_cast<double>(random()));
  // Overlapping magnitudes anywhere in the range, where sums and products are inexact.
  std::uniform_int_distribution<int> exponent(-1130, 1080), apart(-70, 70);
  for (int i = 0; i < 300000; ++i) {
    const int e = exponent(random);
    c.check_both_ways(make(random() >> 11, e), make(random() >> 11, e + apart(random)));
  }
  EXPECT_EQ(c.failures, 0u);
  EXPECT_GT(c.double_rounding, 100u) << "random inexact results round twice now and then";
}

TEST(double_ops, results_next_to_a_midpoint_give_the_long_double_results) {
  // Sums and products whose exact value lies within a few long double places of the
  // midpoint between two doubles, where rounding twice can differ from rounding once;
  // scaled to every magnitude, down to subnormal results and up to overflow.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> scale(-1100, 1050), offset_bits(0, 44);
  checker c;
  const auto offset = [&] {
    // Mostly tiny distances from the midpoint; sometimes right at the long double
    // rounding's own half-way points (2^40 or 2^41 of the product's dropped bits).
    const int64_t magnitude = static_cast<int64_t>(uint64_t{1} << offset_bits(random)) + (random() % 3) - 1;
    return random() & 1 ? magnitude : -magnitude;
  };
  std::uniform_int_distribution<int> factor_exponent(-1022, 1023);
  for (int i = 0; i < 150000; ++i) {
    // Products: mb = (2^52 or 2^51, plus d) / ma modulo 2^53 puts the 53 (or 52) dropped
    // bits of the 106-bit (or 105-bit) product at half a place plus d.
    const uint64_t ma = (random() >> 11) | (uint64_t{1} << 52) | 1;
    const uint64_t half = random() & 1 ? uint64_t{1} << 52 : uint64_t{1} << 51;
    const uint64_t mb = ((half + static_cast<uint64_t>(offset())) * inverse_mod(ma)) & ((uint64_t{1} << 53) - 1);
    const int e = factor_exponent(random);
    c.check_both_ways(make(ma, e - 52), make(mb, scale(random) - e - 52));
    // Sums: a with an odd last place, and b half that place plus or minus a little,
    // with the little part kept to b's 53 bits; one in eight next to DBL_MAX.
    const bool top = random() % 8 == 0;
    const uint64_t m = top ? (uint64_t{1} << 53) - 1 : (random() >> 11) | (uint64_t{1} << 52);
    const int shift = 11 + static_cast<int>(random() % 42);
    const double b = make((uint64_t{1} << shift) + (random() % 3) - 1, -53 - shift);  // an exact tie too
    const int f = top ? 1023 : scale(random);
    c.check_both_ways(std::ldexp(make(m, -52), f), std::ldexp(b, f));
    // Sums of terms 11 binades apart, one bit past what long double holds: a just
    // below 2, and b taking the sum to a midpoint above 2 plus or minus 2^-63.
    const uint64_t j = (uint64_t{1} << 41) + (random() >> 24), t = random() % 64;
    const double near_two = make((uint64_t{1} << 53) - j, -52);
    const double rest = make(((j + 2 * t + 1) << 11) + (random() % 3) - 1, -63);
    c.check_both_ways(std::ldexp(near_two, f), std::ldexp(rest, f));
  }
  // Products next to DBL_MAX plus half its place, where the long double rounding
  // overflows: ma * mb = (2^54 - 1) * 2^38 + d for an odd ma of 41 bits.
  using u128 = unsigned __int128;
  const u128 edge = (u128{1} << 92) - (u128{1} << 38);
  for (uint64_t ma = (uint64_t{1} << 40) + 1; ma < (uint64_t{1} << 40) + 600000; ma += 2) {
    int64_t d = -static_cast<int64_t>(edge % ma);
    if (d < -static_cast<int64_t>(ma / 2)) d += static_cast<int64_t>(ma);
    if (d > (int64_t{1} << 28) || d < -(int64_t{1} << 28)) continue;
    const uint64_t mb = static_cast<uint64_t>((edge + d) / ma);
    const int e = static_cast<int>(random() % 200) - 100;
    c.check_both_ways(make(ma, e), make(mb, 970 - 38 - e));
  }
  EXPECT_EQ(c.failures, 0u);
  EXPECT_GT(c.double_rounding, 10000u) << "the constructed cases must reach the double rounding";
  EXPECT_GT(c.overflow, 100u) << "and the overflow boundary";
}
