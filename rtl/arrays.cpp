// The array escapes: DIM and REDIM of a descriptor, element addresses with bounds
// checks, release, clearing and the field reads the set-up loops use.
#include "rtl/arrays.h"

#include <algorithm>
#include <vector>

#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
struct bounds {
  int32_t lower = 0;
  int32_t upper = 0;
};

// Longs still on the data stack; counts taken from the stack are checked against it,
// so a wild count can neither loop for ever nor reserve a huge descriptor.
uint64_t longs_on_stack() { return (uint64_t{vm.ss.base} + vm.ss.size - vm.sp) / 4; }

// Pops count and then that many (lower, upper) pairs, the last dimension on top.
bool pop_bounds(std::vector<bounds>& out) {
  const int32_t count = pop_long();
  if (error_pending()) return false;
  if (count < 0) {
    raise_error(ERR_INVALID_SUBSCRIPT);
    return false;
  }
  if (uint64_t(count) * 2 > longs_on_stack()) {
    pop_past_stack();
    return false;
  }
  out.resize(static_cast<size_t>(count));
  for (int32_t i = count; i-- > 0;) {
    out[static_cast<size_t>(i)].upper = pop_long();
    out[static_cast<size_t>(i)].lower = pop_long();
  }
  return !error_pending();
}

// Gives the descriptor the shape of dims (row-major, last index fastest) and a data
// block of matching size; bytes already in the block keep their places.
void dimension(uint32_t descriptor, const std::vector<bounds>& dims) {
  const uint32_t reserved = mem_read32(descriptor + ARRAY_DIMENSIONS_RESERVED);
  if (error_pending()) return;
  if (dims.size() > reserved) {
    raise_error(ERR_INVALID_SUBSCRIPT);
    return;
  }
  // 64-bit arithmetic; a dimension without any index (upper below lower) leaves no
  // element at all, so the count is 0 rather than a product of negative extents.
  const uint64_t byte_limit = MEMORY_HIGH;
  const uint32_t element_size = mem_read32(descriptor + ARRAY_ELEMENT_SIZE);
  std::vector<int64_t> strides(dims.size());
  int64_t count = 1;
  int64_t offset = 0;
  bool empty = false;
  bool too_big = false;
  for (size_t i = dims.size(); i-- > 0;) {
    const int64_t extent = int64_t{dims[i].upper} - dims[i].lower + 1;
    strides[i] = count;
    offset += int64_t{dims[i].lower} * count;
    if (extent <= 0) empty = true;
    else if (!too_big && extent > static_cast<int64_t>(byte_limit) / count) too_big = true;
    else if (!too_big) count *= extent;
  }
  if (empty) count = 0;
  const uint64_t bytes = uint64_t(count) * element_size;
  if (!empty && (too_big || (element_size != 0 && uint64_t(count) > byte_limit / element_size) || bytes > byte_limit)) {
    raise_error(ERR_MEMORY);
    return;
  }
  const uint32_t old_data = mem_read32(descriptor + ARRAY_DATA);
  const int32_t old_count = static_cast<int32_t>(mem_read32(descriptor + ARRAY_COUNT));
  if (error_pending()) return;
  const uint64_t old_bytes = old_count > 0 ? uint64_t(old_count) * element_size : 0;
  uint32_t data = old_data;
  if (bytes == 0) {
    heap_free(old_data);
    data = 0;
  } else if (old_data == 0) {
    data = heap_alloc(static_cast<uint32_t>(bytes));
    if (data == 0) return;
    mem_zero(data, static_cast<uint32_t>(bytes));
  } else {
    data = heap_realloc(old_data, static_cast<uint32_t>(bytes));
    if (data == 0) return;  // the old block and shape stay as they were
    if (bytes > old_bytes) mem_zero(data + static_cast<uint32_t>(old_bytes), static_cast<uint32_t>(bytes - old_bytes));
  }
  for (size_t i = 0; i < dims.size(); ++i) {
    const uint32_t record = descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * static_cast<uint32_t>(i);
    mem_write32(record, static_cast<uint32_t>(dims[i].lower));
    mem_write32(record + 4, static_cast<uint32_t>(dims[i].upper));
    mem_write32(record + 8, static_cast<uint32_t>(strides[i]));  // wraps only for empty shapes
  }
  mem_write32(descriptor + ARRAY_DATA, data);
  mem_write32(descriptor + ARRAY_ORIGIN, static_cast<uint32_t>(-offset));  // kept modulo 2^32
  mem_write32(descriptor + ARRAY_COUNT, static_cast<uint32_t>(count));
  mem_write32(descriptor + ARRAY_DIMENSIONS_USED, static_cast<uint32_t>(dims.size()));
}

// Pops a descriptor and pushes one of its LONG fields (0 for no descriptor).
void push_field(uint32_t field) {
  const uint32_t descriptor = pop32();
  push_long(descriptor == 0 || error_pending() ? 0 : static_cast<int32_t>(mem_read32(descriptor + field)));
}

// Pops the dimension and the descriptor and pushes one bound of that dimension;
// a dimension the current shape does not have is 2037.
void push_bound(uint32_t field) {
  const int32_t dimension = pop_long();
  const uint32_t descriptor = pop32();
  int32_t bound = 0;
  if (!error_pending()) {
    const uint32_t used = descriptor == 0 ? 0 : mem_read32(descriptor + ARRAY_DIMENSIONS_USED);
    if (!error_pending() && (dimension < 1 || static_cast<uint32_t>(dimension) > used)) {
      raise_error(ERR_INVALID_SUBSCRIPT);
    } else if (!error_pending()) {
      const uint32_t record = descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * static_cast<uint32_t>(dimension - 1);
      bound = static_cast<int32_t>(mem_read32(record + field));
    }
  }
  push_long(bound);
}
}  // namespace

void esc_array_dim() {
  const int32_t element_size = pop_long();
  std::vector<bounds> dims;
  // The bounds are taken off the stack even when the element size is refused.
  if (!error_pending() && pop_bounds(dims) && element_size < 0) raise_error(ERR_INVALID_SUBSCRIPT);
  if (error_pending()) {
    push_long(0);
    return;
  }
  const uint32_t size = ARRAY_RECORDS + ARRAY_RECORD_SIZE * static_cast<uint32_t>(dims.size());
  const uint32_t descriptor = heap_alloc(size);
  if (descriptor == 0) {
    push_long(0);
    return;
  }
  mem_zero(descriptor, size);
  mem_write32(descriptor + ARRAY_ELEMENT_SIZE, static_cast<uint32_t>(element_size));
  mem_write32(descriptor + ARRAY_DIMENSIONS_RESERVED, static_cast<uint32_t>(dims.size()));
  dimension(descriptor, dims);
  push_long(static_cast<int32_t>(descriptor));
}

void esc_array_redim() {
  const uint32_t descriptor = pop32();
  std::vector<bounds> dims;
  if (error_pending() || !pop_bounds(dims)) return;
  if (descriptor == 0) {
    raise_error(ERR_INVALID_SUBSCRIPT);
    return;
  }
  dimension(descriptor, dims);
}

void esc_array_free() {
  const uint32_t descriptor = pop32();
  if (error_pending() || descriptor == 0) return;
  const uint32_t data = mem_read32(descriptor + ARRAY_DATA);
  if (error_pending()) return;
  heap_free(data);
  heap_free(descriptor);
}

void esc_array_clear() {
  const uint32_t descriptor = pop32();
  if (error_pending() || descriptor == 0) return;
  const uint32_t data = mem_read32(descriptor + ARRAY_DATA);
  const int32_t count = static_cast<int32_t>(mem_read32(descriptor + ARRAY_COUNT));
  const uint32_t element_size = mem_read32(descriptor + ARRAY_ELEMENT_SIZE);
  if (error_pending() || data == 0 || count <= 0) return;
  const uint64_t bytes = uint64_t(count) * element_size;
  if (bytes > MEMORY_HIGH) {
    raise_error(ERR_MEMORY);
    return;
  }
  mem_zero(data, static_cast<uint32_t>(bytes));
}

namespace {
// The element address for k indices, index i given by index_of(i); see array_element_address.
template <typename index_function>
uint32_t element_address(uint32_t descriptor, uint32_t k, index_function index_of) {
  if (descriptor == 0) raise_error(ERR_INVALID_SUBSCRIPT);
  const uint32_t used = error_pending() ? 0 : mem_read32(descriptor + ARRAY_DIMENSIONS_USED);
  if (!error_pending() && used != k) raise_error(ERR_INVALID_SUBSCRIPT);
  // The offset from the lower bounds equals origin + the sum of index x stride, and
  // cannot overflow: inside the bounds it lies between 0 and the count.
  int64_t sum = 0;
  for (uint32_t i = 0; i < k && !error_pending(); ++i) {
    const uint32_t record = descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * i;
    const int32_t lower = static_cast<int32_t>(mem_read32(record));
    const int32_t upper = static_cast<int32_t>(mem_read32(record + 4));
    const int32_t stride = static_cast<int32_t>(mem_read32(record + 8));
    const int32_t j = index_of(i);
    if (error_pending()) break;
    if (j < lower || j > upper) {
      raise_error(ERR_INVALID_SUBSCRIPT);
      break;
    }
    sum += (int64_t{j} - lower) * stride;
  }
  if (error_pending()) return 0;
  const uint32_t data = mem_read32(descriptor + ARRAY_DATA);
  const uint32_t element_size = mem_read32(descriptor + ARRAY_ELEMENT_SIZE);
  return data + static_cast<uint32_t>(sum) * element_size;
}
}  // namespace

uint32_t array_element_address(uint32_t descriptor, const std::vector<int32_t>& indices) {
  return element_address(descriptor, static_cast<uint32_t>(indices.size()),
                         [&](uint32_t i) { return indices[i]; });
}

// Every array access comes here: the indices are read where they lie on the stack, the
// first pushed deepest, and dropped afterwards, so nothing is allocated.
void esc_array_element() {
  const uint32_t descriptor = pop32();
  const int32_t k = pop_long();
  if (error_pending()) {
    push_long(0);
    return;
  }
  if (k < 0 || uint64_t(k) > longs_on_stack()) {
    if (k < 0) raise_error(ERR_INVALID_SUBSCRIPT);
    else pop_past_stack();
    push_long(0);
    return;
  }
  const uint32_t last = vm.sp;  // the last index
  const uint32_t count = static_cast<uint32_t>(k);
  const uint32_t address = element_address(descriptor, count, [&](uint32_t i) {
    return static_cast<int32_t>(mem_read32(last + 4 * (count - 1 - i)));
  });
  drop(static_cast<int32_t>(4 * count));
  push_long(error_pending() ? 0 : static_cast<int32_t>(address));
}

namespace {
// The shape a descriptor holds now: one record per dimension in use.
std::vector<bounds> shape_of(uint32_t descriptor) {
  const uint32_t used = mem_read32(descriptor + ARRAY_DIMENSIONS_USED);
  const uint32_t reserved = mem_read32(descriptor + ARRAY_DIMENSIONS_RESERVED);
  std::vector<bounds> dims;
  if (error_pending() || used > reserved) return dims;
  for (uint32_t i = 0; i < used && !error_pending(); ++i) {
    const uint32_t record = descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * i;
    dims.push_back({static_cast<int32_t>(mem_read32(record)), static_cast<int32_t>(mem_read32(record + 4))});
  }
  return dims;
}

// Offset in elements of an index tuple inside a shape (row-major).
uint64_t element_offset(const std::vector<bounds>& dims, const std::vector<int32_t>& index) {
  uint64_t offset = 0;
  for (size_t i = 0; i < dims.size(); ++i)
    offset = offset * uint64_t(int64_t{dims[i].upper} - dims[i].lower + 1) + uint64_t(int64_t{index[i]} - dims[i].lower);
  return offset;
}
}  // namespace

// REDIM PRESERVE: every element whose indices exist in both shapes changes places with
// its twin in the new array. Ownership travels with the bytes (string descriptors
// included), so releasing the old array afterwards frees each string exactly once.
void esc_array_preserve() {
  const uint32_t fresh = pop32();
  const uint32_t old = pop32();
  if (error_pending() || fresh == 0 || old == 0) return;
  const uint32_t size = mem_read32(old + ARRAY_ELEMENT_SIZE);
  if (error_pending() || size != mem_read32(fresh + ARRAY_ELEMENT_SIZE) || size == 0) return;
  const std::vector<bounds> from = shape_of(old), to = shape_of(fresh);
  if (error_pending() || from.size() != to.size() || from.empty()) return;
  std::vector<bounds> common(from.size());
  for (size_t i = 0; i < from.size(); ++i) {
    common[i] = {std::max(from[i].lower, to[i].lower), std::min(from[i].upper, to[i].upper)};
    if (common[i].lower > common[i].upper) return;
  }
  const uint32_t old_data = mem_read32(old + ARRAY_DATA), fresh_data = mem_read32(fresh + ARRAY_DATA);
  const uint64_t old_count = mem_read32(old + ARRAY_COUNT), fresh_count = mem_read32(fresh + ARRAY_COUNT);
  std::vector<uint8_t> a(size), b(size);
  std::vector<int32_t> index(common.size());
  for (size_t i = 0; i < common.size(); ++i) index[i] = common[i].lower;
  while (!error_pending()) {
    // A damaged descriptor could claim more elements than its block holds.
    const uint64_t ea = element_offset(from, index), eb = element_offset(to, index);
    if (ea >= old_count || eb >= fresh_count) {
      raise_error(ERR_INVALID_SUBSCRIPT);
      return;
    }
    const uint32_t pa = old_data + static_cast<uint32_t>(ea * size);
    const uint32_t pb = fresh_data + static_cast<uint32_t>(eb * size);
    mem_read(pa, a.data(), size);
    mem_read(pb, b.data(), size);
    mem_write(pa, b.data(), size);
    mem_write(pb, a.data(), size);
    size_t d = index.size();  // the next tuple, last index fastest
    while (d > 0 && index[d - 1] == common[d - 1].upper) {
      index[d - 1] = common[d - 1].lower;
      --d;
    }
    if (d == 0) break;
    ++index[d - 1];
  }
}

void esc_array_data() { push_field(ARRAY_DATA); }

void esc_array_count() { push_field(ARRAY_COUNT); }

void esc_array_element_size() { push_field(ARRAY_ELEMENT_SIZE); }

void esc_array_lbound() { push_bound(0); }

void esc_array_ubound() { push_bound(4); }
