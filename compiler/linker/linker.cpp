// The link step: the main program and every procedure laid end to end with their
// prologues and epilogues, symbolic fixups resolved, the DATA list appended.
#include "compiler/linker/linker.h"

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "image/image_format.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace {

// An array on the list of variables to initialise on entry was created by its first
// use: it gets the bounds 0 TO 10 (1 TO 10 under OPTION BASE 1) in each dimension.
void emit_implicit_dimension(symbol_ref array) {
  const list_ref dimensions = type_dimensions(variable_type(array));
  if (list_count(dimensions) == 0) {
    const int32_t entry[2] = {1, -1};
    list_append(dimensions, entry);
  }
  for (uint32_t i = 0; i < list_count(dimensions); ++i) {
    emit_push16(codegen.array_base);
    emit_push16(10);
  }
}

void emit_function_result(symbol_ref procedure, symbol_ref result) {
  emit_op(op::FRAMEADDR, 8 + procedure_parameter_block_size(procedure));
  const type_ref type = variable_type(result);
  if (type == string_type()) {
    emit_op(op::LOAD32);
    emit_address(result, ADDRESS_HANDLE);
    emit_escape(ESC_STR_ASSIGN);
    return;
  }
  emit_address(result, 0);
  emit_load(result);
  emit_op(type_size(type) > 4 ? op::STORE64 : op::STORE32);
}

// Appends the elements of table from to table to, with start added to the
// little-endian 32-bit field at field of each: the code offsets of one procedure
// become offsets in the linked code. The elements are copied store to store, then
// moved where they landed.
void append_moved(uint32_t to, uint32_t from, uint32_t field, uint32_t start) {
  const int32_t count = table_count(from);
  const auto size = static_cast<uint32_t>(table_element_size(from));
  if (count <= 0 || size < field + 4) return;
  const uint32_t bytes = size * static_cast<uint32_t>(count);
  const uint32_t source = table_element_address(from, 0);
  if (uint64_t{bytes} != uint64_t{size} * static_cast<uint32_t>(count) || !mem_valid(source, bytes)) {
    raise_error(ERR_MEMORY);
    return;
  }
  const int32_t before = table_count(to);
  table_append_many(to, store + source, count);
  if (error_pending() || table_count(to) != before + count) return;
  const uint32_t landed = table_element_address(to, before);
  if (landed == 0 || !mem_valid(landed, bytes)) return;
  note_write(landed, bytes);
  for (uint8_t* p = store + landed + field; p < store + landed + bytes; p += size) {
    const uint32_t moved = (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) + start;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(moved >> (8 * i));
  }
}

// Appends one procedure (or the main program) to the linked code and tables.
void link_one(symbol_ref procedure, bool main) {
  codegen_context own{};
  const context_ref block = symbol_context(procedure);
  if (block) mem_read(block.at, &own, sizeof own);
  const uint32_t base = code_position();
  set_symbol_segment(procedure, SEG_CODE);
  set_symbol_offset(procedure, static_cast<int32_t>(base));

  const int32_t frame = main ? 0 : procedure_frame_size(procedure);
  if (main) {
    emit_op(op::PUSH32);
    codegen.data_placeholder = code_position();
    emit_dword(0);
    emit_escape(ESC_DATA_INIT);
  } else {
    emit_op(op::ENTER);
    if (frame > 0) emit_op(op::RESERVE, frame);
  }
  const list_ref init = symbol_init_list(procedure);
  for (uint32_t i = 0; i < list_count(init); ++i) {
    const symbol_ref variable = list_symbol(init, i);
    const bool array = type_kind(variable_type(variable)) == TYPE_ARRAY;
    if (array) emit_implicit_dimension(variable);
    emit_var_init(variable, false);
  }
  list_clear(init);

  // The procedure's own offsets count from where its code lands, after the prologue.
  const uint32_t start = code_position();
  const list_ref labels = symbol_labels(procedure);
  for (uint32_t i = 0; i < list_count(labels); ++i) {
    const symbol_ref label = list_symbol(labels, i);
    set_label_first_reference(label, label_first_reference(label) + static_cast<int32_t>(start));
    if (symbol_segment(label) != SEG_NONE)
      set_symbol_offset(label, symbol_offset(label) + static_cast<int32_t>(start));
  }
  if (own.code.size > 0) emit_block(own.code.base, own.code.size);

  if (!main && procedure_result_type(procedure) != none_type() && own.result_variable)
    emit_function_result(procedure, own.result_variable);
  const list_ref release = symbol_release_list(procedure);
  for (uint32_t i = 0; i < list_count(release); ++i) emit_var_release(list_symbol(release, i));

  if (main) {
    emit_op(op::HALT);
  } else {
    if (frame > 0) emit_op(op::DROPN, frame);
    emit_op(op::LEAVE);
    const int32_t arguments = procedure_parameter_block_size(procedure);
    if (arguments > 0) emit_op(op::RETN, arguments);
    else emit_op(op::RET);
  }

  codegen_context& linked = current_context;
  if (own.fixups != 0) {
    append_moved(linked.fixups, own.fixups, FIXUP_LOCATION_AT, start);
    append_moved(linked.statements, own.statements, 0, start);
    for (uint32_t i = 0; i < list_count(own.data_list); ++i) {
      data_entry entry{};
      mem_read(list_element_address(own.data_list, i), &entry, sizeof entry);
      entry.code_offset += start;
      list_append(linked.data_list, &entry);
    }
    list_clear(own.data_list);  // the texts now belong to the linked list
    merge_line_records(linked.lines, own.lines, static_cast<int32_t>(start));
    free_line_table(own.lines);
    free_context_tables(own);
  }
  set_symbol_code_size(procedure, static_cast<int32_t>(code_position() - base));
  if (block) heap_free(block.at);
  set_symbol_context(procedure, context_ref{});
}

// The DATA list goes to the end of the data segment; the main prologue points at it.
void add_data_list() {
  const list_ref list = current_context.data_list;
  const uint32_t count = list_count(list);
  if (count == 0) return;
  add_fixup(current_context.fixups, FIXUP_RESOLVED, SEG_CODE, codegen.data_placeholder, SEG_DATA,
            codegen.data.size);
  for (uint32_t i = 0; i < count; ++i) {
    data_entry entry{};
    mem_read(list_element_address(list, i), &entry, sizeof entry);
    const uint32_t zero = 0;
    const uint32_t at = emit_data(&zero, 4);
    add_fixup(current_context.fixups, FIXUP_RESOLVED, SEG_DATA, at, SEG_CODE, entry.code_offset);
    const std::string text = string_read(entry.text, STRING_COUNTED, 0);
    const uint16_t length = static_cast<uint16_t>(text.size());
    emit_data(&length, 2);
    emit_data(text.data(), length);
  }
  const uint32_t end = 0;
  emit_data(&end, 4);
}

void fill_record() {
  program_record& record = codegen.linked;
  record = program_record{};
  record.code_address = static_cast<int32_t>(current_context.code.base);
  record.code_size = static_cast<int32_t>(current_context.code.size);
  record.data_address = static_cast<int32_t>(codegen.data.base);
  record.data_size = static_cast<int32_t>(codegen.data.size);
  record.bss_size = static_cast<int32_t>(codegen.bss_size);
  record.stack_size = static_cast<int32_t>(codegen.stack_size);
  record.fixups = static_cast<int32_t>(current_context.fixups);
  record.line_table = static_cast<int32_t>(current_context.lines);
  record.statements = static_cast<int32_t>(current_context.statements);
  record.program_symbol = static_cast<int32_t>(codegen.program.at);
  record.flags = codegen.dos_required ? FLAG_NEEDS_DOS : 0;
}

}  // namespace

void end_program() {
  if (!close_main_context()) return;
  const list_ref procedures = symbol_procedures(codegen.program);
  if (!error_pending()) link_one(codegen.program, true);
  for (uint32_t i = 0; i < list_count(procedures) && !error_pending(); ++i)
    link_one(list_symbol(procedures, i), false);
  if (error_pending()) return;
  resolve_symbolic_fixups();
  if (error_pending()) return;
  add_data_list();
  if (error_pending()) return;
  fill_record();
}

program_record& compiled_program_record() { return codegen.linked; }

void resolve_symbolic_fixups() {
  // After end_program the linked table is both the record's and the current one.
  const program_record& record = codegen.linked;
  const uint32_t table = record.fixups != 0 ? static_cast<uint32_t>(record.fixups) : current_context.fixups;
  const int32_t count = table == 0 ? 0 : table_count(table);
  if (count <= 0) return;
  // The records are worked on where they lie, one check covering them all: those
  // before an undefined symbol stay resolved.
  const uint64_t size = uint64_t{FIXUP_RECORD_SIZE} * static_cast<uint32_t>(count);
  const uint32_t address = table_element_address(table, 0);
  if (size > UINT32_MAX || !mem_valid(address, static_cast<uint32_t>(size))) {
    raise_error(ERR_MEMORY);
    return;
  }
  note_write(address, static_cast<uint32_t>(size));
  // Only the flags and the target of a record change: they are read and written in
  // place, little-endian, the location left as it is.
  constexpr size_t TARGET_AT = FIXUP_LOCATION_AT + 4;
  uint8_t* const end = store + address + size;
  for (uint8_t* record = store + address; record < end && !error_pending(); record += FIXUP_RECORD_SIZE) {
    const auto flags = static_cast<uint16_t>(record[0] | record[1] << 8);
    if (fixup_state(flags) != FIXUP_SYMBOLIC) continue;
    uint32_t target = 0;
    for (int i = 3; i >= 0; --i) target = target << 8 | record[TARGET_AT + static_cast<size_t>(i)];
    const symbol_ref symbol{target};
    const int16_t segment = symbol_segment(symbol);
    if (segment == SEG_NONE) {
      raise_error(ERR_UNDEFINED_SYMBOL);
      set_error_message(undefined_symbol_text(symbol));
      break;
    }
    // Frame offsets and record offsets are plain numbers.
    const int base = segment == SEG_CODE || segment == SEG_DATA || segment == SEG_BSS ? segment : 0;
    const uint16_t resolved = fixup_flags(base, fixup_location_segment(flags), FIXUP_RESOLVED);
    const auto offset = static_cast<uint32_t>(symbol_offset(symbol));
    record[0] = static_cast<uint8_t>(resolved);
    record[1] = static_cast<uint8_t>(resolved >> 8);
    for (size_t i = 0; i < 4; ++i) record[TARGET_AT + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
}
