// The memory store, the first-fit heap and the data stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "vm/error.h"
#include "vm/memory.h"

namespace {
// These helpers read header fields. Capacity is at offset 0 and size in use at offset 4 of the
// header before a block. next_free reads the forward link at offset 12 of a free header, whose
// back link sits at offset 8.
uint32_t capacity(uint32_t block) { return mem_read32(block - HEAP_HEADER); }
uint32_t in_use(uint32_t block) { return mem_read32(block - HEAP_HEADER + 4); }
uint32_t next_free(uint32_t header) { return mem_read32(header + 12); }

class memory : public testing::Test {
 protected:
  // memory_init resets the store to a single free block, so each test starts with an empty heap.
  void SetUp() override {
    memory_init();
    clear_all_errors();
  }
  void TearDown() override { clear_all_errors(); }
};

// The whole store is one free block again.
void expect_single_free_block() {
  // Once every block is freed, merging must leave the head at FIRST_BLOCK with the initial
  // capacity and no successor.
  EXPECT_EQ(heap_free_list_head(), FIRST_BLOCK);
  EXPECT_EQ(mem_read32(FIRST_BLOCK), INITIAL_CAPACITY);
  EXPECT_EQ(next_free(FIRST_BLOCK), 0u);
}
}  // namespace

TEST_F(memory, alloc_of_zero_gives_0_and_of_one_byte_a_zeroed_two_byte_block) {
  EXPECT_EQ(heap_alloc(0), 0u);
  EXPECT_FALSE(error_pending());
  // Writes 0xFFFF where the first block will land, so the check below shows that the allocation
  // zeroes its bytes.
  mem_write16(FIRST_BLOCK + HEAP_HEADER, 0xFFFF);  // stale bytes from an earlier life
  const uint32_t block = heap_alloc(1);
  EXPECT_EQ(block, FIRST_BLOCK + HEAP_HEADER);
  // A one-byte request is rounded up to the two-byte minimum, while the size in use stays 1.
  EXPECT_GE(capacity(block), 2u);
  EXPECT_EQ(in_use(block), 1u);
  EXPECT_EQ(mem_read16(block), 0u);
}

TEST_F(memory, split_needs_18_bytes_left_over) {
  const struct {
    uint32_t request;
    uint32_t expected_capacity;
  } cases[] = {{82, 82}, {83, 100}, {100, 100}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    memory_init();
    const uint32_t hole = heap_alloc(100);
    heap_alloc(10);  // keeps the hole from merging with the rest of the store
    heap_free(hole);
    ASSERT_EQ(heap_free_list_head(), hole - HEAP_HEADER);
    const uint32_t block = heap_alloc(c.request);
    EXPECT_EQ(block, hole) << "first fit";
    EXPECT_EQ(capacity(block), c.expected_capacity);
    if (c.expected_capacity < 100) {
      // The remainder's capacity is what is left after its header: for 82, it is 100 - 82 -
      // HEAP_HEADER.
      const uint32_t rest = block + c.expected_capacity;  // header of the split-off block
      EXPECT_EQ(heap_free_list_head(), rest);
      EXPECT_EQ(mem_read32(rest), 100 - c.expected_capacity - HEAP_HEADER);
    }
  }
}

TEST_F(memory, three_adjacent_blocks_freed_in_any_order_become_one) {
  // Covers all six freeing orders, via next_permutation from the sorted order.
  std::array<int, 3> order = {0, 1, 2};
  do {
    memory_init();
    uint32_t blocks[3];
    for (uint32_t& b : blocks) b = heap_alloc(40);
    // The guard keeps the three blocks from merging with the free rest of the store until it is
    // freed at the end.
    const uint32_t guard = heap_alloc(8);
    for (int i : order) heap_free(blocks[i]);
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    const uint32_t head = heap_free_list_head();
    EXPECT_EQ(head, blocks[0] - HEAP_HEADER);
    // The three 40-byte blocks merge into one that also absorbs two of their three headers.
    EXPECT_EQ(mem_read32(head), 3 * 40 + 2 * HEAP_HEADER);
    EXPECT_EQ(next_free(head), guard + 8) << "next is the rest of the store, after the guard";
    EXPECT_EQ(mem_read32(guard + 8 + 8), head) << "the rest links back";
    heap_free(guard);
    expect_single_free_block();
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(memory, exhaustion_raises_1003_per_request_and_full_release_merges_back) {
  std::vector<uint32_t> blocks;
  for (;;) {
    // Ten 10,000,000-byte blocks fit in the store and an eleventh does not. The failing call
    // returns 0 and raises ERR_MEMORY.
    const uint32_t b = heap_alloc(10000000);
    if (b == 0) break;
    blocks.push_back(b);
  }
  EXPECT_EQ(blocks.size(), 10u);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  clear_pending_error();
  EXPECT_EQ(heap_alloc(10000000), 0u);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY) << "each failing request raises";
  clear_pending_error();
  const uint32_t small = heap_alloc(1000);
  EXPECT_NE(small, 0u) << "a smaller request still fits";
  // Freeing the even blocks, then the small one, then the odd ones merges blocks on one or both
  // sides until one free block remains.
  for (size_t i = 0; i < blocks.size(); i += 2) heap_free(blocks[i]);
  heap_free(small);
  for (size_t i = 1; i < blocks.size(); i += 2) heap_free(blocks[i]);
  expect_single_free_block();
}

TEST_F(memory, realloc_shrinks_in_place_and_grows_by_moving) {
  const uint32_t block = heap_alloc(64);
  // The 4-byte block right after the 64-byte one rules out growing in place, so a larger size must
  // move.
  heap_alloc(4);  // no growth in place
  for (uint32_t i = 0; i < 64; ++i) mem_write8(block + i, static_cast<uint8_t>(i + 1));
  // Shrinking keeps the block and its capacity and only lowers the size in use.
  EXPECT_EQ(heap_realloc(block, 16), block);
  EXPECT_EQ(capacity(block), 64u);
  EXPECT_EQ(in_use(block), 16u);
  EXPECT_EQ(mem_read8(block + 40), 41) << "bytes past the new size are not cleared";

  const uint32_t moved = heap_realloc(block, 200);
  EXPECT_NE(moved, block);
  EXPECT_EQ(in_use(moved), 200u);
  // Only the 16 bytes in use are copied: byte 15 holds 16, and the 184 bytes beyond start at zero.
  EXPECT_EQ(mem_read8(moved + 15), 16) << "the old size in use was copied";
  EXPECT_EQ(mem_read8(moved + 16), 0) << "the rest is zero";
  EXPECT_EQ(in_use(block), 0u) << "the old block was released";

  // A null block, a zero size and an address that is not a block start each return without raising
  // an error. A zero size returns the block unchanged.
  EXPECT_EQ(heap_realloc(0, 10), 0u);
  EXPECT_EQ(heap_realloc(moved, 0), moved);
  EXPECT_EQ(heap_realloc(8, 10), 0u);
  EXPECT_FALSE(error_pending());
}

namespace {
// The plain first-fit list walk the indexed heap must agree with, address for address.
struct reference_heap {
  // Free blocks are held as (header, capacity) pairs in address order, starting as one block
  // covering the store.
  std::vector<std::pair<uint32_t, uint32_t>> free{{FIRST_BLOCK, INITIAL_CAPACITY}};  // header, capacity
  std::map<uint32_t, uint32_t> capacity_of;                                          // live block -> capacity

  uint32_t alloc(uint32_t n) {
    // Same rules as the heap: the minimum size is 2 and the first block large enough wins. A split
    // leaves the remainder in the same list slot, at the header just past the new block. Otherwise
    // the whole block leaves the list.
    const uint32_t size = n < 2 ? 2 : n;
    for (size_t i = 0; i < free.size(); ++i) {
      auto [header, cap] = free[i];
      if (cap < size) continue;
      if (cap - size >= 18) {
        free[i] = {header + HEAP_HEADER + size, cap - size - HEAP_HEADER};
        cap = size;
      } else {
        free.erase(free.begin() + static_cast<std::ptrdiff_t>(i));
      }
      capacity_of[header + HEAP_HEADER] = cap;
      return header + HEAP_HEADER;
    }
    return 0;
  }
  void release(uint32_t block) {
    const uint32_t header = block - HEAP_HEADER;
    // Inserting by header address keeps the list sorted, so only the neighbours on either side can
    // touch the freed block.
    auto at = std::lower_bound(free.begin(), free.end(), std::make_pair(header, 0u));
    at = free.insert(at, {header, capacity_of[block]});
    capacity_of.erase(block);
    auto ends_at = [](const std::pair<uint32_t, uint32_t>& b) { return b.first + HEAP_HEADER + b.second; };
    // The block merges with the following block first, then with the preceding one, so a block
    // touching both ends up as one entry.
    if (at + 1 != free.end() && ends_at(*at) == (at + 1)->first) {
      at->second += HEAP_HEADER + (at + 1)->second;
      free.erase(at + 1);
    }
    if (at != free.begin() && ends_at(*(at - 1)) == at->first) {
      (at - 1)->second += HEAP_HEADER + at->second;
      free.erase(at);
    }
  }
  uint32_t realloc(uint32_t block, uint32_t n) {
    // Never grows in place. A move allocates before releasing, so the new block can't reuse the
    // old one. If the allocation fails, the old block stays live.
    if (capacity_of[block] >= n) return block;
    const uint32_t moved = alloc(n);
    if (moved != 0) release(block);
    return moved;
  }
};

// The free list as the store's headers tell it, checking the back links on the way.
std::vector<std::pair<uint32_t, uint32_t>> free_list_in_store() {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  uint32_t prev = 0;
  // The cap of 100000 entries ends the walk if the links form a loop.
  for (uint32_t h = heap_free_list_head(); h != 0 && blocks.size() < 100000; h = next_free(h)) {
    // Each header's back link at offset 8 must name the previous header, or 0 for the head.
    EXPECT_EQ(mem_read32(h + 8), prev) << "back link of " << h;
    blocks.emplace_back(h, mem_read32(h));
    prev = h;
  }
  return blocks;
}
}  // namespace

TEST_F(memory, random_allocations_growths_and_frees_match_the_plain_first_fit_walk) {
  reference_heap reference;
  std::vector<uint32_t> live;
  // The fixed seed 14 makes every run take the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(14);
  auto any_size = [&] {
    // Sizes run 1-64 for 70% of rolls, 1-2000 for 27% and 1-200000 for 3%. They are never 0, since
    // heap_alloc(0) returns 0 while the reference would hand out a block.
    const uint32_t roll = random() % 100;
    return roll < 70 ? 1 + random() % 64 : roll < 97 ? 1 + random() % 2000 : 1 + random() % 200000;
  };
  for (int step = 0; step < 30000; ++step) {
    const uint32_t roll = random() % 10;
    // Half the steps allocate (and so does any step with nothing live), 30% free and 20% resize.
    if (live.empty() || roll < 5) {
      const uint32_t n = any_size();
      const uint32_t block = heap_alloc(n);
      ASSERT_EQ(block, reference.alloc(n)) << "step " << step;
      live.push_back(block);
    } else {
      const size_t at = random() % live.size();
      if (roll < 8) {
        heap_free(live[at]);
        reference.release(live[at]);
        // Swap-and-pop removal keeps the list of live blocks compact; their order doesn't matter.
        live[at] = live.back();
        live.pop_back();
      } else {
        const uint32_t n = any_size();
        const uint32_t moved = heap_realloc(live[at], n);
        ASSERT_EQ(moved, reference.realloc(live[at], n)) << "step " << step;
        live[at] = moved;
      }
    }
    // Returned addresses are checked at every step. The whole free list is compared every 5000
    // steps and once more at the end.
    if (step % 5000 == 0) {
      ASSERT_EQ(free_list_in_store(), reference.free) << "step " << step;
    }
  }
  EXPECT_EQ(free_list_in_store(), reference.free);
  EXPECT_FALSE(error_pending());
  for (uint32_t block : live) heap_free(block);
  expect_single_free_block();
}

TEST_F(memory, overwritten_headers_never_loop_or_reach_outside_the_store) {
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(heap_alloc(32));
  heap_free(blocks[2]);
  heap_free(blocks[5]);
  // A program may write anything over the headers it can see.
  mem_write32(blocks[1] - HEAP_HEADER, 0xFFFFFFF0u);          // capacity of a live block
  mem_write32(blocks[2] - HEAP_HEADER + 12, blocks[2] - HEAP_HEADER);  // free link to itself
  mem_write32(blocks[5] - HEAP_HEADER, 0xFFFFFFFFu);          // capacity of a free block
  heap_free(blocks[1]);
  heap_free(blocks[1]);
  heap_free(blocks[3] + 5);  // not a block start
  // Fifty requests of 1 to 4754 bytes run over the damaged lists. Their errors are cleared before
  // the final request, which must still succeed.
  for (int i = 0; i < 50; ++i) heap_alloc(1 + 97 * i);
  clear_all_errors();
  EXPECT_NE(heap_alloc(64), 0u) << "the heap still serves requests";
}

TEST_F(memory, access_bounds_of_the_store) {
  const struct {
    uint32_t address;
    bool valid;
  } cases[] = {{104857597, true}, {104857598, false}, {4, true}, {3, false}, {0, false}, {0xFFFFFFFE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    clear_pending_error();
    mem_write32(c.address, 0x01020304);
    EXPECT_EQ(mem_read32(c.address), c.valid ? 0x01020304u : 0u);
    EXPECT_EQ(current_error_number(false), c.valid ? 0 : ERR_MEMORY);
  }
  // Ranges at both ends, empty ones, and sums past 2^32.
  const struct {
    uint32_t address, n;
    bool valid;
  } ranges[] = {{4, 0, true},          {3, 0, false},           {0, 4, false},
                {3, 1, false},         {4, MEMORY_HIGH - 3, true}, {4, MEMORY_HIGH - 2, false},
                {MEMORY_HIGH + 1, 0, true}, {MEMORY_HIGH + 1, 1, false}, {MEMORY_HIGH, 1, true},
                {0xFFFFFFFF, 0, false}, {0xFFFFFFFC, 8, false},  {8, 0xFFFFFFFF, false}};
  for (const auto& r : ranges) EXPECT_EQ(mem_valid(r.address, r.n), r.valid) << r.address << " " << r.n;
}

TEST_F(memory, copy_of_overlapping_ranges_goes_through_a_buffer) {
  const uint32_t block = heap_alloc(8);
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  mem_write(block, bytes, 5);
  // A forward copy onto an overlapping range still gives 1,2,1,2,3,4,5. Copying byte by byte from
  // the front would have repeated 1,2 across the whole range.
  mem_copy(block, block + 2, 5);
  uint8_t got[7];
  mem_read(block, got, 7);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 7), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5}));
  // The copy back down overlaps the other way and restores the original five bytes.
  mem_copy(block + 2, block, 5);
  mem_read(block, got, 5);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // Five bytes written from MEMORY_HIGH - 2 run past the top, so the copy raises ERR_MEMORY.
  mem_copy(block, MEMORY_HIGH - 2, 5);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
}

TEST_F(memory, stack_push_pop_and_drop_errors) {
  const uint32_t base = heap_alloc(12);
  // A 12-byte stack whose SP starts at the top and moves down on each push, so a 4-byte and an
  // 8-byte push fill it exactly.
  vm.ss = segment{base, 12};
  vm.sp = base + 12;
  push32(7);
  push64(0x1122334455667788ull);
  EXPECT_EQ(vm.sp, base);
  push32(1);
  EXPECT_EQ(current_error_number(false), ERR_OVERFLOW);
  EXPECT_EQ(vm.sp, base) << "SP unchanged";
  clear_pending_error();

  EXPECT_EQ(pop64(), 0x1122334455667788ull);
  push16(0xFFFF);
  // push16 takes a 4-byte slot, so pop32 reads 0xFFFF sign-extended.
  EXPECT_EQ(pop32(), 0xFFFFFFFFu) << "push16 sign-extends";
  push32(0x00018000);
  EXPECT_EQ(pop16(), -32768) << "pop16 keeps the low 16 bits";
  drop(-1);
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
  clear_pending_error();
  // After the pops only the 7 pushed first remains, 4 bytes, so dropping 8 underflows while
  // dropping 4 empties the stack.
  drop(8);
  EXPECT_EQ(current_error_number(false), ERR_UNDERFLOW) << "only 4 bytes on the stack";
  clear_pending_error();
  drop(4);
  EXPECT_FALSE(error_pending());
  // Popping an empty stack returns 0, raises ERR_UNDERFLOW and leaves SP at the top.
  EXPECT_EQ(pop32(), 0u);
  EXPECT_EQ(current_error_number(false), ERR_UNDERFLOW);
  EXPECT_EQ(vm.sp, base + 12);
}

// Moving the store in its mapping keeps every byte at its address, including bytes that
// cross into a page nothing had touched, and leaves no copy behind.
TEST_F(memory, aligning_the_store_moves_its_contents_along) {
  // Gives the host address's offset within 64 bytes. After store_align(a), store + a must be a
  // multiple of 64.
  const auto host_offset = [](uint32_t a) { return reinterpret_cast<uintptr_t>(store + a) % 64; };
  // Bytes around page edges, a lone byte at the last of its page (the next one untouched)
  // and the top of the store.
  const uint32_t lone = 90u << 20;
  // lone_at is the last byte of the host page holding the address 90 MiB into the store, so the
  // byte after it lies in a page no write has touched.
  const uint32_t lone_at = lone - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(store + lone) % 4096) + 4095;
  std::map<uint32_t, uint8_t> bytes;
  uint8_t value = 1;
  // Each anchor gets a distinct nonzero value, with up to eight zero bytes on either side, kept
  // within MEMORY_LOW..MEMORY_HIGH. A shifted or smeared copy then shows up as a wrong byte.
  for (uint32_t a : {MEMORY_LOW, 4095u, 4096u, 4097u, 8191u, (1u << 20) + 3, MEMORY_HIGH - 3, MEMORY_HIGH})
    for (uint32_t b = a - std::min(a - MEMORY_LOW, 8u); b <= std::min(a + 8, MEMORY_HIGH); ++b)
      bytes[b] = b == a ? value++ : 0;
  bytes[lone_at] = 0xA5;
  for (const auto& [a, v] : bytes) mem_write8(a, v);
  // These bytes in the untouched page are never written. They are only added to the expectations,
  // which require them to read 0 after each move.
  bytes[lone_at + 1] = 0;
  bytes[lone_at + 8] = 0;
  bytes[lone_at + 63] = 0;
  // Aligning to several offsets in turn moves the store back and forth, and every byte must follow
  // it at each step.
  for (uint32_t a : {1u, 3u, 0u, 7u, 63u, 6u, 40u, 5u}) {
    store_align(a);
    EXPECT_EQ(host_offset(a), 0u) << a;
    for (const auto& [b, v] : bytes) ASSERT_EQ(mem_read8(b), v) << "byte " << b << " after aligning " << a;
  }
  EXPECT_FALSE(error_pending());
}
