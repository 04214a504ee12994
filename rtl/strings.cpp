// String descriptors, their text blocks, and the string escapes (family 0x400).
#include "rtl/strings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "rtl/number_text.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {

// Descriptor fields, 4 bytes each.
constexpr uint32_t CAPACITY = 0;
constexpr uint32_t LENGTH = 4;
constexpr uint32_t TEXT = 8;
constexpr uint32_t DESCRIPTOR_SIZE = 12;
constexpr uint32_t MIN_CAPACITY = 64;
// The counted text has a 16-bit length.
constexpr size_t MAX_LENGTH = 65535;
// The length of a built text that stands for any longer one: string_set refuses it.
constexpr size_t TOO_LONG = MAX_LENGTH + 1;

// Windows-1252 case pairs: ASCII letters, the accented letters 0xC0-0xDE / 0xE0-0xFE
// (0xD7 and 0xF7 are the multiplication and division signs), and the four letters of
// the 0x80-0x9F row.
struct case_tables {
  std::array<uint8_t, 256> upper{}, lower{};
};
constexpr case_tables make_case_tables() {
  case_tables t{};
  for (int c = 0; c < 256; ++c) t.upper[c] = t.lower[c] = static_cast<uint8_t>(c);
  auto pair = [&t](int up, int low) {
    t.upper[low] = static_cast<uint8_t>(up);
    t.lower[up] = static_cast<uint8_t>(low);
  };
  for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) pair(c, c + 32);
  pair(0x8A, 0x9A);
  pair(0x8C, 0x9C);
  pair(0x8E, 0x9E);
  pair(0x9F, 0xFF);
  return t;
}
constexpr case_tables cases = make_case_tables();

// Results are built here and texts that must outlive a heap call are parked in spare,
// so the common paths allocate nothing once these have grown.
std::string built;
std::string spare;

bool in_store(std::string_view s) {
  const auto at = reinterpret_cast<uintptr_t>(s.data());
  const auto base = reinterpret_cast<uintptr_t>(store);
  return store != nullptr && at >= base && at - base <= MEMORY_HIGH;
}

// A text seen in the store, parked outside it when it overlaps the n bytes at address
// that are about to be written, so the write reads it as it was before.
std::string_view detach(std::string_view s, uint32_t address, uint32_t n) {
  if (s.empty() || !in_store(s)) return s;
  const uintptr_t from = reinterpret_cast<uintptr_t>(s.data()) - reinterpret_cast<uintptr_t>(store);
  if (from + s.size() <= address || from >= uint64_t{address} + n) return s;
  spare.assign(s);
  return spare;
}

// Fixed-length fields: raw bytes at an address, n of them, seen in place.
std::string_view read_field(uint32_t address, int32_t n) {
  if (n <= 0) return {};
  // One byte more than a string holds is enough for the store to refuse the text.
  const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(n, TOO_LONG));
  if (!mem_valid(address, count)) {
    raise_error(ERR_MEMORY);
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(store + address), count);
}

// A descriptor field; ERR_MEMORY and 0 when the descriptor does not lie in the store.
uint32_t descriptor_field(uint32_t descriptor, uint32_t field) {
  if (!mem_valid(descriptor, DESCRIPTOR_SIZE)) {
    raise_error(ERR_MEMORY);
    return 0;
  }
  return mem_read32(descriptor + field);
}

// Left-aligned (blank-padded on the right) or right-aligned, cut to n bytes.
void write_field(uint32_t address, int32_t n, std::string_view text, bool right) {
  if (n <= 0) return;
  const uint32_t width = static_cast<uint32_t>(n);
  if (!mem_valid(address, width)) {
    raise_error(ERR_MEMORY);
    return;
  }
  text = detach(text, address, width);
  note_write(address, width);
  uint8_t* field = store + address;
  const size_t take = std::min<size_t>(text.size(), width);
  const size_t pad = width - take;
  if (right) {
    std::memset(field, ' ', pad);
    if (take > 0) std::memmove(field + pad, text.data(), take);
  } else {
    if (take > 0) std::memmove(field, text.data(), take);
    std::memset(field + take, ' ', pad);
  }
}

[[gnu::always_inline]] inline std::string_view view_of(uint32_t descriptor) {
  if (!mem_valid(descriptor, DESCRIPTOR_SIZE)) {
    raise_error(ERR_MEMORY);
    return {};
  }
  uint32_t text;
  std::memcpy(&text, store + descriptor + TEXT, 4);
  if (text == 0) return {};
  uint16_t n = 0;
  // The count and the characters are checked as one range; a count the store cannot
  // hold still raises 1003 and reads nothing.
  if (mem_valid(text, 2)) std::memcpy(&n, store + text, 2);
  if (!mem_valid(text, 2 + uint32_t{n})) {
    raise_error(ERR_MEMORY);
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(store + text + 2), n);
}

// Valid until the store or the heap changes.
std::string_view pop_string() { return view_of(pop32()); }
std::string_view take_string(stack_operands& operands) { return view_of(operands.take32()); }

// The result descriptor is popped only after the operands above it.
void set_result(uint32_t result, std::string_view text) { string_set(result, text); }

std::string_view repeat(int32_t n, char c) {
  if (n <= 0) return {};
  built.assign(std::min<size_t>(static_cast<uint32_t>(n), TOO_LONG), c);
  return built;
}

// Characters at positions first to first + n - 1 (1-based) that exist in s.
std::string_view substring(std::string_view s, int64_t first, int64_t n) {
  if (n <= 0) return {};
  const int64_t from = std::max<int64_t>(first, 1);
  const int64_t to = std::min<int64_t>(first + n - 1, static_cast<int64_t>(s.size()));
  if (from > to) return {};
  return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

// Nearest integer, ties to even, as 64 bits; NaN and magnitudes of 2^63 or more give
// -2^63, so their low bits are 0.
int64_t nearest_int64(double x) {
  if (!(std::fabs(x) < 0x1p63)) return INT64_MIN;
  double r = std::floor(x);
  const double rest = x - r;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  if (!(std::fabs(r) < 0x1p63)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

std::string hex_text(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

}  // namespace

// heap_alloc zero-fills: capacity, length and text start at 0.
uint32_t string_new() { return heap_alloc(DESCRIPTOR_SIZE); }

void string_free(uint32_t descriptor) {
  if (descriptor == 0) return;
  if (!mem_valid(descriptor, DESCRIPTOR_SIZE)) {
    raise_error(ERR_MEMORY);
    return;
  }
  const uint32_t text = mem_read32(descriptor + TEXT);
  if (text != 0) heap_free(text);
  heap_free(descriptor);
}

std::string_view string_view_of(uint32_t descriptor) { return view_of(descriptor); }

std::string string_get(uint32_t descriptor) { return std::string(string_view_of(descriptor)); }

namespace {
// Writes a followed by b as the descriptor's text, into its block of capacity bytes
// at text.
[[gnu::always_inline]] inline void put_text(uint32_t descriptor, uint32_t text, uint32_t capacity, std::string_view a,
                                            std::string_view b) {
  const uint32_t n = static_cast<uint32_t>(a.size() + b.size());
  if (!mem_valid(text, n + 2)) {
    raise_error(ERR_MEMORY);
    return;
  }
  // As if the parts were copied out first, wherever they lie: b is parked when a's
  // bytes would land on it, and the length goes in last.
  if (!b.empty()) b = detach(b, text + 2, static_cast<uint32_t>(a.size()));
  // A damaged or poked descriptor may put the text, or itself, on the code.
  note_write(text, n + 2);
  note_write(descriptor, DESCRIPTOR_SIZE);
  uint8_t* out = store + text;
  if (!a.empty()) std::memmove(out + 2, a.data(), a.size());
  if (!b.empty()) std::memmove(out + 2 + a.size(), b.data(), b.size());
  const uint16_t counted = static_cast<uint16_t>(n);
  std::memcpy(out, &counted, 2);
  // Field by field: a 12-byte copy through a stack array stalls on store forwarding.
  uint8_t* fields = store + descriptor;
  std::memcpy(fields + CAPACITY, &capacity, 4);
  std::memcpy(fields + LENGTH, &n, 4);
  std::memcpy(fields + TEXT, &text, 4);
}

// store_text when the descriptor needs a (larger) text block first; with no room it
// raises 1003 and the descriptor keeps its old block. Out of line: most stores fit
// the block they have.
__attribute__((noinline)) void store_growing(uint32_t descriptor, uint32_t text, std::string_view a, std::string_view b) {
  // The heap calls below write into the store, maybe where the parts lie.
  if (in_store(a) || in_store(b)) {
    spare.assign(a).append(b);
    a = spare;
    b = {};
  }
  const uint32_t n = static_cast<uint32_t>(a.size() + b.size());
  const uint32_t wanted = std::max(2 * n + 2, MIN_CAPACITY);
  const uint32_t block = text == 0 ? heap_alloc(wanted) : heap_realloc(text, wanted);
  if (block == 0) {
    raise_error(ERR_MEMORY);
    return;
  }
  put_text(descriptor, block, wanted, a, b);
}

// Stores the text a followed by b (see string_set). Two parts, so a concatenation goes
// into its result without being put together anywhere else first.
void store_text(uint32_t descriptor, std::string_view a, std::string_view b) {
  if (!mem_valid(descriptor, DESCRIPTOR_SIZE)) {
    raise_error(ERR_MEMORY);
    return;
  }
  // The counted text cannot say more than 65535 characters: a longer text is refused
  // whole, and the target keeps its value, rather than cut without a word.
  if (a.size() + b.size() > MAX_LENGTH) {
    raise_error(ERR_OUT_OF_STRING_SPACE);
    return;
  }
  const uint32_t n = static_cast<uint32_t>(a.size() + b.size());
  uint32_t capacity, text;
  std::memcpy(&capacity, store + descriptor + CAPACITY, 4);
  std::memcpy(&text, store + descriptor + TEXT, 4);
  // A block is needed when there is none, whatever the capacity field claims.
  if (text == 0 || capacity < n + 2) store_growing(descriptor, text, a, b);
  else put_text(descriptor, text, capacity, a, b);
}
}  // namespace

void string_set(uint32_t descriptor, std::string_view s) { store_text(descriptor, s, {}); }

int string_compare(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);  // unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string upper_case_1252(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(cases.upper[static_cast<uint8_t>(c)]);
  return out;
}

std::string lower_case_1252(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(cases.lower[static_cast<uint8_t>(c)]);
  return out;
}

namespace {
std::string_view case_mapped(std::string_view s, const std::array<uint8_t, 256>& table) {
  built.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) built[i] = static_cast<char>(table[static_cast<uint8_t>(s[i])]);
  return built;
}
}  // namespace

// ---- descriptor life cycle

void esc_str_new() { push32(string_new()); }

void esc_str_new_n() {
  const uint32_t address = pop32();
  const int32_t count = pop_long();
  for (int32_t i = 0; i < count && !error_pending(); ++i) {
    const uint32_t d = string_new();
    if (d == 0) break;
    mem_write32(address + 4 * static_cast<uint32_t>(i), d);
    if (error_pending()) heap_free(d);
  }
}

void esc_str_free() { string_free(pop32()); }

void esc_str_free_n() {
  const uint32_t address = pop32();
  const int32_t count = pop_long();
  for (int32_t i = 0; i < count && !error_pending(); ++i) {
    const uint32_t slot = address + 4 * static_cast<uint32_t>(i);
    const uint32_t d = mem_read32(slot);
    if (error_pending()) break;
    string_free(d);
    mem_write32(slot, 0);
  }
}

void esc_len() {
  push32(descriptor_field(pop32(), LENGTH));
}

void esc_strptr() {
  push32(descriptor_field(pop32(), TEXT));
}

void esc_str_from_const() {
  stack_operands operands(8);
  const uint32_t address = operands.take32();
  const uint32_t result = operands.take32();
  const int16_t n = static_cast<int16_t>(mem_read16(address));
  set_result(result, read_field(address + 2, n));
}

void esc_str_from_fixed() {
  const uint32_t address = pop32();
  const int32_t n = pop_long();
  const uint32_t result = pop32();
  set_result(result, read_field(address, n));
}

// ---- numbers to text

void esc_str_long() {
  stack_operands operands(8);
  const int32_t x = operands.take_long();
  set_result(operands.take32(), number_text_long_in_place(x).view());
}

void esc_str_single() {
  const float x = pop_single();
  set_result(pop32(), number_text_single(x));
}

void esc_str_double() {
  const double x = pop_double();
  set_result(pop32(), number_text_double(x));
}

void esc_hex_long() {
  const uint32_t x = pop32();
  set_result(pop32(), hex_text(x));
}

void esc_hex_double() {
  const double x = pop_double();
  const int64_t n = nearest_int64(x);
  set_result(pop32(), hex_text(static_cast<uint32_t>(static_cast<uint64_t>(n))));
}

void esc_chr() {
  const int32_t n = pop_long();
  const char c = static_cast<char>(n & 0xFF);
  set_result(pop32(), std::string_view(&c, 1));
}

// ---- string functions

void esc_str_assign() {
  const uint32_t source = pop32();
  const uint32_t target = pop32();
  if (source == target) return;
  string_set(target, string_view_of(source));
}

void esc_str_compare() {
  const std::string_view b = pop_string();
  const std::string_view a = pop_string();
  push_long(string_compare(a, b));
}

void esc_str_concat() {
  stack_operands operands(12);
  const uint32_t result = operands.take32();
  const std::string_view b = take_string(operands);
  const std::string_view a = take_string(operands);
  store_text(result, a, b);
}

void esc_space() {
  const int32_t n = pop_long();
  set_result(pop32(), repeat(n, ' '));
}

void esc_ucase() {
  const std::string_view s = pop_string();
  set_result(pop32(), case_mapped(s, cases.upper));
}

void esc_lcase() {
  const std::string_view s = pop_string();
  set_result(pop32(), case_mapped(s, cases.lower));
}

void esc_ltrim() {
  const std::string_view s = pop_string();
  const size_t first = s.find_first_not_of(' ');
  set_result(pop32(), first == std::string_view::npos ? std::string_view() : s.substr(first));
}

void esc_rtrim() {
  const std::string_view s = pop_string();
  const size_t last = s.find_last_not_of(' ');
  set_result(pop32(), last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1));
}

void esc_left() {
  stack_operands operands(12);
  const int32_t n = operands.take_long();
  const std::string_view s = take_string(operands);
  set_result(operands.take32(), substring(s, 1, n));
}

void esc_right() {
  stack_operands operands(12);
  const int32_t n = operands.take_long();
  const std::string_view s = take_string(operands);
  const size_t take = n <= 0 ? 0 : std::min<size_t>(static_cast<uint32_t>(n), s.size());
  set_result(operands.take32(), s.substr(s.size() - take));
}

void esc_string_code() {
  const int32_t code = pop_long();
  const int32_t n = pop_long();
  set_result(pop32(), repeat(n, static_cast<char>(code & 0xFF)));
}

void esc_string_text() {
  const std::string_view x = pop_string();
  const int32_t n = pop_long();
  set_result(pop32(), x.empty() ? std::string_view() : repeat(n, x[0]));
}

void esc_instr() {
  const std::string_view b = pop_string();
  const std::string_view a = pop_string();
  const int32_t start = pop_long();
  const int64_t from = std::max<int64_t>(start, 1) - 1;
  // An occurrence begins at a character of a, so "" is found only inside a.
  if (from >= static_cast<int64_t>(a.size())) {
    push_long(0);
    return;
  }
  const size_t at = a.find(b, static_cast<size_t>(from));
  push_long(at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1));
}

void esc_mid() {
  stack_operands operands(16);
  const int32_t n = operands.take_long();
  const int32_t start = operands.take_long();
  const std::string_view s = take_string(operands);
  set_result(operands.take32(), substring(s, start, n));
}

// MID$(v$, start, n) = text$: the bytes from start on take text$'s first bytes, at most
// n and never past the end of v$, so its length stays; positions before 1 are left
// out, as the MID$ function leaves them out.
void esc_mid_store() {
  const std::string_view text = pop_string();
  const int64_t n = pop_long();
  const int64_t start = pop_long();
  const uint32_t target = pop32();
  if (error_pending()) return;
  std::string& s = built;
  s.assign(string_view_of(target));
  const int64_t size = static_cast<int64_t>(s.size());
  const int64_t count = std::min<int64_t>(n, static_cast<int64_t>(text.size()));
  for (int64_t i = std::max<int64_t>(0, 1 - start); i < count && start + i <= size; ++i)
    s[static_cast<size_t>(start + i - 1)] = text[static_cast<size_t>(i)];
  if (!error_pending()) string_set(target, s);
}

void esc_asc() {
  const std::string_view s = pop_string();
  push_long(s.empty() ? -1 : static_cast<uint8_t>(s[0]));
}

// ---- text to numbers and binary images

void esc_val() { push_double(val_of_text(pop_string())); }

void esc_cvi() {
  const std::string_view s = pop_string();
  uint8_t bytes[2] = {};  // missing bytes count as 0
  if (!s.empty()) std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), 2));
  const uint16_t v = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  push_long(static_cast<int16_t>(v));
}

void esc_cvs() {
  const std::string_view s = pop_string();
  char bytes[4] = {};
  if (!s.empty()) std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), 4));
  float v;
  std::memcpy(&v, bytes, 4);  // the store is little-endian, as is the host
  push_single(v);
}

void esc_mki() {
  const uint32_t n = pop32();
  const char bytes[2] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
  set_result(pop32(), std::string_view(bytes, 2));
}

void esc_mks() {
  const float x = pop_single();
  char bytes[4];
  std::memcpy(bytes, &x, 4);
  set_result(pop32(), std::string_view(bytes, 4));
}

// ---- fixed-length strings

void esc_fixed_clear() {
  const uint32_t address = pop32();
  const int32_t n = pop_long();
  write_field(address, n, "", false);
}

void esc_fixed_clear_records() {
  const uint32_t base = pop32();
  const int32_t records = pop_long();
  const int32_t record_size = pop_long();
  const int32_t members = pop_long();
  struct member {
    int32_t offset, length;
  };
  std::vector<member> list;
  for (int32_t i = 0; i < members && !error_pending(); ++i) {
    member m;
    m.offset = pop_long();
    m.length = pop_long();
    list.push_back(m);
  }
  // With a record size of 0 every record is the same bytes: one pass does it.
  const int32_t passes = record_size == 0 ? std::min(records, 1) : records;
  for (int32_t r = 0; r < passes && !error_pending(); ++r) {
    const uint32_t record = base + static_cast<uint32_t>(r) * static_cast<uint32_t>(record_size);
    for (const member& m : list) write_field(record + static_cast<uint32_t>(m.offset), m.length, "", false);
  }
}

void esc_fixed_store_left() {
  const std::string_view s = pop_string();
  const uint32_t address = pop32();
  const int32_t n = pop_long();
  write_field(address, n, s, false);
}

void esc_fixed_store_right() {
  const std::string_view s = pop_string();
  const uint32_t address = pop32();
  const int32_t n = pop_long();
  write_field(address, n, s, true);
}

void esc_fixed_copy() {
  const uint32_t source = pop32();
  const int32_t source_length = pop_long();
  const uint32_t address = pop32();
  const int32_t n = pop_long();
  const std::string_view s = read_field(source, source_length);
  write_field(address, n, s, false);
}
