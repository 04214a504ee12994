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

symbol_ref context_owner;   // program or procedure whose context is current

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

void save_context(symbol_ref owner) {
  if (!owner) return;
  follow_source_line();
  close_line_record();
  context_ref block = symbol_context(owner);
  if (!block) {
    block = context_ref{heap_alloc(sizeof(codegen_context))};
    if (!block) return;
    set_symbol_context(owner, block);
  }
  mem_write(block.at, &current_context, sizeof(codegen_context));
}

void load_context(symbol_ref owner) {
  codegen.line_seen = last_line_read().serial;
  const context_ref block = !owner ? context_ref{} : symbol_context(owner);
  if (!block) {
    current_context = fresh_context();
    return;
  }
  mem_read(block.at, &current_context, sizeof(codegen_context));
}

// Makes a program or procedure the current scope and its code the current code.
void enter(symbol_ref scope) {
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

symbol_ref find_or_create_procedure(const std::string& name) {
  symbol_ref procedure = find_symbol(name, lookup::current_scope);
  if (procedure) {
    if (symbol_kind(procedure) != SYM_PROCEDURE) {
      raise_error(ERR_DUPLICATE_DEFINITION);
      return {};
    }
    return procedure;
  }
  procedure = new_symbol(name, SYM_PROCEDURE);
  if (!procedure) return {};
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
  if (!codegen.program || context_owner != codegen.program) {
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
// Kept small so that it goes in line into the emitters: growing is the rare case.
inline void append(code_buffer& buffer, const void* bytes, uint32_t n) {
  if (n == 0) return;
  if (uint64_t{buffer.size} + n > buffer.capacity) {
    ensure_capacity(buffer, n);
    if (uint64_t{buffer.size} + n > buffer.capacity) return;  // growth failed: ERR_MEMORY pending
  }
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
  // The operation and its operand go in as one piece where the buffer has room.
  uint8_t bytes[5] = {static_cast<uint8_t>(code)};
  const auto value = static_cast<uint32_t>(operand);
  uint32_t size = 0;
  switch (info_of(code).operand_size) {
    case 1: bytes[1] = static_cast<uint8_t>(value), size = 1; break;
    case 2: {
      const auto word = static_cast<uint16_t>(value);
      std::memcpy(bytes + 1, &word, size = 2);
      break;
    }
    case 4: std::memcpy(bytes + 1, &value, size = 4); break;
    default: break;
  }
  // Where the buffer must grow, it grows as for the operation, then the operand: its
  // new size, and so the store the program later runs in, stays the same.
  if (uint64_t{current_context.code.size} + 1 + size <= current_context.code.capacity) {
    append_code(bytes, 1 + size);
  } else {
    append_code(bytes, 1);
    append_code(bytes + 1, size);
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
// A label of a name the current scope does not hold yet.
symbol_ref add_label_here(const std::string& name) {
  const symbol_ref label = new_symbol(name, SYM_LABEL);
  if (!label) return {};
  declare_symbol(label, false);
  if (context_owner) list_append_symbol(symbol_labels(context_owner), label);
  set_label_first_reference(label, static_cast<int32_t>(code_position()));
  return label;
}

symbol_ref new_label_here(const std::string& name) {
  const symbol_ref label = find_symbol(name, lookup::current_scope);
  if (!label) return add_label_here(name);
  if (symbol_kind(label) == SYM_LABEL) return label;
  raise_error(ERR_DUPLICATE_DEFINITION);
  return {};
}

// A TYPE or FIELD scope holds members only: names made meanwhile (a line label on a
// member line, a temporary) go to the program or procedure around it.
symbol_ref leave_container() {
  const symbol_ref scope = current_scope();
  const int16_t kind = symbol_kind(scope);
  if (!scope || kind == SYM_PROGRAM || kind == SYM_PROCEDURE) return {};
  pop_scope();
  return scope;
}
void return_to_container(symbol_ref container) {
  if (container) push_scope(container);
}
}  // namespace

symbol_ref new_label(const std::string& given) {
  const symbol_ref container = leave_container();
  // A made name is new to its scope: its number counts up in the context of that
  // scope, and no name written in the source starts with "_".
  const symbol_ref label = given.empty() ? add_label_here(auto_label_name()) : new_label_here(given);
  return_to_container(container);
  return label;
}

void place_label(symbol_ref label) {
  if (!label) return;
  if (symbol_segment(label) != SEG_NONE) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return;
  }
  set_symbol_segment(label, SEG_CODE);
  set_symbol_offset(label, static_cast<int32_t>(code_position()));
}

symbol_ref find_or_create_label(const std::string& name) {
  const symbol_ref symbol = find_symbol(name, lookup::all_scopes);
  if (!symbol) return new_label(name);
  const int16_t kind = symbol_kind(symbol);
  if (kind != SYM_LABEL && kind != SYM_PROCEDURE) {
    raise_error(ERR_TYPE_MISMATCH);
    return {};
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

void emit_symbol_ref(symbol_ref symbol, bool push) {
  if (push) emit_op(op::PUSH32);
  add_fixup(current_context.fixups, FIXUP_SYMBOLIC, SEG_CODE, code_position(), SEG_ABSOLUTE,
            symbol.at);
  emit_dword(0);
}

// ---- statements

void end_statement() {
  emit_escape(ESC_STATEMENT_END);
  const uint32_t position = code_position();
  table_append(current_context.statements, &position);
  const list_ref used = current_context.used_temps;
  for (uint32_t i = 0; i < list_count(used); ++i)
    list_append_symbol(current_context.free_temps, list_symbol(used, i));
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

std::string auto_variable_name(type_ref type) {
  const char suffix = type_suffix(type);
  const std::string number = std::to_string(current_context.temp_counter++);
  return "_AUTO_VAR_" + number + (suffix != 0 ? std::string(1, suffix) : std::string("_T"));
}

symbol_ref temp_variable(type_ref type, bool release) {
  symbol_ref variable;
  const list_ref free_list = current_context.free_temps;
  for (uint32_t i = 0; i < list_count(free_list); ++i) {
    if (variable_type(list_symbol(free_list, i)) == type) {
      variable = list_symbol(free_list, i);
      list_remove(free_list, i);
      break;
    }
  }
  if (!variable) {
    const storage_kind storage_class = codegen.storage_class;
    const bool static_locals = codegen.static_locals;
    const symbol_ref container = leave_container();
    if (container) codegen.storage_class = codegen.saved_class;
    // A temporary shared between the calls of a recursive STATIC procedure would be
    // overwritten by the inner call in the middle of the outer one's statement.
    codegen.static_locals = false;
    variable = declare_variable(auto_variable_name(type), type, set_up::on_entry);
    codegen.static_locals = static_locals;
    codegen.storage_class = storage_class;
    return_to_container(container);
  }
  if (variable && release) list_append_symbol(current_context.used_temps, variable);
  return variable;
}

// ---- settings

void set_stack_size(int32_t kilobytes) {
  codegen.stack_size = static_cast<uint32_t>(kilobytes) * 1024u;
}

void mark_dos_required() { codegen.dos_required = true; }

// ---- program and procedures

void begin_program() {
  symtab_init();
  source_map_init();
  codegen = codegen_state{};
  current_context = codegen_context{};
  context_owner = {};
  codegen.storage_class = storage_kind::global;
  codegen.saved_class = storage_kind::global;
  codegen.on_targets = list_new();
  codegen.program = new_symbol("PROGRAM", SYM_PROGRAM);
  if (!codegen.program) return;
  enter(codegen.program);
  current_context.exit_label = new_label("_MODEXIT_");
}


symbol_ref begin_declare(const std::string& name) {
  if (codegen.storage_class != storage_kind::global) {
    raise_error(ERR_SYNTAX);
    return {};
  }
  const symbol_ref procedure = find_or_create_procedure(name);
  if (!procedure) return {};
  list_clear(procedure_declared_parameters(procedure));  // a repeated DECLARE replaces the list
  enter(procedure);
  codegen.storage_class = storage_kind::declare;
  return procedure;
}

void end_declare(symbol_ref procedure) {
  if (context_owner != procedure || !procedure) return;
  set_symbol_flag(procedure, SYMF_DECLARED);
  leave();
  codegen.storage_class = storage_kind::global;
}

symbol_ref begin_procedure(const std::string& name) {
  if (codegen.storage_class != storage_kind::global) {
    raise_error(ERR_SYNTAX);
    return {};
  }
  const symbol_ref procedure = find_or_create_procedure(name);
  if (!procedure) return {};
  // A second definition would be linked twice over one context.
  if (symbol_has_flag(procedure, SYMF_PARAMETERS_CLOSED)) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return {};
  }
  list_append_symbol(symbol_procedures(codegen.program), procedure);
  enter(procedure);
  codegen.storage_class = storage_kind::parameter;
  return procedure;
}

void end_parameters(symbol_ref procedure) {
  if (context_owner != procedure || !procedure) return;
  const list_ref parameters = procedure_parameters(procedure);
  const uint32_t count = list_count(parameters);
  // The last argument is pushed last, so it lies nearest the frame: FP + 8.
  for (uint32_t i = 0; i < count; ++i) {
    const symbol_ref parameter = list_symbol(parameters, i);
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

void begin_procedure_body(symbol_ref procedure) {
  if (!procedure) return;
  enter(procedure);
  codegen.storage_class = storage_kind::local;
  current_context.frame_offset = 0;
  codegen.frame_size = 0;
  const type_ref result = procedure_result_type(procedure);
  if (result && result != none_type())
    current_context.result_variable = declare_variable(symbol_name(procedure), result, set_up::here);
  current_context.exit_label = new_label("_FUNCEXIT_");
}

void end_procedure_body(symbol_ref procedure) {
  if (context_owner != procedure || !procedure) return;
  place_label(current_context.exit_label);
  set_procedure_frame_size(procedure, static_cast<int32_t>(codegen.frame_size));
  set_symbol_flag(procedure, SYMF_BODY_COMPILED);
  leave();
  codegen.storage_class = storage_kind::global;
  codegen.static_locals = false;
}

symbol_ref procedure_result_variable() { return current_context.result_variable; }
symbol_ref procedure_exit_label() { return current_context.exit_label; }

symbol_ref begin_field() {
  const type_ref type = new_type(TYPE_FIELD_RECORD);
  const symbol_ref buffer = declare_variable(auto_variable_name(type), type, set_up::here);
  if (!buffer) return {};
  codegen.saved_class = codegen.storage_class;
  codegen.storage_class = storage_kind::field;
  codegen.field_buffer = buffer;
  push_scope(buffer);
  return buffer;
}

void end_field(symbol_ref buffer) {
  if (!buffer || codegen.field_buffer != buffer) return;
  codegen.storage_class = codegen.saved_class;
  codegen.field_buffer = {};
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

void emit_restore(symbol_ref label) {
  if (!label) emit_push16(0);
  else emit_symbol_ref(label, true);
  emit_escape(ESC_RESTORE);
}

symbol_ref begin_type(const std::string& name) {
  if (codegen.storage_class != storage_kind::global && codegen.storage_class != storage_kind::local) {
    raise_error(ERR_SYNTAX);
    return {};
  }
  if (find_symbol(name, lookup::all_scopes)) {
    raise_error(ERR_DUPLICATE_DEFINITION);
    return {};
  }
  const symbol_ref symbol = new_symbol(name, SYM_TYPE);
  if (!symbol) return {};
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

