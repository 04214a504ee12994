// Tables of fixed-size elements in the store, stored strings in their four forms,
// and the statement address table lookups.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "vm/memory.h"

// A table's descriptor in the store: tag, capacity, fixed flag and element size (16
// bits each), count, address of the elements.
namespace table_descriptor {
constexpr uint32_t SIZE = 20;
constexpr uint32_t AT_TAG = 0, AT_CAPACITY = 4, AT_FIXED = 8, AT_ELEMENT_SIZE = 10, AT_COUNT = 12, AT_DATA = 16;
}  // namespace table_descriptor

// A new table; capacity 0 means 100. 0 (and ERR_MEMORY) when the heap is exhausted.
uint32_t table_new(int32_t element_size, bool fixed, int32_t capacity);
void table_free(uint32_t table);
// Forgets the elements; their bytes stay.
void table_clear(uint32_t table);
// Keeps the first count elements; a count outside 0 to the current count is ignored.
void table_truncate(uint32_t table, int32_t count);
// table_append of count elements lying back to back, growing the table once.
void table_append_many(uint32_t table, const void* elements, int32_t count);
// The append that needs no growth, in line for the compiler's appends of a fixup or a
// statement at a time: false, and nothing done, unless the descriptor and the room lie in
// the store and the table has room. One check each covers the reads and the write.
inline bool table_append_in_place(uint32_t table, const void* elements, int32_t count) {
  using namespace table_descriptor;
  if (!mem_valid(table, SIZE)) return false;
  int32_t fields[5];
  std::memcpy(fields, store + table, SIZE);
  const int32_t capacity = fields[AT_CAPACITY / 4], used = fields[AT_COUNT / 4];
  const auto data = static_cast<uint32_t>(fields[AT_DATA / 4]);
  uint16_t size = 0;
  std::memcpy(&size, store + table + AT_ELEMENT_SIZE, 2);
  const uint64_t bytes = uint64_t{size} * static_cast<uint32_t>(count);
  const uint64_t at = data + uint64_t{size} * static_cast<uint32_t>(used);
  if (size == 0 || size > INT16_MAX || used < 0 || count <= 0 || int64_t{used} + count > capacity ||
      at > UINT32_MAX || bytes > UINT32_MAX || !mem_valid(static_cast<uint32_t>(at), static_cast<uint32_t>(bytes)))
    return false;
  note_write(static_cast<uint32_t>(at), static_cast<uint32_t>(bytes));
  std::memcpy(store + at, elements, static_cast<size_t>(bytes));
  const uint32_t wanted = static_cast<uint32_t>(used + count);
  note_write(table + AT_COUNT, 4);
  std::memcpy(store + table + AT_COUNT, &wanted, 4);
  return true;
}
// Adds element_size bytes from element at index count. A full growable table doubles;
// a full fixed table raises ERR_MEMORY and stores nothing.
inline void table_append(uint32_t table, const void* element) {
  if (!table_append_in_place(table, element, 1)) table_append_many(table, element, 1);
}
// table_append of each of count elements in turn: the table grows through the same
// blocks, so the heap ends up as it would, with a copy per growth instead of per element.
void table_append_each(uint32_t table, const void* elements, int32_t count);
// The address of element index; ERR_INTERNAL and 0 unless 0 <= index < capacity.
uint32_t table_element_address(uint32_t table, int32_t index);
void table_read(uint32_t table, int32_t index, void* out, uint32_t n);
void table_write(uint32_t table, int32_t index, const void* in, uint32_t n);
int32_t table_capacity(uint32_t table);
int32_t table_count(uint32_t table);
int16_t table_element_size(uint32_t table);

// Stored string forms.
constexpr int STRING_COUNTED = 1;     // 16-bit length, then the bytes
constexpr int STRING_ZERO = 2;        // the bytes, then a zero byte
constexpr int STRING_LEFT = 3;        // exactly n bytes, blank-padded on the right
constexpr int STRING_RIGHT = 4;       // exactly n bytes, blank-padded on the left; write only
constexpr int32_t COUNTED_LIMIT = 32767;

// Reads forms 1-3 ("" for form 4); ERR_MEMORY and "" outside the store.
std::string string_read(uint32_t address, int form, int32_t n);
// Writes any form; ERR_MEMORY and nothing written outside the store. Form 1 keeps at most
// 32767 bytes, so the length always reads back.
void string_write(uint32_t address, int form, int32_t n, const std::string& text);
// A new block of exactly the form's size holding text (forms 1 and 2); 0 otherwise.
uint32_t string_store(int form, const std::string& text);

// Lookups in a table of 4-byte statement code offsets.
constexpr int LOOKUP_CONTAINING = 1;  // the statement containing value
constexpr int LOOKUP_NEXT = 2;        // the statement after value
constexpr int LOOKUP_ENTRY = 3;       // the entry at index value
constexpr int LOOKUP_COUNT = 4;       // the number of entries
int32_t statement_lookup(uint32_t table, int32_t value, int kind);
