// The expression compiler: precedence parsing, operand balancing and conversions,
// emitted as the source is read, with a compile-time stack of the value types.
#pragma once
#include <cstdint>

// ---- the expression type stack, parallel to the machine stack at compile time
void reset_expression_stack();
void push_expression_type(uint32_t type);
uint32_t pop_expression_type();  // ERR_INTERNAL and 0 on an empty stack
int expression_stack_depth();
void truncate_expression_stack(int depth);  // back to an earlier depth after a retry
// ERR_INTERNAL "Expression stack is not empty" unless the stack is empty.
void check_expression_stack();

// ---- value classes of the type rules
bool is_integer_type(uint32_t type);  // INTEGER or LONG
bool is_numeric_type(uint32_t type);  // INTEGER, LONG, SINGLE or DOUBLE
bool is_string_type(uint32_t type);   // dynamic or fixed-length string
uint32_t integer_type();
uint32_t long_type();
uint32_t single_type();
uint32_t double_type();

// One expression at the loosest level. With a wanted type (not 0) its value is
// converted to it and its type popped; with 0 the type stays on the type stack.
void parse_expression(uint32_t wanted);
// The operators of one precedence level (8 loosest, 0 a signed primary) and tighter.
void parse_level(int level);
// Converts the value on top of the stack from actual to wanted (ERR_TYPE_MISMATCH where impossible;
// a wanted type other than the five value types accepts anything).
void convert_value(uint32_t actual, uint32_t wanted);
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
