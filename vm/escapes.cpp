// Escape dispatch: family by the high byte, member by the low byte, one table.
#include "vm/escapes.h"

#include "vm/error.h"

namespace {
constexpr int FAMILIES = 0xA;  // 0x100 to 0xA00
struct escape_entry {
  void (*handler)();
  const char* name;
};
// The escapes side by side, and a small table of their places by number: a full
// table of pointers would be mostly empty and need a relocation for each used slot.
constexpr escape_entry entries[] = {
#define TVM_ESC_ENTRY(id, number, handler) escape_entry{handler, #id},
    TVM_ESCAPES(TVM_ESC_ENTRY)
#undef TVM_ESC_ENTRY
};
constexpr escape_entry no_member{nullptr, nullptr};
struct slot_table {
  uint16_t at[FAMILIES][256];  // [family - 1][low byte]: index in entries + 1; 0: no such member
};
constexpr slot_table make_slot_table() {
  constexpr int numbers[] = {
#define TVM_ESC_NUMBER(id, number, handler) number,
      TVM_ESCAPES(TVM_ESC_NUMBER)
#undef TVM_ESC_NUMBER
  };
  slot_table table{};
  uint16_t slot = 0;
  for (const int number : numbers) table.at[(number >> 8) - 1][number & 0xFF] = ++slot;
  return table;
}
constexpr slot_table slots = make_slot_table();

const escape_entry* find(int16_t number) {
  const int family = (static_cast<uint16_t>(number) & 0xFF00) >> 8;  // negative numbers land above 0x7F
  if (family < 1 || family > FAMILIES) return nullptr;
  const uint16_t slot = slots.at[family - 1][number & 0xFF];
  return slot == 0 ? &no_member : &entries[slot - 1];
}
}  // namespace

void escape_dispatch(int16_t number) {
  const escape_entry* entry = find(number);
  if (entry == nullptr) {
    raise_error(ERR_ILLEGAL_OPERATION);
    return;
  }
  if (entry->handler == nullptr) {
    raise_error(ERR_ILLEGAL_FUNCTION);
    return;
  }
  entry->handler();
}

const char* escape_name(int16_t number) {
  const escape_entry* entry = find(number);
  return entry == nullptr ? nullptr : entry->name;
}
