// The expression compiler: precedence parsing, operand balancing and conversions,
// emitted as the source is read, with a compile-time stack of the value types.
#pragma once
#include <cstdint>

#include "compiler/lexer/handles.h"

// ---- the expression type stack, parallel to the machine stack at compile time
void reset_expression_stack();
void push_expression_type(type_ref type);
type_ref pop_expression_type();  // ERR_INTERNAL and none on an empty stack
int expression_stack_depth();
void truncate_expression_stack(int depth);  // back to an earlier depth after a retry
// ERR_INTERNAL "Expression stack is not empty" unless the stack is empty.
void check_expression_stack();

// ---- value classes of the type rules
bool is_integer_type(type_ref type);  // INTEGER or LONG
bool is_numeric_type(type_ref type);  // INTEGER, LONG, SINGLE or DOUBLE
bool is_string_type(type_ref type);   // dynamic or fixed-length string
type_ref integer_type();
type_ref long_type();
type_ref single_type();
type_ref double_type();

// One expression at the loosest level. With a wanted type (not none) its value is
// converted to it and its type popped; with none the type stays on the type stack.
void parse_expression(type_ref wanted);
// Converts the value on top of the stack from actual to wanted (ERR_TYPE_MISMATCH where impossible;
// a wanted type other than the five value types accepts anything).
void convert_value(type_ref actual, type_ref wanted);
// A call of a built-in function whose keyword is the current token; leaves the value
// on the stack and its type on the type stack.
void compile_builtin_function();
// The parenthesised part of SYS, as statement or function: "(n, arguments...)" calls
// escape n with each argument pushed with its own type.
void compile_sys_call();
// LBOUND, UBOUND or SPC called at the current identifier: compiles the call and gives
// true; false (nothing consumed) where the name means something of the program's own.
bool compile_named_builtin();
// Whether a token code starts a built-in function in an expression.
bool is_function_token(int16_t code);
