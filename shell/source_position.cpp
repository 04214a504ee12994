// The source line of a code offset, for the error report of a program the shell compiled.
#include "compiler/lexer/source_map.h"
#include "vm/trap.h"

namespace {
// "[file:line] text", the line counted from 1 as editors and the numbered listing count.
std::string source_position(uint32_t line_table, int32_t offset) {
  const line_position at = find_line_record(line_table, offset, false);
  if (at.file_index == 0) return "";
  return "[" + source_file_name(at.file_index) + ":" + std::to_string(at.line + 1) + "] " +
         source_line_text(at.file_index, at.line);
}

// Every program links the shell's objects, but only a program the shell compiled has a
// line table (loaded images have none), so the runtimes keep the bare offset.
[[maybe_unused]] const bool registered = (source_position_of = source_position, true);
}  // namespace
