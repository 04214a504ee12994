// The memory store, the first-fit heap and the stack drop.
#include "vm/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/pages.h"

uint8_t* store = nullptr;
vm_state vm;
uint32_t code_watch_lo = 0, code_watch_hi = 0;

namespace {
// The store starts up to STORE_ALIGNMENT - 1 bytes into its mapping (store_align).
constexpr uint32_t STORE_ALIGNMENT = 64;
constexpr size_t STORE_SPAN = size_t{MEMORY_HIGH} + 1 + 16;
constexpr size_t STORE_BYTES = STORE_SPAN + STORE_ALIGNMENT - 1;
uint8_t* mapping = nullptr;

// Header fields. A program can overwrite heap headers, so a link or capacity read back
// is never trusted to lie inside the store: a bad header reads as 0 and takes no write.
// Inlined: every heap call makes several of these accesses.
[[gnu::always_inline]] inline bool header_in_store(uint32_t header) { return mem_valid(header, HEAP_HEADER); }
[[gnu::always_inline]] inline uint32_t get(uint32_t header, int field) {
  uint32_t v = 0;
  if (header_in_store(header)) std::memcpy(&v, store + header + 4 * field, 4);
  return v;
}
[[gnu::always_inline]] inline void put(uint32_t header, int field, uint32_t v) {
  if (!header_in_store(header)) return;
  note_write(header + 4 * field, 4);
  std::memcpy(store + header + 4 * field, &v, 4);
}
enum { CAPACITY = 0, IN_USE = 1, PREV = 2, NEXT = 3 };
// A whole header in one write: the same bytes as put field by field.
[[gnu::always_inline]] inline void put_header(uint32_t header, uint32_t capacity, uint32_t in_use, uint32_t prev,
                                              uint32_t next) {
  if (!header_in_store(header)) return;
  const uint32_t fields[4] = {capacity, in_use, prev, next};
  note_write(header, HEAP_HEADER);
  std::memcpy(store + header, fields, HEAP_HEADER);
}

bool plausible_block(uint32_t block) { return block >= MEMORY_LOW + HEAP_HEADER && block <= MEMORY_HIGH; }

// Host-side index of the free blocks: a treap ordered by header address whose nodes
// also hold the largest capacity of their subtree, so the lowest address that fits is
// one descent. It is the truth about which blocks are free; the headers in the store
// mirror it (a program may overwrite them). Nodes live in one vector that grows
// geometrically and recycles released nodes, so a heap call does not allocate.
// The free block at the highest address (the untouched rest of the store, mostly)
// stays out of the tree: nearly every request is served from it, and shrinking it
// inside the tree would refresh the whole path to the root each time.
struct free_node {
  uint32_t address, capacity, largest, priority, left, right;
};
std::vector<free_node> nodes;  // nodes[0] is the empty tree
uint32_t root = 0;
uint32_t top = 0;              // node of the highest free block, outside the tree; 0 when none
uint32_t highest = 0;          // node of the highest address in the tree; 0 when it is empty
uint32_t spare = 0;            // released nodes, chained through left
uint32_t priority_seed = 0x9E3779B9u;
std::vector<uint32_t> path;    // the nodes the last search went through, from the root

// Every byte from written_end up is still as the fresh mapping made it (zero), as long as
// only heap blocks and headers have been written; fresh says whether that holds.
uint32_t written_end = 0;
bool fresh = false;
bool fresh_usable = false;  // the store was made by the last memory_init

uint32_t next_priority() {
  priority_seed ^= priority_seed << 13;
  priority_seed ^= priority_seed >> 17;
  priority_seed ^= priority_seed << 5;
  return priority_seed;
}

void refresh(uint32_t t) {
  free_node& n = nodes[t];
  const uint32_t children = std::max(nodes[n.left].largest, nodes[n.right].largest);
  n.largest = std::max(n.capacity, children);
}

// Splits t into the keys below address and the keys at or above it.
void split(uint32_t t, uint32_t address, uint32_t& below, uint32_t& rest) {
  if (t == 0) {
    below = rest = 0;
  } else if (nodes[t].address < address) {
    split(nodes[t].right, address, nodes[t].right, rest);
    below = t;
    refresh(t);
  } else {
    split(nodes[t].left, address, below, nodes[t].left);
    rest = t;
    refresh(t);
  }
}

uint32_t merge(uint32_t a, uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  if (nodes[a].priority > nodes[b].priority) {
    nodes[a].right = merge(nodes[a].right, b);
    refresh(a);
    return a;
  }
  nodes[b].left = merge(a, nodes[b].left);
  refresh(b);
  return b;
}

// Puts node n (no children yet) into the tree: down to where its priority belongs,
// then the subtree there is split around it. Only one path is walked, not the whole
// height three times as a split and two merges from the root would; the nodes above
// the split keep all their keys and gain n's, so their maxima only need n's capacity.
void insert_node(uint32_t n) {
  const uint32_t address = nodes[n].address, capacity = nodes[n].capacity, priority = nodes[n].priority;
  uint32_t* link = &root;
  while (*link != 0 && nodes[*link].priority >= priority) {
    free_node& t = nodes[*link];
    t.largest = std::max(t.largest, capacity);
    link = address < t.address ? &t.left : &t.right;
  }
  split(*link, address, nodes[n].left, nodes[n].right);
  refresh(n);
  *link = n;
}

// Takes the node at address (if any) out of the tree t, its children merged in its place.
uint32_t erase_node(uint32_t t, uint32_t address) {
  if (t == 0) return 0;
  if (address < nodes[t].address) {
    nodes[t].left = erase_node(nodes[t].left, address);
  } else if (address > nodes[t].address) {
    nodes[t].right = erase_node(nodes[t].right, address);
  } else {
    const uint32_t joined = merge(nodes[t].left, nodes[t].right);
    nodes[t].left = spare;
    spare = t;
    return joined;
  }
  refresh(t);
  return t;
}

void free_blocks_reset() {
  if (nodes.empty()) {
    nodes.reserve(4096);
    path.reserve(64);
  }
  nodes.assign(1, free_node{0, 0, 0, 0, 0, 0});
  root = top = spare = highest = 0;
}

// Takes the node at address out of the tree, keeping highest up to date.
void remove_from_tree(uint32_t address) {
  const bool was_highest = nodes[highest].address == address;
  root = erase_node(root, address);
  if (!was_highest) return;
  highest = root;
  while (nodes[highest].right != 0) highest = nodes[highest].right;
}

bool is_top(uint32_t address) { return top != 0 && nodes[top].address == address; }

void set_top(uint32_t address, uint32_t capacity) {
  nodes[top].address = address;
  nodes[top].capacity = nodes[top].largest = capacity;
}

void free_blocks_insert(uint32_t address, uint32_t capacity) {
  uint32_t t = spare;
  if (t != 0) {
    spare = nodes[t].left;
  } else {
    t = static_cast<uint32_t>(nodes.size());
    nodes.push_back({});
  }
  nodes[t] = free_node{address, capacity, capacity, next_priority(), 0, 0};
  if (top == 0) {
    top = t;
    return;
  }
  if (address > nodes[top].address) std::swap(t, top);  // the old top goes into the tree
  insert_node(t);
  if (highest == 0 || nodes[t].address > nodes[highest].address) highest = t;
}

void free_blocks_erase(uint32_t address) {
  if (!is_top(address)) {
    remove_from_tree(address);
    return;
  }
  // The highest block of the tree moves up to be the top, in the top's node.
  if (highest == 0) {
    nodes[top].left = spare;
    spare = top;
    top = 0;
    return;
  }
  const uint32_t moved = nodes[highest].address, capacity = nodes[highest].capacity;
  remove_from_tree(moved);
  set_top(moved, capacity);
}

// Refreshes the maxima of the nodes in path, from the last up. A subtree whose maximum
// stays as it was leaves those above it unchanged.
void refresh_path() {
  for (size_t i = path.size(); i-- > 0;) {
    const uint32_t before = nodes[path[i]].largest;
    refresh(path[i]);
    if (nodes[path[i]].largest == before) break;
  }
}

// Gives the node at address another capacity.
void free_blocks_grow(uint32_t address, uint32_t capacity) {
  if (is_top(address)) {
    set_top(address, capacity);
    return;
  }
  path.clear();
  for (uint32_t t = root; t != 0;) {
    path.push_back(t);
    free_node& n = nodes[t];
    if (address < n.address) {
      t = n.left;
    } else if (address > n.address) {
      t = n.right;
    } else {
      n.capacity = capacity;
      refresh_path();
      return;
    }
  }
}

// Node of the lowest address whose capacity is at least size (0 when none), with the
// nodes of the free headers just below and above it. The nodes on the way down are
// left in path, so a change to the found node can refresh them bottom-up; the path is
// empty when the top was found.
uint32_t free_blocks_first_fit(uint32_t size, uint32_t& below, uint32_t& above) {
  below = above = 0;
  path.clear();
  uint32_t t = root;
  if (nodes[t].largest < size) {
    if (top == 0 || nodes[top].capacity < size) return 0;
    below = highest;
    return top;
  }
  for (;;) {
    path.push_back(t);
    const free_node& n = nodes[t];
    if (nodes[n.left].largest >= size) {
      above = t;
      t = n.left;
    } else if (n.capacity >= size) {
      break;
    } else {
      below = t;
      t = n.right;
    }
  }
  for (uint32_t l = nodes[t].left; l != 0; l = nodes[l].right) below = l;
  for (uint32_t r = nodes[t].right; r != 0; r = nodes[r].left) above = r;
  if (above == 0) above = top;
  return t;
}

// The node first_fit found moves to a higher address (keeping its place in the order)
// with a smaller capacity.
void free_blocks_shrink_found(uint32_t moved_to, uint32_t capacity) {
  if (path.empty()) {
    set_top(moved_to, capacity);
    return;
  }
  nodes[path.back()].address = moved_to;
  nodes[path.back()].capacity = capacity;
  refresh_path();
}

uint32_t free_blocks_first() {
  uint32_t t = root == 0 ? top : root;
  while (t != 0 && nodes[t].left != 0) t = nodes[t].left;
  return nodes[t].address;
}

// The nodes of the free headers just below and just above address (0 when none); true
// when address itself is free.
bool free_blocks_neighbours(uint32_t address, uint32_t& below, uint32_t& above) {
  below = above = 0;
  if (top != 0 && address >= nodes[top].address) {
    if (address > nodes[top].address) {
      below = top;
      return false;
    }
    below = highest;
    return true;
  }
  above = top;  // unless the tree holds a nearer one
  uint32_t t = root;
  while (t != 0) {
    const free_node& n = nodes[t];
    if (n.address < address) {
      below = t;
      t = n.right;
    } else if (n.address > address) {
      above = t;
      t = n.left;
    } else {
      for (uint32_t l = n.left; l != 0; l = nodes[l].right) below = l;
      for (uint32_t r = n.right; r != 0; r = nodes[r].left) above = r;
      return true;
    }
  }
  return false;
}
}  // namespace

void memory_init() {
  if (store == nullptr) {
    // Pages are backed only when touched, so a runtime starts at once.
    void* p = reserve_pages(STORE_BYTES);
    if (p == nullptr) {
      std::fputs("Cannot obtain the 100 MB TVM memory store\n", stderr);
      std::exit(1);
    }
    mapping = store = static_cast<uint8_t*>(p);
    fresh_usable = true;
    written_end = 0;
  } else {
    // A store only the heap has written stays usable as fresh: its bytes from written_end
    // up are still zero, so the mark stays.
    fresh = false;
    if (!fresh_usable) written_end = 0;
  }
  written_end = std::max<uint32_t>(written_end, FIRST_BLOCK + HEAP_HEADER);
  free_blocks_reset();
  free_blocks_insert(FIRST_BLOCK, INITIAL_CAPACITY);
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
  note_write(address, n);
  std::memcpy(store + address, in, n);
}

void mem_zero(uint32_t address, uint32_t n) {
  if (!mem_valid(address, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  note_write(address, n);
  std::memset(store + address, 0, n);
}

void mem_copy(uint32_t source, uint32_t destination, uint32_t n) {
  if (!mem_valid(source, n) || !mem_valid(destination, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  note_write(destination, n);
  std::memmove(store + destination, store + source, n);
}

void store_align(uint32_t address) {
  if (mapping == nullptr) return;
  const size_t shift = static_cast<size_t>(store - mapping);
  const size_t wanted = (STORE_ALIGNMENT - address % STORE_ALIGNMENT) % STORE_ALIGNMENT;
  if (wanted == shift) return;
  uint8_t* const to = mapping + wanted;
  if (fresh) {
    // Just loaded: nothing lies from written_end up, so only the bytes below it move, and
    // the start-up reads no page map.
    const size_t end = std::min<size_t>(written_end, STORE_SPAN);
    std::memmove(to, store, end);
    if (wanted < shift) std::memset(to + end, 0, shift - wanted);  // what stayed behind
    store = to;
    return;
  }
  std::vector<bool> used;
  if (!pages_in_use(mapping, STORE_BYTES, used)) return;  // left as it is: only slower
  // Store byte a moves from mapping[shift + a] to mapping[wanted + a]. The bytes that land
  // in a page come from it and from its neighbour on the side they move away from; when
  // neither holds anything, they are zeros onto zeros. Pages are taken in the order that
  // reads each source before it is overwritten.
  const size_t page = page_bytes();
  const bool up = wanted > shift;
  const size_t count = used.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t i = up ? count - 1 - k : k;
    const bool neighbour = up ? i > 0 && used[i - 1] : i + 1 < count && used[i + 1];
    if (!used[i] && !neighbour) continue;
    const size_t lo = std::max(i * page, wanted) - wanted;
    const size_t hi = std::min((i + 1) * page - wanted, STORE_SPAN);
    if (lo < hi) std::memmove(to + lo, store + lo, hi - lo);
  }
  store = to;
}

uint32_t heap_free_list_head() { return free_blocks_first(); }

void heap_note_write(uint32_t address, uint32_t n) {
  if (mem_valid(address, n)) written_end = std::max(written_end, address + n);
}

void heap_fresh_store(bool on) {
  fresh = on && fresh_usable;
  if (!on) fresh_usable = false;
}

namespace {
// heap_alloc whose caller writes the first kept bytes itself: they need no zeroing.
uint32_t allocate(uint32_t n, uint32_t kept) {
  if (n == 0) return 0;
  const uint32_t size = n < 2 ? 2 : n;
  uint32_t below = 0, above = 0;
  const uint32_t found = free_blocks_first_fit(size, below, above);
  const uint32_t block = nodes[found].address;
  if (found == 0 || !mem_valid(block + HEAP_HEADER, size)) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  const uint32_t capacity = nodes[found].capacity;
  const uint32_t prev = nodes[below].address, next = nodes[above].address;
  const uint32_t untouched = written_end;
  const uint32_t rest = block + HEAP_HEADER + size;
  // A rest that would reach the next free header only comes from a damaged capacity;
  // the block is then handed out whole so the index keeps its address order.
  if (capacity - size >= 18 && (next == 0 || rest < next)) {
    put_header(rest, capacity - size - HEAP_HEADER, 0, prev, next);
    if (next != 0) put(next, PREV, rest);
    if (prev != 0) put(prev, NEXT, rest);
    free_blocks_shrink_found(rest, capacity - size - HEAP_HEADER);
    put_header(block, size, n, 0, 0);
    written_end = std::max(written_end, rest + HEAP_HEADER);
  } else {
    if (prev != 0) put(prev, NEXT, next);
    if (next != 0) put(next, PREV, prev);
    free_blocks_erase(block);
    put(block, PREV, 0);
    put(block, NEXT, 0);
    put(block, IN_USE, n);
  }
  const uint32_t data = block + HEAP_HEADER;
  note_write(data, size);
  const uint32_t zero_from = data + std::min(kept, size);
  uint32_t zero_end = data + size;
  if (fresh && zero_end > untouched) zero_end = std::max(data, untouched);
  if (zero_end > zero_from) std::memset(store + zero_from, 0, zero_end - zero_from);
  written_end = std::max(written_end, data + size);
  return data;
}
}  // namespace

uint32_t heap_alloc(uint32_t n) { return allocate(n, 0); }

void heap_free(uint32_t block) {
  if (!plausible_block(block)) return;
  uint32_t header = block - HEAP_HEADER;
  put(header, IN_USE, 0);
  uint32_t below = 0, above = 0;
  if (free_blocks_neighbours(header, below, above)) return;  // already free: releasing twice must not corrupt the list
  const uint32_t prev = nodes[below].address, next = nodes[above].address;
  put(header, PREV, prev);
  put(header, NEXT, next);
  if (prev != 0) put(prev, NEXT, header);
  uint32_t capacity = get(header, CAPACITY);
  const bool joins_prev = prev != 0 && uint64_t{prev} + HEAP_HEADER + nodes[below].capacity == header;
  if (joins_prev) {
    capacity = nodes[below].capacity + HEAP_HEADER + capacity;
    put(prev, CAPACITY, capacity);
    put(prev, NEXT, next);
    header = prev;
  }
  if (next != 0 && uint64_t{header} + HEAP_HEADER + capacity == next) {
    uint32_t ignored = 0, beyond = 0;
    free_blocks_neighbours(next, ignored, beyond);
    const uint32_t after = nodes[beyond].address;
    capacity = capacity + HEAP_HEADER + nodes[above].capacity;
    put(header, CAPACITY, capacity);
    put(header, NEXT, after);
    if (after != 0) put(after, PREV, header);
    free_blocks_erase(next);
  } else if (next != 0) {
    put(next, PREV, header);
  }
  if (joins_prev) free_blocks_grow(header, capacity);
  else free_blocks_insert(header, capacity);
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
  const uint32_t copied = old_size < n ? old_size : n;
  // A copy that fails (a damaged size) leaves the new block zeroed, as it always was.
  const uint32_t moved = allocate(n, mem_valid(block, copied) ? copied : 0);
  if (moved == 0) return 0;
  mem_copy(block, moved, copied);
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

void pop_past_stack() {
  raise_error(ERR_UNDERFLOW);
  const uint64_t top = uint64_t{vm.ss.base} + vm.ss.size;
  if (vm.sp < top && top <= UINT32_MAX) vm.sp = static_cast<uint32_t>(top);
}
