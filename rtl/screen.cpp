// The console's screen services: cursor position and visibility, colours, clearing,
// screen size, and the beep.
#include "host/console.h"
#include "rtl/files.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

namespace {
int32_t saved_width = 0;  // the first value of WIDTH, for the screen size that may follow
}  // namespace

void esc_cursorx() { push_long(console_column()); }

void esc_cursory() { push_long(console_row()); }

void esc_locate() {
  const int32_t column = pop16();
  const int32_t row = pop16();
  if (error_pending()) return;
  // Missing (negative), zero and too large coordinates keep the cursor's own.
  const bool row_ok = row >= 1 && row <= console_rows();
  const bool column_ok = column >= 1 && column <= console_columns();
  if (row_ok || column_ok) console_locate(row_ok ? row : console_row(), column_ok ? column : console_column());
  channels[CONSOLE_CHANNEL].column = 1;
}

void esc_cursor_show() {
  const int32_t visible = pop16();
  if (!error_pending()) console_show_cursor(visible != 0);
}

void esc_color_fg() {
  const int32_t colour = pop16();
  if (!error_pending()) console_set_foreground(colour);
}

void esc_color_bg() {
  const int32_t colour = pop16();
  if (!error_pending()) console_set_background(colour);
}

void esc_color_border() { pop16(); }

void esc_cls() { console_clear(); }

void esc_screen_size() {
  const int32_t rows = pop16();
  if (!error_pending()) console_set_screen_size(saved_width, rows);
}

void esc_width_save() {
  const int32_t width = pop16();
  if (!error_pending()) saved_width = width;
}

void esc_beep() { console_beep(); }
