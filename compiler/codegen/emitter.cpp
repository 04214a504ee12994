// Code buffers, emitters, labels and fixups, statements, contexts and frames.
#include "compiler/codegen/emitter.h"

#include <cstring>

#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "image/image_format.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/table.h"

codegen_context current_context;
codegen_state codegen;

namespace {

uint32_t context_owner = 0;   // program or procedure whose context is current

codegen_context fresh_context() {
  codegen_context c;
  // Sized for a procedure of a few dozen lines; the tables double from there.
  c.fixups = table_new(FIXUP_RECORD_SIZE, false, 64);
  c.lines = new_line_table();
  c.statements = table_new(4, false, 32);
  c.data_list = list_new(sizeof(data_entry));
  c.free_temps = list_new();
  c.used_temps = list_new();
  return c;
}


// The open line record ends at the last byte emitted since it opened.
void close_line_record() {
  codegen_context& c = current_context;
  if (c.line_file != 0 && c.code.size > static_cast<uint32_t>(c.line_start))
    add_line_record(c.lines, c.line_file, c.line_number, c.line_start,
                    static_cast<int32_t>(c.code.size) - 1);
  c.line_file = 0;
}

// A line the lexer read since the last look opens the next line record. Called before
// anything changes the code or closes the record, so the record starts and ends where
// it would have if the lexer had reported the line as it read it. A context that was
// just made current waits for the next line.
void follow_source_line() {
  const source_line& line = last_line_read();
  if (line.serial == codegen.line_seen) return;
  codegen.line_seen = line.serial;
  close_line_record();
  current_context.line_file = line.file_index;
  current_context.line_number = line.line;
  current_context.line_start = static_cast<int32_t>(current_context.code.size);
}

void save_context(uint32_t owner) {
  if (owner == 0) return;
  follow_source_line();
  close_line_record();
  uint32_t block = symbol_context(owner);
  if (block == 0) {
    block = heap_alloc(sizeof(codegen_context));
    if (block == 0) return;
    set_symbol_context(owner, block);
  }
  mem_write(block, &current_context, sizeof(codegen_context));
}

void load_context(uint32_t owner) {
  codegen.line_seen = last_line_read().serial;
  const uint32_t block = owner == 0 ? 0 : symbol_context(owner);
  if (block == 0) {
    current_context = fresh_context();
    return;
  }
  mem_read(block, &current_context, sizeof(codegen_context));
}

// Makes a program or procedure the current scope and its code the current code.
void enter(uint32_t scope) {
  save_context(context_owner);
  push_scope(scope);
  context_owner = scope;
  load_context(scope);
}

void leave() {
  save_context(context_owner);
  pop_scope();
  context_owner = current_scope();
  load_context(context_owner);
}

uint32_t find_or_create_procedure(const std::string& name) {
  uint32_t procedure = find_symbol(name, lookup::current_scope);
  if (procedure != 0) {
    if (symbol_kind(procedure) != SYM_PROCEDURE) {
      raise_error(ERR_DUPLICATE_DEFINITION);
      return 0;
    }
    return procedure;
  }
  procedure = new_symbol(name, SYM_PROCEDURE);
  if (procedure == 0) return 0;
  set_procedure_result_type(procedure, none_type());
  declare_symbol(procedure, false);
  return procedure;
}


// Fixups of code that a rollback discarded would patch whatever is emitted there next.
void drop_fixups_from(uint32_t position) {
  const uint32_t table = current_context.fixups;
  const int32_t count = table_count(table);
  int32_t keep = count;
  while (keep > 0) {
    const fixup_record fixup = read_fixup(table, keep - 1);
    if (fixup_location_segment(fixup.flags) == SEG_CODE && fixup.location < position) break;
    --keep;
  }
  if (keep < count) table_truncate(table, keep);
}


}  // namespace

void free_context_tables(codegen_context& c) {
  if (c.code.base != 0) heap_free(c.code.base);
  table_free(c.fixups);
  table_free(c.statements);
  for (uint32_t i = 0; i < list_count(c.data_list); ++i) {
    data_entry entry{};
    mem_read(list_element_address(c.data_list, i), &entry, sizeof entry);
    heap_free(entry.text);
  }
  list_free(c.data_list);
  list_free(c.free_temps);
  list_free(c.used_temps);
  c = codegen_context{};
}

fixup_record read_fixup(uint32_t table, int32_t index) {
  uint8_t bytes[FIXUP_RECORD_SIZE];
  table_read(table, index, bytes, FIXUP_RECORD_SIZE);
  return decode_fixup(bytes);
}

bool close_main_context() {
  if (codegen.program == 0 || context_owner != codegen.program) {
    raise_error(ERR_INTERNAL);
    return false;
  }
  follow_source_line();
  close_line_record();
  place_label(current_context.exit_label);
  leave();  // the current context is now an empty one: the linked program
  return true;
}

// ---- buffers and primitive emitters

void ensure_capacity(code_buffer& buffer, uint32_t n) {
  const uint64_t needed = uint64_t{buffer.size} + n;
  if (needed <= buffer.capacity) return;
  uint64_t capacity;
  if (buffer.capacity == 0) capacity = n < 1024 ? 1024 : 2 * uint64_t{n};
  else capacity = 2 * needed;
  if (capacity > MEMORY_HIGH) {
    raise_error(ERR_MEMORY);
    return;
  }
  const uint32_t base = buffer.capacity == 0
                            ? heap_alloc(static_cast<uint32_t>(capacity))
                            : heap_realloc(buffer.base, static_cast<uint32_t>(capacity));
  if (base == 0) {
    raise_error(ERR_MEMORY);
    return;
  }
  buffer.base = base;
  buffer.capacity = static_cast<uint32_t>(capacity);
}

namespace {
void append(code_buffer& buffer, const void* bytes, uint32_t n) {
  if (n == 0) return;
  ensure_capacity(buffer, n);
  if (uint64_t{buffer.size} + n > buffer.capacity) return;  // growth failed: ERR_MEMORY pending
  const uint32_t at = buffer.base + buffer.size;
  if (!mem_valid(at, n)) {
    raise_error(ERR_MEMORY);
    return;
  }
  std::memcpy(store + at, bytes, n);  // in line: the emitters append 1 to 8 bytes at a time
  buffer.size += n;
}
}  // namespace

namespace {
void append_code(const void* bytes, uint32_t n) {
  follow_source_line();
  append(current_context.code, bytes, n);
}
}  // namespace

void emit_byte(uint8_t value) { append_code(&value, 1); }
void emit_word(uint16_t value) { append_code(&value, 2); }
void emit_dword(uint32_t value) { append_code(&value, 4); }
void emit_single(float value) { append_code(&value, 4); }
void emit_double(double value) { append_code(&value, 8); }

void emit_block(uint32_t address, uint32_t length) {
  if (length == 0) return;
  if (!mem_valid(address, length)) {
    raise_error(ERR_MEMORY);
    return;
  }
  follow_source_line();
  code_buffer& code = current_context.code;
  ensure_capacity(code, length);
  if (uint64_t{code.size} + length > code.capacity) return;
  mem_copy(address, code.base + code.size, length);
  code.size += length;
}

void emit_op(op code) { emit_byte(static_cast<uint8_t>(code)); }

void emit_op(op code, int32_t operand) {
  emit_op(code);
  const uint32_t value = static_cast<uint32_t>(operand);
  switch (info_of(code).operand_size) {
    case 1: emit_byte(static_cast<uint8_t>(value)); break;
    case 2: emit_word(static_cast<uint16_t>(value)); break;
    case 4: emit_dword(value); break;
    default: break;
  }
}

void emit_push16(int32_t value) { emit_op(op::PUSH16, value); }
void emit_push32(int32_t value) { emit_op(op::PUSH32, value); }
void emit_push_single(float value) {
  emit_op(op::PUSHSNG);
  emit_single(value);
}
void emit_push_double(double value) {
  emit_op(op::PUSHDBL);
  emit_double(value);
}

void emit_escape(int16_t number) {
  // A checkpoint belongs only to executable code, not to DECLARE, TYPE or FIELD lists.
  if (number == ESC_STATEMENT_END && codegen.storage_class != storage_kind::global &&
      codegen.storage_class != storage_kind::local)
    return;
  emit_op(op::ESC, number);
}

uint32_t code_position() { return current_context.code.size; }

uint32_t emit_data(const void* bytes, uint32_t length) {
  const uint32_t at = codegen.data.size;
  append(codegen.data, bytes, length);
  return at;
}

// ---- labels and fixups

std::string line_label_name(int32_t number) { return "_LN_" + std::to_string(number); }

namespace {
uint32_t new_label_here(const std::string& name) {
  uint32_t label = find_symbol(name, lookup::current_scope);
  if (label != 0) {
    if (symbol_kind(label) == SYM_LABEL) return label;
    raise_error(ERR_DUPLICATE_DEFINITION);
    return 0;
  }
  label = new_symbol(name, SYM_LABEL);
  if (label == 0) return 0;
  declare_symbol(label, false);
  if (context_owner != 0) list_append32(symbol_labels(context_owner), label);
  set_label_first_reference(label, static_cast<int32_t>(code_position()));
  return label;
}

// A TYPE or FIELD scope holds members only: names made meanwhile (a line label on a
// member line, a temporary) go to the program or procedure around it.
uint32_t leave_container() {
  const uint32_t scope = current_scope();
  const int16_t kind = symbol_kind(scope);
  if (scope == 0 || kind == SYM_PROGRAM || kind == SYM_PROCEDURE) return 0;
  pop_scope();
  return scope;
}
void return_to_container(uint32_t container) {
  if (container != 0) push_scope(container);
}
}  // namespace

uint32_t new_label(const std::string& given) {
  const std::string name = given.empty() ? auto_label_name() : given;
  const uint32_t container = leave_container();
  const uint32_t label = new_label_here(name);
  return_to_container(container);
  return label;
}

void place_label(uint32_t label) {
  if (label == 0) return;
  if (symbol_segment(label) != SEG_NONE) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return;
  }
  set_symbol_segment(label, SEG_CODE);
  set_symbol_offset(label, static_cast<int32_t>(code_position()));
}

uint32_t find_or_create_label(const std::string& name) {
  const uint32_t symbol = find_symbol(name, lookup::all_scopes);
  if (symbol == 0) return new_label(name);
  const int16_t kind = symbol_kind(symbol);
  if (kind != SYM_LABEL && kind != SYM_PROCEDURE) {
    raise_error(ERR_TYPE_MISMATCH);
    return 0;
  }
  return symbol;
}

void add_fixup(uint32_t table, int kind, int place, uint32_t offset, int base, uint32_t target) {
  fixup_record fixup;
  fixup.flags = fixup_flags(base, place, kind);
  fixup.location = offset;
  fixup.target = target;
  uint8_t bytes[FIXUP_RECORD_SIZE];
  encode_fixup(fixup, bytes);
  table_append(table, bytes);
}

void emit_symbol_ref(uint32_t symbol, bool push) {
  if (push) emit_op(op::PUSH32);
  add_fixup(current_context.fixups, FIXUP_SYMBOLIC, SEG_CODE, code_position(), SEG_ABSOLUTE,
            symbol);
  emit_dword(0);
}

// ---- statements

void end_statement() {
  emit_escape(ESC_STATEMENT_END);
  const uint32_t position = code_position();
  table_append(current_context.statements, &position);
  const uint32_t used = current_context.used_temps;
  for (uint32_t i = 0; i < list_count(used); ++i)
    list_append32(current_context.free_temps, list_get32(used, i));
  list_clear(used);
}

// ---- mark stack

void mark_push() { codegen.mark_stack.push_back(code_position()); }

void mark_pop(bool keep) {
  if (codegen.mark_stack.empty()) {
    raise_error(ERR_INTERNAL);
    set_error_message("Code generator mark stack underflow");
    return;
  }
  const uint32_t position = codegen.mark_stack.back();
  codegen.mark_stack.pop_back();
  if (keep || position > current_context.code.size) return;
  follow_source_line();
  current_context.code.size = position;
  drop_fixups_from(position);
}

// ---- automatic names and temporaries

std::string auto_label_name() { return "_AUTO_LBL_" + std::to_string(current_context.label_counter++); }

std::string auto_variable_name(uint32_t type) {
  const char suffix = type_suffix(type);
  const std::string number = std::to_string(current_context.temp_counter++);
  return "_AUTO_VAR_" + number + (suffix != 0 ? std::string(1, suffix) : std::string("_T"));
}

uint32_t temp_variable(uint32_t type, bool release) {
  uint32_t variable = 0;
  const uint32_t free_list = current_context.free_temps;
  for (uint32_t i = 0; i < list_count(free_list); ++i) {
    if (variable_type(list_get32(free_list, i)) == type) {
      variable = list_get32(free_list, i);
      list_remove(free_list, i);
      break;
    }
  }
  if (variable == 0) {
    const storage_kind storage_class = codegen.storage_class;
    const bool static_locals = codegen.static_locals;
    const uint32_t container = leave_container();
    if (container != 0) codegen.storage_class = codegen.saved_class;
    // A temporary shared between the calls of a recursive STATIC procedure would be
    // overwritten by the inner call in the middle of the outer one's statement.
    codegen.static_locals = false;
    variable = declare_variable(auto_variable_name(type), type, false, false);
    codegen.static_locals = static_locals;
    codegen.storage_class = storage_class;
    return_to_container(container);
  }
  if (variable != 0 && release) list_append32(current_context.used_temps, variable);
  return variable;
}

// ---- settings

void set_stack_size(int32_t kilobytes) {
  codegen.stack_size = static_cast<uint32_t>(kilobytes) * 1024u;
}

void mark_dos_required() { codegen.dos_required = -1; }

// ---- program and procedures

void begin_program() {
  symtab_init();
  source_map_init();
  codegen = codegen_state{};
  current_context = codegen_context{};
  context_owner = 0;
  codegen.storage_class = storage_kind::global;
  codegen.saved_class = storage_kind::global;
  codegen.on_targets = list_new();
  codegen.program = new_symbol("PROGRAM", SYM_PROGRAM);
  if (codegen.program == 0) return;
  enter(codegen.program);
  current_context.exit_label = new_label("_MODEXIT_");
}


uint32_t begin_declare(const std::string& name) {
  if (codegen.storage_class != storage_kind::global) {
    raise_error(ERR_SYNTAX);
    return 0;
  }
  const uint32_t procedure = find_or_create_procedure(name);
  if (procedure == 0) return 0;
  list_clear(procedure_declared_parameters(procedure));  // a repeated DECLARE replaces the list
  enter(procedure);
  codegen.storage_class = storage_kind::declare;
  return procedure;
}

void end_declare(uint32_t procedure) {
  if (context_owner != procedure || procedure == 0) return;
  set_symbol_flag(procedure, SYMF_DECLARED);
  leave();
  codegen.storage_class = storage_kind::global;
}

uint32_t begin_procedure(const std::string& name) {
  if (codegen.storage_class != storage_kind::global) {
    raise_error(ERR_SYNTAX);
    return 0;
  }
  const uint32_t procedure = find_or_create_procedure(name);
  if (procedure == 0) return 0;
  // A second definition would be linked twice over one context.
  if (symbol_has_flag(procedure, SYMF_PARAMETERS_CLOSED)) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return 0;
  }
  list_append32(symbol_procedures(codegen.program), procedure);
  enter(procedure);
  codegen.storage_class = storage_kind::parameter;
  return procedure;
}

void end_parameters(uint32_t procedure) {
  if (context_owner != procedure || procedure == 0) return;
  const uint32_t parameters = procedure_parameters(procedure);
  const uint32_t count = list_count(parameters);
  // The last argument is pushed last, so it lies nearest the frame: FP + 8.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t parameter = list_get32(parameters, i);
    set_symbol_segment(parameter, SEG_FRAME);
    set_symbol_offset(parameter, static_cast<int32_t>(8 + 4 * (count - 1 - i)));
  }
  set_procedure_parameter_block_size(procedure, static_cast<int32_t>(4 * count));
  if (symbol_has_flag(procedure, SYMF_DECLARED) &&
      list_count(procedure_declared_parameters(procedure)) != count)
    raise_error(ERR_DECLARATION_MISMATCH);
  set_symbol_flag(procedure, SYMF_PARAMETERS_CLOSED);
  leave();
  codegen.storage_class = storage_kind::global;
}

void begin_procedure_body(uint32_t procedure) {
  if (procedure == 0) return;
  enter(procedure);
  codegen.storage_class = storage_kind::local;
  current_context.frame_offset = 0;
  codegen.frame_size = 0;
  const uint32_t result = procedure_result_type(procedure);
  if (result != 0 && result != none_type())
    current_context.result_variable = declare_variable(symbol_name(procedure), result, true, false);
  current_context.exit_label = new_label("_FUNCEXIT_");
}

void end_procedure_body(uint32_t procedure) {
  if (context_owner != procedure || procedure == 0) return;
  place_label(current_context.exit_label);
  set_procedure_frame_size(procedure, static_cast<int32_t>(codegen.frame_size));
  set_symbol_flag(procedure, SYMF_BODY_COMPILED);
  leave();
  codegen.storage_class = storage_kind::global;
  codegen.static_locals = false;
}

uint32_t procedure_result_variable() { return current_context.result_variable; }
uint32_t procedure_exit_label() { return current_context.exit_label; }

uint32_t begin_field() {
  const uint32_t type = new_type(TYPE_FIELD_RECORD);
  const uint32_t buffer = declare_variable(auto_variable_name(type), type, true, false);
  if (buffer == 0) return 0;
  codegen.saved_class = codegen.storage_class;
  codegen.storage_class = storage_kind::field;
  codegen.field_buffer = buffer;
  push_scope(buffer);
  return buffer;
}

void end_field(uint32_t buffer) {
  if (buffer == 0 || codegen.field_buffer != buffer) return;
  codegen.storage_class = codegen.saved_class;
  codegen.field_buffer = 0;
  pop_scope();
  // The statement pushed the widths, their count and the file number.
  emit_escape(ESC_FIELD);
  emit_address(buffer, 0);
  emit_op(op::SWAP44);
  emit_op(op::STORE32);
}

void add_data_statement(const std::string& text) {
  // Counted text: its length must fit the 16-bit field.
  const std::string kept = text.size() > COUNTED_LIMIT ? text.substr(0, COUNTED_LIMIT) : text;
  data_entry entry{code_position() - 3, string_store(STRING_COUNTED, kept)};
  if (entry.text == 0) return;
  list_append(current_context.data_list, &entry);
}

void emit_restore(uint32_t label) {
  if (label == 0) emit_push16(0);
  else emit_symbol_ref(label, true);
  emit_escape(ESC_RESTORE);
}

uint32_t begin_type(const std::string& name) {
  if (codegen.storage_class != storage_kind::global && codegen.storage_class != storage_kind::local) {
    raise_error(ERR_SYNTAX);
    return 0;
  }
  if (find_symbol(name, lookup::all_scopes) != 0) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return 0;
  }
  const uint32_t symbol = new_symbol(name, SYM_TYPE);
  if (symbol == 0) return 0;
  set_type_symbol_record(symbol, new_type(TYPE_RECORD));
  declare_symbol(symbol, false);
  codegen.saved_class = codegen.storage_class;
  codegen.storage_class = storage_kind::member;
  push_scope(symbol);
  return symbol;
}

void end_type() {
  if (codegen.storage_class != storage_kind::member) return;
  codegen.storage_class = codegen.saved_class;
  pop_scope();
}

