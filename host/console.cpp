// The console over the standard streams: VT sequences only to a terminal, a shadow
// cursor kept by every write so cursor queries need no terminal round trip.
#include "host/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/streams.h"

namespace {
constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 25;
constexpr int DEFAULT_ATTRIBUTE = 7;  // light grey on black

struct console_state {
  bool initialised = false;
  bool out_terminal = false;  // standard output is a terminal
  bool err_terminal = false;  // standard error is a terminal
  int rows = DEFAULT_ROWS;
  int columns = DEFAULT_COLUMNS;
  int row = 1;
  int column = 1;
  bool wrap_pending = false;  // a terminal leaves the cursor on the last column until the next character
  int attribute = DEFAULT_ATTRIBUTE;
  bool attribute_changed = false;
  bool cursor_hidden = false;
  bool after_aside = false;  // nothing written since aside text ended on a line of its own
  std::string* sink = nullptr;
  bool sink_terminal = false;
};
console_state con;
console_state aside_saved;  // the program's view while aside text is written

// The stream that screen control goes to: standard output when it is a terminal, else
// standard error when that one is; none when both are redirected.
enum class control_stream { none, out, err, sink };
control_stream control() {
  if (con.sink != nullptr) return con.sink_terminal ? control_stream::sink : control_stream::none;
  if (con.out_terminal) return control_stream::out;
  if (con.err_terminal) return control_stream::err;
  return control_stream::none;
}

void write_control(std::string_view sequence) {
  switch (control()) {
    case control_stream::out: write_stdout(sequence); break;
    case control_stream::err: write_stderr(sequence); break;
    case control_stream::sink: con.sink->append(sequence); break;
    case control_stream::none: break;
  }
}

bool have_terminal() { return control() != control_stream::none; }

void read_screen_size() {
  if (con.sink != nullptr) return;
  int fd = con.out_terminal ? 1 : con.err_terminal ? 2 : -1;
  if (fd < 0) return;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    con.columns = size.ws_col;
    con.rows = size.ws_row;
  }
  if (con.row > con.rows) con.row = con.rows;
  if (con.column > con.columns) con.column = con.columns;
}

void next_line() {
  con.wrap_pending = false;
  con.column = 1;
  if (con.row < con.rows) ++con.row;  // the last row scrolls
}

void track(std::string_view text) {
  for (unsigned char ch : text) {
    if (ch == '\n') {
      next_line();
    } else if (ch == '\r') {
      con.wrap_pending = false;
      con.column = 1;
    } else if (ch == '\b') {
      con.wrap_pending = false;
      if (con.column > 1) --con.column;
    } else if (ch == '\t') {
      if (con.wrap_pending) next_line();
      con.column = (con.column - 1) / 8 * 8 + 9;
      if (con.column > con.columns) con.column = con.columns;
    } else if (ch >= 0x20 && ch != 0x7F) {
      if (con.wrap_pending) next_line();
      if (con.column < con.columns) {
        ++con.column;
      } else {
        con.wrap_pending = true;
      }
    }
  }
}

void emit_text(std::string_view text) {
  con.after_aside = false;
  if (con.sink != nullptr) {
    con.sink->append(text);
  } else {
    write_stdout(text);
  }
  track(text);
}

void emit_message(std::string_view text) {
  con.after_aside = false;
  if (con.sink != nullptr) {
    con.sink->append(text);
  } else {
    write_stderr(text);
  }
  track(text);
}

// Console colours count blue as bit 0 and red as bit 2; ANSI the other way round.
int ansi_of(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

void send_colour(int colour, bool background) {
  const int base = background ? ((colour & 8) ? 100 : 40) : ((colour & 8) ? 90 : 30);
  char text[16];
  std::snprintf(text, sizeof text, "\x1b[%dm", base + ansi_of(colour));
  write_control(text);
  con.attribute_changed = true;
}
}  // namespace

void console_init() {
  if (con.initialised) return;
  con.initialised = true;
  con.out_terminal = isatty(1) == 1;
  con.err_terminal = isatty(2) == 1;
  read_screen_size();
  static bool restore_registered = false;
  if (!restore_registered) std::atexit(console_restore);
  restore_registered = true;
}

void console_write(std::string_view text) { emit_text(text); }

void console_line_end() { emit_text("\n"); }

void console_message(std::string_view text) { emit_message(text); }

void console_message_line_end() { emit_message("\n"); }

void console_track_echo(std::string_view text) { track(text); }

int console_row() { return con.row; }
int console_column() { return con.wrap_pending ? con.columns : con.column; }
int console_rows() { return con.rows; }
int console_columns() { return con.columns; }

void console_locate(int row, int column) {
  if (row < 1 || row > con.rows || column < 1 || column > con.columns) return;
  con.row = row;
  con.column = column;
  con.wrap_pending = false;
  con.after_aside = false;
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  write_control(text);
}

void console_show_cursor(bool visible) {
  con.cursor_hidden = !visible;
  write_control(visible ? "\x1b[?25h" : "\x1b[?25l");
}

int console_attribute() { return con.attribute; }

void console_set_foreground(int colour) {
  if (colour < 0 || colour > 15) return;
  con.attribute = (con.attribute & 0xF0) | colour;
  send_colour(colour, false);
}

void console_set_background(int colour) {
  if (colour < 0 || colour > 15) return;
  con.attribute = (con.attribute & 0x0F) | (colour << 4);
  send_colour(colour, true);
}

void console_clear() {
  read_screen_size();
  write_control("\x1b[2J\x1b[H");
  con.row = 1;
  con.column = 1;
  con.wrap_pending = false;
}

void console_set_screen_size(int columns, int rows) {
  if (columns < 1 || rows < 1 || columns > 9999 || rows > 9999) return;
  if (have_terminal()) {
    // Terminals that allow it resize their window; the others ignore the request,
    // so the size in force is read back rather than assumed.
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[8;%d;%dt", rows, columns);
    write_control(text);
    read_screen_size();
    if (con.sink == nullptr) return;
  }
  // Without a terminal the screen is the shadow's own and takes the size asked for.
  con.columns = columns;
  con.rows = rows;
  if (con.row > rows) con.row = rows;
  if (con.column > columns) con.column = columns;
}

void console_beep() { write_control("\a"); }

void console_restore() {
  if (con.attribute_changed) write_control("\x1b[0m");
  if (con.cursor_hidden) write_control("\x1b[?25h");
  con.attribute_changed = false;
  con.cursor_hidden = false;
  if (con.sink == nullptr) flush_stdout();
}

void console_aside_begin() {
  aside_saved = con;
  if (con.attribute_changed) write_control("\x1b[0m");
  if (con.cursor_hidden) write_control("\x1b[?25h");
  // The real cursor is at a line start after earlier aside text even where the restored
  // shadow cursor says otherwise.
  if ((con.column != 1 || con.wrap_pending) && !con.after_aside) emit_text("\n");
}

void console_aside_end() {
  const console_state& program = aside_saved;
  if (program.attribute_changed) {
    send_colour(program.attribute & 0x0F, false);
    send_colour(program.attribute >> 4, true);
  }
  if (program.cursor_hidden) write_control("\x1b[?25l");
  con.row = program.row;
  con.column = program.column;
  con.wrap_pending = program.wrap_pending;
  con.attribute = program.attribute;
  con.attribute_changed = program.attribute_changed;
  con.cursor_hidden = program.cursor_hidden;
  con.after_aside = true;
}

void console_capture(std::string* sink, bool as_terminal) {
  con.sink = sink;
  con.sink_terminal = as_terminal;
  con.rows = DEFAULT_ROWS;
  con.columns = DEFAULT_COLUMNS;
  con.row = 1;
  con.column = 1;
  con.wrap_pending = false;
  con.attribute = DEFAULT_ATTRIBUTE;
  con.attribute_changed = false;
  con.cursor_hidden = false;
  if (sink == nullptr) {
    con.initialised = false;
    console_init();
  }
}
