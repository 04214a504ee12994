// The DOS-only graphics, sound, port and memory escapes: here they only take their operands.
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
// Plain operands: LONG, INTEGER, SINGLE and string slots alike.
void pop_slots(int n) {
  for (int i = 0; i < n; ++i) pop32();
}
// An optional operand: an INTEGER presence flag, then the value only when present.
void pop_optional(int n = 1) {
  for (int i = 0; i < n; ++i)
    if (pop16() != 0) pop32();
}
}  // namespace

// BLOAD, BSAVE and a tiled PAINT take what the compiler pushes for them (file name and
// INTEGER arguments; tile and two options), one slot fewer than an older operand list.
void esc_dos_bload() { pop_slots(2); }
void esc_dos_bsave() { pop_slots(3); }
void esc_dos_circle() {
  pop_optional(4);  // aspect (SINGLE), end, start, colour
  pop_slots(1);     // radius
}
void esc_dos_def_seg() { pop_slots(1); }
void esc_dos_cls() { pop_slots(1); }
void esc_dos_coord_1() { pop_slots(1); }
void esc_dos_coord_2() { pop_slots(4); }
void esc_dos_draw() { pop_slots(1); }
void esc_dos_get() { pop_slots(1); }
void esc_dos_put() {
  pop_optional();
  pop_slots(1);
}
void esc_dos_line() { pop_optional(3); }
void esc_dos_paint() { pop_optional(2); }
void esc_dos_paint_tile() {
  pop_optional(2);  // background tile, border
  pop_slots(1);     // tile
}
void esc_dos_palette() {}
void esc_dos_palette_set() { pop_slots(2); }
void esc_dos_peek() {
  pop_slots(1);
  push_long(0);
}
void esc_dos_play() { pop_slots(1); }
void esc_dos_inp() {
  pop_slots(1);
  push_long(0);
}
void esc_dos_out() { pop_slots(2); }
void esc_dos_point_1() {
  pop_slots(1);
  push_long(0);
}
void esc_dos_point_2() {
  pop_slots(2);
  push_long(0);
}
void esc_dos_poke() { pop_slots(2); }
void esc_dos_preset() { pop_optional(); }
void esc_dos_pset() { pop_optional(); }
void esc_dos_screen() { pop_optional(4); }
void esc_dos_screen_fn() {
  pop_slots(2);
  push_long(0);
}
void esc_dos_sound() { pop_slots(2); }
void esc_dos_view() { pop_optional(2); }
void esc_dos_view_print() {}
void esc_dos_view_print_range() { pop_slots(2); }
void esc_dos_wait_2() { pop_slots(2); }
void esc_dos_wait_3() { pop_slots(3); }
void esc_dos_window() {}
