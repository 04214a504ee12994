// Escape dispatch: family by the high byte, member by the low byte, one table.
#include "vm/escapes.h"

#include "vm/error.h"

namespace {
constexpr int FAMILIES = 0xA;  // 0x100 to 0xA00
constexpr int FIRST_NUMBER = 0x100;
void no_such_member() { raise_error(ERR_ILLEGAL_FUNCTION); }
}  // namespace

// The escapes side by side after the entry of a number no family member has, and a
// small table of their places by number: a full table of pointers would be mostly
// empty and need a relocation for each used slot.
constexpr escape_entry escape_entries[] = {
    escape_entry{no_such_member, nullptr},
#define TVM_ESC_ENTRY(id, number, handler) escape_entry{handler, #id},
    TVM_ESCAPES(TVM_ESC_ENTRY)
#undef TVM_ESC_ENTRY
};

namespace {
struct slot_table {
  uint16_t at[FAMILIES * 256];  // [number - 0x100]: index in entries; 0: no such member
};
constexpr slot_table make_slot_table() {
  constexpr int numbers[] = {
#define TVM_ESC_NUMBER(id, number, handler) number,
      TVM_ESCAPES(TVM_ESC_NUMBER)
#undef TVM_ESC_NUMBER
  };
  slot_table table{};
  uint16_t slot = 0;
  for (const int number : numbers) table.at[number - FIRST_NUMBER] = ++slot;
  return table;
}
constexpr slot_table slots = make_slot_table();

// Null outside the families; negative numbers land above them.
const escape_entry* find(int16_t number) {
  const uint32_t at = static_cast<uint32_t>(static_cast<uint16_t>(number)) - FIRST_NUMBER;
  return at < FAMILIES * 256 ? &escape_entries[slots.at[at]] : nullptr;
}
}  // namespace

uint16_t escape_slot(int16_t number) {
  const escape_entry* entry = find(number);
  return entry == nullptr ? 0 : static_cast<uint16_t>(entry - escape_entries);
}

void escape_dispatch(int16_t number) {
  const escape_entry* entry = find(number);
  if (entry == nullptr) {
    raise_error(ERR_ILLEGAL_OPERATION);
    return;
  }
  entry->handler();
}

const char* escape_name(int16_t number) {
  const escape_entry* entry = find(number);
  return entry == nullptr ? nullptr : entry->name;
}
