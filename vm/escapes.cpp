// Escape dispatch: family by the high byte, member by the low byte, one table.
#include "vm/escapes.h"

#include "vm/error.h"

namespace {
constexpr int FAMILIES = 0xA;  // 0x100 to 0xA00
struct escape_entry {
  void (*handler)();
  const char* name;
};
struct escape_table {
  escape_entry at[FAMILIES][256];  // [family - 1][low byte]; null handler: no such member
};
constexpr escape_table make_escape_table() {
  escape_table table{};
#define TVM_ESC_ENTRY(id, number, handler) table.at[((number) >> 8) - 1][(number)&0xFF] = escape_entry{handler, #id};
  TVM_ESCAPES(TVM_ESC_ENTRY)
#undef TVM_ESC_ENTRY
  return table;
}
constexpr escape_table escapes = make_escape_table();

const escape_entry* find(int16_t number) {
  const int family = (static_cast<uint16_t>(number) & 0xFF00) >> 8;  // negative numbers land above 0x7F
  if (family < 1 || family > FAMILIES) return nullptr;
  return &escapes.at[family - 1][number & 0xFF];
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
