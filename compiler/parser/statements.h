// The statement layer: the dispatcher, assignments, assignable references, procedure
// arguments, and the compiled forms of the runtime library's statements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lexer/handles.h"

// What parse_reference reads and leaves on the stack.
enum class reference_kind {
  argument,      // procedure argument: whole arrays A() allowed, no handle load
  target,        // assignable place: subscripts, the handle loaded
  for_variable,  // FOR variable: a plain name without subscripts
  array,         // looked up under the array name
  value,         // as target, then the value loaded
};

// Compiles one statement starting at the current token.
void compile_statement();
// Parses a reference, emits its address and pushes its type on the expression type
// stack. Returns the variable symbol (0 after an error). A caller that has just looked
// up the name as written passes what it found, so it is not looked up again.
symbol_ref parse_reference(reference_kind kind, const symbol_ref* looked_up = nullptr);
// The variable named name (array form: looked up under its array name), declared
// implicitly when allowed; looked_up as above, for the plain form only.
symbol_ref find_variable(const std::string& name, bool array_form, const symbol_ref* looked_up = nullptr);
// The symbol name of the array written name: X% -> X_A%.
std::string array_symbol_name(const std::string& name);
// LET, LSET or RSET with the keyword already consumed (LET for a bare assignment);
// looked_up as for parse_reference.
void compile_assignment(int16_t keyword, const symbol_ref* looked_up = nullptr);

// A copy-back record: a fixed-length string passed to a STRING parameter.
struct copy_back {
  symbol_ref length_temp;   // LONG temporary holding the field's length
  symbol_ref address_temp;  // LONG temporary holding the field's address
  symbol_ref string_temp;   // STRING temporary passed to the procedure
};
// The arguments of a call of procedure, every one pushed as an address; records to copy
// back after the call are appended to back.
void compile_arguments(symbol_ref procedure, bool parenthesised, std::vector<copy_back>& back);
// Emits the copy-back code of the records in back and empties it.
void emit_copy_back(std::vector<copy_back>& back);

// Whether the current token ends a statement (":", end of line, end of file, ELSE).
bool at_statement_end();
