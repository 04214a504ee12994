// Declarations and procedures: placeholders until the declaration compiler is in.
#include "compiler/frontend/declarations.h"

#include "vm/error.h"

namespace {
// Implicit declaration is on by default; only reset_declarations writes these flags, so
// in_type_block is always false here.
bool implicit_flag = true;
bool type_open = false;

// Every statement compiler and emit_procedure_call in this file raises ERR_FEATURE_UNAVAILABLE,
// whatever the tokens are.
void unavailable() { raise_error(ERR_FEATURE_UNAVAILABLE); }
}  // namespace

void reset_declarations() {
  // Restores the defaults so that one compilation sees none of the previous one's declaration
  // state.
  implicit_flag = true;
  type_open = false;
}
bool implicit_declaration_enabled() { return implicit_flag; }
bool in_type_block() { return type_open; }

void compile_dim() { unavailable(); }
void compile_redim() { unavailable(); }
void compile_deftype() { unavailable(); }
void compile_type() { unavailable(); }
void compile_end_type() { unavailable(); }
void compile_type_member() { unavailable(); }
void compile_declare() { unavailable(); }
void compile_sub() { unavailable(); }
void compile_function() { unavailable(); }
void compile_end_procedure() { unavailable(); }
void compile_exit_procedure() { unavailable(); }
void compile_def_fn() { unavailable(); }
void compile_call() { unavailable(); }
void compile_pragma() { unavailable(); }
void emit_procedure_call(uint32_t, bool) { unavailable(); }
