// The console over the standard streams: VT sequences only to a terminal, a shadow
// cursor kept by every write so cursor queries need no terminal round trip.
#include "host/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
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
  bool err_line_start = true;  // nothing yet, or a line end, was the last byte on standard error
  bool after_aside = false;  // nothing written since aside text ended on a line of its own
  std::string* sink = nullptr;
  bool sink_terminal = false;
};
console_state con;
console_state aside_saved;  // the program's view while aside text is written

// The screen state a stopped and continued process sends again (Ctrl+Z, then fg), in one
// word a signal handler may read: the attribute in bits 0-7 and the flags below.
constexpr int STATE_COLOURS = 0x100;   // the attribute was sent, so it is sent again
constexpr int STATE_HIDDEN = 0x200;    // the cursor is hidden
constexpr int STATE_TERMINAL = 0x400;  // screen control goes to standard output
std::atomic<int> published{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The stream that screen control goes to: standard output when it is a terminal. Never
// standard error: with output redirected, CLS or LOCATE must not act on the terminal
// that shows only the messages.
enum class control_stream { none, out, err, sink };
control_stream control() {
  if (con.sink != nullptr) return con.sink_terminal ? control_stream::sink : control_stream::none;
  return con.out_terminal ? control_stream::out : control_stream::none;
}

// The error report's colours go to the terminal it appears on, which may be standard
// error's alone.
control_stream report_control() {
  const control_stream c = control();
  return c == control_stream::none && con.sink == nullptr && con.err_terminal ? control_stream::err : c;
}

void write_to(control_stream stream, std::string_view sequence) {
  switch (stream) {
    case control_stream::out: write_stdout(sequence); break;
    case control_stream::err: write_stderr(sequence); break;
    case control_stream::sink: con.sink->append(sequence); break;
    case control_stream::none: break;
  }
}

void write_control(std::string_view sequence) { write_to(control(), sequence); }

// Called after every change of the colours, the cursor's visibility or the stream.
void publish() {
  int state = 0;
  if (control() == control_stream::out) {
    state = STATE_TERMINAL | (con.attribute & 0xFF);
    if (con.attribute_changed) state |= STATE_COLOURS;
    if (con.cursor_hidden) state |= STATE_HIDDEN;
  }
  published.store(state, std::memory_order_relaxed);
}

// Console colours count blue as bit 0 and red as bit 2; ANSI the other way round.
int ansi_of(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

// The sequence that selects a console colour, into out (at least 8 bytes); its length.
// No library call: a signal handler uses it too.
size_t colour_sequence(char* out, int colour, bool background) {
  const int code = (background ? ((colour & 8) ? 100 : 40) : ((colour & 8) ? 90 : 30)) + ansi_of(colour);
  size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  if (code >= 100) out[n++] = static_cast<char>('0' + code / 100);
  out[n++] = static_cast<char>('0' + code / 10 % 10);
  out[n++] = static_cast<char>('0' + code % 10);
  out[n++] = 'm';
  return n;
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
    if (!text.empty()) con.err_line_start = text.back() == '\n';
  }
  track(text);
}

void send_colour(int colour, bool background) {
  char text[8];
  write_control(std::string_view(text, colour_sequence(text, colour, background)));
  con.attribute_changed = true;
  publish();
}
}  // namespace

void console_init() {
  if (con.initialised) return;
  con.initialised = true;
  con.out_terminal = isatty(1) == 1;
  con.err_terminal = isatty(2) == 1;
  read_screen_size();
  publish();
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
  publish();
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

void console_report_begin() {
  // The shadow cursor follows both streams as one screen; standard error on a terminal
  // of its own (output redirected) knows only its own last byte.
  const bool err_alone = con.sink == nullptr && !con.out_terminal && con.err_terminal;
  const bool at_line_start = err_alone ? con.err_line_start : console_column() == 1;
  const control_stream stream = report_control();
  write_to(stream, "\x1b[97m\x1b[44m");
  if (stream != control_stream::none) con.attribute_changed = true;
  publish();
  if (!at_line_start) console_message_line_end();
}

void console_report_end() {
  if (report_control() == control_stream::err) write_stderr("\x1b[0m");
  con.attribute = DEFAULT_ATTRIBUTE;
  console_restore();
}

void console_beep() { write_control("\a"); }

void console_restore() {
  if (con.attribute_changed) write_control("\x1b[0m");
  if (con.cursor_hidden) write_control("\x1b[?25h");
  con.attribute_changed = false;
  con.cursor_hidden = false;
  publish();
  if (con.sink == nullptr) flush_stdout();
}

void console_aside_begin() {
  aside_saved = con;
  if (con.attribute_changed) write_control("\x1b[0m");
  if (con.cursor_hidden) write_control("\x1b[?25h");
  con.attribute_changed = false;
  con.cursor_hidden = false;
  publish();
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
  publish();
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
  publish();
  if (sink == nullptr) {
    con.initialised = false;
    console_init();
  }
}

void console_before_stop() {
  const int state = published.load(std::memory_order_relaxed);
  static const char plain[] = "\x1b[0m\x1b[?25h";
  if (state & STATE_TERMINAL) (void)!::write(1, plain, sizeof plain - 1);
}

void console_after_continue() {
  const int state = published.load(std::memory_order_relaxed);
  if (!(state & STATE_TERMINAL)) return;
  char text[32];
  size_t n = 0;
  if (state & STATE_COLOURS) {
    n += colour_sequence(text + n, state & 0x0F, false);
    n += colour_sequence(text + n, (state >> 4) & 0x0F, true);
  }
  if (state & STATE_HIDDEN) {
    static const char hide[] = "\x1b[?25l";
    for (size_t i = 0; i + 1 < sizeof hide; ++i) text[n++] = hide[i];
  }
  if (n > 0) (void)!::write(1, text, n);
}
