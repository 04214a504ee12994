// Escape dispatch: family by the high byte, member by the low byte, one table.
#include "vm/escapes.h"

#include <iterator>

#include "vm/error.h"

namespace {
constexpr int FAMILIES = 0xA;  // 0x100 to 0xA00
constexpr int FIRST_NUMBER = 0x100;
void no_such_member() { raise_error(ERR_ILLEGAL_FUNCTION); }
}  // namespace

// The escapes side by side after the entry of a number no family member has, and a
// small table of their places by number: a full table of pointers would be mostly
// empty and need a relocation for each used slot. The names have a table of their
// own, which the runtimes never link.
constexpr escape_handler escape_handlers[] = {
    no_such_member,
#define TVM_ESC_HANDLER(id, number, handler) handler,
    TVM_ESCAPES(TVM_ESC_HANDLER)
#undef TVM_ESC_HANDLER
};

namespace {
constexpr const char* escape_names[] = {
    nullptr,
#define TVM_ESC_NAME(id, number, handler) #id,
    TVM_ESCAPES(TVM_ESC_NAME)
#undef TVM_ESC_NAME
};

// A byte per number: the stub carries this table, and the escapes are fewer than 256.
struct slot_table {
  uint8_t at[FAMILIES * 256];  // [number - 0x100]: place in the tables; 0: none
};
constexpr slot_table make_slot_table() {
  constexpr int numbers[] = {
#define TVM_ESC_NUMBER(id, number, handler) number,
      TVM_ESCAPES(TVM_ESC_NUMBER)
#undef TVM_ESC_NUMBER
  };
  static_assert(std::size(numbers) < 256);
  slot_table table{};
  uint8_t slot = 0;
  for (const int number : numbers) table.at[number - FIRST_NUMBER] = ++slot;
  return table;
}
constexpr slot_table slots = make_slot_table();

// 0 outside the families; negative numbers land above them.
uint8_t slot_of(int16_t number) {
  const uint32_t at = static_cast<uint32_t>(static_cast<uint16_t>(number)) - FIRST_NUMBER;
  return at < FAMILIES * 256 ? slots.at[at] : 0;
}
}  // namespace

uint16_t escape_slot(int16_t number) { return slot_of(number); }

void escape_dispatch(int16_t number) {
  const uint32_t at = static_cast<uint32_t>(static_cast<uint16_t>(number)) - FIRST_NUMBER;
  if (at >= FAMILIES * 256) {
    raise_error(ERR_ILLEGAL_OPERATION);
    return;
  }
  escape_handlers[slots.at[at]]();
}

const char* escape_name(int16_t number) { return escape_names[slot_of(number)]; }
