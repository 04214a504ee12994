// Tables in the store, stored strings and the statement address table lookups.
#include "vm/table.h"

#include <algorithm>
#include <cstring>

#include "vm/error.h"
#include "vm/memory.h"

namespace {
using namespace table_descriptor;
constexpr uint32_t TABLE_TAG = 0x7AB1E0;

// Each accessor reads its field at the descriptor's fixed offset without checking the descriptor.
int32_t capacity_of(uint32_t t) { return static_cast<int32_t>(mem_read32(t + AT_CAPACITY)); }
int32_t count_of(uint32_t t) { return static_cast<int32_t>(mem_read32(t + AT_COUNT)); }
int16_t element_size_of(uint32_t t) { return static_cast<int16_t>(mem_read16(t + AT_ELEMENT_SIZE)); }
uint32_t data_of(uint32_t t) { return mem_read32(t + AT_DATA); }

// capacity * element size as a heap request; 0 when it cannot be a block of the store.
uint32_t block_bytes(int64_t capacity, int64_t element_size) {
  // The product is taken in 64 bits, so even 32767 times INT32_MAX cannot overflow: capacity 100
  // of 8-byte elements asks for 800.
  const int64_t bytes = capacity * element_size;
  return bytes > 0 && bytes <= MEMORY_HIGH ? static_cast<uint32_t>(bytes) : 0;
}

// Bounds are checked against the capacity, not the count, so slots past the count but inside the
// block are reachable.
bool index_ok(uint32_t table, int32_t index) { return index >= 0 && index < capacity_of(table); }
}  // namespace

uint32_t table_new(int32_t element_size, bool fixed, int32_t capacity) {
  // Capacity 0 defaults to 100, while a negative capacity is rejected below.
  if (capacity == 0) capacity = 100;
  if (element_size <= 0 || element_size > INT16_MAX || capacity < 0) {
    raise_error(ERR_INTERNAL);
    return 0;
  }
  const uint32_t bytes = block_bytes(capacity, element_size);
  const uint32_t data = bytes == 0 ? 0 : heap_alloc(bytes);
  // A zero-byte request never reaches the heap and is reported as exhaustion.
  if (data == 0) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  // The elements are allocated before the descriptor, so a failed descriptor must give the element
  // block back.
  const uint32_t table = heap_alloc(SIZE);
  if (table == 0) {
    heap_free(data);
    return 0;
  }
  mem_write32(table + AT_TAG, TABLE_TAG);
  mem_write32(table + AT_CAPACITY, static_cast<uint32_t>(capacity));
  // Only zero or nonzero is tested later, in table_append_many.
  mem_write16(table + AT_FIXED, fixed ? 0xFFFF : 0);
  mem_write16(table + AT_ELEMENT_SIZE, static_cast<uint16_t>(element_size));
  mem_write32(table + AT_COUNT, 0);
  mem_write32(table + AT_DATA, data);
  return table;
}

void table_free(uint32_t table) {
  if (table == 0) return;
  // The element block goes first, because data_of reads it from the descriptor about to be freed.
  heap_free(data_of(table));
  heap_free(table);
}

void table_clear(uint32_t table) { mem_write32(table + AT_COUNT, 0); }

void table_truncate(uint32_t table, int32_t count) {
  if (count >= 0 && count <= count_of(table)) mem_write32(table + AT_COUNT, static_cast<uint32_t>(count));
}

void table_append_many(uint32_t table, const void* elements, int32_t count) {
  // The in-place path handles every append with room; this function goes on only for growth or a
  // descriptor the in-place checks refuse.
  if (table_append_in_place(table, elements, count)) return;
  const int32_t used = count_of(table);
  int32_t capacity = capacity_of(table);
  const int16_t element_size = element_size_of(table);
  uint32_t data = data_of(table);
  if (element_size <= 0 || used < 0 || count < 0) {
    raise_error(ERR_INTERNAL);
    return;
  }
  if (count == 0) return;
  // Taken in 64 bits so used plus count cannot overflow.
  const int64_t wanted = int64_t{used} + count;
  if (wanted > capacity) {
    // Doubling from the capacity, or from 1 when it is 0: capacity 100 full, adding 150 wants 250,
    // and 100 grows to 200, then 400.
    int64_t grown = capacity < 1 ? 1 : capacity;
    while (grown < wanted) grown *= 2;
    const bool fixed = mem_read16(table + AT_FIXED) != 0;
    // Past INT32_MAX or too big for the store the request becomes 0; a fixed table never grows,
    // however small the request.
    const uint32_t bytes = grown > INT32_MAX ? 0 : block_bytes(grown, element_size);
    if (fixed || bytes == 0) {
      raise_error(ERR_MEMORY);
      return;
    }
    const uint32_t moved = heap_realloc(data, bytes);
    // A failed growth keeps the old block: the elements already stored stay reachable.
    if (moved == 0) return;
    data = moved;
    capacity = static_cast<int32_t>(grown);
    mem_write32(table + AT_DATA, data);
    mem_write32(table + AT_CAPACITY, static_cast<uint32_t>(capacity));
  }
  const uint32_t size = static_cast<uint32_t>(element_size);
  // The new elements go right after the used ones, at data plus size times used.
  mem_write(data + size * static_cast<uint32_t>(used), elements, size * static_cast<uint32_t>(count));
  mem_write32(table + AT_COUNT, static_cast<uint32_t>(wanted));
}


void table_append_each(uint32_t table, const void* elements, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(elements);
  const int64_t size = element_size_of(table);
  // In runs that fill the table up to its capacity: a full table takes one element and
  // doubles, as it does one element at a time.
  for (int32_t done = 0; done < count && !error_pending();) {
    const int64_t room = int64_t{capacity_of(table)} - count_of(table);
    // Capacity 4 holding 3, adding 5: a run of 1 fills it, a run of 1 then doubles it to 8, and a
    // run of 3 finishes.
    const int32_t run = room < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(room, count - done));
    table_append_many(table, bytes + done * size, run);
    done += run;
  }
}

uint32_t table_element_address(uint32_t table, int32_t index) {
  if (!index_ok(table, index)) {
    raise_error(ERR_INTERNAL);
    return 0;
  }
  return data_of(table) + static_cast<uint32_t>(element_size_of(table)) * static_cast<uint32_t>(index);
}

void table_read(uint32_t table, int32_t index, void* out, uint32_t n) {
  if (!index_ok(table, index)) {
    raise_error(ERR_INTERNAL);
    // The output is zeroed, so the caller reads defined bytes after a bad index.
    std::memset(out, 0, n);
    return;
  }
  mem_read(table_element_address(table, index), out, n);
}

void table_write(uint32_t table, int32_t index, const void* in, uint32_t n) {
  if (!index_ok(table, index)) {
    raise_error(ERR_INTERNAL);
    return;
  }
  mem_write(table_element_address(table, index), in, n);
}

int32_t table_capacity(uint32_t table) { return capacity_of(table); }
int32_t table_count(uint32_t table) { return count_of(table); }
int16_t table_element_size(uint32_t table) { return element_size_of(table); }

std::string string_read(uint32_t address, int form, int32_t n) {
  switch (form) {
    case STRING_COUNTED: {
      // The 16-bit length is checked first, then the bytes it counts; a negative length gives ""
      // without an error.
      if (!mem_valid(address, 2)) break;
      const int16_t length = static_cast<int16_t>(mem_read16(address));
      if (length < 0) return "";
      if (!mem_valid(address + 2, static_cast<uint32_t>(length))) break;
      return std::string(reinterpret_cast<const char*>(store + address + 2), static_cast<size_t>(length));
    }
    case STRING_ZERO: {
      if (!mem_valid(address, 1)) break;
      // The search for the zero byte is bounded by the end of the store, MEMORY_HIGH included.
      const void* end = std::memchr(store + address, 0, size_t{MEMORY_HIGH} + 1 - address);
      if (end == nullptr) break;  // runs off the end of the store
      return std::string(reinterpret_cast<const char*>(store + address), static_cast<const uint8_t*>(end) - (store + address));
    }
    case STRING_LEFT: {
      // n keeps only its low 16 bits: 70000 reads 4464 bytes, and 40000 becomes negative and gives
      // "".
      const int16_t length = static_cast<int16_t>(n);
      if (length < 0) return "";
      if (!mem_valid(address, static_cast<uint32_t>(length))) break;
      return std::string(reinterpret_cast<const char*>(store + address), static_cast<size_t>(length));
    }
    default:
      // STRING_RIGHT and unknown forms give "" without an error.
      return "";
  }
  raise_error(ERR_MEMORY);
  return "";
}

void string_write(uint32_t address, int form, int32_t n, const std::string& text) {
  std::string bytes;
  switch (form) {
    case STRING_COUNTED: {
      // The length goes low byte first; 40000 characters are cut to 32767, stored as 0xFF, 0x7F.
      const size_t length = text.size() > COUNTED_LIMIT ? COUNTED_LIMIT : text.size();
      bytes.push_back(static_cast<char>(length & 0xFF));
      bytes.push_back(static_cast<char>(length >> 8));
      bytes.append(text, 0, length);
      break;
    }
    case STRING_ZERO:
      bytes = text;
      bytes.push_back('\0');
      break;
    case STRING_LEFT:
    case STRING_RIGHT: {
      // A width of zero or less writes nothing.
      if (n <= 0) return;
      const size_t width = static_cast<size_t>(n);
      // Width 3 cuts "ABCDE" to "ABC"; width 4 pads "AB" to "AB  " on the left form and "  AB" on
      // the right.
      if (text.size() >= width) bytes = text.substr(0, width);
      else if (form == STRING_LEFT) bytes = text + std::string(width - text.size(), ' ');
      else bytes = std::string(width - text.size(), ' ') + text;
      break;
    }
    default:
      return;
  }
  if (bytes.size() > MEMORY_HIGH) {
    raise_error(ERR_MEMORY);
    return;
  }
  mem_write(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t string_store(int form, const std::string& text) {
  if (text.size() > MEMORY_HIGH) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  uint32_t size;
  // The block size matches what string_write emits: the capped length plus 2 for counted, the text
  // plus its zero byte for zero-ended.
  if (form == STRING_COUNTED) size = static_cast<uint32_t>(text.size() > COUNTED_LIMIT ? COUNTED_LIMIT : text.size()) + 2;
  else if (form == STRING_ZERO) size = static_cast<uint32_t>(text.size()) + 1;
  else return 0;
  const uint32_t block = heap_alloc(size);
  // n is 0 here since forms 1 and 2 ignore it.
  if (block != 0) string_write(block, form, 0, text);
  return block;
}

int32_t statement_lookup(uint32_t table, int32_t value, int kind) {
  if (kind == LOOKUP_COUNT) return table_count(table);
  if (kind == LOOKUP_ENTRY) {
    uint32_t entry = 0;
    // A bad index raises ERR_INTERNAL in table_read and returns 0.
    table_read(table, value, &entry, 4);
    return static_cast<int32_t>(entry);
  }
  if (kind != LOOKUP_CONTAINING && kind != LOOKUP_NEXT) return 0;
  const int32_t count = table_count(table);
  const uint32_t data = data_of(table);
  // The whole entry array is checked once, so the scan below reads without further checks.
  if (count > 0 && (uint64_t{4} * static_cast<uint32_t>(count) > MEMORY_HIGH || !mem_valid(data, 4 * static_cast<uint32_t>(count)))) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  // The scan stops at the first entry above value, so it relies on ascending entries: with 0, 10,
  // 25, value 12 gives 10 containing and 25 next, value 10 gives 10 and 25, and value -5 gives 0
  // containing.
  int32_t below = 0, last = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = static_cast<int32_t>(mem_read32(data + 4 * static_cast<uint32_t>(i)));
    last = entry;
    if (entry < value) {
      below = entry;
    } else if (entry == value) {
      if (kind == LOOKUP_CONTAINING) return entry;
      return i + 1 < count ? static_cast<int32_t>(mem_read32(data + 4 * static_cast<uint32_t>(i + 1))) : 0;
    } else {
      if (kind == LOOKUP_NEXT) return entry;
      return i == 0 ? 0 : below;
    }
  }
  // A value above every entry gives the last entry for both kinds; an empty table gives 0.
  return last;
}
