// Loading a program image, preparing a program and running it to its end.
#include "vm/loader.h"

#include <cstdio>
#include <vector>

#include "host/keyboard.h"
#include "host/streams.h"
#include "image/image_format.h"
#include "rtl/file_calls.h"
#include "rtl/input.h"
#include "rtl/runtime.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/memory.h"
#include "vm/table.h"
#include "vm/trap.h"

program_record current_program;
std::string program_command_line;
untrapped_error_function untrapped_error_hook = nullptr;

namespace {
constexpr uint32_t DEFAULT_STACK_SIZE = 65536;
constexpr int32_t STATEMENT_TABLE_ROOM = 512;

// Raises the failure's error (if the step did not raise one) and attaches its text.
// A second raise would forbid the message, so only a step that raised nothing raises here.
void fail(const char* message, int16_t number = ERR_FILE_ACCESS) {
  if (!error_pending()) raise_error(number);
  set_error_message(message);
}

// Seeks to a section of size bytes at a 1-based file position. A section that runs past
// the end of the file fails here with 62, before anything is read: a damaged size must
// not make the loader read the rest of a large file first.
bool seek_section(int file, int64_t file_bytes, int32_t position, int64_t size) {
  if (!file_seek(file, int64_t{position} - 1)) return false;
  if (int64_t{position} - 1 + size > file_bytes) {
    raise_error(ERR_END_OF_FILE_BASIC);
    return false;
  }
  return true;
}

// Reads a segment of size bytes at a 1-based file position into a new heap block;
// 0 when the segment is absent or on failure (error pending).
uint32_t read_segment(int file, int64_t file_bytes, int32_t position, int32_t size) {
  if (size <= 0) return 0;
  const uint32_t block = heap_alloc(static_cast<uint32_t>(size));
  if (block == 0) return 0;
  if (!seek_section(file, file_bytes, position, size)) return 0;
  // The block lies inside the store: heap_alloc handed it out.
  note_write(block, static_cast<uint32_t>(size));
  if (!file_read_exact(file, store + block, size)) return 0;
  return block;
}

// A new growable table holding count records of record_size bytes read in one call from
// a 1-based file position; the table is returned even when reading fails.
uint32_t read_table(int file, int64_t file_bytes, int32_t position, int64_t count, int32_t record_size,
                    int32_t room) {
  const uint32_t table = table_new(record_size, false, room);
  if (error_pending() || count <= 0) return table;
  const int64_t size = count * record_size;
  if (!seek_section(file, file_bytes, position, size)) return table;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!file_read_exact(file, bytes.data(), size)) return table;
  table_append_each(table, bytes.data(), static_cast<int32_t>(count));
  return table;
}

// Each step below stops the load at its first failure; the file is closed either way.
uint32_t load_from(int file, program_record& record) {
  const int64_t size = file_size(file);
  uint8_t map_bytes[IMAGE_MAP_SIZE];
  if (size < IMAGE_MAP_SIZE) {
    if (size >= 0) raise_error(ERR_END_OF_FILE_BASIC);
    fail("Cannot read TBE Map");
    return 0;
  }
  if (!file_seek(file, size - IMAGE_MAP_SIZE) || !file_read_exact(file, map_bytes, IMAGE_MAP_SIZE)) {
    fail("Cannot read TBE Map");
    return 0;
  }
  const image_map map = decode_image_map(map_bytes);

  if (map.magic1 != IMAGE_MAGIC || map.magic2 != IMAGE_MAGIC) {
    char lines[64];
    std::snprintf(lines, sizeof lines, "Magic 1: %08X\nMagic 2: %08X\n", static_cast<unsigned>(map.magic1),
                  static_cast<unsigned>(map.magic2));
    write_stderr(lines);
    fail("This is not a Tarnwick BASIC Executable program", ERR_INTERNAL);
    return 0;
  }
  if (map.flags & FLAG_NEEDS_DOS) {
    fail("The program requires DOS support not provided by this runtime system", ERR_DOS_REQUIRED);
    return 0;
  }

  const uint32_t code = read_segment(file, size, map.code_offset, map.code_size);
  const uint32_t data = error_pending() ? 0 : read_segment(file, size, map.data_offset, map.data_size);
  if (error_pending()) {
    fail("Cannot read code or data segments");
    return 0;
  }
  // A size that is not a whole number of records still reads the last record whole.
  const int64_t fixup_count = (int64_t{map.fix_size} + FIXUP_RECORD_SIZE - 1) / FIXUP_RECORD_SIZE;
  const uint32_t fixups = read_table(file, size, map.fix_offset, fixup_count, FIXUP_RECORD_SIZE, 0);
  if (error_pending()) {
    fail("Could not read fixup list");
    return 0;
  }
  const uint32_t statements = read_table(file, size, map.stmt_offset, map.stmt_size / 4, 4, STATEMENT_TABLE_ROOM);
  if (error_pending()) {
    fail("Could not statement address table");
    return 0;
  }
  const uint32_t flags = map.flags;  // known from here on, whatever follows

  const uint32_t coe = read_segment(file, size, map.coe_offset, map.coe_size);
  if (error_pending()) return flags;

  record = program_record{};
  record.code_address = static_cast<int32_t>(code);
  record.code_size = map.code_size;
  record.data_address = static_cast<int32_t>(data);
  record.data_size = map.data_size;
  record.bss_size = map.bss_size;
  record.stack_size = map.stack_size;
  record.fixups = static_cast<int32_t>(fixups);
  record.statements = static_cast<int32_t>(statements);
  record.coe_address = static_cast<int32_t>(coe);
  record.flags = flags;
  return flags;
}

uint32_t size_of(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0; }
}  // namespace

uint32_t load_image(const std::string& file_name, program_record& record) {
  const int file = file_open(file_name, file_mode::read);
  if (file < 0) {
    set_error_message("Cannot open " + file_name);
    return 0;
  }
  const uint32_t flags = load_from(file, record);
  file_close(file);
  if (!error_pending()) start_program(record);
  return flags;
}

void start_program(program_record& record) {
  if (record.bss_address == 0 && record.bss_size > 0)
    record.bss_address = static_cast<int32_t>(heap_alloc(static_cast<uint32_t>(record.bss_size)));
  // The list is released once applied, so a prepared program is never patched twice.
  const uint32_t table = static_cast<uint32_t>(record.fixups);
  const int32_t count = table == 0 || error_pending() ? 0 : table_count(table);
  const uint32_t first = count > 0 ? table_element_address(table, 0) : 0;
  // Each record is read where it lies when its turn comes, as a fixup may land on a later one.
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * FIXUP_RECORD_SIZE;
  if (count > 0 && (bytes > MEMORY_HIGH || !mem_valid(first, static_cast<uint32_t>(bytes)))) raise_error(ERR_MEMORY);
  for (int32_t i = 0; i < count && !error_pending(); ++i)
    apply_fixup(decode_fixup(store + first + static_cast<uint32_t>(i) * FIXUP_RECORD_SIZE), record);
  if (error_pending()) return;
  if (record.fixups != 0) table_free(static_cast<uint32_t>(record.fixups));
  record.fixups = 0;
  current_program = record;
  forget_translation();
  if (current_program.stack_address == 0) {
    if (current_program.stack_size == 0) current_program.stack_size = DEFAULT_STACK_SIZE;
    current_program.stack_address = static_cast<int32_t>(heap_alloc(size_of(current_program.stack_size)));
  }
  // Every stack slot is 4 or 8 bytes down from the stack's top, so with the top on 8
  // bytes none straddles two cache lines. The variables, packed without alignment, go
  // near the start of a line, so a small program's all share one.
  const program_record& p = current_program;
  const uint32_t top = static_cast<uint32_t>(p.stack_address) + size_of(p.stack_size);
  const uint32_t variables = p.bss_size > 0 ? static_cast<uint32_t>(p.bss_address) : top;
  store_align(variables - (variables - top) % 8);
}

bool run_program(int64_t step_limit) {
  runtime_prepare(program_command_line);
  if (error_pending()) return false;
  for (;;) {
    // One RUN statement restarts the program once: the flag is cleared for each run.
    restart_requested = false;
    trap_reset();
    const program_record& p = current_program;
    // A negative size in a damaged image must not widen a segment.
    vm.cs = segment{static_cast<uint32_t>(p.code_address), size_of(p.code_size)};
    vm.ds = segment{static_cast<uint32_t>(p.data_address), size_of(p.data_size)};
    vm.bs = segment{static_cast<uint32_t>(p.bss_address), size_of(p.bss_size)};
    vm.ss = segment{static_cast<uint32_t>(p.stack_address), size_of(p.stack_size)};
    vm.ip = vm.cs.base;
    vm.sp = vm.fp = vm.ss.base + vm.ss.size;
    statement_stack_depth = vm.sp;

    while (!error_pending()) {
      poll_event_traps();
      if (step_limit == 0) {
        raise_error(ERR_CONTROL_C);  // a limited run stops as if interrupted, past any trap
        break;
      }
      vm_run(step_limit < 0 ? -1 : 1);
      if (step_limit > 0) --step_limit;
      if (error_pending() && !trap_offer_error() && untrapped_error_hook != nullptr &&
          current_error_number(false) != ERR_PROGRAM_TERMINATED)
        untrapped_error_hook();
    }
    if (current_error_number(false) != ERR_PROGRAM_TERMINATED) {
      runtime_abandon();
      write_error_report();
      input_finish();  // the terminal gets its own mode back after a failed run too
      return false;
    }
    clear_all_errors();
    if (!restart_requested || stop_signal_received() != 0) break;
    runtime_restart();
    if (error_pending()) return false;
  }
  runtime_finish();
  return !error_pending();
}
