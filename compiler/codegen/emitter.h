// The code generator's foundation: code buffers, primitive emitters, labels and
// fixups, statement records, the mark stack, temporaries, per-procedure contexts,
// and program and procedure frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lexer/handles.h"
#include "image/image_format.h"
#include "image/program_record.h"
#include "vm/opcodes.h"

// Storage classes: where declare_variable puts a new variable.
enum class storage_kind : int16_t {
  global = 1,     // BSS
  local = 2,      // stack frame of a procedure body
  declare = 3,    // DECLARE parameter list: no storage
  parameter = 4,  // SUB or FUNCTION parameter list
  member = 5,     // TYPE member
  field = 6,      // FIELD variable
};

// A growable byte buffer in the compiler's memory store.
struct code_buffer {
  uint32_t base = 0;      // TVM address of the bytes, 0 before the first growth
  uint32_t capacity = 0;
  uint32_t size = 0;      // offset of the next byte
};

// Everything that belongs to the code of one procedure or of the main program;
// swapped in and out as procedures are entered and left (68 bytes when saved).
struct codegen_context {
  code_buffer code;              // words 0-2
  int32_t frame_offset = 0;      // locals are allocated downwards from 0
  uint32_t fixups = 0;           // table of 10-byte fixup records
  uint32_t lines = 0;            // compiler line table (16-byte records)
  uint32_t statements = 0;       // table of 4-byte statement code offsets
  list_ref data_list;            // 8-byte DATA entries: code offset, counted text
  list_ref free_temps;           // temporary variable symbols free for reuse
  list_ref used_temps;           // temporaries taken by the current statement
  int32_t label_counter = 0;
  int32_t temp_counter = 0;
  symbol_ref result_variable;    // FUNCTION being compiled: its result variable
  symbol_ref exit_label;         // "_MODEXIT_" or "_FUNCEXIT_"
  int32_t line_file = 0;         // open line record: file index (0: none open),
  int32_t line_number = 0;       //   0-based line,
  int32_t line_start = 0;        //   first code offset
};
static_assert(sizeof(codegen_context) == 68);



// DATA list entry of a context: code offset of the statement, counted text block.
struct data_entry {
  uint32_t code_offset;
  uint32_t text;
};

// Releases what a context owns apart from the line table, which the caller merges.
void free_context_tables(codegen_context& c);
fixup_record read_fixup(uint32_t table, int32_t index);

// One per compilation.
struct codegen_state {
  symbol_ref program;            // symbol "PROGRAM"
  code_buffer data;              // initialised data segment
  uint32_t bss_size = 0;
  uint32_t stack_size = 0;
  storage_kind storage_class = storage_kind::global;
  storage_kind saved_class = storage_kind::global;
  uint32_t frame_size = 0;       // total size of the current procedure's locals
  // Never read, but its block stays: a program run after the shell compiled it sees
  // heap addresses that depend on every block the compiler made.
  list_ref on_targets;
  bool dos_required = false;     // a statement only the DOS runtime runs
  std::vector<uint32_t> mark_stack;  // saved code positions
  uint32_t data_placeholder = 0; // code offset of the main prologue's DATA address
  symbol_ref field_buffer;       // FIELD buffer variable between begin_field and end_field
  int16_t array_base = 0;        // OPTION BASE: lower bound when none is written
  bool array_declared = false;   // an array exists: OPTION BASE comes too late
  // STATIC: new locals other than arrays and temporaries keep their values between
  // calls (BSS storage, set up and released by the main program).
  bool static_locals = false;
  program_record linked;         // filled by the last successful end_program
  uint32_t line_seen = 0;        // serial of the last source line the line table followed
};

extern codegen_context current_context;
extern codegen_state codegen;

// ---- Buffers and primitive emitters (all append to the current code buffer).

// Grows buffer for n more bytes: first 1024 (or 2n), later 2 * (size + n).
void ensure_capacity(code_buffer& buffer, uint32_t n);
void emit_byte(uint8_t value);
void emit_word(uint16_t value);
void emit_dword(uint32_t value);
void emit_single(float value);
void emit_double(double value);
void emit_block(uint32_t address, uint32_t length);  // bytes from the memory store
// An opcode without inline operand, or with one sized by the opcode (PUSH8 1 byte,
// PUSH16 and ESC 2, PUSH32, RESERVE, FRAMEADDR, DROPN, RETN 4). Floating constants go
// through emit_push_single / emit_push_double; jump tables through emit_dword.
void emit_op(op code);
void emit_op(op code, int32_t operand);
void emit_push16(int32_t value);  // PUSH16, low 16 bits
void emit_push32(int32_t value);  // PUSH32
void emit_push_single(float value);
void emit_push_double(double value);
// ESC and the number; ESC_STATEMENT_END only in the global and local storage classes.
void emit_escape(int16_t number);
uint32_t code_position();
// Appends bytes to the data segment; returns the offset where they start.
uint32_t emit_data(const void* bytes, uint32_t length);

// ---- Labels, symbol references and fixups.

// Existing label of the current scope, or a new one (empty name: automatic name).
// Another kind of symbol under that name: 2025.
symbol_ref new_label(const std::string& name);
// Places the label at the current code position; a placed label is 2025.
void place_label(symbol_ref label);
// Looks in every scope; absent: new_label; neither label nor procedure: 2026.
symbol_ref find_or_create_label(const std::string& name);
std::string line_label_name(int32_t number);  // "_LN_" + number
// Optional PUSH32, then a symbol fixup and a zero dword.
void emit_symbol_ref(symbol_ref symbol, bool push);
// One 10-byte record: kind FIXUP_RESOLVED (target an offset in segment base) or
// FIXUP_SYMBOLIC (target a symbol); place is the segment of the patched dword.
void add_fixup(uint32_t table, int kind, int place, uint32_t offset, int base, uint32_t target);

// ---- Statements.

// Checkpoint escape, statement table entry, temporaries of the statement freed.
void end_statement();

// ---- Mark stack: discard code emitted since a mark.

void mark_push();
void mark_pop(bool keep);  // empty stack: ERR_INTERNAL "Code generator mark stack underflow"

// ---- Automatic names and temporaries.

std::string auto_label_name();              // "_AUTO_LBL_" + counter
std::string auto_variable_name(type_ref type);  // "_AUTO_VAR_" + counter + suffix
// A free temporary of exactly that type, or a new automatic variable; with release it
// becomes free again at the next end_statement.
symbol_ref temp_variable(type_ref type, bool release);

// ---- Settings.

void set_stack_size(int32_t kilobytes);
void mark_dos_required();

// ---- Program, procedures, TYPE and FIELD blocks.

// Fresh symbol table, source map, PROGRAM symbol and context, class 1.
void begin_program();
// Closes the main program's context and places its exit label, for the link step;
// a procedure still open is ERR_INTERNAL.
bool close_main_context();
symbol_ref begin_declare(const std::string& name);  // class 3
void end_declare(symbol_ref procedure);
symbol_ref begin_procedure(const std::string& name);  // class 4
void end_parameters(symbol_ref procedure);            // parameter offsets 8, 12 ...
void begin_procedure_body(symbol_ref procedure);      // class 2
void end_procedure_body(symbol_ref procedure);
// For the procedure being compiled: its FUNCTION result variable, its exit label.
symbol_ref procedure_result_variable();
symbol_ref procedure_exit_label();
// FIELD statement: the buffer variable, class 6 until end_field.
symbol_ref begin_field();
void end_field(symbol_ref buffer);
void add_data_statement(const std::string& text);
void emit_restore(symbol_ref label);  // label 0: RESTORE without a target
symbol_ref begin_type(const std::string& name);  // class 5; returns the TYPE symbol
void end_type();
