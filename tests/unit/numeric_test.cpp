// Numeric escapes: functions, rounding to integers and the random-number generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rtl/numeric.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "tests/support/vm_stack.h"

namespace {

// Size of the data stack rebuilt before each test.
constexpr uint32_t STACK_BYTES = 256;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a freshly reset stack, and errors raised by an escape are cleared afterwards so
// they cannot leak into the next test.
class numeric_escapes : public ::testing::Test {
 protected:
  void SetUp() override {
    test_stack_reset(STACK_BYTES);
  }
  void TearDown() override { clear_all_errors(); }
  // The stack grows downward, so it is empty when sp sits at base plus size.
  bool stack_empty() const { return vm.sp == vm.ss.base + vm.ss.size; }

  // Runs a one-operand escape as compiled code would: push the double, dispatch, pop the result.
  // It then checks that the escape consumed its operand.
  int32_t long_of(int16_t escape, double x) {
    push_double(x);
    escape_dispatch(escape);
    const int32_t v = pop_long();
    EXPECT_TRUE(stack_empty());
    return v;
  }
  double double_of(int16_t escape, double x) {
    push_double(x);
    escape_dispatch(escape);
    const double v = pop_double();
    EXPECT_TRUE(stack_empty());
    return v;
  }
  // RND takes no operand; only its result is popped.
  double rnd() {
    escape_dispatch(ESC_RND);
    return pop_double();
  }
};

// INT floors, FIX truncates, and ROUND16 rounds halves to even. Results keep only their low bits:
// 2^32+3 gives 3, 40000 in 16 bits gives 40000-65536 = -25536, and 32767.5 rounds to 32768, which
// wraps to -32768. NaN, 1E300 and -1E19 give 0.
TEST_F(numeric_escapes, rounding_to_integers) {
  const struct {
    const char* what;
    int16_t escape;
    double x;
    int32_t expected;
  } cases[] = {
      {"INT(-2.5)", ESC_INT, -2.5, -3},
      {"INT(2.7)", ESC_INT, 2.7, 2},
      {"INT(-0.5)", ESC_INT, -0.5, -1},
      {"INT keeps the low 32 bits", ESC_INT, 4294967296.0 + 3, 3},
      {"INT(2^31)", ESC_INT, 2147483648.0, -2147483647 - 1},
      {"INT(NaN)", ESC_INT, NaN, 0},
      {"INT(1E300)", ESC_INT, 1e300, 0},
      {"FIX(-2.5)", ESC_FIX, -2.5, -2},
      {"FIX(2.7)", ESC_FIX, 2.7, 2},
      {"FIX(-4294967297.5)", ESC_FIX, -4294967297.5, -1},
      {"ROUND16(40000)", ESC_ROUND16, 40000.0, -25536},
      {"ROUND16(2.5)", ESC_ROUND16, 2.5, 2},
      {"ROUND16(3.5)", ESC_ROUND16, 3.5, 4},
      {"ROUND16(-2.5)", ESC_ROUND16, -2.5, -2},
      {"ROUND16(2.7)", ESC_ROUND16, 2.7, 3},
      {"ROUND16(32767.5)", ESC_ROUND16, 32767.5, -32768},
      {"ROUND16(-1)", ESC_ROUND16, -1.0, -1},
      {"ROUND16(NaN)", ESC_ROUND16, NaN, 0},
      {"ROUND16(-1E19)", ESC_ROUND16, -1e19, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(long_of(c.escape, c.x), c.expected) << c.what;

  // The smallest long has no positive counterpart, so its ABS comes back unchanged with no error
  // raised.
  push_long(-2147483647 - 1);
  escape_dispatch(ESC_ABS_LONG);
  EXPECT_EQ(pop_long(), -2147483647 - 1);
  push_long(-5);
  escape_dispatch(ESC_ABS_LONG);
  EXPECT_EQ(pop_long(), 5);
  EXPECT_EQ(double_of(ESC_ABS_DOUBLE, -1.5), 1.5);
  EXPECT_FALSE(error_pending());
}

TEST_F(numeric_escapes, functions_of_a_double) {
  EXPECT_DOUBLE_EQ(double_of(ESC_SIN, M_PI / 2), 1.0);
  EXPECT_DOUBLE_EQ(double_of(ESC_COS, 0), 1.0);
  EXPECT_DOUBLE_EQ(double_of(ESC_TAN, M_PI / 4), 1.0);
  EXPECT_DOUBLE_EQ(double_of(ESC_ATN, 1) * 4, M_PI);
  EXPECT_DOUBLE_EQ(double_of(ESC_EXP, 1), M_E);
  EXPECT_DOUBLE_EQ(double_of(ESC_LOG, M_E), 1.0);
  EXPECT_DOUBLE_EQ(double_of(ESC_SQR, 2), M_SQRT2);
  // Invalid arguments give IEEE results, not errors.
  EXPECT_TRUE(std::isnan(double_of(ESC_SQR, -1)));
  EXPECT_FALSE(error_pending());
}

// RANDOMIZE pops its seed from the stack; with seed 0 the first RND is exactly 0.
TEST_F(numeric_escapes, random_sequence_after_randomize) {
  push_double(0.0);
  escape_dispatch(ESC_RANDOMIZE);
  EXPECT_EQ(rnd(), 0.0);
  // The second value is an exact multiple of 2^-31, so an exact comparison is valid.
  EXPECT_EQ(rnd(), 67387907 * std::ldexp(1.0, -31));
  // The same seed repeats the same sequence; every value lies in [0, 1).
  push_double(12.5);
  escape_dispatch(ESC_RANDOMIZE);
  double first[5];
  for (double& v : first) {
    v = rnd();
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
  push_double(12.5);
  escape_dispatch(ESC_RANDOMIZE);
  for (double v : first) EXPECT_EQ(rnd(), v);
  // The seed is taken as a SINGLE: 12.5000000001 is the same single as 12.5.
  push_double(12.5000000001);
  escape_dispatch(ESC_RANDOMIZE);
  EXPECT_EQ(rnd(), first[0]);
  // A new run starts from state 0 again.
  numeric_reset();
  EXPECT_EQ(rnd(), 0.0);
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

// Each listed number is dispatched as an escape and raises Illegal function. Errors are cleared
// before each one so the check sees only that escape's error.
TEST_F(numeric_escapes, reserved_members_are_illegal_functions) {
  for (int16_t number : {0x106, 0x107, 0x109, 0x10A, 0x113}) {
    clear_all_errors();
    escape_dispatch(number);
    EXPECT_EQ(current_error_number(false), ERR_ILLEGAL_FUNCTION) << number;
  }
}

}  // namespace
