// Channel input: line buffers refilled from the keyboard, the DATA list or a file; the
// item parser; the INPUT, READ, LINE INPUT, INPUT$, DATA, RESTORE, INKEY$ and SLEEP
// escapes; and the keyboard queue.
#include "rtl/input.h"

#include <cmath>
#include <cstring>
#include <deque>

#include "host/clock.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "host/streams.h"
#include "rtl/events.h"
#include "rtl/file_calls.h"
#include "rtl/files.h"
#include "rtl/number_text.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/round.h"

namespace {
constexpr uint32_t DATA_TEXT_AT = 6;      // entry: tag LONG, length INTEGER, text
constexpr size_t FILE_CHUNK = 16384;      // bytes a file line reader takes at a time
constexpr size_t KEY_QUEUE_LIMIT = 256;   // keys held for traps beyond this are dropped
constexpr int64_t SLEEP_SLICE_NS = 50000000;  // the longest nap between two checks

struct input_state {
  // The current line of each channel; the channel record's position and length index it.
  std::string lines[CHANNEL_COUNT];
  // Bytes a file's line reader took beyond the lines handed out: the last
  // channel.read_ahead of the first `filled` bytes are the unread ones. The space
  // beyond them is kept, so reading another chunk clears nothing first.
  struct look_ahead {
    std::string bytes;
    size_t filled = 0;
  };
  look_ahead ahead[CHANNEL_COUNT];
  std::string item;  // the last item taken apart by next_item
  uint32_t restart_sp = 0;  // data stack pointer at the console INPUT's restart point
  std::deque<std::string> keys;
  bool (*key_trapped)(int scan_code) = nullptr;
  bool (*key_trap_poll)() = nullptr;
};
input_state in;

int index_of(const channel& c) { return static_cast<int>(&c - channels); }

// The channel's line is in place: it starts at its first character.
void line_loaded(channel& c) {
  c.position = 1;
  c.length = static_cast<int32_t>(in.lines[index_of(c)].size());
}

void load_line(channel& c, std::string_view text) {
  in.lines[index_of(c)].assign(text);
  line_loaded(c);
}

void refill_console(channel& c) {
  // A continued INPUT shows a second question mark.
  if (c.length > 0) console_message("?");
  std::string text;
  const line_read result = keyboard_read_line(text);
  if (result == line_read::end_of_input) raise_error(ERR_END_OF_FILE);
  else if (result == line_read::control_c) raise_control_c();
  load_line(c, text);
  c.column = 1;
}

void refill_data(channel& c) {
  const uint32_t entry = c.next_entry;
  if (entry == 0 || mem_read32(entry) == 0) {
    if (!error_pending()) raise_error(ERR_OUT_OF_DATA);
    load_line(c, "");
    return;
  }
  const uint16_t length = mem_read16(entry + 4);
  std::string& text = in.lines[index_of(c)];
  text.resize(length);
  mem_read(entry + DATA_TEXT_AT, text.data(), length);
  if (error_pending()) {
    load_line(c, "");
    return;
  }
  c.next_entry = entry + DATA_TEXT_AT + length;
  line_loaded(c);
}

// The next line of a file, seen in its look-ahead (valid until the channel reads
// again), reading more as needed. False at the end of the file (nothing left) or on a
// read error.
bool read_file_line(channel& c, std::string_view& line) {
  input_state::look_ahead& ahead = in.ahead[index_of(c)];
  // Someone moved the file back over the look-ahead, or it was all handed out: it is gone.
  if (c.read_ahead <= 0 || static_cast<size_t>(c.read_ahead) > ahead.filled) {
    ahead.filled = 0;
    c.read_ahead = 0;
  }
  // Those before the unread bytes are dropped only when more is read, so handing out
  // a line copies nothing.
  size_t start = ahead.filled - static_cast<size_t>(c.read_ahead);
  size_t searched = start;
  for (;;) {
    char* const bytes = ahead.bytes.data();
    const void* end = std::memchr(bytes + searched, '\n', ahead.filled - searched);
    if (end != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(end) - bytes);
      line = std::string_view(bytes + start, at - start);
      c.read_ahead = static_cast<int32_t>(ahead.filled - at - 1);
      break;
    }
    if (start > 0) std::memmove(bytes, bytes + start, ahead.filled - start);
    ahead.filled -= start;
    start = 0;
    searched = ahead.filled;
    c.read_ahead = static_cast<int32_t>(ahead.filled);
    if (ahead.bytes.size() < ahead.filled + FILE_CHUNK) ahead.bytes.resize(ahead.filled + FILE_CHUNK);
    const int64_t got = file_channel_read(c, ahead.bytes.data() + ahead.filled, FILE_CHUNK);
    if (got < 0) return false;
    ahead.filled += static_cast<size_t>(got);
    if (got == 0) {
      if (ahead.filled == 0) return false;
      line = std::string_view(ahead.bytes.data(), ahead.filled);  // a last line without a line end
      c.read_ahead = 0;
      break;
    }
    c.read_ahead = static_cast<int32_t>(ahead.filled);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// No line to give: the end of the file, unless reading failed with an error of its own.
void no_file_line(channel& c) {
  if (!error_pending()) raise_error(ERR_END_OF_FILE);
  load_line(c, "");
}

void refill_file(channel& c) {
  std::string_view line;
  if (read_file_line(c, line)) load_line(c, line);
  else no_file_line(c);
}

void refill(channel& c) {
  switch (c.kind) {
    case CHANNEL_CONSOLE: refill_console(c); break;
    case CHANNEL_DATA: refill_data(c); break;
    default: refill_file(c); break;
  }
}

bool line_used_up(const channel& c) { return c.position < 1 || c.position > c.length; }

// The character at a 1-based position of the channel's line (the caller checks it).
char at(const channel& c, int32_t position) { return in.lines[index_of(c)][static_cast<size_t>(position - 1)]; }

// The next item (or the rest of the line), valid until the channel reads again.
std::string_view next_item(channel& c, bool whole_line) {
  for (;;) {
    if (line_used_up(c)) {
      refill(c);
      if (error_pending()) return {};
    }
    if (whole_line) {
      const std::string_view rest = std::string_view(in.lines[index_of(c)]).substr(static_cast<size_t>(c.position - 1));
      c.position = c.length + 1;
      return rest;
    }
    // Blanks before an item are skipped; a line of blanks only reads the next one.
    if (c.position <= c.length && at(c, c.position) == ' ') {
      while (c.position <= c.length && at(c, c.position) == ' ') ++c.position;
      if (c.position > c.length) continue;
    }
    break;
  }
  std::string& q = in.item;
  q.clear();
  bool quoted = false;
  while (c.position <= c.length) {
    const char ch = at(c, c.position++);
    if (ch == '"' && !quoted) {
      quoted = true;
      q += ch;
    } else if (ch == '"') {
      if (c.position <= c.length && at(c, c.position) == '"') {
        ++c.position;
        q += '"';
        continue;
      }
      q += ch;
      while (c.position <= c.length && at(c, c.position) == ' ') ++c.position;
      if (c.position <= c.length) {
        if (at(c, c.position) == ',') ++c.position;
        else raise_error(ERR_SYNTAX);
      }
      break;
    } else if (ch == ',' && !quoted) {
      break;
    } else {
      q += ch;
    }
  }
  if (!q.empty() && q.front() == '"') {
    q.erase(0, 1);
    if (!q.empty() && q.back() == '"') q.pop_back();
  }
  return q;
}

// A bad item typed at the keyboard runs the INPUT statement again from its start, with
// the stack as it was there. True when that happened (the handler pushes nothing).
bool redo_from_start(const channel& c) {
  const int16_t number = current_error_number(false);
  if (c.kind != CHANNEL_CONSOLE || c.restart == 0) return false;
  if (number != ERR_TYPE_MISMATCH && number != ERR_SYNTAX) return false;
  clear_pending_error();
  channels[CONSOLE_CHANNEL].position = channels[CONSOLE_CHANNEL].length;
  console_message("Redo from start");
  console_message_line_end();
  vm.ip = c.restart;
  vm.sp = in.restart_sp;
  return true;
}

// Pops f and reads one numeric item; false when the statement restarts instead.
bool numeric_item(double& value) {
  value = 0;
  const int32_t f = pop16();
  if (error_pending()) return true;
  channel* c = find_channel(f, true);
  if (c == nullptr) return true;
  const std::string_view t = next_item(*c, false);
  if (!error_pending() && !parse_number(t, value)) raise_error(ERR_TYPE_MISMATCH);
  if (!error_pending()) return true;
  value = 0;
  return !redo_from_start(*c);
}

// Pops f and then the target string, and stores the next item (or the rest of the line).
void string_item(bool whole_line) {
  stack_operands operands(8);
  const int32_t f = operands.take16();
  const uint32_t target = operands.take32();
  if (error_pending()) return;
  channel* c = find_channel(f, true);
  if (c == nullptr) return;
  // A whole line of a file goes from the look-ahead to the string in one copy.
  if (whole_line && c->kind == CHANNEL_FILE && line_used_up(*c)) {
    std::string_view line;
    if (!read_file_line(*c, line)) {
      no_file_line(*c);
      return;
    }
    c->position = 1;  // and the channel's line is used up
    c->length = 0;
    string_set(target, line);
    return;
  }
  const std::string_view item = next_item(*c, whole_line);
  if (error_pending()) {
    redo_from_start(*c);
    return;
  }
  string_set(target, item);
}

// Walks the DATA entries from the list start to the one tagged target.
uint32_t find_data_entry(uint32_t start, uint32_t target) {
  for (uint32_t entry = start; !error_pending();) {
    const uint32_t tag = mem_read32(entry);
    if (error_pending() || tag == 0) return 0;
    if (tag == target) return entry;
    const uint64_t next = uint64_t{entry} + DATA_TEXT_AT + mem_read16(entry + 4);
    if (next > MEMORY_HIGH) return 0;
    entry = static_cast<uint32_t>(next);
  }
  return 0;
}

// Waits one second in slices; false with ERR_CONTROL_C raised when Ctrl+C comes first.
bool sleep_one_second() {
  const int64_t deadline = clock_monotonic_ns() + 1000000000;
  for (int64_t now = clock_monotonic_ns(); now < deadline; now = clock_monotonic_ns()) {
    const int64_t left = deadline - now;
    clock_sleep_ns(left < SLEEP_SLICE_NS ? left : SLEEP_SLICE_NS);  // Ctrl+C ends it at once
    if (control_c_pending()) {
      raise_control_c();
      return false;
    }
  }
  return true;
}
}  // namespace

void input_reset() {
  for (std::string& line : in.lines) line.clear();
  for (input_state::look_ahead& bytes : in.ahead) bytes.filled = 0;
  in.restart_sp = 0;
  in.keys.clear();
  keyboard_init();
}

void input_finish() { keyboard_restore(); }

std::string input_next_item(int32_t f, bool whole_line) {
  channel* c = find_channel(f, true);
  return c == nullptr ? std::string() : std::string(next_item(*c, whole_line));
}

void keys_poll() {
  std::string key = keyboard_poll();
  if (key.empty()) return;
  if (key == CONTROL_C_KEY) {
    raise_control_c();
    return;
  }
  if (in.keys.size() < KEY_QUEUE_LIMIT) in.keys.push_back(std::move(key));
}

bool key_queue_peek(std::string& key) {
  if (in.keys.empty()) return false;
  key = in.keys.front();
  return true;
}

void key_queue_drop() {
  if (!in.keys.empty()) in.keys.pop_front();
}

int key_queue_take_extended(bool (*wanted)(int scan_code)) {
  for (auto key = in.keys.begin(); key != in.keys.end(); ++key) {
    if (key->size() != 2 || (*key)[0] != '\0') continue;
    const int scan_code = static_cast<unsigned char>((*key)[1]);
    if (!wanted(scan_code)) continue;
    in.keys.erase(key);
    return scan_code;
  }
  return 0;
}

void key_queue_clear() { in.keys.clear(); }

void set_key_trap_hooks(bool (*trapped)(int scan_code), bool (*poll)()) {
  in.key_trapped = trapped;
  in.key_trap_poll = poll;
}

// ---- Escapes

void esc_input_begin() {
  channel& c = channels[CONSOLE_CHANNEL];
  c.restart = vm.current;
  in.restart_sp = vm.sp;
  c.position = 1;
  c.length = 0;
}

void esc_input_long() {
  double value = 0;
  if (numeric_item(value)) push_long(round_to_long(value));
}

void esc_input_single() {
  double value = 0;
  if (numeric_item(value)) push_single(double_to_single(value));
}

void esc_input_double() {
  double value = 0;
  if (numeric_item(value)) push_double(value);
}

void esc_input_string() { string_item(false); }

void esc_line_input() { string_item(true); }

void esc_input_chars() {
  const int32_t f = pop16();
  int32_t n = pop_long();
  const uint32_t result = pop32();
  if (error_pending()) return;
  channel* c = find_channel(f, true);
  if (c == nullptr) return;
  if (n < 0) n = static_cast<int32_t>(c->buffer_size);  // GET of a string: one record
  std::string text;
  while (n > 0) {
    if (line_used_up(*c)) {
      refill(*c);
      if (error_pending()) break;
    }
    // The keyboard and files deliver whole lines: the line end counts as CR LF.
    const std::string t = in.lines[index_of(*c)].substr(static_cast<size_t>(c->position - 1)) + "\r\n";
    const size_t take = static_cast<size_t>(n) < t.size() ? static_cast<size_t>(n) : t.size();
    text.append(t, 0, take);
    const int64_t position = int64_t{c->position} + n;
    c->position = position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
    n -= static_cast<int32_t>(take);
  }
  string_set(result, text);
}

void esc_data_init() {
  const uint32_t list = pop32();
  if (error_pending()) return;
  channel& c = channels[DATA_CHANNEL];
  c.restart = list;
  c.next_entry = list;
  c.position = 1;
  c.length = 0;
  // A program without DATA statements has only the end tag: nothing to load yet.
  if (list != 0 && mem_read32(list) != 0 && !error_pending()) refill(c);
}

void esc_restore() {
  const uint32_t target = pop32();
  if (error_pending()) return;
  channel& c = channels[DATA_CHANNEL];
  if (c.restart == 0) {
    raise_error(ERR_OUT_OF_DATA);
    return;
  }
  const uint32_t wanted = target != 0 ? target : mem_read32(c.restart);
  const uint32_t entry = wanted == 0 ? 0 : find_data_entry(c.restart, wanted);
  if (error_pending()) return;
  if (entry == 0) {
    raise_error(ERR_OUT_OF_DATA);
    return;
  }
  c.next_entry = entry;
  refill(c);
}

void esc_inkey() {
  const uint32_t result = pop32();
  if (error_pending()) return;
  flush_stdout();  // a program polling for a key shows what it printed meanwhile
  keys_poll();
  std::string key;
  if (error_pending() || !key_queue_peek(key)) {
    string_set(result, "");
    return;
  }
  // A key that a KEY trap is on for waits in the queue for its trap.
  if (key.size() == 2 && key[0] == '\0' && in.key_trapped != nullptr &&
      in.key_trapped(static_cast<unsigned char>(key[1]))) {
    string_set(result, "");
    return;
  }
  key_queue_drop();
  string_set(result, key);
}

void esc_sleep() {
  int32_t n = pop_long();
  flush_stdout();
  while (!error_pending() && n > 0) {
    if (!sleep_one_second()) return;
    --n;
    if (in.key_trap_poll != nullptr && in.key_trap_poll()) return;
  }
}
