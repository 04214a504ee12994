// The channel table and file-number map, and the file escapes: OPEN, CLOSE, FREEFILE,
// EOF, LOF, LOC, SEEK, GET, PUT, FIELD, WIDTH of a channel, CHDIR and KILL.
#include "rtl/files.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "rtl/file_calls.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/round.h"

channel channels[CHANNEL_COUNT];

namespace {
constexpr int32_t FIRST_FILE = -2;
constexpr int32_t LAST_FILE = 255;
constexpr int MAP_SIZE = LAST_FILE - FIRST_FILE + 1;  // 258

int32_t file_map[MAP_SIZE];  // channel index per file number (entry f + 2), -1 not open
int open_count = 0;

// One write buffer per channel; pages nobody writes to are never touched.
constexpr uint32_t WRITE_BUFFER = 16384;
char write_buffers[CHANNEL_COUNT][WRITE_BUFFER];

char* write_buffer_of(const channel& c) { return write_buffers[&c - channels]; }

// After a failed write the position is the host's again.
void take_host_position(channel& c) {
  const int64_t at = file_tell(c.handle);
  if (at >= 0) c.at = at;
}

// Writes out the channel's buffer; false with the error raised when the write fails.
bool flush_file(channel& c) {
  if (c.pending == 0) return true;
  const uint32_t n = c.pending;
  c.pending = 0;
  if (file_write(c.handle, write_buffer_of(c), n)) return true;
  take_host_position(c);
  return false;
}

void reset_tables() {
  for (channel& c : channels) {
    c = channel{};
    c.position = 0;
  }
  channels[CONSOLE_CHANNEL].kind = CHANNEL_CONSOLE;
  channels[CONSOLE_CHANNEL].handle = -1;
  channels[CONSOLE_CHANNEL].column = 1;
  channels[DATA_CHANNEL].kind = CHANNEL_DATA;
  channels[DATA_CHANNEL].handle = -1;
  for (int32_t& entry : file_map) entry = -1;
  file_map[CONSOLE_FILE - FIRST_FILE] = CONSOLE_CHANNEL;
  file_map[DATA_FILE - FIRST_FILE] = DATA_CHANNEL;
  open_count = 0;
}
// The tables are usable before the first run is prepared.
const bool tables_ready = (reset_tables(), true);

channel free_channel(channel_kind kind) {
  channel c;
  c.kind = kind;
  c.handle = 0;
  c.position = 0;
  return c;
}

bool open_file(const channel& c) { return c.kind == CHANNEL_FILE && c.handle > 0; }
bool same_file(const channel& a, const channel& b) { return &a != &b && open_file(b) && a.identity == b.identity; }

// Marks the open files that another channel has open too.
void note_sharing() {
  for (channel& c : channels) {
    c.shared = false;
    if (!open_file(c)) continue;
    for (const channel& other : channels) c.shared = c.shared || same_file(c, other);
  }
}

// The size a channel has learnt is every channel's on the same file: their writes
// extend it, and an OUTPUT open empties it.
void size_learnt(channel& c, int64_t size) {
  c.size = size;
  if (!c.shared) return;
  for (channel& other : channels)
    if (same_file(c, other)) other.size = size;
}

// The file's size from the host, with every buffer written out first.
bool ask_size(channel& c) {
  flush_all_files();
  const int64_t size = file_size(c.handle);
  if (size < 0) return false;
  size_learnt(c, size);
  c.size_unsure = false;
  return true;
}

// EOF of a file channel: -1 at the end, else 0.
int32_t file_at_end(channel& c) {
  const int64_t at = file_channel_position(c);
  if (at < c.size) return 0;
  // At the known end: another process may have made the file longer.
  if (!ask_size(c)) return 0;
  return at >= c.size ? -1 : 0;
}

int32_t clamp_long(int64_t x) {
  return x >= INT32_MIN && x <= INT32_MAX ? static_cast<int32_t>(x) : INT32_MIN;
}

// The host handle of a file channel is never 0, since 0 marks a free channel: a
// descriptor 0 (standard input closed) is moved up first.
int nonzero_handle(int fd) {
  if (fd != 0) return fd;
  int moved = -1;
  const int err = host_renumber_file(fd, moved);
  if (err != 0) raise_error(file_error_of_errno(err));
  return moved;
}

channel* file_channel(int32_t f) {
  channel* c = find_channel(f, true);
  if (c == nullptr) return nullptr;
  if (c->kind != CHANNEL_FILE) {
    raise_error(ERR_ILLEGAL_FUNCTION);
    return nullptr;
  }
  return c;
}

void close_number(int32_t f) {
  channel* c = find_channel(f, true);
  if (c == nullptr) return;
  // The console and the DATA list have nothing to close; they stay as they are.
  if (c->kind != CHANNEL_FILE) return;
  flush_file(*c);
  file_close(c->handle);  // the descriptor is released even when close reports an error
  heap_free(c->buffer);
  *c = free_channel(CHANNEL_FILE);
  file_map[f - FIRST_FILE] = -1;
  if (open_count > 0) --open_count;
  note_sharing();
}

void transfer(int32_t f, uint32_t address, int32_t count, bool writing) {
  channel* c = file_channel(f);
  if (c == nullptr) return;
  if (address == 0) {
    address = c->buffer;
    count = static_cast<int32_t>(c->buffer_size);
    if (address == 0) {
      raise_error(ERR_BAD_RECORD_LENGTH);
      return;
    }
  }
  if (count < 0) {
    raise_error(ERR_BAD_RECORD_LENGTH);
    return;
  }
  if (count == 0) return;
  file_give_back(*c);
  if (!mem_valid(address, static_cast<uint32_t>(count))) {
    raise_error(ERR_MEMORY);
    return;
  }
  uint8_t* at = store + address;
  if (writing) {
    file_channel_write(*c, reinterpret_cast<const char*>(at), static_cast<uint32_t>(count));
    return;
  }
  // Past the end of the file the rest of the area reads as zeros.
  note_write(address, static_cast<uint32_t>(count));
  const int64_t got = file_channel_read(*c, at, count);
  if (got >= 0 && got < count) std::memset(at + got, 0, static_cast<size_t>(count - got));
}

// DOS-style match of one name component: "*" any run, "?" one character; a pattern
// ending in ".*" also matches the name without any extension ("*.*" matches all).
bool wildcard_match(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    for (const char* rest = name;; ++rest) {
      if (wildcard_match(pattern + 1, rest)) return true;
      if (*rest == '\0') return false;
    }
  }
  if (*name == '\0') return pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0';
  if (*pattern == '?' || *pattern == *name) return wildcard_match(pattern + 1, name + 1);
  return false;
}

// Collapses runs of "*" so a pattern of many stars cannot make the match explode.
std::string simplify_pattern(const std::string& pattern) {
  std::string out;
  for (char ch : pattern)
    if (!(ch == '*' && !out.empty() && out.back() == '*')) out += ch;
  return out;
}

// KILL runs once per statement: compiled for size, as the stub carries it.
[[gnu::cold]] void kill_files(const std::string& spec) {
  const size_t slash = spec.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : spec.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
  if (pattern.find_first_of("*?") == std::string::npos) {
    if (!pattern.empty() && host_file_kind(spec) == file_kind::other) {
      raise_error(ERR_FILE_NOT_FOUND);  // only regular files are deleted
      return;
    }
    file_delete(spec);
    return;
  }
  if (spec.find('\0') != std::string::npos) {
    raise_error(ERR_INVALID_FILE_NAME_BASIC);
    return;
  }
  const std::string open_as = directory.empty() ? "." : directory;
  // Names are collected first: deleting while reading a directory may skip entries.
  std::vector<std::string> names;
  const int err = host_directory_names(open_as, names);
  if (err != 0) {
    raise_error(file_error_of_directory(err));
    return;
  }
  const std::string simple = simplify_pattern(pattern);
  std::vector<std::string> matches;
  for (const std::string& name : names) {
    if (!wildcard_match(simple.c_str(), name.c_str())) continue;
    const std::string path = directory + name;
    if (host_file_kind(path) == file_kind::regular) matches.push_back(path);
  }
  if (matches.empty()) {
    raise_error(ERR_FILE_NOT_FOUND);
    return;
  }
  for (const std::string& path : matches) {
    file_delete(path);
    if (error_pending()) return;
  }
}

// Offset of the widths in a field map: INTEGER file number, LONG member count.
constexpr uint32_t FIELD_COUNT_AT = 2;
constexpr uint32_t FIELD_WIDTHS_AT = 6;

// Validates a field map access; false with an error raised when it is unusable.
bool field_member(uint32_t map, int32_t index, int32_t& count) {
  if (map == 0) {
    raise_error(ERR_BAD_RECORD_LENGTH);
    return false;
  }
  count = static_cast<int32_t>(mem_read32(map + FIELD_COUNT_AT));
  if (error_pending()) return false;
  if (index < 0 || index >= count) {
    raise_error(ERR_BAD_RECORD_LENGTH);
    return false;
  }
  return true;
}
}  // namespace

void files_init() {
  console_init();
  // Files a previous run left open are closed; their buffers went with that run's store.
  for (channel& c : channels) {
    if (c.kind == CHANNEL_FILE && c.handle > 0) {
      flush_file(c);
      file_close(c.handle);
    }
  }
  reset_tables();
}

void close_all_files() {
  for (int32_t f = 1; f <= LAST_FILE; ++f)
    if (file_map[f - FIRST_FILE] >= 0) close_number(f);
}

void close_every_file() {
  close_all_files();
  if (file_map[0 - FIRST_FILE] >= 0) close_number(0);
}

channel* find_channel(int32_t f, bool must_be_open) {
  if (f < FIRST_FILE || f > LAST_FILE) {
    raise_error(ERR_BAD_FILE_NUMBER);
    return nullptr;
  }
  const int32_t index = file_map[f - FIRST_FILE];
  if (index < 0 || index >= CHANNEL_COUNT) {
    if (must_be_open) raise_error(ERR_FILE_NOT_OPEN);
    return nullptr;
  }
  return &channels[index];
}

int channel_index_of(int32_t f) {
  if (f < FIRST_FILE || f > LAST_FILE) return -1;
  return file_map[f - FIRST_FILE];
}

int open_file_count() { return open_count; }

int32_t channel_info(int32_t f, int selector) {
  channel* c = find_channel(f, true);
  if (c == nullptr) return 0;
  if (c->kind == CHANNEL_CONSOLE) {
    if (selector == INFO_POSITION) return c->column;
    if (selector == INFO_WIDTH) return c->width;
  } else if (c->kind == CHANNEL_FILE) {
    const bool random = c->mode == MODE_RANDOM && c->buffer_size > 0;
    switch (selector) {
      case INFO_POSITION: {
        const int64_t at = file_channel_position(*c);
        if (at < 0) return 0;
        if (random) return round_to_long(static_cast<double>(at) / c->buffer_size + 1.0);
        return clamp_long(at + 1);
      }
      case INFO_EOF: return file_at_end(*c);
      case INFO_LENGTH: {
        // Every channel on the file keeps the size up to date; only another
        // process can have changed it behind their backs.
        if (c->size_unsure && !ask_size(*c)) return 0;
        if (random) return round_to_long(static_cast<double>(c->size) / c->buffer_size);
        return clamp_long(c->size);
      }
      case INFO_WIDTH: return c->width;
      case INFO_BUFFER: return static_cast<int32_t>(c->buffer);
      case INFO_BUFFER_SIZE: return static_cast<int32_t>(c->buffer_size);
      default: break;
    }
  }
  raise_error(ERR_ILLEGAL_FUNCTION);
  return 0;
}

void set_channel_info(int32_t f, int selector, int32_t value) {
  channel* c = find_channel(f, true);
  if (c == nullptr) return;
  // A negative width could never be satisfied by wrapping: it is refused.
  if (selector == INFO_WIDTH && value < 0 && c->kind != CHANNEL_DATA) {
    raise_error(ERR_ILLEGAL_FUNCTION_CALL);
    return;
  }
  if (c->kind == CHANNEL_CONSOLE) {
    switch (selector) {
      case INFO_POSITION: c->column = value; return;
      case INFO_WIDTH: c->width = value; return;
      case INFO_INPUT_RESTART: c->restart = static_cast<uint32_t>(value); return;
      default: break;
    }
  } else if (c->kind == CHANNEL_FILE) {
    if (selector == INFO_POSITION) {
      int64_t offset = int64_t{value} - 1;
      if (c->mode == MODE_RANDOM && c->buffer_size > 0) offset = int64_t{c->buffer_size} * (int64_t{value} - 1);
      c->read_ahead = 0;
      if (flush_file(*c) && file_seek(c->handle, offset)) c->at = offset;
      return;
    }
    if (selector == INFO_WIDTH) {
      c->width = value;
      return;
    }
  }
  raise_error(ERR_ILLEGAL_FUNCTION);
}

void channel_get(int32_t f, uint32_t address, int32_t count) { transfer(f, address, count, false); }

void channel_put(int32_t f, uint32_t address, int32_t count) { transfer(f, address, count, true); }

void file_give_back(channel& c) {
  if (c.kind != CHANNEL_FILE || c.read_ahead <= 0) return;
  // A line reader flushed the buffer before it read ahead: nothing is pending here.
  const int64_t at = c.at - c.read_ahead;
  c.read_ahead = 0;
  if (file_seek(c.handle, at)) c.at = at;
}

namespace {
// file_channel_write when the bytes do not simply go into the buffer: a read-ahead to
// give back, a full buffer, or more bytes than it holds.
__attribute__((noinline)) void write_through(channel& c, const char* data, uint32_t n) {
  if (n == 0) return;
  file_give_back(c);
  if (c.pending + uint64_t{n} > WRITE_BUFFER && !flush_file(c)) return;
  if (n >= WRITE_BUFFER) {
    if (!file_write(c.handle, data, n)) {
      take_host_position(c);
      return;
    }
  } else {
    std::memcpy(write_buffer_of(c) + c.pending, data, n);
    c.pending += n;
  }
  c.at += n;
  if (c.at > c.size) size_learnt(c, c.at);
}
}  // namespace

void file_channel_write(channel& c, const char* data, uint32_t n) {
  // Most writes only fill the buffer of a file that is not being read.
  if (c.read_ahead > 0 || uint64_t{c.pending} + n >= WRITE_BUFFER) {
    write_through(c, data, n);
    return;
  }
  std::memcpy(write_buffer_of(c) + c.pending, data, n);
  c.pending += n;
  c.at += n;
  if (c.at > c.size) size_learnt(c, c.at);
}

int64_t file_channel_read(channel& c, void* out, int64_t n) {
  // Another channel may hold bytes of the same file.
  flush_all_files();
  const int64_t got = file_read(c.handle, out, n);
  if (got > 0) {
    c.at += got;
    if (c.at > c.size) size_learnt(c, c.at);
  }
  return got;
}

int64_t file_channel_position(const channel& c) { return c.at - c.read_ahead; }

void flush_all_files() {
  for (channel& c : channels)
    if (open_file(c) && c.pending > 0) flush_file(c);
}

void files_after_child() {
  for (channel& c : channels)
    if (open_file(c)) c.size_unsure = true;
}

// ---- Escapes

void esc_chdir() {
  const std::string path = string_get(pop32());
  if (error_pending()) return;
  if (path.find('\0') != std::string::npos) {
    raise_error(ERR_INVALID_FILE_NAME_BASIC);
    return;
  }
  const int err = host_change_directory(path);
  if (err != 0) raise_error(file_error_of_directory(err));
}

void esc_kill() {
  const std::string spec = string_get(pop32());
  if (error_pending()) return;
  kill_files(spec);
  if (error_pending()) set_error_message("Cannot delete " + spec);
}

void esc_freefile() {
  int32_t result = 0;
  if (open_count < MAX_OPEN_FILES) {
    for (int32_t f = 1; f <= LAST_FILE; ++f) {
      if (file_map[f - FIRST_FILE] < 0) {
        result = f;
        break;
      }
    }
  }
  push_long(result);
}

void esc_open() {
  const int32_t record_length = pop_long();
  const int32_t f = pop16();
  const int32_t mode = pop16();
  const std::string name = string_get(pop32());
  if (error_pending()) return;
  if (name.empty()) {
    raise_error(ERR_INVALID_FILE_NAME);
    return;
  }
  if (record_length <= 0) {
    raise_error(ERR_BAD_RECORD_LENGTH);
    return;
  }
  if (find_channel(f, false) != nullptr) {
    raise_error(ERR_FILE_ALREADY_OPEN);
    return;
  }
  if (error_pending()) return;  // ERR_BAD_FILE_NUMBER from find_channel
  int index = -1;
  for (int i = 2; i < CHANNEL_COUNT; ++i) {
    if (channels[i].handle == 0) {
      index = i;
      break;
    }
  }
  if (open_count >= MAX_OPEN_FILES || index < 0) {
    raise_error(ERR_TOO_MANY_FILES);
    return;
  }
  file_mode host_mode;
  switch (mode) {
    case MODE_INPUT: host_mode = file_mode::read; break;
    case MODE_OUTPUT: host_mode = file_mode::write; break;
    case MODE_APPEND: host_mode = file_mode::append; break;
    case MODE_RANDOM:
    case MODE_BINARY: host_mode = file_mode::read_write; break;
    default: raise_error(ERR_BAD_FILE_MODE); return;
  }
  // Bytes that wait for another channel on the same file are written first, as if
  // they had gone out at once: an OUTPUT open then empties the file after them.
  flush_all_files();
  if (error_pending()) return;
  const int handle = nonzero_handle(file_open(name, host_mode));
  if (handle < 0) set_error_message("Cannot open " + name);
  if (handle < 0 || error_pending()) return;
  file_identity identity;
  const int64_t size = file_status(handle, identity);
  const uint32_t buffer = size < 0 ? 0 : heap_alloc(static_cast<uint32_t>(record_length));
  if (buffer == 0) {
    file_close(handle);
    return;
  }
  mem_zero(buffer, static_cast<uint32_t>(record_length));
  channel& c = channels[index];
  c = free_channel(CHANNEL_FILE);
  c.handle = handle;
  c.mode = static_cast<int16_t>(mode);
  c.buffer = buffer;
  c.buffer_size = static_cast<uint32_t>(record_length);
  c.position = 1;
  c.length = 0;
  c.column = 1;  // the next character goes to column 1 of a fresh line
  c.identity = identity;
  c.at = mode == MODE_APPEND ? size : 0;  // append opened at the end
  file_map[f - FIRST_FILE] = index;
  ++open_count;
  note_sharing();
  size_learnt(c, size);
}

void esc_close() {
  const int32_t f = pop16();
  if (error_pending()) return;
  close_number(f);
}

void esc_close_all() { close_all_files(); }

void esc_get() {
  const int32_t f = pop16();
  const uint32_t address = pop32();
  const int32_t count = pop_long();
  if (error_pending()) return;
  channel_get(f, address, count);
}

void esc_get_record() {
  const int32_t f = pop16();
  if (error_pending()) return;
  channel_get(f, 0, 0);
}

void esc_put() {
  const int32_t f = pop16();
  const uint32_t address = pop32();
  const int32_t count = pop_long();
  if (error_pending()) return;
  channel_put(f, address, count);
}

void esc_put_record() {
  const int32_t f = pop16();
  if (error_pending()) return;
  channel_put(f, 0, 0);
}

void esc_eof() {
  const int32_t f = pop16();
  if (error_pending()) {
    push_long(0);
    return;
  }
  // Tested once per line read: a file's answer without the selector walk.
  channel* c = find_channel(f, true);
  push_long(c == nullptr ? 0 : c->kind == CHANNEL_FILE ? file_at_end(*c) : channel_info(f, INFO_EOF));
}

void esc_lof() {
  const int32_t f = pop16();
  push_long(error_pending() ? 0 : channel_info(f, INFO_LENGTH));
}

void esc_loc() {
  const int32_t f = pop16();
  push_long(error_pending() ? 0 : channel_info(f, INFO_POSITION));
}

void esc_seek() {
  const int32_t f = pop16();
  const int32_t position = pop_long();
  if (error_pending()) return;
  set_channel_info(f, INFO_POSITION, position);
}

void esc_width_of() {
  const int32_t f = pop16();
  push_long(error_pending() ? 0 : channel_info(f, INFO_WIDTH));
}

void esc_width_channel() {
  const int32_t f = pop16();
  const int32_t width = pop_long();
  if (error_pending()) return;
  set_channel_info(f, INFO_WIDTH, width);
}

void esc_field() {
  const int32_t f = pop16();
  const int32_t count = pop_long();
  // The widths lie below the count; more than the stack holds is an underflow.
  const uint64_t on_stack = (uint64_t{vm.ss.base} + vm.ss.size - vm.sp) / 4;
  if (count < 0) raise_error(ERR_UNDERFLOW);
  else if (static_cast<uint64_t>(count) > on_stack) pop_past_stack();
  if (error_pending()) {
    push_long(0);
    return;
  }
  std::vector<int32_t> widths(static_cast<size_t>(count));
  for (int32_t i = count; i-- > 0;) widths[static_cast<size_t>(i)] = pop_long();  // last member on top
  channel* c = find_channel(f, true);
  if (c == nullptr || error_pending()) {
    push_long(0);
    return;
  }
  int64_t sum = 0;
  bool negative = false;
  for (int32_t w : widths) {
    sum += w;
    negative = negative || w < 0;
  }
  // A negative width would let a member reach past the record buffer.
  if (negative || c->kind != CHANNEL_FILE || sum != int64_t{c->buffer_size}) {
    raise_error(c->kind == CHANNEL_FILE ? ERR_BAD_RECORD_LENGTH : ERR_ILLEGAL_FUNCTION);
    push_long(0);
    return;
  }
  const uint32_t map = heap_alloc(FIELD_WIDTHS_AT + 4 * static_cast<uint32_t>(count));
  if (map == 0) {
    push_long(0);
    return;
  }
  mem_write16(map, static_cast<uint16_t>(f));
  mem_write32(map + FIELD_COUNT_AT, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i)
    mem_write32(map + FIELD_WIDTHS_AT + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(widths[static_cast<size_t>(i)]));
  push_long(static_cast<int32_t>(map));
}

void esc_field_free() {
  const uint32_t map = pop32();
  if (!error_pending() && map != 0) heap_free(map);
}

void esc_field_offset() {
  const uint32_t map = pop32();
  const int32_t index = pop_long();
  int32_t count = 0;
  if (error_pending() || !field_member(map, index, count)) {
    push_long(0);
    return;
  }
  const int32_t f = static_cast<int16_t>(mem_read16(map));
  channel* c = file_channel(f);
  if (c == nullptr) {
    push_long(0);
    return;
  }
  uint32_t offset = c->buffer;
  for (int32_t i = 0; i < index; ++i) offset += mem_read32(map + FIELD_WIDTHS_AT + 4 * static_cast<uint32_t>(i));
  push_long(static_cast<int32_t>(offset));
}

void esc_field_width() {
  const uint32_t map = pop32();
  const int32_t index = pop_long();
  int32_t count = 0;
  if (error_pending() || !field_member(map, index, count)) {
    push_long(0);
    return;
  }
  push_long(static_cast<int32_t>(mem_read32(map + FIELD_WIDTHS_AT + 4 * static_cast<uint32_t>(index))));
}
