// Declarations and procedures: DIM, REDIM, DEFtype, TYPE, DECLARE, SUB, FUNCTION,
// DEF FN, CALL and PRAGMA, with the declaration state the other parsers consult.
#pragma once
#include <cstdint>

// Declaration state, reset at the start of every compilation.
void reset_declarations();
// Whether a variable used before any declaration is declared by that use.
bool implicit_declaration_enabled();
// True between TYPE and END TYPE.
bool in_type_block();

// Statement compilers; each starts at the statement's first token.
void compile_dim();          // DIM, COMMON
void compile_redim();        // REDIM
void compile_deftype();      // DEFINT, DEFLNG, DEFSNG, DEFDBL, DEFSTR
void compile_type();         // TYPE name
void compile_end_type();     // END TYPE
void compile_type_member();  // name AS type, inside TYPE ... END TYPE
void compile_declare();      // DECLARE SUB|FUNCTION
void compile_sub();          // SUB
void compile_function();     // FUNCTION
void compile_end_procedure();   // END SUB, END FUNCTION
void compile_exit_procedure();  // EXIT SUB, EXIT FUNCTION
void compile_def_fn();       // DEF FN (DEF already consumed)
void compile_call();         // CALL name, or a statement that starts with a SUB's name
void compile_pragma();       // PRAGMA

// A call of procedure with its arguments (the name already consumed); a FUNCTION leaves
// its result on the stack and its type on the expression type stack.
void emit_procedure_call(uint32_t procedure, bool parenthesised);
