// Variable storage and access: declaration by storage class, addresses, loads, stores,
// conversions, typed operations, string constants, and the set-up and release code of
// strings, fixed-length strings, records, FIELD buffers and arrays.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/lexer/handles.h"
#include "vm/opcodes.h"

// emit_address flags.
constexpr int ADDRESS_SUBSCRIPTED = 1;  // subscripts are on the stack: an array element
constexpr int ADDRESS_HANDLE = 2;       // load the handle the variable holds

// Where declare_variable puts a new variable's set-up code.
enum class set_up {
  here,      // at the current code position
  on_entry,  // on entry of its procedure (of the main program for globals)
};
// A new variable of the current scope with storage by the current class. An existing
// array of the scope is re-dimensioned instead; any other existing name is 2025.
// Returns the symbol.
symbol_ref declare_variable(const std::string& name, type_ref type, set_up when);
// Segment and offset of a new variable by the current storage class.
void allocate_storage(symbol_ref variable);

// Pushes the address of a variable (a fixed-length string or FIELD variable pushes its
// length or width first).
void emit_address(symbol_ref variable, int flags);
// Address on the stack -> value, for numeric types; other types stay references.
void emit_load(symbol_ref variable);
void emit_load_type(type_ref type);
// Value on top, address below: converts source -> target and stores.
void emit_store(type_ref target_type, type_ref source_type, bool left_justify);
void emit_convert(type_ref from, type_ref to);  // ERR_TYPE_MISMATCH where no conversion exists
// A generic (LONG) opcode turned into the one of type.
void emit_typed_op(op generic, type_ref type);
// A string literal: counted text in the data segment, copied into a temporary whose
// descriptor stays on the stack.
void emit_string_constant(const std::string& text);
void emit_var_init(symbol_ref variable, bool redimension);
void emit_var_release(symbol_ref variable);
