// The memory store, the first-fit heap and the stack drop.
#include "vm/memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

uint8_t* store = nullptr;
vm_state vm;

namespace {
constexpr size_t STORE_BYTES = size_t{MEMORY_HIGH} + 1 + 16;
uint32_t free_head = 0;  // header address of the first free block, 0 when none

// Header fields. A program can overwrite heap headers, so a link or capacity read back
// is never trusted to lie inside the store: a bad header reads as 0 and takes no write.
bool header_in_store(uint32_t header) { return mem_valid(header, HEAP_HEADER); }
uint32_t get(uint32_t header, int field) {
  uint32_t v = 0;
  if (header_in_store(header)) std::memcpy(&v, store + header + 4 * field, 4);
  return v;
}
void put(uint32_t header, int field, uint32_t v) {
  if (header_in_store(header)) std::memcpy(store + header + 4 * field, &v, 4);
}
enum { CAPACITY = 0, IN_USE = 1, PREV = 2, NEXT = 3 };

bool plausible_block(uint32_t block) { return block >= MEMORY_LOW + HEAP_HEADER && block <= MEMORY_HIGH; }
}  // namespace

void memory_init() {
  if (store == nullptr) {
    // Pages are backed only when touched, so a runtime starts at once.
    void* p = mmap(nullptr, STORE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::fputs("Cannot obtain the 100 MB TVM memory store\n", stderr);
      std::exit(1);
    }
    store = static_cast<uint8_t*>(p);
  }
  free_head = FIRST_BLOCK;
  put(FIRST_BLOCK, CAPACITY, INITIAL_CAPACITY);
  put(FIRST_BLOCK, IN_USE, 0);
  put(FIRST_BLOCK, PREV, 0);
  put(FIRST_BLOCK, NEXT, 0);
}

void mem_read(uint32_t address, void* out, uint32_t n) {
  if (!mem_valid(address, n)) {
    raise_error(ERR_MEMORY);
    std::memset(out, 0, n);
    return;
  }
  std::memcpy(out, store + address, n);
}

void mem_write(uint32_t address, const void* in, uint32_t n) {
  if (!mem_valid(address, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  std::memcpy(store + address, in, n);
}

void mem_zero(uint32_t address, uint32_t n) {
  if (!mem_valid(address, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  std::memset(store + address, 0, n);
}

void mem_copy(uint32_t source, uint32_t destination, uint32_t n) {
  if (!mem_valid(source, n) || !mem_valid(destination, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  std::memmove(store + destination, store + source, n);
}

uint32_t heap_free_list_head() { return free_head; }

uint32_t heap_alloc(uint32_t n) {
  if (n == 0) return 0;
  const uint32_t size = n < 2 ? 2 : n;
  uint32_t block = free_head;
  while (block != 0 && get(block, CAPACITY) < size) {
    const uint32_t next = get(block, NEXT);
    block = next > block ? next : 0;  // the list ascends; anything else is a damaged list
  }
  if (block == 0 || !mem_valid(block + HEAP_HEADER, size)) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  const uint32_t capacity = get(block, CAPACITY);
  if (capacity - size >= 18) {
    const uint32_t rest = block + HEAP_HEADER + size;
    const uint32_t next = get(block, NEXT);
    put(rest, CAPACITY, capacity - size - HEAP_HEADER);
    put(rest, IN_USE, 0);
    put(rest, PREV, block);
    put(rest, NEXT, next);
    if (next != 0) put(next, PREV, rest);
    put(block, NEXT, rest);
    put(block, CAPACITY, size);
  }
  const uint32_t prev = get(block, PREV), next = get(block, NEXT);
  if (prev != 0) put(prev, NEXT, next);
  else free_head = next;
  if (next != 0) put(next, PREV, prev);
  put(block, PREV, 0);
  put(block, NEXT, 0);
  put(block, IN_USE, n);
  std::memset(store + block + HEAP_HEADER, 0, size);
  return block + HEAP_HEADER;
}

void heap_free(uint32_t block) {
  if (!plausible_block(block)) return;
  uint32_t header = block - HEAP_HEADER;
  put(header, IN_USE, 0);
  uint32_t prev = 0, next = free_head;
  while (next != 0 && next <= header) {
    if (next == header) return;  // already free: releasing twice must not corrupt the list
    prev = next;
    next = get(next, NEXT);
    if (next != 0 && next <= prev) next = 0;  // a damaged list must not loop
  }
  put(header, PREV, prev);
  put(header, NEXT, next);
  if (prev != 0) put(prev, NEXT, header);
  else free_head = header;
  if (prev != 0 && uint64_t{prev} + HEAP_HEADER + get(prev, CAPACITY) == header) {
    put(prev, CAPACITY, get(prev, CAPACITY) + HEAP_HEADER + get(header, CAPACITY));
    put(prev, NEXT, next);
    header = prev;
  }
  if (next != 0 && uint64_t{header} + HEAP_HEADER + get(header, CAPACITY) == next) {
    const uint32_t after = get(next, NEXT);
    put(header, CAPACITY, get(header, CAPACITY) + HEAP_HEADER + get(next, CAPACITY));
    put(header, NEXT, after);
    if (after != 0) put(after, PREV, header);
  } else if (next != 0) {
    put(next, PREV, header);
  }
}

uint32_t heap_realloc(uint32_t block, uint32_t n) {
  if (block == 0 || n == 0) return block;
  if (!plausible_block(block)) return 0;
  const uint32_t header = block - HEAP_HEADER;
  if (get(header, CAPACITY) >= n) {
    put(header, IN_USE, n);
    return block;
  }
  const uint32_t old_size = get(header, IN_USE);
  const uint32_t moved = heap_alloc(n);
  if (moved == 0) return 0;
  mem_copy(block, moved, old_size < n ? old_size : n);
  heap_free(block);
  return moved;
}

void drop(int32_t n) {
  if (n < 0) {
    raise_error(ERR_INTERNAL);
    return;
  }
  if (uint64_t{vm.ss.base} + vm.ss.size < uint64_t{vm.sp} + static_cast<uint32_t>(n)) {
    raise_error(ERR_UNDERFLOW);
    return;
  }
  vm.sp += static_cast<uint32_t>(n);
}
