// Tables in the store, stored strings and the statement address lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/error.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace {
// Each test starts from a fresh store with no pending error, and TearDown clears anything left so
// it cannot leak into the next test.
class tables : public testing::Test {
 protected:
  void SetUp() override {
    memory_init();
    clear_all_errors();
  }
  void TearDown() override { clear_all_errors(); }
};

// Reads n raw bytes, zeros included, so padded and zero-terminated strings can be compared byte
// for byte.
std::string stored(uint32_t address, uint32_t n) {
  std::string s(n, '\0');
  mem_read(address, s.data(), n);
  return s;
}
}  // namespace

TEST_F(tables, growable_table_doubles_from_100_and_keeps_its_elements) {
  // With capacity 0 a growable table starts at 100 elements.
  const uint32_t t = table_new(4, false, 0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(table_capacity(t), 100);
  // The 100th append (i == 99) still fits, the 101st doubles to 200, and the 201st doubles to 400.
  for (int32_t i = 0; i < 250; ++i) {
    table_append(t, &i);
    if (i == 99) {
      EXPECT_EQ(table_capacity(t), 100);
    }
    if (i == 100) {
      EXPECT_EQ(table_capacity(t), 200);
    }
  }
  EXPECT_EQ(table_capacity(t), 400);
  EXPECT_EQ(table_count(t), 250);
  for (int32_t i : {0, 99, 100, 249}) {
    int32_t got = -1;
    table_read(t, i, &got, 4);
    EXPECT_EQ(got, i);
  }
  EXPECT_FALSE(error_pending());
  table_clear(t);
  EXPECT_EQ(table_count(t), 0);
  table_free(t);
}

TEST_F(tables, fixed_table_refuses_the_17th_element) {
  const uint32_t t = table_new(2, true, 16);
  for (int16_t i = 0; i < 16; ++i) table_append(t, &i);
  EXPECT_FALSE(error_pending());
  const int16_t extra = 99;
  // The 17th element is refused whole, so count and capacity both stay at 16.
  table_append(t, &extra);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  EXPECT_EQ(table_count(t), 16);
  EXPECT_EQ(table_capacity(t), 16);
}

// Many elements at once: the growth doubles as often as one by one would, a fixed table
// takes none of them when they do not all fit, and truncation only ever shortens.
TEST_F(tables, appending_many_and_truncating) {
  struct append_case {
    bool fixed;
    int32_t capacity, before, added;
    int32_t count_after, capacity_after;
    int error;
  };
  // Traced cases: 3 + 1 fills capacity 4 exactly; 3 + 2 needs one doubling to 8; 1 + 20 needs 4,
  // 8, 16 and then 32; 2 + 0 changes nothing; a fixed 3 + 2 takes none of them and keeps 3.
  for (const append_case& c : {append_case{false, 4, 3, 1, 4, 4, 0}, append_case{false, 4, 3, 2, 5, 8, 0},
                               append_case{false, 4, 1, 20, 21, 32, 0}, append_case{false, 4, 2, 0, 2, 4, 0},
                               append_case{true, 4, 3, 2, 3, 4, ERR_MEMORY}}) {
    SCOPED_TRACE(testing::Message() << c.before << " + " << c.added << (c.fixed ? " fixed" : ""));
    memory_init();
    clear_all_errors();
    const uint32_t t = table_new(4, c.fixed, c.capacity);
    for (int32_t i = 0; i < c.before; ++i) table_append(t, &i);
    // The extra slot keeps data() pointing at storage even when nothing is added.
    std::vector<int32_t> more(static_cast<size_t>(c.added) + 1);
    for (int32_t i = 0; i < c.added; ++i) more[static_cast<size_t>(i)] = c.before + i;
    table_append_many(t, more.data(), c.added);
    // 0 stands for no error, so each case compares one number.
    EXPECT_EQ(error_pending() ? current_error_number(false) : 0, c.error);
    clear_all_errors();
    EXPECT_EQ(table_count(t), c.count_after);
    EXPECT_EQ(table_capacity(t), c.capacity_after);
    // Elements are 0 to count - 1 in order, whether they came from single or bulk appends.
    for (int32_t i = 0; i < c.count_after; ++i) {
      int32_t got = -1;
      table_read(t, i, &got, 4);
      EXPECT_EQ(got, i);
    }
  }
  const uint32_t t = table_new(4, false, 8);
  for (int32_t i = 0; i < 5; ++i) table_append(t, &i);
  // -1 and 6 both lie outside 0 to 5, so neither truncation changes the count.
  for (int32_t ignored : {-1, 6}) table_truncate(t, ignored);
  EXPECT_EQ(table_count(t), 5);
  table_truncate(t, 2);
  EXPECT_EQ(table_count(t), 2);
  const int32_t next = 7;
  // After truncating to 2, the next append lands at index 2 and overwrites the old value there.
  table_append(t, &next);
  int32_t got = -1;
  table_read(t, 2, &got, 4);
  EXPECT_EQ(got, 7);
  EXPECT_FALSE(error_pending());
}

TEST_F(tables, appending_each_leaves_the_heap_as_one_at_a_time_does) {
  // Heap addresses are visible to programs: the loader's bulk path must not move them.
  struct heap_after {
    // The address of the elements, the free-list head, and where a later 3000-byte allocation
    // lands together show the heap's shape.
    uint32_t data, free_head, next_block;
    std::vector<uint8_t> elements;
  };
  auto fill = [](int32_t count, bool bulk) {
    memory_init();
    clear_all_errors();
    // The bytes follow i * 7 truncated to 8 bits, so a misplaced element shows up in the
    // comparison.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 10);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    const uint32_t t = table_new(10, false, 0);
    if (bulk) table_append_each(t, bytes.data(), count);
    else
      for (int32_t i = 0; i < count; ++i) table_append(t, bytes.data() + i * 10);
    // With count 0, element 0 can still be addressed, because indexes are checked against the
    // capacity of 100.
    heap_after h{table_element_address(t, 0), heap_free_list_head(), heap_alloc(3000), {}};
    h.elements.resize(bytes.size());
    if (count > 0) mem_read(h.data, h.elements.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(table_count(t), count);
    EXPECT_EQ(h.elements, bytes);
    return h;
  };
  // The counts straddle growth points: 101 forces the first doubling, and 25601 is one past 100 *
  // 256, so it needs a ninth doubling to 51200.
  for (int32_t count : {0, 1, 100, 101, 250, 1000, 25601}) {
    SCOPED_TRACE(count);
    const heap_after one = fill(count, false), each = fill(count, true);
    EXPECT_EQ(each.data, one.data);
    EXPECT_EQ(each.free_head, one.free_head);
    EXPECT_EQ(each.next_block, one.next_block);
    EXPECT_FALSE(error_pending());
  }
}

TEST_F(tables, index_is_checked_against_the_capacity_not_the_count) {
  const uint32_t t = table_new(8, false, 10);
  uint8_t bytes[8];
  std::memset(bytes, 0xAA, sizeof bytes);
  // Index 9 is past the count of 0 but inside the capacity of 10, so it is accepted.
  table_read(t, 9, bytes, 8);  // never written: zero bytes
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(bytes[0], 0);
  const uint32_t value = 77;
  table_write(t, 5, &value, 4);
  EXPECT_EQ(mem_read32(table_element_address(t, 5)), 77u);
  // -1 and 10 both fall outside 0 to 9.
  for (int32_t bad : {-1, 10}) {
    SCOPED_TRACE(bad);
    // Clearing before each index makes each check see only the error that index raised.
    clear_pending_error();
    EXPECT_EQ(table_element_address(t, bad), 0u);
    EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
    std::memset(bytes, 0xAA, sizeof bytes);
    table_read(t, bad, bytes, 8);
    // A refused read fills the buffer with zeros instead of leaving the 0xAA pattern.
    EXPECT_EQ(bytes[0], 0);
  }
}

TEST_F(tables, new_table_larger_than_the_store_gives_0) {
  // 1000 * 200000 bytes cannot fit, so no table is made and 0 comes back.
  EXPECT_EQ(table_new(1000, false, 200000), 0u);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
}

TEST_F(tables, statement_lookup) {
  const uint32_t t = table_new(4, false, 0);
  const uint32_t empty = table_new(4, false, 0);
  for (int32_t v : {10, 20, 30}) table_append(t, &v);
  const struct {
    int kind;
    int32_t value;
    int32_t expected;
  } cases[] = {
      {1, 25, 20}, {1, 5, 0},  {1, 35, 30}, {1, 20, 20}, {1, 10, 10},
      {2, 20, 30}, {2, 15, 20}, {2, 30, 0}, {2, 35, 30}, {2, 5, 10},
      {3, 1, 20},  {3, 2, 30}, {4, 0, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statement_lookup(t, c.value, c.kind), c.expected) << "kind " << c.kind << " value " << c.value;
    // Kind 3 is swapped for kind 1 on the empty table, so no index is read there, and every lookup
    // must give 0.
    EXPECT_EQ(statement_lookup(empty, c.value, c.kind == 3 ? 1 : c.kind), 0) << "empty table";
  }
  EXPECT_FALSE(error_pending());
}

TEST_F(tables, statement_lookup_takes_the_first_equal_entry_and_compares_signed) {
  const uint32_t t = table_new(4, false, 0);
  for (int32_t v : {-5, 10, 10, 40}) table_append(t, &v);
  EXPECT_EQ(statement_lookup(t, 10, 2), 10) << "the entry after the first 10";
  // Only a signed comparison puts -5 below 0; compared unsigned, -5 would sort above every other
  // entry.
  EXPECT_EQ(statement_lookup(t, 0, 1), -5);
  // -10 is below every entry, so there is no entry to return.
  EXPECT_EQ(statement_lookup(t, -10, 1), 0);
}

TEST_F(tables, fixed_forms_pad_and_cut) {
  const uint32_t at = heap_alloc(16);
  const struct {
    int form;
    const char* text;
    const char* expected;
  } cases[] = {
      {STRING_LEFT, "AB", "AB  "}, {STRING_RIGHT, "AB", "  AB"}, {STRING_LEFT, "ABCDEF", "ABCD"},
      {STRING_RIGHT, "ABCDEF", "ABCD"}, {STRING_LEFT, "", "    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " form " + std::to_string(c.form));
    // Six x's leave two bytes past the width of 4 that must survive untouched.
    mem_write(at, "xxxxxx", 6);
    string_write(at, c.form, 4, c.text);
    EXPECT_EQ(stored(at, 6), std::string(c.expected) + "xx");
  }
  // The last case left four spaces: the left form keeps them, while the right form strips them and
  // returns nothing.
  EXPECT_EQ(string_read(at, STRING_LEFT, 4), "    ");
  EXPECT_EQ(string_read(at, STRING_RIGHT, 4), "");
  // A negative width gives an empty string.
  EXPECT_EQ(string_read(at, STRING_LEFT, -1), "");
}

TEST_F(tables, counted_and_zero_terminated_forms_round_trip) {
  const std::string with_zero("A\0B", 3);
  const uint32_t counted = string_store(STRING_COUNTED, with_zero);
  EXPECT_EQ(mem_read32(counted - 12), 5u) << "size in use: length + 2";
  // The counted form keeps the embedded zero byte, because its length comes from the count.
  EXPECT_EQ(string_read(counted, STRING_COUNTED, 0), with_zero);
  const uint32_t zero = string_store(STRING_ZERO, "HELLO");
  EXPECT_EQ(stored(zero, 6), std::string("HELLO\0", 6));
  EXPECT_EQ(string_read(zero, STRING_ZERO, 0), "HELLO");
  // The left-justified form cannot be stored this way, so nothing is allocated and 0 comes back.
  EXPECT_EQ(string_store(STRING_LEFT, "X"), 0u);

  // Read as a signed 16-bit value, 40000 is -25536, which yields an empty string with no error.
  mem_write16(counted, 40000);  // above 32767: a negative length
  EXPECT_EQ(string_read(counted, STRING_COUNTED, 0), "");
  EXPECT_FALSE(error_pending());

  const uint32_t big = heap_alloc(40000);
  // 33000 characters exceed what a signed 16-bit length can hold, so the stored length is held at
  // 32767.
  string_write(big, STRING_COUNTED, 0, std::string(33000, 'x'));
  EXPECT_EQ(string_read(big, STRING_COUNTED, 0).size(), 32767u) << "the length field stays readable";
}

TEST_F(tables, string_outside_the_store_raises_1003) {
  for (int form : {STRING_COUNTED, STRING_ZERO, STRING_LEFT}) {
    SCOPED_TRACE(form);
    clear_pending_error();
    // The read is refused with a memory error and returns nothing.
    EXPECT_EQ(string_read(2, form, 4), "");
    EXPECT_EQ(current_error_number(false), ERR_MEMORY);
    // A marker at the last byte of the store shows whether a write running past the end touched
    // anything.
    mem_write8(MEMORY_HIGH - 1, 0x5A);
    clear_pending_error();
    // Four bytes starting one below MEMORY_HIGH would run past the store, so the whole write is
    // refused.
    string_write(MEMORY_HIGH - 1, form, 4, "ABCD");
    EXPECT_EQ(current_error_number(false), ERR_MEMORY);
    EXPECT_EQ(mem_read8(MEMORY_HIGH - 1), 0x5A) << "nothing written";
  }
}
