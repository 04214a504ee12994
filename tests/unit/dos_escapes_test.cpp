// The DOS-only escapes take exactly their operands; the value-returning ones push 0.
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
// The marker sits below the operands; reading it back after the escape, and after its 0 when it
// returns one, shows the escape took exactly its operands, no more and no fewer.
constexpr int32_t BOTTOM = 0x5EED;  // must be the next slot after the escape ran

struct dos_case {
  int16_t number;
  std::vector<int32_t> operands;  // pushed in this order: the last is the top
  // Set for escapes that return a value, which must leave a single 0 above the marker.
  bool pushes_zero;
};

TEST(DosEscapes, LeaveTheStackAsTheCompilerExpects) {
  // A given optional operand is its value followed by P, while an omitted one is A alone with no
  // value slot, so CIRCLE takes nine slots with all four options given and five with none.
  const int32_t P = -1, A = 0;  // presence flags of optional operands
  const dos_case cases[] = {
      {ESC_DOS_BLOAD, {1, -1}, false},
      {ESC_DOS_BSAVE, {1, 2, 3}, false},
      {ESC_DOS_CIRCLE, {10, 4, P, 1, P, 2, P, 0x3FC00000, P}, false},  // all given
      {ESC_DOS_CIRCLE, {10, A, A, A, A}, false},                       // all omitted
      {ESC_DOS_CIRCLE, {10, 4, P, A, 2, P, A}, false},
      {ESC_DOS_DEF_SEG, {-1}, false},
      {ESC_DOS_CLS, {1}, false},
      {ESC_DOS_COORD_1, {1}, false},
      {ESC_DOS_COORD_2, {1, 5, 6, 1}, false},
      {ESC_DOS_DRAW, {1}, false},
      {ESC_DOS_GET, {1}, false},
      {ESC_DOS_PUT, {1, 3, P}, false},
      {ESC_DOS_PUT, {1, A}, false},
      {ESC_DOS_LINE, {4, P, 1, P, 7, P}, false},
      {ESC_DOS_LINE, {A, 1, P, A}, false},
      {ESC_DOS_PAINT, {2, P, 3, P}, false},
      {ESC_DOS_PAINT, {A, A}, false},
      {ESC_DOS_PAINT_TILE, {1, 3, P, 4, P}, false},
      {ESC_DOS_PAINT_TILE, {1, A, A}, false},
      {ESC_DOS_PALETTE, {}, false},
      {ESC_DOS_PALETTE_SET, {1, 2}, false},
      {ESC_DOS_PEEK, {100}, true},
      {ESC_DOS_PLAY, {1}, false},
      {ESC_DOS_INP, {100}, true},
      {ESC_DOS_OUT, {1, 2}, false},
      {ESC_DOS_POINT_1, {1}, true},
      {ESC_DOS_POINT_2, {1, 2}, true},
      {ESC_DOS_POKE, {1, 2}, false},
      {ESC_DOS_PRESET, {5, P}, false},
      {ESC_DOS_PSET, {A}, false},
      {ESC_DOS_SCREEN, {1, P, A, 2, P, 0x10000}, false},  // a flag is an INTEGER: 0x10000 is absent
      {ESC_DOS_SCREEN_FN, {1, 2}, true},
      {ESC_DOS_SOUND, {1, 2}, false},
      {ESC_DOS_VIEW, {1, P, A}, false},
      {ESC_DOS_VIEW_PRINT, {}, false},
      {ESC_DOS_VIEW_PRINT_RANGE, {1, 2}, false},
      {ESC_DOS_WAIT_2, {1, 2}, false},
      {ESC_DOS_WAIT_3, {1, 2, 3}, false},
      {ESC_DOS_WINDOW, {}, false},
  };
  test_machine_reset();
  for (const dos_case& c : cases) {
    SCOPED_TRACE(testing::Message() << escape_name(c.number) << " with " << c.operands.size() << " slots");
    // The machine is reset once and reloaded for each case, so every case starts from an empty
    // stack whose top is recorded in empty.
    test_machine_load(std::vector<uint8_t>{});
    const uint32_t empty = vm.sp;
    push_long(BOTTOM);
    for (int32_t v : c.operands) push_long(v);
    escape_dispatch(c.number);
    // None of these operand shapes may leave an error pending.
    EXPECT_FALSE(error_pending()) << current_error_number(false);
    if (c.pushes_zero) {
      EXPECT_EQ(pop_long(), 0);
    }
    EXPECT_EQ(pop_long(), BOTTOM);
    // vm.sp must be back where it was before BOTTOM was pushed.
    EXPECT_EQ(vm.sp, empty);
  }
}
}  // namespace
