// The numbered error state: first error wins, detailed records, messages, display.
#include <gtest/gtest.h>

#include "vm/error.h"

namespace {
// The error state is global, so it is cleared both before and after each test to keep tests from
// affecting each other.
class error_state : public testing::Test {
 protected:
  void SetUp() override { clear_all_errors(); }
  void TearDown() override { clear_all_errors(); }
};
}  // namespace

TEST_F(error_state, first_error_wins_and_raise_of_zero_changes_nothing) {
  // A raise of 0 leaves no pending error, and after 57 is pending neither 53 nor 0 replaces it.
  raise_error(0);
  EXPECT_FALSE(error_pending());
  raise_error(57);
  raise_error(53);
  raise_error(0);
  EXPECT_EQ(current_error_number(false), 57);
  // A new error is taken only once the pending one has been cleared.
  clear_pending_error();
  EXPECT_FALSE(error_pending());
  raise_error(53);
  EXPECT_EQ(current_error_number(false), 53);
}

TEST_F(error_state, a_message_belongs_to_its_error) {
  raise_error(57);
  set_error_message("first");
  raise_error(53);  // ignored
  // The message goes with the pending error 57; since 53 was ignored, "second" does not replace
  // "first".
  set_error_message("second");
  EXPECT_EQ(current_error_number(false), 57);
  EXPECT_EQ(current_error_message(false), "first");
}

TEST_F(error_state, detailed_record_survives_plain_raises_and_soft_clears) {
  raise_error(57);
  raise_detailed(2022, 0x40, "PROG.BAS   ", 12, "Undefined symbol X");
  EXPECT_EQ(current_error_number(false), 2022) << "a detailed raise replaces a plain one";
  raise_error(53);
  // A detailed raise replaces a pending plain one, but not another detailed one, and a plain raise
  // does not replace it either.
  raise_detailed(2027, 0, "OTHER.BAS", 1, "");
  EXPECT_EQ(current_error_number(false), 2022);
  EXPECT_EQ(current_error_file(false), "PROG.BAS") << "trailing blanks removed";
  EXPECT_EQ(current_error_line(false), 12);
  EXPECT_EQ(current_error_address(false), 0x40);
  EXPECT_EQ(current_error_message(false), "Undefined symbol X");
  // The soft clear keeps the detailed record; only clear_pending_error removes it.
  clear_error_unless_detailed();
  EXPECT_EQ(current_error_number(false), 2022);
  clear_pending_error();
  EXPECT_FALSE(error_pending());
}

TEST_F(error_state, current_values_fall_back_to_the_handled_record) {
  handled_error().number = 2048;
  handled_error().address = 0x99;
  // With true and nothing pending, the handled record answers; with false it does not. A pending
  // error takes precedence, and clear_all_errors empties both.
  EXPECT_EQ(current_error_number(true), 2048);
  EXPECT_EQ(current_error_number(false), 0);
  EXPECT_EQ(current_error_address(true), 0x99);
  raise_error(5);
  EXPECT_EQ(current_error_number(true), 5);
  clear_all_errors();
  EXPECT_EQ(current_error_number(true), 0);
}

TEST_F(error_state, message_of_numbers) {
  const struct {
    int16_t number;
    const char* text;
  } cases[] = {{12, "Unknown error 12"},    {2048, "Division by zero"}, {51, "Internal error"},
               {1000, "Internal error"},    {16, "String is too comples"},  {2032, "Program terminated"},
               {-3, "Unknown error-3"},     {3000, "Terminated by control-c"}};
  // An unknown number is appended right after "Unknown error", so -3 gives "Unknown error-3"; 51
  // and 1000 both map to "Internal error".
  for (const auto& c : cases) EXPECT_EQ(message_of(c.number), c.text) << c.number;
}

TEST_F(error_state, display_text) {
  raise_error(2047);
  // A plain error gives the heading line and two extra newlines; a detailed one puts File, Line
  // and its message between.
  EXPECT_EQ(error_display_text(pending_error()), "Error 2047: File not found\n\n\n");
  clear_pending_error();
  raise_detailed(2022, 0, "A.BAS", 7, "Undefined symbol");
  EXPECT_EQ(error_display_text(pending_error()), "Error 2022: Undefined symbol\nFile: A.BAS\nLine: 7\nUndefined symbol\n\n");
}
