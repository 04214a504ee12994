// Array escapes: row-major addressing with bounds checks, re-dimensioning in place,
// empty and oversized shapes, and the field reads of the set-up loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/arrays.h"
#include "tests/support/assembler.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
class arrays : public ::testing::Test {
 protected:
  void SetUp() override {
    test_machine_reset();
    test_machine_load({});
  }
  void TearDown() override { clear_all_errors(); }

  static int16_t take_error() {
    const int16_t e = current_error_number(false);
    clear_all_errors();
    return e;
  }
  // Bounds in source order, lower then upper, as DIM pushes them.
  static void push_bounds(const std::vector<std::pair<int32_t, int32_t>>& dims) {
    for (const auto& [lower, upper] : dims) {
      push_long(lower);
      push_long(upper);
    }
    push_long(static_cast<int32_t>(dims.size()));
  }
  static uint32_t dim(const std::vector<std::pair<int32_t, int32_t>>& dims, int32_t element_size) {
    push_bounds(dims);
    push_long(element_size);
    escape_dispatch(ESC_ARRAY_DIM);
    return pop32();
  }
  static void redim(uint32_t descriptor, const std::vector<std::pair<int32_t, int32_t>>& dims) {
    push_bounds(dims);
    push32(descriptor);
    escape_dispatch(ESC_ARRAY_REDIM);
  }
  static uint32_t element(uint32_t descriptor, const std::vector<int32_t>& indices) {
    for (int32_t j : indices) push_long(j);
    push_long(static_cast<int32_t>(indices.size()));
    push32(descriptor);
    escape_dispatch(ESC_ARRAY_ELEMENT);
    return pop32();
  }
  static int32_t field(int16_t escape, uint32_t descriptor) {
    push32(descriptor);
    escape_dispatch(escape);
    return pop_long();
  }
  static bool stack_empty() { return vm.sp == vm.ss.base + vm.ss.size; }
};

TEST_F(arrays, RowMajorAddressingWithEveryIndexChecked) {
  const uint32_t a = dim({{1, 3}, {0, 4}}, 4);  // DIM A(1 TO 3, 0 TO 4) AS LONG
  ASSERT_EQ(take_error(), 0);
  const uint32_t data = static_cast<uint32_t>(field(ESC_ARRAY_DATA, a));
  EXPECT_NE(data, 0u);
  EXPECT_EQ(field(ESC_ARRAY_COUNT, a), 15);
  EXPECT_EQ(field(ESC_ARRAY_ELEMENT_SIZE, a), 4);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(a + ARRAY_ORIGIN)), -5);
  EXPECT_EQ(mem_read32(a + ARRAY_RECORDS + 8), 5u);   // stride of the first dimension
  EXPECT_EQ(mem_read32(a + ARRAY_RECORDS + 20), 1u);  // the last index varies fastest

  struct access {
    std::vector<int32_t> indices;
    int64_t offset;  // bytes from the data address; -1: 2037 and address 0
  };
  const access cases[] = {
      {{2, 3}, 32}, {{1, 0}, 0}, {{3, 4}, 56}, {{4, 0}, -1},
      {{0, 0}, -1}, {{1, 5}, -1}, {{2}, -1},   {{2, 3, 0}, -1},
  };
  for (const access& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.indices));
    const uint32_t address = element(a, c.indices);
    if (c.offset < 0) {
      EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);
      EXPECT_EQ(address, 0u);
    } else {
      EXPECT_EQ(take_error(), 0);
      EXPECT_EQ(address, data + c.offset);
    }
    EXPECT_TRUE(stack_empty());
  }
}

TEST_F(arrays, RedimKeepsBytesInPlaceAndZeroesNewOnes) {
  const uint32_t a = dim({{1, 3}, {0, 4}}, 4);
  uint32_t data = static_cast<uint32_t>(field(ESC_ARRAY_DATA, a));
  for (uint32_t i = 0; i < 60; ++i) mem_write8(data + i, static_cast<uint8_t>(i + 1));

  redim(a, {{1, 2}, {0, 4}});
  ASSERT_EQ(take_error(), 0);
  EXPECT_EQ(field(ESC_ARRAY_COUNT, a), 10);
  data = static_cast<uint32_t>(field(ESC_ARRAY_DATA, a));
  for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(mem_read8(data + i), i + 1) << i;
  element(a, {3, 0});
  EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);

  // Growing again must not bring back what the shrink cut off.
  redim(a, {{1, 3}, {0, 4}});
  data = static_cast<uint32_t>(field(ESC_ARRAY_DATA, a));
  EXPECT_EQ(mem_read8(data + 39), 40);
  for (uint32_t i = 40; i < 60; ++i) ASSERT_EQ(mem_read8(data + i), 0) << i;

  // More dimensions than DIM reserved: refused, nothing changed.
  redim(a, {{0, 1}, {0, 1}, {0, 1}});
  EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);
  EXPECT_EQ(field(ESC_ARRAY_COUNT, a), 15);
  // Fewer are allowed: the shape and the index count follow.
  redim(a, {{0, 9}});
  EXPECT_EQ(element(a, {9}), data + 36);
  EXPECT_EQ(take_error(), 0);
  EXPECT_TRUE(stack_empty());

  push32(a);
  escape_dispatch(ESC_ARRAY_CLEAR);
  EXPECT_EQ(mem_read32(data), 0u);
  EXPECT_EQ(mem_read32(data + 36), 0u);
}

TEST_F(arrays, EmptyAndOversizedShapes) {
  // An upper bound below the lower one leaves no element, whatever the other extents.
  const uint32_t a = dim({{5, 1}, {5, 1}}, 4);
  EXPECT_EQ(take_error(), 0);
  EXPECT_EQ(field(ESC_ARRAY_COUNT, a), 0);
  EXPECT_EQ(field(ESC_ARRAY_DATA, a), 0);
  element(a, {5, 5});
  EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);

  dim({{1, 2000000000}}, 8);
  EXPECT_EQ(take_error(), ERR_MEMORY);
  dim({{0, 65535}, {0, 65535}, {0, 65535}}, 2);
  EXPECT_EQ(take_error(), ERR_MEMORY);

  // A count beyond what the stack holds is an underflow, not a long loop.
  push_long(1000000000);
  push_long(4);
  escape_dispatch(ESC_ARRAY_DIM);
  EXPECT_EQ(take_error(), ERR_UNDERFLOW);

  push32(a);
  escape_dispatch(ESC_ARRAY_FREE);
  EXPECT_EQ(take_error(), 0);
}
TEST_F(arrays, PreserveSwapsTheElementsBothShapesHave) {
  // 2 x 3 LONGs holding 10 * row + column, reshaped to 3 x 2: (0..1, 0..1) survive.
  const uint32_t old = dim({{0, 1}, {0, 2}}, 4);
  for (int32_t r = 0; r <= 1; ++r)
    for (int32_t c = 0; c <= 2; ++c) mem_write32(element(old, {r, c}), static_cast<uint32_t>(10 * r + c + 1));
  const uint32_t fresh = dim({{0, 2}, {0, 1}}, 4);
  push32(old);
  push32(fresh);
  escape_dispatch(ESC_ARRAY_PRESERVE);
  ASSERT_EQ(take_error(), 0);
  EXPECT_TRUE(stack_empty());
  const int32_t want[3][2] = {{1, 2}, {11, 12}, {0, 0}};
  for (int32_t r = 0; r <= 2; ++r)
    for (int32_t c = 0; c <= 1; ++c) EXPECT_EQ(mem_read32(element(fresh, {r, c})), uint32_t(want[r][c])) << r << c;
  // What the new array had moves to the old one, so each owned value has one owner.
  EXPECT_EQ(mem_read32(element(old, {1, 2})), 13u);
  EXPECT_EQ(mem_read32(element(old, {0, 0})), 0u);

  // Another number of dimensions or element size keeps nothing; a damaged count that
  // claims more than the block holds is refused.
  const uint32_t flat = dim({{0, 5}}, 4);
  push32(fresh);
  push32(flat);
  escape_dispatch(ESC_ARRAY_PRESERVE);
  EXPECT_EQ(take_error(), 0);
  EXPECT_EQ(mem_read32(element(flat, {0})), 0u);
  mem_write32(old + ARRAY_COUNT, 1);
  push32(old);
  push32(fresh);
  escape_dispatch(ESC_ARRAY_PRESERVE);
  EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);
}
}  // namespace

namespace {
// LBOUND and UBOUND read the current shape; a dimension it lacks, or no descriptor
// at all, is 2037 with 0 pushed so the stack stays balanced.
TEST_F(arrays, bounds_of_each_dimension) {
  const uint32_t a = dim({{1, 3}, {-2, 4}}, 4);
  const struct {
    uint32_t descriptor;
    int32_t dimension;
    int32_t lower, upper;
    int16_t error;
  } cases[] = {
      {a, 1, 1, 3, 0},  {a, 2, -2, 4, 0}, {a, 0, 0, 0, ERR_INVALID_SUBSCRIPT},
      {a, 3, 0, 0, ERR_INVALID_SUBSCRIPT}, {a, -1, 0, 0, ERR_INVALID_SUBSCRIPT},
      {0, 1, 0, 0, ERR_INVALID_SUBSCRIPT},
  };
  for (const auto& c : cases) {
    for (const int16_t escape : {ESC_ARRAY_LBOUND, ESC_ARRAY_UBOUND}) {
      push32(c.descriptor);
      push_long(c.dimension);
      escape_dispatch(escape);
      EXPECT_EQ(pop_long(), escape == ESC_ARRAY_LBOUND ? c.lower : c.upper) << c.dimension;
      EXPECT_EQ(take_error(), c.error) << c.dimension;
      EXPECT_TRUE(stack_empty());
    }
  }
  redim(a, {{10, 12}});  // a smaller shape: its second dimension is gone
  push32(a);
  push_long(2);
  escape_dispatch(ESC_ARRAY_UBOUND);
  pop_long();
  EXPECT_EQ(take_error(), ERR_INVALID_SUBSCRIPT);
}
}  // namespace
