// Tables of fixed-size elements in the store, stored strings in their four forms,
// and the statement address table lookups.
#pragma once
#include <cstdint>
#include <string>

// A new table; capacity 0 means 100. 0 (and ERR_MEMORY) when the heap is exhausted.
uint32_t table_new(int32_t element_size, bool fixed, int32_t capacity);
void table_free(uint32_t table);
// Forgets the elements; their bytes stay.
void table_clear(uint32_t table);
// Keeps the first count elements; a count outside 0 to the current count is ignored.
void table_truncate(uint32_t table, int32_t count);
// Adds element_size bytes from element at index count. A full growable table doubles;
// a full fixed table raises ERR_MEMORY and stores nothing.
void table_append(uint32_t table, const void* element);
// table_append of count elements lying back to back, growing the table once.
void table_append_many(uint32_t table, const void* elements, int32_t count);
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
