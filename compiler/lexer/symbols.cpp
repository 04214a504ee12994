// The symbol table: records in the compiler store, the scope stack and the name hash.
#include "compiler/lexer/symbols.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <unordered_map>

#include "compiler/lexer/diagnostics.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {

// Symbol record layout: a header shared by every kind, then the kind's own fields.
constexpr uint32_t S_KIND = 0;       // i16
constexpr uint32_t S_SEGMENT = 2;    // i16
constexpr uint32_t S_FLAGS = 4;      // i16
constexpr uint32_t S_NAME = 8;       // stored name
constexpr uint32_t S_OFFSET = 12;    // i32
constexpr uint32_t S_FIRST_REF = 16; // label
constexpr uint32_t S_VAR_TYPE = 16;  // variable
constexpr uint32_t S_OWNER = 20;     // variable
constexpr uint32_t S_RECORD = 16;    // TYPE symbol
constexpr uint32_t S_HASH = 16;      // program and procedure from here on
constexpr uint32_t S_CONTEXT = 20;
constexpr uint32_t S_LABELS = 24;
constexpr uint32_t S_INIT = 28;
constexpr uint32_t S_RELEASE = 32;
constexpr uint32_t S_PROCEDURES = 36;
constexpr uint32_t S_CODE_SIZE = 40;
constexpr uint32_t S_RESULT = 44;    // procedure only from here on
constexpr uint32_t S_PARAMS = 48;
constexpr uint32_t S_DECL_PARAMS = 52;
constexpr uint32_t S_PARAM_BLOCK = 56;
constexpr uint32_t S_FRAME = 60;

constexpr unsigned K_LABEL = 1u << SYM_LABEL;
constexpr unsigned K_VARIABLE = 1u << SYM_VARIABLE;
constexpr unsigned K_TYPE = 1u << SYM_TYPE;
constexpr unsigned K_PROCEDURE = 1u << SYM_PROCEDURE;
constexpr unsigned K_SCOPE = 1u << SYM_PROGRAM | K_PROCEDURE;

// Type record layout.
constexpr uint32_t T_KIND = 0;    // i16
constexpr uint32_t T_FIELD1 = 4;  // scalar code, element type, member list or length
constexpr uint32_t T_FIELD2 = 8;  // dimension list of an array
constexpr uint32_t TYPE_RECORD_SIZE = 12;

// List layout.
constexpr uint32_t L_COUNT = 0;
constexpr uint32_t L_CAPACITY = 4;
constexpr uint32_t L_ELEMENT_SIZE = 8;
constexpr uint32_t L_DATA = 12;
constexpr uint32_t LIST_HEADER_SIZE = 16;

struct symtab_state {
  std::vector<symbol_ref> scopes;
  // Beside each scope, the number its names go under in the host index (0 for a record
  // or a table the index does not hold): taken once, when the scope is entered.
  std::vector<uint32_t> scope_numbers;
  type_ref none_record, any_record;
  std::array<type_ref, 26> defaults{};  // by first letter
};
symtab_state symtab;

uint32_t symbol_record_size(int16_t kind) {
  switch (kind) {
    case SYM_LABEL: return 20;
    case SYM_VARIABLE: return 24;
    case SYM_TYPE: return 20;
    case SYM_PROGRAM: return 44;
    case SYM_PROCEDURE: return 64;
    default: return 16;
  }
}

// heap_alloc hands out zeroed blocks.
uint32_t allocate_zeroed(uint32_t n) { return heap_alloc(n); }

// Stored text: a 32-bit length, then the bytes.
void write_text(uint32_t address, std::string_view text) {
  mem_write32(address, static_cast<uint32_t>(text.size()));
  mem_write(address + 4, text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t store_text(std::string_view text) {
  const uint32_t block = allocate_zeroed(4 + static_cast<uint32_t>(text.size()));
  if (block != 0) write_text(block, text);
  return block;
}

// The stored text in place: valid until the store block is freed.
std::string_view stored_text(uint32_t address) {
  if (address == 0) return {};
  const uint32_t n = mem_read32(address);
  if (!mem_valid(address + 4, n)) {
    raise_error(ERR_MEMORY);
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(store + address + 4), n);
}

// Byte order of two names, shorter first on a common prefix: <0, 0, >0.
int compare_names(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int order = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // as unsigned bytes
  if (order != 0) return order < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool field_allowed_checked(symbol_ref symbol, unsigned kinds) {
  const int16_t kind = symbol_kind(symbol);
  if (symbol && kind >= 0 && kind < 16 && (kinds & (1u << kind)) != 0) return true;
  TW_INTERNAL_ERROR("symtab", "Symbol field does not belong to the symbol's kind");
  return false;
}

// Every field access asks this: the common case reads the kind in line, anything
// else takes the checked path above.
[[gnu::always_inline]] inline bool field_allowed(symbol_ref symbol, unsigned kinds) {
  if (symbol && mem_valid(symbol.at + S_KIND, 2)) {
    int16_t kind = 0;
    std::memcpy(&kind, store + symbol.at + S_KIND, 2);
    if (kind >= 0 && kind < 16 && (kinds & (1u << kind)) != 0) return true;
  }
  return field_allowed_checked(symbol, kinds);
}

uint32_t read_field(symbol_ref symbol, uint32_t offset, unsigned kinds) {
  return field_allowed(symbol, kinds) ? mem_read32(symbol.at + offset) : 0;
}

void write_field(symbol_ref symbol, uint32_t offset, unsigned kinds, uint32_t value) {
  if (field_allowed(symbol, kinds)) mem_write32(symbol.at + offset, value);
}

// A field's value as the store holds it.
uint32_t stored(int32_t value) { return static_cast<uint32_t>(value); }
template <class kind>
uint32_t stored(store_ref<kind> value) { return value.at; }

[[gnu::cold, gnu::noinline]] bool type_field_refused() {
  TW_INTERNAL_ERROR("symtab", "Type field does not belong to the type's kind");
  return false;
}

// In line: the parser asks for a scalar code or an element type at nearly every operand.
[[gnu::always_inline]] inline bool type_field_allowed(type_ref type, std::initializer_list<int16_t> kinds) {
  const int16_t kind = type_kind(type);
  for (int16_t k : kinds)
    if (type && k == kind) return true;
  return type_field_refused();
}

// A bucket is one block: its entry count, its capacity, then (stored key, symbol)
// pairs of 8 bytes kept sorted by key. A table slot holds its address, 0 while empty.
constexpr uint32_t B_COUNT = 0;
constexpr uint32_t B_CAPACITY = 4;
constexpr uint32_t B_ENTRIES = 8;

uint32_t bucket_slot(uint32_t table, std::string_view name) {
  return table + 4 * static_cast<uint32_t>(name_bucket(name));
}

uint32_t entry_address(uint32_t bucket, uint32_t index) { return bucket + B_ENTRIES + 8 * index; }

// The index of the key in the bucket or of the place it would go, and whether it was found.
uint32_t bucket_search(uint32_t bucket, std::string_view name, bool& found) {
  uint32_t lo = 0, hi = bucket == 0 ? 0 : mem_read32(bucket + B_COUNT);
  found = false;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int order = compare_names(stored_text(mem_read32(entry_address(bucket, mid))), name);
    if (order == 0) {
      found = true;
      return mid;
    }
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Puts (key, symbol) at index of the bucket in slot, moving the entries from there up;
// a full bucket doubles (most buckets of a procedure's table only ever hold one name).
// False when it could not.
bool insert_entry(uint32_t slot, uint32_t index, uint32_t key, symbol_ref symbol) {
  uint32_t bucket = mem_read32(slot);
  const uint32_t count = bucket == 0 ? 0 : mem_read32(bucket + B_COUNT);
  const uint32_t capacity = bucket == 0 ? 0 : mem_read32(bucket + B_CAPACITY);
  if ((bucket == 0 && error_pending()) || index > count) return false;
  if (count >= capacity) {
    uint64_t grown = capacity == 0 ? 1 : uint64_t{capacity} * 2;
    while (grown <= count) grown *= 2;  // a damaged count still gets room
    if (B_ENTRIES + 8 * grown > MEMORY_HIGH) {
      raise_error(ERR_MEMORY);
      return false;
    }
    const auto bytes = static_cast<uint32_t>(B_ENTRIES + 8 * grown);
    bucket = bucket == 0 ? heap_alloc(bytes) : heap_realloc(bucket, bytes);
    if (bucket == 0) return false;
    mem_write32(bucket + B_CAPACITY, static_cast<uint32_t>(grown));
    mem_write32(slot, bucket);
  }
  const uint32_t at = entry_address(bucket, index);
  if (index < count) mem_copy(at, at + 8, (count - index) * 8);
  const uint32_t entry[2] = {key, symbol.at};
  mem_write(at, entry, 8);
  mem_write32(bucket + B_COUNT, count + 1);
  return true;
}

// A host-side copy of the hash tables' names, for finding: a find in the store walks a
// bucket through checked reads and byte compares, and every name of a source is looked
// up. The tables in the store are still kept as they were (the link and the debugger
// read them); every change to one goes through this file and updates its copy too.
// Each hash table made since symtab_init has a number and an open-addressed table of
// its own here, so a procedure's lookups stay in a few cache lines of its own names;
// the bytes of every name lie in one host string.
struct name_entry {
  uint32_t key;  // the name's hash, never 0; 0 while empty
  uint32_t symbol;
  uint32_t text, length;  // the name in name_bytes
};
struct scope_names {
  std::vector<name_entry> entries;  // a power of two, at most half full
  uint32_t used = 0;
};
struct name_index_state {
  std::vector<scope_names> tables;  // by number; 0 is no table
  std::string name_bytes;
  std::unordered_map<uint32_t, uint32_t> numbers;  // table address -> number
  uint32_t cached_address[2] = {}, cached_number[2] = {};  // find alternates a procedure and the program
};
name_index_state names;

// The a..z bytes of a word, as their high bits (bytes from 0x80 up are not letters,
// as for the byte-wise test): word ^ (letters >> 2) upper-cases it.
constexpr uint64_t lower_letters(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const uint64_t low7 = word & ~highs;
  const uint64_t from_a = low7 + (0x80 - 'a') * ones;     // high bit set from 'a' up
  const uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;  // high bit set past 'z'
  return from_a & ~past_z & ~word & highs;
}

// A hash of the name as upper-cased, eight bytes at a time (the last eight, or two
// overlapping fours, take the tail: no call to copy a few bytes); lower says whether the
// name was not upper-cased already.
uint32_t name_hash(std::string_view name, bool& lower) {
  const char* const p = name.data();
  const size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15u ^ n, letters = 0;
  auto mix = [&h, &letters](uint64_t word) {
    const uint64_t found = lower_letters(word);
    letters |= found;
    h = (h ^ word ^ found >> 2) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  };
  if (n >= 8) {
    uint64_t word = 0;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    std::memcpy(&word, p + n - 8, 8);
    mix(word);
  } else if (n >= 4) {
    uint32_t first = 0, last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    mix(first | uint64_t{last} << 32);
  } else {
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    mix(word);
  }
  lower = letters != 0;
  return static_cast<uint32_t>(h);
}
uint32_t name_hash(std::string_view name) {
  bool lower = false;
  return name_hash(name, lower);
}

// The number of the table at address; 0 when it was not made since symtab_init.
uint32_t table_number(uint32_t table) {
  for (int i = 0; i < 2; ++i)
    if (names.cached_address[i] == table && table != 0) return names.cached_number[i];
  const auto found = names.numbers.find(table);
  const uint32_t number = found == names.numbers.end() ? 0 : found->second;
  names.cached_address[1] = names.cached_address[0];
  names.cached_number[1] = names.cached_number[0];
  names.cached_address[0] = table;
  names.cached_number[0] = number;
  return number;
}

constexpr size_t FIRST_NAME_SLOTS = 16;

void number_table(uint32_t table) {
  // A block reused for a new table gets a new number, so it starts empty.
  names.numbers[table] = static_cast<uint32_t>(names.tables.size());
  names.tables.emplace_back().entries.resize(FIRST_NAME_SLOTS);
  names.cached_address[0] = names.cached_address[1] = 0;
}

// The entry holding name in the table numbered number, or the empty one where it goes.
name_entry& entry_for(uint32_t number, std::string_view name, uint32_t hash) {
  std::vector<name_entry>& entries = names.tables[number].entries;
  const uint32_t key = hash == 0 ? 1 : hash;
  const size_t mask = entries.size() - 1;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    name_entry& e = entries[i];
    if (e.key == 0) return e;
    if (e.key == key && e.length == name.size() &&
        (name.empty() || std::memcmp(names.name_bytes.data() + e.text, name.data(), name.size()) == 0))
      return e;
  }
}

void grow_names(scope_names& table) {
  std::vector<name_entry> old(table.entries.size() * 2);
  old.swap(table.entries);
  const size_t mask = table.entries.size() - 1;
  for (const name_entry& e : old) {
    if (e.key == 0) continue;
    size_t i = e.key & mask;
    while (table.entries[i].key != 0) i = (i + 1) & mask;
    table.entries[i] = e;
  }
}

void reset_name_index() {
  names = name_index_state{};
  names.tables.emplace_back();
}

void index_name(uint32_t table, std::string_view name, symbol_ref symbol) {
  const uint32_t number = table_number(table);
  if (number == 0) return;
  scope_names& names_of_table = names.tables[number];
  if (2 * (names_of_table.used + 1) > names_of_table.entries.size()) grow_names(names_of_table);
  const uint32_t hash = name_hash(name);
  name_entry& e = entry_for(number, name, hash);
  if (e.key == 0) {
    e = name_entry{hash == 0 ? 1 : hash, 0, static_cast<uint32_t>(names.name_bytes.size()),
                   static_cast<uint32_t>(name.size())};
    names.name_bytes.append(name);
    ++names_of_table.used;
  }
  e.symbol = symbol.at;
}

symbol_ref find_in_store(uint32_t table, std::string_view name);

// hash_table_find with the name's hash already taken.
symbol_ref find_hashed(uint32_t table, std::string_view name, uint32_t hash) {
  if (table == 0) return {};
  const uint32_t number = table_number(table);
  if (number == 0) return find_in_store(table, name);
  return symbol_ref{entry_for(number, name, hash).symbol};
}

symbol_ref find_in_scope(symbol_ref scope, std::string_view name, uint32_t hash) {
  switch (symbol_kind(scope)) {
    case SYM_PROGRAM:
    case SYM_PROCEDURE: return find_hashed(scope_hash_table(scope), name, hash);
    case SYM_VARIABLE: {
      const type_ref type = variable_type(scope);
      if (type_kind(type) != TYPE_RECORD && type_kind(type) != TYPE_FIELD_RECORD) return {};
      const list_ref members = type_members(type);
      for (uint32_t i = 0; i < list_count(members); ++i) {
        const symbol_ref member = list_symbol(members, i);
        if (stored_text(mem_read32(member.at + S_NAME)) == name) return member;
      }
      return {};
    }
    default: return {};
  }
}

uint32_t sized_type(type_ref type, int depth) {
  switch (type_kind(type)) {
    case TYPE_SCALAR:
      switch (type_scalar_code(type)) {
        case SCALAR_INTEGER: return 2;
        case SCALAR_LONG: return 4;
        case SCALAR_SINGLE: return 4;
        case SCALAR_DOUBLE: return 8;
        default: return 0;
      }
    case TYPE_ARRAY: return 4;
    case TYPE_FIELD_RECORD: return 4;
    case TYPE_STRING: return 4;
    case TYPE_FIXED_STRING:
    case TYPE_BYTES: {
      const int32_t length = type_string_length(type);
      return length > 0 ? static_cast<uint32_t>(length) : 0;
    }
    case TYPE_RECORD: {
      // A record that contains itself has no size; stop instead of recursing for ever.
      if (depth > 64) {
        TW_INTERNAL_ERROR("symtab", "Record type contains itself");
        return 0;
      }
      uint32_t total = 0;
      const list_ref members = type_members(type);
      for (uint32_t i = 0; i < list_count(members) && !error_pending(); ++i)
        total += sized_type(variable_type(list_symbol(members, i)), depth + 1);
      return total;
    }
    default: return 0;
  }
}

}  // namespace

// ---- life cycle

namespace symtab_shared {
type_ref scalars[14];
type_ref string_record;
}  // namespace symtab_shared

void symtab_init() {
  symtab = symtab_state{};
  reset_name_index();
  for (int16_t code = 1; code <= 13; ++code) {
    const type_ref type = new_type(TYPE_SCALAR);
    if (type) mem_write16(type.at + T_FIELD1, static_cast<uint16_t>(code));
    symtab_shared::scalars[code] = type;
  }
  symtab_shared::string_record = new_type(TYPE_STRING);
  symtab.none_record = new_type(TYPE_NONE);
  symtab.any_record = new_type(TYPE_ANY);
  reset_default_types();
}

symbol_ref new_symbol(std::string_view name, int16_t kind) {
  // The stored name follows the record in the same block: one heap block a symbol.
  const uint32_t record_size = symbol_record_size(kind);
  const symbol_ref symbol{allocate_zeroed(record_size + 4 + static_cast<uint32_t>(name.size()))};
  if (!symbol) return symbol;
  mem_write16(symbol.at + S_KIND, static_cast<uint16_t>(kind));
  write_text(symbol.at + record_size, name);
  // Upper-cased where it lies: the block heap_alloc handed out is inside the store.
  uint8_t* const text = store + symbol.at + record_size + 4;
  for (size_t i = 0; i < name.size(); ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<uint8_t>(text[i] - 'a' + 'A');
  mem_write32(symbol.at + S_NAME, symbol.at + record_size);
  if (kind == SYM_PROGRAM || kind == SYM_PROCEDURE) {
    mem_write32(symbol.at + S_HASH, hash_table_new());
    mem_write32(symbol.at + S_LABELS, list_new().at);
    mem_write32(symbol.at + S_INIT, list_new().at);
    mem_write32(symbol.at + S_RELEASE, list_new().at);
    mem_write32(symbol.at + S_PROCEDURES, list_new().at);
  }
  if (kind == SYM_PROCEDURE) {
    mem_write32(symbol.at + S_RESULT, symtab.none_record.at);
    mem_write32(symbol.at + S_PARAMS, list_new().at);
    mem_write32(symbol.at + S_DECL_PARAMS, list_new().at);
  }
  return symbol;
}

type_ref new_type(int16_t kind) {
  const uint32_t type = allocate_zeroed(TYPE_RECORD_SIZE);
  if (type == 0) return type_ref{};
  mem_write16(type + T_KIND, static_cast<uint16_t>(kind));
  if (kind == TYPE_RECORD || kind == TYPE_FIELD_RECORD) mem_write32(type + T_FIELD1, list_new().at);
  if (kind == TYPE_ARRAY) mem_write32(type + T_FIELD2, list_new(8).at);
  return type_ref{type};
}

type_ref none_type() { return symtab.none_record; }
type_ref any_type() { return symtab.any_record; }

// ---- scopes

void push_scope(symbol_ref scope) {
  const int16_t kind = symbol_kind(scope);
  const bool hashed = kind == SYM_PROGRAM || kind == SYM_PROCEDURE;
  symtab.scopes.push_back(scope);
  symtab.scope_numbers.push_back(hashed ? table_number(scope_hash_table(scope)) : 0);
}

void pop_scope() {
  if (symtab.scopes.empty()) {
    TW_INTERNAL_ERROR("symtab", "Scope stack underflow");
    return;
  }
  symtab.scopes.pop_back();
  symtab.scope_numbers.pop_back();
}

symbol_ref current_scope() { return symtab.scopes.empty() ? symbol_ref{} : symtab.scopes.back(); }
int scope_count() { return static_cast<int>(symtab.scopes.size()); }
symbol_ref scope_at(int depth) {
  return depth >= 0 && depth < scope_count() ? symtab.scopes[static_cast<size_t>(depth)] : symbol_ref{};
}

namespace {
void declare_in(symbol_ref scope, symbol_ref symbol, bool replace) {
  if (!scope) return;
  const int16_t kind = symbol_kind(scope);
  if (kind != SYM_PROGRAM && kind != SYM_PROCEDURE) {
    TW_INTERNAL_ERROR("symtab", "Symbol declared outside a program or procedure scope");
    return;
  }
  // The entry's key is the symbol's own stored name: one copy of each name in the store.
  const uint32_t key = mem_read32(symbol.at + S_NAME);
  const std::string_view name = stored_text(key);
  const uint32_t table = scope_hash_table(scope);
  if (table == 0) return;
  const uint32_t slot = bucket_slot(table, name);
  const uint32_t bucket = mem_read32(slot);
  bool found = false;
  const uint32_t index = bucket_search(bucket, name, found);
  if (!found) {
    if (insert_entry(slot, index, key, symbol)) index_name(table, name, symbol);
  } else if (replace) {
    mem_write32(entry_address(bucket, index) + 4, symbol.at);
    index_name(table, name, symbol);
  } else {
    raise_error(ERR_DUPLICATE_DEFINITION);
  }
}
}  // namespace

void declare_symbol(symbol_ref symbol, bool replace) { declare_in(current_scope(), symbol, replace); }

void declare_global_symbol(symbol_ref symbol) { declare_in(scope_at(0), symbol, false); }

symbol_ref find_symbol(std::string_view name, lookup where) {
  // Callers mostly pass names already upper-cased: copy only a name that is not.
  bool lower = false;
  const uint32_t hash = name_hash(name, lower);
  std::string upper;
  std::string_view key = name;
  if (lower) {
    upper = upper_name(name);
    key = upper;
  }
  auto in_scope = [&](size_t i) {
    const uint32_t number = symtab.scope_numbers[i];
    return number != 0 ? symbol_ref{entry_for(number, key, hash).symbol} : find_in_scope(symtab.scopes[i], key, hash);
  };
  if (symtab.scopes.empty()) return {};
  if (where == lookup::current_scope) return in_scope(symtab.scopes.size() - 1);
  for (size_t i = symtab.scopes.size(); i-- > 0;) {
    const symbol_ref found = in_scope(i);
    if (found) return found;
  }
  return {};
}

// ---- types of symbols

type_ref symbol_type(symbol_ref symbol) {
  switch (symbol_kind(symbol)) {
    case SYM_PROCEDURE: return type_ref{mem_read32(symbol.at + S_RESULT)};
    case SYM_VARIABLE: return type_ref{mem_read32(symbol.at + S_VAR_TYPE)};
    case SYM_TYPE: return type_ref{mem_read32(symbol.at + S_RECORD)};
    default: return type_ref{};
  }
}

void set_symbol_type(symbol_ref symbol, type_ref type) {
  switch (symbol_kind(symbol)) {
    case SYM_PROCEDURE: mem_write32(symbol.at + S_RESULT, type.at); break;
    case SYM_VARIABLE: mem_write32(symbol.at + S_VAR_TYPE, type.at); break;
    case SYM_TYPE: mem_write32(symbol.at + S_RECORD, type.at); break;
    default: TW_INTERNAL_ERROR("symtab", "Symbol kind has no type");
  }
}

uint32_t type_size(type_ref type) { return sized_type(type, 0); }

bool type_requires_init(type_ref type) {
  switch (type_kind(type)) {
    case TYPE_STRING:
    case TYPE_ARRAY:
    case TYPE_RECORD:
    case TYPE_FIELD_RECORD:
    case TYPE_FIXED_STRING: return true;
    default: return false;
  }
}

bool type_needs_init(symbol_ref symbol) {
  return symbol_kind(symbol) == SYM_VARIABLE && type_requires_init(variable_type(symbol));
}

// ---- names

std::string upper_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

type_ref default_type(std::string_view name) {
  if (name.empty()) return scalar_type(SCALAR_SINGLE);
  switch (name.back()) {
    case '%': return scalar_type(SCALAR_INTEGER);
    case '&': return scalar_type(SCALAR_LONG);
    case '!': return scalar_type(SCALAR_SINGLE);
    case '#': return scalar_type(SCALAR_DOUBLE);
    case '$': return string_type();
    default: break;
  }
  char first = name.front();
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first < 'A' || first > 'Z') return scalar_type(SCALAR_SINGLE);
  return symtab.defaults[static_cast<size_t>(first - 'A')];
}

void set_default_type(char letter, type_ref type) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') symtab.defaults[static_cast<size_t>(letter - 'A')] = type;
}

void reset_default_types() { symtab.defaults.fill(scalar_type(SCALAR_SINGLE)); }

bool has_type_suffix(std::string_view name) {
  if (name.empty()) return false;
  const char c = name.back();
  return c == '%' || c == '&' || c == '!' || c == '#' || c == '$';
}

bool is_valid_identifier(std::string_view name) {
  if (name.empty() || name.size() > MAX_NAME_LENGTH) return false;
  const char first = name.front();
  if (first == '_' || first == '%' || first == '&' || first == '!' || first == '#' || first == '$')
    return false;
  return name.find('.') == std::string_view::npos;
}

char type_suffix(type_ref type) {
  if (!type) return 0;
  if (type == string_type()) return '$';
  if (type == scalar_type(SCALAR_INTEGER)) return '%';
  if (type == scalar_type(SCALAR_LONG)) return '&';
  if (type == scalar_type(SCALAR_SINGLE)) return '!';
  if (type == scalar_type(SCALAR_DOUBLE)) return '#';
  return 0;
}

int name_bucket(std::string_view name) {
  // h = c + 16 h, cut to 15 bits each step: the same as cutting once at the end, and a
  // character four or more places from the end is shifted past bit 15 by then, so only
  // the last four count.
  uint32_t h = 0;
  for (size_t i = name.size() < 4 ? 0 : name.size() - 4; i < name.size(); ++i)
    h = static_cast<unsigned char>(name[i]) + 16 * h;
  return static_cast<int>((h & 32767) % HASH_BUCKETS);
}

// ---- hash tables

uint32_t hash_table_new() {
  const uint32_t table = allocate_zeroed(4 * HASH_BUCKETS);
  if (table != 0) number_table(table);
  return table;
}

symbol_ref hash_table_find(uint32_t table, std::string_view name) { return find_hashed(table, name, name_hash(name)); }

namespace {
symbol_ref find_in_store(uint32_t table, std::string_view name) {
  const uint32_t bucket = mem_read32(bucket_slot(table, name));
  bool found = false;
  const uint32_t index = bucket_search(bucket, name, found);
  return symbol_ref{found ? mem_read32(entry_address(bucket, index) + 4) : 0};
}
}  // namespace

void hash_table_insert(uint32_t table, std::string_view name, symbol_ref symbol) {
  if (table == 0) return;
  const uint32_t slot = bucket_slot(table, name);
  bool found = false;
  const uint32_t index = bucket_search(mem_read32(slot), name, found);
  if (found) {
    raise_error(ERR_DUPLICATES_NOT_ALLOWED);
    return;
  }
  const uint32_t key = store_text(name);
  if (key != 0 && insert_entry(slot, index, key, symbol)) index_name(table, name, symbol);
}

void hash_table_replace(uint32_t table, std::string_view name, symbol_ref symbol) {
  if (table == 0) return;
  const uint32_t bucket = mem_read32(bucket_slot(table, name));
  bool found = false;
  const uint32_t index = bucket_search(bucket, name, found);
  if (found) {
    mem_write32(entry_address(bucket, index) + 4, symbol.at);
    index_name(table, name, symbol);
  } else {
    hash_table_insert(table, name, symbol);
  }
}

std::vector<symbol_ref> hash_table_symbols(uint32_t table) {
  std::vector<symbol_ref> out;
  if (table == 0) return out;
  for (uint32_t b = 0; b < HASH_BUCKETS; ++b) {
    const uint32_t bucket = mem_read32(table + 4 * b);
    const uint32_t count = bucket == 0 ? 0 : mem_read32(bucket + B_COUNT);
    for (uint32_t i = 0; i < count && !error_pending(); ++i) out.emplace_back(mem_read32(entry_address(bucket, i) + 4));
  }
  return out;
}

// ---- lists

list_ref list_new(uint32_t element_size) {
  const list_ref list{allocate_zeroed(LIST_HEADER_SIZE)};
  if (list) mem_write32(list.at + L_ELEMENT_SIZE, element_size == 0 ? 4 : element_size);
  return list;
}

void list_free(list_ref list) {
  if (!list) return;
  const uint32_t data = mem_read32(list.at + L_DATA);
  if (data != 0) heap_free(data);
  heap_free(list.at);
}

uint32_t list_count(list_ref list) { return !list ? 0 : mem_read32(list.at + L_COUNT); }
uint32_t list_element_size(list_ref list) { return !list ? 0 : mem_read32(list.at + L_ELEMENT_SIZE); }

void list_append(list_ref list, const void* element) {
  if (!list) {
    TW_INTERNAL_ERROR("symtab", "Append to no list");
    return;
  }
  // One check covers the header when it lies in the store, as it does unless damaged.
  uint32_t header[4] = {};
  if (mem_valid(list.at, LIST_HEADER_SIZE)) std::memcpy(header, store + list.at, LIST_HEADER_SIZE);
  else
    for (uint32_t i = 0; i < 4; ++i) header[i] = mem_read32(list.at + 4 * i);
  const uint32_t count = header[L_COUNT / 4], capacity = header[L_CAPACITY / 4];
  const uint32_t size = header[L_ELEMENT_SIZE / 4];
  uint32_t data = header[L_DATA / 4];
  if (count == capacity) {
    const uint64_t grown = capacity == 0 ? 8 : uint64_t{capacity} * 2;
    if (grown * size > MEMORY_HIGH) {
      raise_error(ERR_MEMORY);
      return;
    }
    const auto bytes = static_cast<uint32_t>(grown * size);
    data = data == 0 ? heap_alloc(bytes) : heap_realloc(data, bytes);
    if (data == 0) return;
    mem_write32(list.at + L_DATA, data);
    mem_write32(list.at + L_CAPACITY, static_cast<uint32_t>(grown));
  }
  mem_write(data + count * size, element, size);
  mem_write32(list.at + L_COUNT, count + 1);
}

namespace {
// The header of a list in one read where it lies in the store, as it does unless damaged.
bool read_list_header(list_ref list, uint32_t (&header)[4]) {
  if (!list || !mem_valid(list.at, LIST_HEADER_SIZE)) return false;
  std::memcpy(header, store + list.at, LIST_HEADER_SIZE);
  return true;
}
}  // namespace

void list_append32(list_ref list, uint32_t value) {
  // Nearly every append is of a 4-byte element into a list with room: written in place.
  uint32_t header[4];
  if (read_list_header(list, header)) {
    const uint32_t count = header[L_COUNT / 4];
    const uint64_t at = header[L_DATA / 4] + uint64_t{count} * 4;
    if (header[L_ELEMENT_SIZE / 4] == 4 && count < header[L_CAPACITY / 4] && at <= UINT32_MAX &&
        mem_valid(static_cast<uint32_t>(at), 4)) {
      mem_write32(static_cast<uint32_t>(at), value);
      mem_write32(list.at + L_COUNT, count + 1);
      return;
    }
  }
  if (list_element_size(list) < 4) {
    TW_INTERNAL_ERROR("symtab", "List elements are too small");
    return;
  }
  uint8_t element[64] = {};
  const uint32_t size = list_element_size(list);
  if (size > sizeof element) {
    TW_INTERNAL_ERROR("symtab", "List elements are too large");
    return;
  }
  std::memcpy(element, &value, 4);
  list_append(list, element);
}

uint32_t list_element_address(list_ref list, uint32_t index) {
  if (index >= list_count(list)) {
    TW_INTERNAL_ERROR("symtab", "List index out of range");
    return 0;
  }
  return mem_read32(list.at + L_DATA) + index * mem_read32(list.at + L_ELEMENT_SIZE);
}

uint32_t list_get32(list_ref list, uint32_t index) {
  uint32_t header[4];
  if (read_list_header(list, header)) {
    const uint64_t element = header[L_DATA / 4] + uint64_t{index} * header[L_ELEMENT_SIZE / 4];
    if (index < header[L_COUNT / 4] && element != 0 && element <= UINT32_MAX)
      return mem_read32(static_cast<uint32_t>(element));
  }
  const uint32_t at = list_element_address(list, index);
  return at == 0 ? 0 : mem_read32(at);
}

void list_set32(list_ref list, uint32_t index, uint32_t value) {
  const uint32_t at = list_element_address(list, index);
  if (at != 0) mem_write32(at, value);
}

void list_remove(list_ref list, uint32_t index) {
  const uint32_t at = list_element_address(list, index);
  if (at == 0) return;
  const uint32_t count = list_count(list), size = list_element_size(list);
  if (index + 1 < count) mem_copy(at + size, at, (count - index - 1) * size);
  mem_write32(list.at + L_COUNT, count - 1);
}

void list_clear(list_ref list) {
  if (list) mem_write32(list.at + L_COUNT, 0);
}

symbol_ref list_symbol(list_ref list, uint32_t index) { return symbol_ref{list_get32(list, index)}; }
void list_append_symbol(list_ref list, symbol_ref symbol) { list_append32(list, symbol.at); }

// ---- symbol header

std::string symbol_name(symbol_ref symbol) {
  return !symbol ? "" : std::string(stored_text(mem_read32(symbol.at + S_NAME)));
}
void set_symbol_segment(symbol_ref symbol, int16_t segment) {
  if (field_allowed(symbol, ~0u)) mem_write16(symbol.at + S_SEGMENT, static_cast<uint16_t>(segment));
}
int32_t symbol_offset(symbol_ref symbol) {
  return !symbol ? 0 : static_cast<int32_t>(mem_read32(symbol.at + S_OFFSET));
}
void set_symbol_offset(symbol_ref symbol, int32_t offset) {
  if (field_allowed(symbol, ~0u)) mem_write32(symbol.at + S_OFFSET, static_cast<uint32_t>(offset));
}
int16_t symbol_flags(symbol_ref symbol) {
  return !symbol ? 0 : static_cast<int16_t>(mem_read16(symbol.at + S_FLAGS));
}
void set_symbol_flags(symbol_ref symbol, int16_t flags) {
  if (field_allowed(symbol, ~0u)) mem_write16(symbol.at + S_FLAGS, static_cast<uint16_t>(flags));
}
bool symbol_has_flag(symbol_ref symbol, int16_t bit) { return (symbol_flags(symbol) & bit) != 0; }
void set_symbol_flag(symbol_ref symbol, int16_t bit, bool on) {
  const int16_t flags = symbol_flags(symbol);
  set_symbol_flags(symbol, static_cast<int16_t>(on ? flags | bit : flags & ~bit));
}

// ---- fields by kind

// The 32-bit fields that belong to some kinds only: getter, setter, offset, kinds, type.
#define TW_KIND_FIELDS(X)                                                                                   \
  X(label_first_reference, set_label_first_reference, S_FIRST_REF, K_LABEL, int32_t)                      \
  X(variable_type, set_variable_type, S_VAR_TYPE, K_VARIABLE, type_ref)                                    \
  X(variable_owner, set_variable_owner, S_OWNER, K_VARIABLE, symbol_ref)                                   \
  X(type_symbol_record, set_type_symbol_record, S_RECORD, K_TYPE, type_ref)                                \
  X(symbol_context, set_symbol_context, S_CONTEXT, K_SCOPE, context_ref)                                   \
  X(symbol_code_size, set_symbol_code_size, S_CODE_SIZE, K_SCOPE, int32_t)                                 \
  X(procedure_result_type, set_procedure_result_type, S_RESULT, K_PROCEDURE, type_ref)                     \
  X(procedure_parameter_block_size, set_procedure_parameter_block_size, S_PARAM_BLOCK, K_PROCEDURE, int32_t) \
  X(procedure_frame_size, set_procedure_frame_size, S_FRAME, K_PROCEDURE, int32_t)

// The lists and the hash table a scope or procedure is made with: read only.
#define TW_KIND_LISTS(X)                                               \
  X(scope_hash_table, S_HASH, K_SCOPE, uint32_t)                       \
  X(symbol_labels, S_LABELS, K_SCOPE, list_ref)                        \
  X(symbol_init_list, S_INIT, K_SCOPE, list_ref)                       \
  X(symbol_release_list, S_RELEASE, K_SCOPE, list_ref)                 \
  X(symbol_procedures, S_PROCEDURES, K_SCOPE, list_ref)                \
  X(procedure_parameters, S_PARAMS, K_PROCEDURE, list_ref)             \
  X(procedure_declared_parameters, S_DECL_PARAMS, K_PROCEDURE, list_ref)

#define TW_FIELD_ACCESSORS(get, set, offset, kinds, type)                                                   \
  type get(symbol_ref symbol) { return static_cast<type>(read_field(symbol, offset, kinds)); }               \
  void set(symbol_ref symbol, type value) { write_field(symbol, offset, kinds, stored(value)); }
TW_KIND_FIELDS(TW_FIELD_ACCESSORS)
#undef TW_FIELD_ACCESSORS

#define TW_LIST_ACCESSOR(get, offset, kinds, type) \
  type get(symbol_ref symbol) { return type{read_field(symbol, offset, kinds)}; }
TW_KIND_LISTS(TW_LIST_ACCESSOR)
#undef TW_LIST_ACCESSOR

// ---- type records

int16_t type_scalar_code(type_ref type) {
  return type_field_allowed(type, {TYPE_SCALAR}) ? static_cast<int16_t>(mem_read16(type.at + T_FIELD1)) : 0;
}
type_ref type_element_type(type_ref array_type) {
  return type_ref{type_field_allowed(array_type, {TYPE_ARRAY}) ? mem_read32(array_type.at + T_FIELD1) : 0};
}
void set_type_element_type(type_ref array_type, type_ref element) {
  if (type_field_allowed(array_type, {TYPE_ARRAY})) mem_write32(array_type.at + T_FIELD1, element.at);
}
list_ref type_dimensions(type_ref array_type) {
  return list_ref{type_field_allowed(array_type, {TYPE_ARRAY}) ? mem_read32(array_type.at + T_FIELD2) : 0};
}
list_ref type_members(type_ref record_type) {
  return list_ref{type_field_allowed(record_type, {TYPE_RECORD, TYPE_FIELD_RECORD})
                      ? mem_read32(record_type.at + T_FIELD1)
                      : 0};
}
int32_t type_string_length(type_ref fixed_string_type) {
  return type_field_allowed(fixed_string_type, {TYPE_FIXED_STRING, TYPE_BYTES})
             ? static_cast<int32_t>(mem_read32(fixed_string_type.at + T_FIELD1))
             : 0;
}
void set_type_string_length(type_ref fixed_string_type, int32_t length) {
  if (type_field_allowed(fixed_string_type, {TYPE_FIXED_STRING, TYPE_BYTES}))
    mem_write32(fixed_string_type.at + T_FIELD1, static_cast<uint32_t>(length));
}
