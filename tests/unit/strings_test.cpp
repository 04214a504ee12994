// String descriptors and the string escapes, driven through the data stack.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "tests/support/vm_stack.h"

namespace {

// Size in bytes of the data stack each test starts with.
constexpr uint32_t STACK_BYTES = 4096;

class strings_escapes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets an empty stack, so stack_empty can check that an escape popped exactly its
    // operands.
    test_stack_reset(STACK_BYTES);
  }
  void TearDown() override { clear_all_errors(); }

  static uint32_t text(std::string_view s) { return test_string(s); }
  // A descriptor is three 32-bit words: capacity at +0, length at +4 and the text block's address
  // at +8.
  static uint32_t capacity(uint32_t d) { return mem_read32(d); }
  static uint32_t length(uint32_t d) { return mem_read32(d + 4); }
  static uint32_t block(uint32_t d) { return mem_read32(d + 8); }
  // The stack grows down from the top of its segment, so it is empty exactly when sp is back at
  // base + size.
  bool stack_empty() const { return vm.sp == vm.ss.base + vm.ss.size; }

  // A string function: res$ is pushed first, then the operands; the escape overwrites
  // res$ and leaves nothing on the stack.
  std::string result_of(int16_t escape, const std::function<void()>& push_operands) {
    // The result descriptor starts as "old", so a result that fails to overwrite it shows up in
    // the comparison.
    const uint32_t result = text("old");
    // Concatenation alone takes res$ on top of its operands.
    if (escape != ESC_STR_CONCAT) push32(result);
    push_operands();
    if (escape == ESC_STR_CONCAT) push32(result);
    escape_dispatch(escape);
    EXPECT_TRUE(stack_empty());
    return string_get(result);
  }
  // A function whose value is one LONG.
  int32_t long_of(int16_t escape, const std::function<void()>& push_operands) {
    push_operands();
    escape_dispatch(escape);
    const int32_t v = pop_long();
    EXPECT_TRUE(stack_empty());
    return v;
  }
};

// Capacity starts at 0 with no block. A 10-byte text gets 64, more than 2 × 10 + 2 = 22. A 40-byte
// text still fits, so the block is kept. 70 bytes need a new block of 2 × 70 + 2 = 142. Setting ""
// keeps both the block and its capacity.
TEST_F(strings_escapes, text_block_grows_to_twice_the_length_and_never_shrinks) {
  const uint32_t d = string_new();
  ASSERT_NE(d, 0u);
  EXPECT_EQ(capacity(d), 0u);
  EXPECT_EQ(block(d), 0u);
  EXPECT_EQ(string_get(d), "");

  string_set(d, std::string(10, 'a'));
  EXPECT_EQ(capacity(d), 64u);
  const uint32_t first = block(d);
  string_set(d, std::string(40, 'b'));
  EXPECT_EQ(capacity(d), 64u);
  EXPECT_EQ(block(d), first);
  string_set(d, std::string(70, 'c'));
  EXPECT_EQ(capacity(d), 142u);
  EXPECT_EQ(length(d), 70u);
  EXPECT_EQ(string_get(d), std::string(70, 'c'));
  // The text block is a counted text.
  EXPECT_EQ(mem_read16(block(d)), 70);
  EXPECT_EQ(mem_read8(block(d) + 2), 'c');

  string_set(d, "");
  EXPECT_EQ(capacity(d), 142u);
  EXPECT_EQ(length(d), 0u);
  EXPECT_NE(block(d), 0u);
  EXPECT_EQ(string_get(d), "");
  EXPECT_FALSE(error_pending());
}

// 65535 is the largest value a 16-bit count holds, so it is accepted, while 65536 raises
// ERR_OUT_OF_STRING_SPACE with the old text intact. ESC_STR_FROM_FIXED takes the descriptor, then
// the length, then the field address on top.
TEST_F(strings_escapes, text_longer_than_a_counted_text_raises_14_and_keeps_the_target) {
  const uint32_t d = text(std::string(65535, 'x'));
  EXPECT_EQ(length(d), 65535u);
  EXPECT_FALSE(error_pending());
  string_set(d, std::string(65536, 'y'));
  EXPECT_EQ(current_error_number(false), ERR_OUT_OF_STRING_SPACE);
  EXPECT_EQ(string_get(d), std::string(65535, 'x'));
  clear_all_errors();
  // A fixed field read whole is refused the same way.
  std::vector<char> field(70000, 'f');
  const uint32_t address = heap_alloc(static_cast<uint32_t>(field.size()));
  mem_write(address, field.data(), static_cast<uint32_t>(field.size()));
  push32(d);
  push_long(70000);
  push32(address);
  escape_dispatch(ESC_STR_FROM_FIXED);
  EXPECT_EQ(current_error_number(false), ERR_OUT_OF_STRING_SPACE);
  EXPECT_EQ(length(d), 65535u);
}

// The block at the head of the free list is allocated whole, its first word read as its size, and
// the list is then empty. Growing to 100 bytes needs more than the current 64, so it fails with
// ERR_MEMORY and leaves both text and capacity as they were.
TEST_F(strings_escapes, exhausted_heap_raises_1003_and_keeps_the_old_text) {
  const uint32_t d = text("keep me");
  // Take every free byte that is left.
  const uint32_t head = heap_free_list_head();
  ASSERT_NE(head, 0u);
  ASSERT_NE(heap_alloc(mem_read32(head)), 0u);
  ASSERT_EQ(heap_free_list_head(), 0u);
  string_set(d, std::string(100, 'z'));
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  EXPECT_EQ(string_get(d), "keep me");
  EXPECT_EQ(capacity(d), 64u);
}

// Descriptor addresses near the top of the address space and at 2 both lie outside the store.
// Reading returns "", and reading and writing both raise ERR_MEMORY.
TEST_F(strings_escapes, descriptor_outside_the_store_raises_1003) {
  EXPECT_EQ(string_get(0xFFFFFFF8u), "");
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  clear_all_errors();
  string_set(2, "x");
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
}

// ESC_STR_NEW pushes a new descriptor. ESC_STRPTR gives the text block's address, which is 0 for a
// descriptor that has never held text. ESC_STR_NEW_N takes the count below the slot address and
// fills each slot with a distinct empty descriptor. ESC_STR_FREE_N frees each slot's descriptor,
// whether or not it holds text, and zeroes the slot.
TEST_F(strings_escapes, descriptor_escapes_create_release_and_measure) {
  escape_dispatch(ESC_STR_NEW);
  const uint32_t d = pop32();
  ASSERT_NE(d, 0u);
  string_set(d, "hello");
  EXPECT_EQ(long_of(ESC_LEN, [&] { push32(d); }), 5);
  EXPECT_EQ(static_cast<uint32_t>(long_of(ESC_STRPTR, [&] { push32(d); })), block(d));
  EXPECT_EQ(long_of(ESC_STRPTR, [&] { push32(string_new()); }), 0);

  // Three slots filled with new descriptors, then released and zeroed.
  const uint32_t slots = heap_alloc(12);
  push_long(3);
  push32(slots);
  escape_dispatch(ESC_STR_NEW_N);
  uint32_t made[3];
  for (int i = 0; i < 3; ++i) {
    made[i] = mem_read32(slots + 4 * i);
    EXPECT_NE(made[i], 0u);
    EXPECT_EQ(string_get(made[i]), "");
  }
  EXPECT_NE(made[0], made[1]);
  string_set(made[1], "text");
  push_long(3);
  push32(slots);
  escape_dispatch(ESC_STR_FREE_N);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_read32(slots + 4 * i), 0u);
  push32(d);
  escape_dispatch(ESC_STR_FREE);
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

// Each push lambda pushes operands in argument order after res$. A MID$ count of 32767 reads to
// the end. Negative counts and lengths give "". STRING$ uses only a code's low byte, so 256 + 66
// gives "BB". LTRIM$ and RTRIM$ strip spaces but not tabs.
TEST_F(strings_escapes, string_functions) {
  struct one_case {
    const char* what;
    int16_t escape;
    std::function<void()> push;
    std::string expected;
  };
  auto s = [](std::string_view v) { push32(text(v)); };
  auto n = [](int32_t v) { push_long(v); };
  // STR$ puts a space before a value that is not negative and gives a SINGLE seven significant
  // digits. HEX$ of a DOUBLE rounds to nearest with ties to even, so 255.6 gives 100 and 2.5 gives
  // 2. It keeps the low 32 bits, so 2^32 + 26 gives 1A, and it gives "0" for 1e300. MKI$ writes
  // the low 16 bits, low byte first, dropping the 1 above them.
  const one_case cases[] = {
      {"MID$(ABCDE,4) to the end", ESC_MID, [&] { s("ABCDE"); n(4); n(32767); }, "DE"},
      {"MID$(ABCDE,2,3)", ESC_MID, [&] { s("ABCDE"); n(2); n(3); }, "BCD"},
      {"MID$ beyond the end", ESC_MID, [&] { s("ABCDE"); n(6); n(1); }, ""},
      {"MID$ count 0", ESC_MID, [&] { s("ABCDE"); n(1); n(0); }, ""},
      {"MID$ negative count", ESC_MID, [&] { s("ABCDE"); n(1); n(-1); }, ""},
      {"MID$ huge start", ESC_MID, [&] { s("ABCDE"); n(2147483647); n(2147483647); }, ""},
      {"LEFT$ 0", ESC_LEFT, [&] { s("ABCDE"); n(0); }, ""},
      {"LEFT$ 2", ESC_LEFT, [&] { s("ABCDE"); n(2); }, "AB"},
      {"LEFT$ beyond", ESC_LEFT, [&] { s("ABCDE"); n(99); }, "ABCDE"},
      {"LEFT$ negative", ESC_LEFT, [&] { s("ABCDE"); n(-3); }, ""},
      {"RIGHT$ 2", ESC_RIGHT, [&] { s("ABCDE"); n(2); }, "DE"},
      {"RIGHT$ beyond", ESC_RIGHT, [&] { s("ABCDE"); n(99); }, "ABCDE"},
      {"RIGHT$ negative", ESC_RIGHT, [&] { s("ABCDE"); n(-2147483647 - 1); }, ""},
      {"concatenation", ESC_STR_CONCAT, [&] { s("ab"); s("cd"); }, "abcd"},
      {"SPACE$ 3", ESC_SPACE, [&] { n(3); }, "   "},
      {"SPACE$ negative", ESC_SPACE, [&] { n(-1); }, ""},
      {"STRING$ code", ESC_STRING_CODE, [&] { n(3); n(65); }, "AAA"},
      {"STRING$ code low byte", ESC_STRING_CODE, [&] { n(2); n(256 + 66); }, "BB"},
      {"STRING$ text", ESC_STRING_TEXT, [&] { n(3); s("xyz"); }, "xxx"},
      {"STRING$ empty text", ESC_STRING_TEXT, [&] { n(3); s(""); }, ""},
      {"CHR$", ESC_CHR, [&] { n(65); }, "A"},
      {"CHR$ 0", ESC_CHR, [&] { n(0); }, std::string(1, '\0')},
      {"LTRIM$ blanks only", ESC_LTRIM, [&] { s("  \tx  "); }, "\tx  "},
      {"RTRIM$ blanks only", ESC_RTRIM, [&] { s("  x\t  "); }, "  x\t"},
      {"LTRIM$ all blanks", ESC_LTRIM, [&] { s("   "); }, ""},
      {"UCASE$ ASCII and Windows-1252", ESC_UCASE, [&] { s("abz\xE0\xE9\xFE\xF7\xFF\x9A\xDF{"); },
       "ABZ\xC0\xC9\xDE\xF7\x9F\x8A\xDF{"},
      {"LCASE$ ASCII and Windows-1252", ESC_LCASE, [&] { s("ABZ\xC0\xC9\xDE\xD7\x9F\x8C@"); },
       "abz\xE0\xE9\xFE\xD7\xFF\x9C@"},
      {"STR$ of a LONG", ESC_STR_LONG, [&] { n(5); }, " 5"},
      {"STR$ of a DOUBLE", ESC_STR_DOUBLE, [&] { push_double(-2.5); }, "-2.5"},
      {"STR$ of a SINGLE", ESC_STR_SINGLE, [&] { push_single(12345678.0f); }, " 1.234568E+7"},
      {"HEX$(-1)", ESC_HEX_LONG, [&] { n(-1); }, "FFFFFFFF"},
      {"HEX$(0)", ESC_HEX_LONG, [&] { n(0); }, "0"},
      {"HEX$(4096)", ESC_HEX_LONG, [&] { n(4096); }, "1000"},
      {"HEX$(255.6)", ESC_HEX_DOUBLE, [&] { push_double(255.6); }, "100"},
      {"HEX$(2.5) ties to even", ESC_HEX_DOUBLE, [&] { push_double(2.5); }, "2"},
      {"HEX$(-1.0)", ESC_HEX_DOUBLE, [&] { push_double(-1.0); }, "FFFFFFFF"},
      {"HEX$ keeps the low 32 bits", ESC_HEX_DOUBLE, [&] { push_double(4294967296.0 + 26); }, "1A"},
      {"HEX$ of a huge value", ESC_HEX_DOUBLE, [&] { push_double(1e300); }, "0"},
      {"MKI$", ESC_MKI, [&] { n(0x14241); }, "\x41\x42"},
      {"MKS$", ESC_MKS, [&] { push_single(1.0f); }, std::string("\x00\x00\x80\x3F", 4)},
  };
  // No case may leave an error pending, so out-of-range arguments are answered with a value, not
  // an error.
  for (const one_case& c : cases) {
    EXPECT_EQ(result_of(c.escape, c.push), c.expected) << c.what;
    EXPECT_FALSE(error_pending()) << c.what;
  }
}

// Concatenation takes the result on top of both operands, so pushing a, b, a makes a = a + b, and
// a, a, a doubles a. LEFT$ and MID$ take the result first, then the operand, then the numbers.
TEST_F(strings_escapes, result_may_be_an_operand_of_the_same_escape) {
  const uint32_t a = text("abc");
  const uint32_t b = text("x");
  push32(a);
  push32(b);
  push32(a);
  escape_dispatch(ESC_STR_CONCAT);  // a = a + b
  EXPECT_EQ(string_get(a), "abcx");
  push32(a);
  push32(a);
  push32(a);
  escape_dispatch(ESC_STR_CONCAT);  // a = a + a
  EXPECT_EQ(string_get(a), "abcxabcx");
  push32(a);
  push32(a);
  push_long(2);
  escape_dispatch(ESC_LEFT);
  EXPECT_EQ(string_get(a), "ab");
  // The text moves onto itself: the result reads as if the operand had been copied out.
  const uint32_t m = text("ABCDEFG");
  push32(m);
  push32(m);
  push_long(3);
  push_long(32767);
  escape_dispatch(ESC_MID);
  EXPECT_EQ(string_get(m), "CDEFG");
  // The result's block must move while the operand still lies in it.
  const std::string tail(70, 'z');
  // a holds "ab" with capacity 64 here. 72 bytes exceed that, so the capacity becomes 2 × 72 + 2 =
  // 146.
  push32(a);
  push32(text(tail));
  push32(a);
  escape_dispatch(ESC_STR_CONCAT);
  EXPECT_EQ(string_get(a), "ab" + tail);
  EXPECT_EQ(capacity(a), 2u * 72 + 2);
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

// area holds a counted text: count 2 at area and the bytes at area + 2. d is a hand-built
// descriptor with capacity 64, length 2 and block area, so its text "AB" occupies the first bytes
// of the 4-byte field at area + 2. Push order is field length, field address, then descriptor.
TEST_F(strings_escapes, fixed_store_from_a_text_inside_the_field) {
  // A descriptor whose text lies in the very field RSET writes: the blanks must not
  // overwrite the text before it is placed.
  const uint32_t area = heap_alloc(64);
  mem_write16(area, 2);
  mem_write(area + 2, "AB######", 8);
  const uint32_t d = heap_alloc(12);
  mem_write32(d, 64);
  mem_write32(d + 4, 2);
  mem_write32(d + 8, area);
  push_long(4);
  push32(area + 2);
  push32(d);
  escape_dispatch(ESC_FIXED_STORE_RIGHT);
  // Reading 5 bytes covers the field plus the '#' after it, which must stay.
  EXPECT_EQ(result_of(ESC_STR_FROM_FIXED, [&] { push_long(5); push32(area + 2); }), "  AB#");
  // A field copied onto an overlapping field further on.
  mem_write(area + 20, "QRSTU###", 8);
  push_long(5);
  push32(area + 22);
  push_long(5);
  push32(area + 20);
  escape_dispatch(ESC_FIXED_COPY);
  EXPECT_EQ(result_of(ESC_STR_FROM_FIXED, [&] { push_long(8); push32(area + 20); }), "QRQRSTU#");
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

// ESC_STR_ASSIGN gives the target its own block holding a copy, not the source's block. Assigning
// a string to itself leaves its text as it was.
TEST_F(strings_escapes, assignment_copies_the_text) {
  const uint32_t target = text("old text");
  const uint32_t source = text("new");
  push32(target);
  push32(source);
  escape_dispatch(ESC_STR_ASSIGN);
  EXPECT_EQ(string_get(target), "new");
  EXPECT_NE(block(target), block(source));
  push32(target);
  push32(target);
  escape_dispatch(ESC_STR_ASSIGN);
  EXPECT_EQ(string_get(target), "new");
  EXPECT_TRUE(stack_empty());
}

// INSTR takes the start, the text and the pattern, and answers a 1-based position or 0. A start
// below 1 counts as 1, so -5 finds "BA" at 2. An empty pattern is found at the start when the
// start lies within the text, and never in an empty text. ASC of "" is -1. CVI reads the first two
// bytes low first as a signed 16-bit value, counting a missing byte as 0. Comparison answers -1, 0
// or 1 over unsigned bytes, and a proper prefix sorts first.
TEST_F(strings_escapes, numeric_results_of_string_functions) {
  struct one_case {
    const char* what;
    int16_t escape;
    std::function<void()> push;
    int32_t expected;
  };
  auto s = [](std::string_view v) { push32(text(v)); };
  auto n = [](int32_t v) { push_long(v); };
  const one_case cases[] = {
      {"INSTR(3, ABAB, AB)", ESC_INSTR, [&] { n(3); s("ABAB"); s("AB"); }, 3},
      {"INSTR(1, ABAB, AB)", ESC_INSTR, [&] { n(1); s("ABAB"); s("AB"); }, 1},
      {"INSTR(2, ABAB, B)", ESC_INSTR, [&] { n(2); s("ABAB"); s("B"); }, 2},
      {"INSTR(4, ABAB, AB) absent", ESC_INSTR, [&] { n(4); s("ABAB"); s("AB"); }, 0},
      {"INSTR start below 1", ESC_INSTR, [&] { n(-5); s("ABAB"); s("BA"); }, 2},
      {"INSTR start beyond the end", ESC_INSTR, [&] { n(99); s("ABAB"); s(""); }, 0},
      {"INSTR of empty in empty", ESC_INSTR, [&] { n(1); s(""); s(""); }, 0},
      {"INSTR of empty", ESC_INSTR, [&] { n(2); s("ABC"); s(""); }, 2},
      {"INSTR longer pattern", ESC_INSTR, [&] { n(1); s("ab"); s("abc"); }, 0},
      {"ASC of empty", ESC_ASC, [&] { s(""); }, -1},
      {"ASC is unsigned", ESC_ASC, [&] { s("\xE9x"); }, 233},
      {"CVI of one character", ESC_CVI, [&] { s("A"); }, 65},
      {"CVI little-endian, signed", ESC_CVI, [&] { s("\xFE\xFFzz"); }, -2},
      {"CVI of empty", ESC_CVI, [&] { s(""); }, 0},
      {"LEN", ESC_LEN, [&] { s("four"); }, 4},
      {"compare less", ESC_STR_COMPARE, [&] { s("a"); s("b"); }, -1},
      {"compare greater", ESC_STR_COMPARE, [&] { s("b"); s("a"); }, 1},
      {"compare equal", ESC_STR_COMPARE, [&] { s("abc"); s("abc"); }, 0},
      {"compare empty", ESC_STR_COMPARE, [&] { s(""); s(""); }, 0},
      {"proper prefix is smaller", ESC_STR_COMPARE, [&] { s("ab"); s("abc"); }, -1},
      {"longer is greater", ESC_STR_COMPARE, [&] { s("abc"); s("ab"); }, 1},
      {"bytes are unsigned", ESC_STR_COMPARE, [&] { s("\x80"); s("a"); }, 1},
  };
  for (const one_case& c : cases) {
    EXPECT_EQ(long_of(c.escape, c.push), c.expected) << c.what;
    EXPECT_FALSE(error_pending()) << c.what;
  }
}

// VAL skips leading blanks and stops where the number ends, so "  -12.5E1xyz" reads as -12.5 × 10
// = -125. MKS$ writes into packed with res$ pushed first, and CVS reads back the same value.
TEST_F(strings_escapes, val_cvs_and_mks_round_trip) {
  push32(text("  -12.5E1xyz"));
  escape_dispatch(ESC_VAL);
  EXPECT_EQ(pop_double(), -125.0);
  const uint32_t packed = text("");
  push32(packed);
  push_single(-3.25f);
  escape_dispatch(ESC_MKS);
  push32(packed);
  escape_dispatch(ESC_CVS);
  EXPECT_EQ(pop_single(), -3.25f);
  push32(text(std::string("\x00\x00\xC0", 3)));  // missing fourth byte counts as 0
  escape_dispatch(ESC_CVS);
  // The expected value is built from raw bits with memcpy, so the check compares the exact float
  // CVS must produce.
  float expected;
  const uint32_t bits = 0x00C00000;
  std::memcpy(&expected, &bits, 4);
  EXPECT_EQ(pop_single(), expected);
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

TEST_F(strings_escapes, constant_and_fixed_fields) {
  const uint32_t area = heap_alloc(64);
  // A counted text as the compiler stores literals.
  mem_write16(area, 3);
  mem_write(area + 2, "xyz", 3);
  EXPECT_EQ(result_of(ESC_STR_FROM_CONST, [&] { push32(area); }), "xyz");

  struct store_case {
    const char* what;
    int16_t escape;
    const char* source;
    const char* expected;
  };
  const store_case stores[] = {
      {"left, short", ESC_FIXED_STORE_LEFT, "AB", "AB  "},
      {"right, short", ESC_FIXED_STORE_RIGHT, "AB", "  AB"},
      {"left, long", ESC_FIXED_STORE_LEFT, "ABCDEF", "ABCD"},
      {"right, long", ESC_FIXED_STORE_RIGHT, "ABCDEF", "ABCD"},
  };
  // Each store targets the 4-byte field at area + 10, refilled with '#' first. The 5-byte read
  // would show any write past the field in its fifth byte. LSET pads on the right and RSET on the
  // left, and a longer text keeps its first 4 bytes either way.
  for (const store_case& c : stores) {
    mem_write(area + 10, "########", 8);
    push_long(4);
    push32(area + 10);
    push32(text(c.source));
    escape_dispatch(c.escape);
    EXPECT_EQ(result_of(ESC_STR_FROM_FIXED, [&] { push_long(5); push32(area + 10); }),
              std::string(c.expected) + "#")
        << c.what;
  }

  // ESC_FIXED_CLEAR blanks only the 3 bytes asked for; the fourth still holds the 'D' left by the
  // last store.
  push_long(3);
  push32(area + 10);
  escape_dispatch(ESC_FIXED_CLEAR);
  EXPECT_EQ(result_of(ESC_STR_FROM_FIXED, [&] { push_long(4); push32(area + 10); }), "   D");

  // Copy 2 source bytes into a 3-byte field: left-justified, blank-padded.
  mem_write(area + 20, "QRS", 3);
  mem_write(area + 30, "#####", 5);
  // ESC_FIXED_COPY takes the target's length and address, then the source's length, with the
  // source's address on top.
  push_long(3);
  push32(area + 30);
  push_long(2);
  push32(area + 20);
  escape_dispatch(ESC_FIXED_COPY);
  EXPECT_EQ(result_of(ESC_STR_FROM_FIXED, [&] { push_long(5); push32(area + 30); }), "QR ##");
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

// The 8-byte field would start 3 bytes below MEMORY_HIGH and run past it. The escape raises
// ERR_MEMORY and still removes all three operands.
TEST_F(strings_escapes, fixed_field_outside_the_store_raises_1003) {
  push_long(8);
  push32(MEMORY_HIGH - 3);
  push32(text("AB"));
  escape_dispatch(ESC_FIXED_STORE_LEFT);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  EXPECT_TRUE(stack_empty());
}

TEST_F(strings_escapes, clear_records_blanks_each_member_of_each_record) {
  // Three records of 8 bytes; members at offset 1 (2 bytes) and offset 5 (3 bytes).
  const uint32_t base = heap_alloc(24);
  mem_write(base, std::string(24, '#').data(), 24);
  push_long(3);  // second member: length, offset
  push_long(5);
  push_long(2);  // first member
  push_long(1);
  push_long(2);  // member count
  push_long(8);  // record size
  push_long(3);  // record count
  push32(base);
  escape_dispatch(ESC_FIXED_CLEAR_RECORDS);
  std::string bytes(24, '\0');
  mem_read(base, bytes.data(), 24);
  // In each record, bytes 1-2 and 5-7 are blanked and the rest keep '#', so each 8-byte group
  // reads "#  ##   ".
  EXPECT_EQ(bytes, "#  ##   #  ##   #  ##   ");
  EXPECT_TRUE(stack_empty());
  EXPECT_FALSE(error_pending());
}

}  // namespace
