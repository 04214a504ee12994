// Declarations and procedures: DIM, REDIM, DEFtype, TYPE, DECLARE, SUB, FUNCTION,
// DEF FN, CALL and PRAGMA, with the declaration state the other parsers consult.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lexer/handles.h"

// Declaration state, reset at the start of every compilation.
void reset_declarations();
// Whether a variable used before any declaration is declared by that use.
bool implicit_declaration_enabled();
// True between TYPE and END TYPE.
bool in_type_block();
// The SUB or FUNCTION whose definition is being compiled, 0 outside one.
symbol_ref current_procedure();
// At the end of the source: ERR_BLOCK_LEFT_OPEN for a TYPE, SUB or FUNCTION still open.
void check_definitions_closed();

// Statement compilers; each starts at the statement's first token.
void compile_dim();          // DIM, COMMON
void compile_redim();        // REDIM
void compile_deftype();      // DEFINT, DEFLNG, DEFSNG, DEFDBL, DEFSTR
void compile_type();         // TYPE name
void compile_end_type();     // END TYPE
void compile_type_member();  // name [(bounds)] AS type, inside TYPE ... END TYPE
void compile_declare();      // DECLARE SUB|FUNCTION
void compile_procedure(int16_t keyword);  // SUB or FUNCTION (the keyword)
void compile_end_procedure();   // END SUB, END FUNCTION
void compile_exit_procedure();  // EXIT SUB, EXIT FUNCTION
void compile_def_fn();       // DEF FN (DEF already consumed)
void compile_call();         // CALL name, or a statement that starts with a SUB's name
void compile_pragma();       // PRAGMA
void compile_option_base();  // BASE 0|1 (OPTION already consumed)
void compile_static();       // STATIC name [AS type], ... in a procedure
void compile_shared();       // SHARED name[()] [AS type], ... in a procedure

// What parse_declaration declares.
enum class declaration_mode {
  dim,        // DIM, COMMON
  redim,      // REDIM: an existing array is re-dimensioned
  parameter,  // parameter of a SUB, FUNCTION or DEF FN
  prototype,  // parameter of a DECLARE: the name may be left out
};

// Declarations separated by "," in one mode.
void parse_declaration_list(declaration_mode mode);
// One declaration: name, optional bounds or "()", optional AS type. Returns the
// variable (0 after an error).
symbol_ref parse_declaration(declaration_mode mode, int position);
// "(" bounds ")" with their code emitted: an array type (existing_array, or a new one),
// or existing_array unchanged when no "(" follows.
type_ref parse_array_bounds(type_ref existing_array);
// ANY, INTEGER, LONG, SINGLE, DOUBLE, STRING, STRING * n, or a TYPE's name.
type_ref parse_type_name();
// One dimension of an array member of a TYPE.
struct member_bound {
  int32_t lower, upper;
};
// The bounds of an array member of a TYPE, or nullptr for any other member.
const std::vector<member_bound>* member_array_bounds(symbol_ref member);
// "(" declarations ")" of a procedure, if a "(" follows.
void parse_parameter_list(symbol_ref procedure, bool in_declare);

// The procedure a name in an expression calls, 0 for none: a known procedure; a
// FUNCTION of the scanned headers, declared at this first call; or, for a name
// without suffix that names nothing yet, the FUNCTION of that name with a suffix
// (the one the DEFtype in force gives first).
symbol_ref function_for_call(const std::string& name);
// The SUB a statement starting with name calls, 0 for none: a known procedure, or a SUB
// of the scanned headers, declared at this first call.
symbol_ref sub_for_call(const std::string& name);

// A call of procedure with its arguments (the name already consumed); a FUNCTION leaves
// its result on the stack and its type on the expression type stack.
void emit_procedure_call(symbol_ref procedure, bool parenthesised);
