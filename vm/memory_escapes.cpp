// The memory block escapes: allocate, resize, release and move blocks of the store.
#include "vm/escapes.h"
#include "vm/memory.h"

// size -- block
void esc_alloc() { push32(heap_alloc(pop32())); }

// block size -- block
void esc_realloc() {
  const uint32_t size = pop32();
  const uint32_t block = pop32();
  push32(heap_realloc(block, size));
}

// block --
void esc_free() { heap_free(pop32()); }

// destination source count --
void esc_memmove() {
  const uint32_t count = pop32();
  const uint32_t source = pop32();
  const uint32_t destination = pop32();
  mem_copy(source, destination, count);
}
