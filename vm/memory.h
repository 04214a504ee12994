// The TVM memory store, its first-fit heap and the data stack.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "vm/error.h"

constexpr uint32_t MEMORY_LOW = 4;                // first valid address
constexpr uint32_t MEMORY_HIGH = 104857600;       // last valid address (0x6400000)
constexpr uint32_t HEAP_HEADER = 16;              // capacity, size in use, previous, next
constexpr uint32_t FIRST_BLOCK = MEMORY_LOW;      // header of the initial free block
constexpr uint32_t INITIAL_CAPACITY = MEMORY_HIGH - MEMORY_LOW - HEAP_HEADER;

// The host bytes behind the store; index a is TVM address a. Slack bytes after
// MEMORY_HIGH let checked 8-byte accesses near the top stay inside the allocation.
extern uint8_t* store;

struct segment {
  uint32_t base = 0;
  uint32_t size = 0;
};

// Registers and segment registers of the one machine.
struct vm_state {
  uint32_t ip = 0;       // next code byte
  uint32_t sp = 0;       // top of the data stack; grows down
  uint32_t fp = 0;       // frame pointer
  uint32_t current = 0;  // instruction being executed
  segment cs, ds, bs, ss;
};
extern vm_state vm;

// Creates the store (first call) or forgets every block (later calls).
void memory_init();

// Places the store in its host mapping so that store + address starts a 64-byte cache
// line, its contents moved along: store-to-load forwarding fails on a value split across
// lines, which made a program's speed depend on where its variables and stack happened
// to lie. Call it only while no host pointer into the store is held.
void store_align(uint32_t address);

// The code range the interpreter holds a translation of (vm/interp.cpp); empty when none.
// Every write into the store passes its range to note_write, so that a program writing
// into its own code runs what it wrote.
extern uint32_t code_watch_lo, code_watch_hi;
void code_written(uint32_t address, uint32_t n);
inline void note_write(uint32_t a, uint32_t n) {
  if (a < code_watch_hi && uint64_t{a} + n > code_watch_lo) code_written(a, n);
}

// Whether n bytes at a lie inside the store. One compare, as the runtime makes several
// checks per service: an a below MEMORY_LOW wraps to near 2^32, and the 64-bit sum
// cannot wrap back.
inline bool mem_valid(uint32_t a, uint32_t n) {
  return uint64_t{a - MEMORY_LOW} + n <= uint64_t{MEMORY_HIGH} + 1 - MEMORY_LOW;
}

// Checked copies between the store and the host; ERR_MEMORY and nothing moved when outside
// (a read then yields zeros).
void mem_read(uint32_t address, void* out, uint32_t n);
void mem_write(uint32_t address, const void* in, uint32_t n);
void mem_zero(uint32_t address, uint32_t n);
void mem_copy(uint32_t source, uint32_t destination, uint32_t n);

inline uint8_t mem_read8(uint32_t a) {
  if (!mem_valid(a, 1)) { raise_error(ERR_MEMORY); return 0; }
  return store[a];
}
inline uint16_t mem_read16(uint32_t a) {
  uint16_t v = 0;
  if (!mem_valid(a, 2)) { raise_error(ERR_MEMORY); return 0; }
  std::memcpy(&v, store + a, 2);
  return v;
}
inline uint32_t mem_read32(uint32_t a) {
  uint32_t v = 0;
  if (!mem_valid(a, 4)) { raise_error(ERR_MEMORY); return 0; }
  std::memcpy(&v, store + a, 4);
  return v;
}
inline double mem_read_double(uint32_t a) {
  double v = 0;
  if (!mem_valid(a, 8)) { raise_error(ERR_MEMORY); return 0; }
  std::memcpy(&v, store + a, 8);
  return v;
}
inline float mem_read_single(uint32_t a) {
  float v = 0;
  if (!mem_valid(a, 4)) { raise_error(ERR_MEMORY); return 0; }
  std::memcpy(&v, store + a, 4);
  return v;
}
inline void mem_write8(uint32_t a, uint8_t v) {
  if (!mem_valid(a, 1)) { raise_error(ERR_MEMORY); return; }
  note_write(a, 1);
  store[a] = v;
}
inline void mem_write16(uint32_t a, uint16_t v) {
  if (!mem_valid(a, 2)) { raise_error(ERR_MEMORY); return; }
  note_write(a, 2);
  std::memcpy(store + a, &v, 2);
}
inline void mem_write32(uint32_t a, uint32_t v) {
  if (!mem_valid(a, 4)) { raise_error(ERR_MEMORY); return; }
  note_write(a, 4);
  std::memcpy(store + a, &v, 4);
}
inline void mem_write_double(uint32_t a, double v) {
  if (!mem_valid(a, 8)) { raise_error(ERR_MEMORY); return; }
  note_write(a, 8);
  std::memcpy(store + a, &v, 8);
}
inline void mem_write_single(uint32_t a, float v) {
  if (!mem_valid(a, 4)) { raise_error(ERR_MEMORY); return; }
  note_write(a, 4);
  std::memcpy(store + a, &v, 4);
}

// First-fit heap over the address-ordered free list. Addresses are of the data area.
uint32_t heap_alloc(uint32_t n);
uint32_t heap_realloc(uint32_t block, uint32_t n);
void heap_free(uint32_t block);
uint32_t heap_free_list_head();  // header address of the first free block, for tests
// For a runtime that loads (or the shell that compiles) a program into the store it has
// just made: while on, and only if nothing but the heap's own blocks is written
// meanwhile, heap_alloc leaves alone the pages nothing has written yet (they read as
// zero), so a large stack or BSS costs no memory until it is used, and store_align moves
// only what lies below them. Turned off for good by off (vm_run turns it off);
// memory_init turns it off until it is turned on again.
void heap_fresh_store(bool on);
// Tells the heap of a write outside its blocks while that is on.
void heap_note_write(uint32_t address, uint32_t n);

// Data stack: ERR_OVERFLOW on overflow, ERR_UNDERFLOW and 0 on underflow.
inline void push32(uint32_t v) {
  if (vm.sp < vm.ss.base + 4 || vm.sp - 4 < MEMORY_LOW) { raise_error(ERR_OVERFLOW); return; }
  vm.sp -= 4;
  std::memcpy(store + vm.sp, &v, 4);
}
inline uint32_t pop32() {
  if (uint64_t{vm.sp} > uint64_t{vm.ss.base} + vm.ss.size - 1 || !mem_valid(vm.sp, 4)) {
    raise_error(ERR_UNDERFLOW);
    return 0;
  }
  uint32_t v;
  std::memcpy(&v, store + vm.sp, 4);
  vm.sp += 4;
  return v;
}
inline void push64(uint64_t v) {
  if (vm.sp < vm.ss.base + 8 || vm.sp - 8 < MEMORY_LOW) { raise_error(ERR_OVERFLOW); return; }
  vm.sp -= 8;
  std::memcpy(store + vm.sp, &v, 8);
}
inline uint64_t pop64() {
  if (uint64_t{vm.sp} > uint64_t{vm.ss.base} + vm.ss.size - 1 || !mem_valid(vm.sp, 8)) {
    raise_error(ERR_UNDERFLOW);
    return 0;
  }
  uint64_t v;
  std::memcpy(&v, store + vm.sp, 8);
  vm.sp += 8;
  return v;
}
inline void push16(int32_t v) { push32(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)))); }
inline int32_t pop16() { return static_cast<int16_t>(pop32() & 0xFFFF); }
inline void push_long(int32_t v) { push32(static_cast<uint32_t>(v)); }
inline int32_t pop_long() { return static_cast<int32_t>(pop32()); }
inline void push_single(float v) { uint32_t u; std::memcpy(&u, &v, 4); push32(u); }
inline float pop_single() { uint32_t u = pop32(); float v; std::memcpy(&v, &u, 4); return v; }
inline void push_double(double v) { uint64_t u; std::memcpy(&u, &v, 8); push64(u); }
inline double pop_double() { uint64_t u = pop64(); double v; std::memcpy(&v, &u, 8); return v; }
// An escape's operands, taken in pop order. When the stack holds all of their bytes one
// check covers them (each pop32 would have passed its own); otherwise every take is a
// checked pop, so a short stack fails exactly as popping one by one does.
struct stack_operands {
  bool held;
  explicit stack_operands(uint32_t bytes)
      : held(uint64_t{vm.sp} + bytes <= uint64_t{vm.ss.base} + vm.ss.size && mem_valid(vm.sp, bytes)) {}
  uint32_t take32() {
    if (!held) return pop32();
    uint32_t v;
    std::memcpy(&v, store + vm.sp, 4);
    vm.sp += 4;
    return v;
  }
  int32_t take16() { return static_cast<int16_t>(take32() & 0xFFFF); }
  int32_t take_long() { return static_cast<int32_t>(take32()); }
};
// ERR_INTERNAL for a negative count, ERR_UNDERFLOW when fewer than n bytes are on the stack.
void drop(int32_t n);
// An escape's operand count that is larger than the stack holds: ERR_UNDERFLOW, and the stack
// ends empty, where popping the operands one by one (0 for each missing one) leaves it.
void pop_past_stack();
