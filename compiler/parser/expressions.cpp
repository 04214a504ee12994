// The expression compiler: precedence levels, unary operators, primaries, operand
// balancing, the operation table, conversions and the expression type stack.
#include "compiler/parser/expressions.h"

#include <cmath>
#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/declarations.h"
#include "compiler/parser/statements.h"
#include "rtl/number_text.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/round.h"

namespace {
std::vector<type_ref> type_stack;

// The value classes that decide balancing and the operation emitted.
enum value_class { V_INTEGER, V_SINGLE, V_DOUBLE, V_STRING, V_OTHER };

value_class class_of(type_ref type) {
  switch (type_kind(type)) {
    case TYPE_SCALAR:
      switch (type_scalar_code(type)) {
        case SCALAR_INTEGER:
        case SCALAR_LONG: return V_INTEGER;
        case SCALAR_SINGLE: return V_SINGLE;
        case SCALAR_DOUBLE: return V_DOUBLE;
        default: return V_OTHER;
      }
    case TYPE_STRING:
    case TYPE_FIXED_STRING: return V_STRING;
    default: return V_OTHER;
  }
}

type_ref type_of_class(value_class c) {
  switch (c) {
    case V_INTEGER: return integer_type();
    case V_SINGLE: return single_type();
    case V_DOUBLE: return double_type();
    default: return string_type();
  }
}

constexpr int NO_LEVEL = -1;  // not a binary operator: matches no level
constexpr int MAX_LEVEL = 8;   // the loosest, OR and XOR

int level_of(int16_t token) {
  switch (token) {
    case KW_OR:
    case KW_XOR: return MAX_LEVEL;
    case KW_AND: return 7;
    case TK_LT:
    case TK_LE:
    case TK_GT:
    case TK_GE: return 6;
    case TK_EQ:
    case TK_NE: return 5;
    case TK_PLUS:
    case TK_MINUS: return 4;
    case TK_STAR:
    case TK_SLASH:
    case TK_BACKSLASH:
    case KW_MOD: return 3;
    case TK_CARET: return 2;
    default: return NO_LEVEL;
  }
}

bool is_comparison(int16_t token) { return token >= TK_EQ && token <= TK_GE; }

op zero_test(int16_t token) {
  switch (token) {
    case TK_EQ: return op::EQZ;
    case TK_NE: return op::NEZ;
    case TK_LT: return op::LTZ;
    case TK_GT: return op::GTZ;
    case TK_LE: return op::LEZ;
    default: return op::GEZ;
  }
}

// Brings both operands to one class with the machine's swap and convert operations;
// the right operand R is on top, the left L below it.
value_class balance(value_class left, value_class right, int16_t token) {
  if (left == V_OTHER || right == V_OTHER || (left == V_STRING) != (right == V_STRING)) {
    raise_error(ERR_TYPE_MISMATCH);
    return V_OTHER;
  }
  if (left == V_STRING) return V_STRING;
  if (left == V_INTEGER && right == V_INTEGER) {
    if (token != TK_SLASH && token != TK_CARET) return V_INTEGER;
    emit_op(op::CVTLS);
    emit_op(op::SWAP44);
    emit_op(op::CVTLS);
    emit_op(op::SWAP44);
    return V_SINGLE;
  }
  if (left == right) return left;
  if (left == V_INTEGER && right == V_SINGLE) {
    emit_op(op::SWAP44);
    emit_op(op::CVTLS);
    emit_op(op::SWAP44);
    return V_SINGLE;
  }
  if (right == V_DOUBLE) {  // L is INTEGER or SINGLE, 4 bytes under 8
    emit_op(op::SWAP48);
    emit_op(left == V_INTEGER ? op::CVTLD : op::CVTSD);
    emit_op(op::SWAP88);
    return V_DOUBLE;
  }
  if (left == V_SINGLE) {  // R is INTEGER
    emit_op(op::CVTLS);
    return V_SINGLE;
  }
  emit_op(right == V_INTEGER ? op::CVTLD : op::CVTSD);  // L is DOUBLE
  return V_DOUBLE;
}

// AND, OR and XOR on SINGLE or DOUBLE operands work on the values rounded to LONG:
// the bit patterns of floating-point numbers mean nothing to a BASIC program.
void logical_operands_to_long(value_class c) {
  if (c == V_SINGLE) {
    emit_op(op::CVTSL);
    emit_op(op::SWAP44);
    emit_op(op::CVTSL);
    emit_op(op::SWAP44);
  } else if (c == V_DOUBLE) {
    emit_op(op::CVTDL);   // D l
    emit_op(op::SWAP84);  // l D
    emit_op(op::CVTDL);
    emit_op(op::SWAP44);
  }
}

void emit_concatenation() {
  const symbol_ref result = temp_variable(string_type(), true);
  emit_address(result, ADDRESS_HANDLE);
  emit_escape(ESC_STR_CONCAT);
  emit_address(result, ADDRESS_HANDLE);
}

// Emits the operation of token on balanced operands; returns the result type.
type_ref emit_operation(int16_t token, value_class c) {
  if (is_comparison(token)) {
    if (c == V_STRING) emit_escape(ESC_STR_COMPARE);
    else emit_typed_op(op::CMPL, type_of_class(c));
    emit_op(zero_test(token));
    return integer_type();
  }
  if (c == V_STRING) {
    if (token != TK_PLUS) {
      raise_error(ERR_SYNTAX);
      return type_ref{};
    }
    emit_concatenation();
    return string_type();
  }
  const type_ref type = type_of_class(c);
  auto typed = [&](op generic) { emit_typed_op(generic, type); };
  switch (token) {
    case TK_PLUS: typed(op::ADDL); break;
    case TK_MINUS: typed(op::SUBL); break;
    case TK_STAR: typed(op::MULL); break;
    case TK_SLASH: typed(op::DIVL); break;  // never INTEGER: balanced to SINGLE
    case TK_BACKSLASH:
      typed(op::DIVL);
      if (c == V_SINGLE) emit_op(op::IDIVFIXS);
      if (c == V_DOUBLE) emit_op(op::IDIVFIXD);
      break;
    case KW_MOD: typed(op::MODL); break;
    case TK_CARET: emit_op(c == V_DOUBLE ? op::POWD : op::POWS); break;
    case KW_AND:
    case KW_OR:
    case KW_XOR:
      logical_operands_to_long(c);
      emit_op(token == KW_AND ? op::ANDL : token == KW_OR ? op::ORL : op::XORL);
      return integer_type();
    default: break;
  }
  return type;
}

void emit_unary(int16_t token, type_ref type) {
  const value_class c = class_of(type);
  if (c != V_INTEGER && c != V_SINGLE && c != V_DOUBLE) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  if (token == TK_PLUS) return;
  if (token == TK_MINUS) emit_op(c == V_INTEGER ? op::NEGL : c == V_SINGLE ? op::NEGS : op::NEGD);
  else emit_op(c == V_INTEGER ? op::NOTL : c == V_SINGLE ? op::NOTS : op::NOTD);
}

// Most literals are a few plain digits, whose value needs no general conversion.
double literal_value(std::string_view text) {
  if (text.empty() || text.size() > 9) return val_of_text(text);
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return val_of_text(text);
    value = value * 10 + (c - '0');
  }
  return value;
}

void compile_constant() {
  const type_ref type = token_value();
  if (type_kind(type) == TYPE_STRING) {
    emit_string_constant(token_text(true));
  } else {
    const double value = literal_value(token_view());
    switch (type_scalar_code(type)) {
      case SCALAR_INTEGER: emit_push16(round_to_long(value)); break;
      case SCALAR_LONG: emit_push32(round_to_long(value)); break;
      case SCALAR_SINGLE: emit_push_single(double_to_single(value)); break;
      default: emit_push_double(value); break;
    }
  }
  push_expression_type(type);
  expect_token(TK_CONSTANT);
}

void compile_identifier_primary() {
  if (compile_named_builtin()) return;
  const std::string name = upper_name(token_view());
  const symbol_ref symbol = find_symbol(name, lookup::all_scopes);
  symbol_ref procedure;
  if (symbol_kind(symbol) == SYM_PROCEDURE) procedure = symbol;
  else if (!symbol) procedure = function_for_call(name);
  else if (symbol_kind(current_scope()) == SYM_PROCEDURE && symbol_name(current_scope()) == name)
    procedure = current_scope();  // inside FUNCTION F, F names a recursive call
  if (!procedure) {
    parse_reference(reference_kind::value, &symbol);
    return;
  }
  if (type_kind(procedure_result_type(procedure)) == TYPE_NONE) {
    raise_error(ERR_TYPE_MISMATCH);  // a SUB has no value
    return;
  }
  expect_token(TK_IDENTIFIER);
  emit_procedure_call(procedure, true);
}

void compile_primary() {
  const int16_t token = token_kind();
  if (error_pending()) return;
  if (is_function_token(token)) {
    compile_builtin_function();
  } else if (token == TK_CONSTANT) {
    compile_constant();
  } else if (token == TK_IDENTIFIER) {
    compile_identifier_primary();
  } else if (token == TK_LPAREN) {
    expect_token(TK_LPAREN);
    parse_expression(type_ref{});
    if (!error_pending()) expect_token(TK_RPAREN);
  } else {
    raise_error(ERR_SYNTAX);
  }
}

// [NOT] [+|-] primary
void compile_unary() {
  int16_t not_token = 0, sign_token = 0;
  if (token_kind() == KW_NOT) {
    not_token = KW_NOT;
    expect_token(KW_NOT);
  }
  const int16_t token = token_kind();
  if (token == TK_PLUS || token == TK_MINUS) {
    sign_token = token;
    expect_token(token);
  }
  compile_primary();  // a second sign or a NOT here cannot start a primary: ERR_SYNTAX
  if (error_pending()) return;
  for (int16_t t : {sign_token, not_token}) {
    if (t == 0) continue;
    const type_ref type = pop_expression_type();
    emit_unary(t, type);
    if (error_pending()) return;
    push_expression_type(type);
  }
}

// The operation of token on the two values on top of the stack.
void reduce(int16_t token) {
  const type_ref right = pop_expression_type();
  const type_ref left = pop_expression_type();
  const value_class c = balance(class_of(left), class_of(right), token);
  if (error_pending()) return;
  const type_ref result = emit_operation(token, c);
  if (error_pending()) return;
  push_expression_type(result);
}

// Operands and binary operators in one loop. An operator waits until the next one is
// of its level or looser, so each is emitted where nested calls per level would emit it,
// without a call per level for every operand.
void parse_operators() {
  struct waiting {
    int16_t token;
    int level;
  };
  waiting stack[MAX_LEVEL];  // levels strictly rise from top to bottom, so this is room
  int depth = 0;
  compile_unary();
  while (!error_pending()) {
    const int16_t token = token_kind();
    const int level = level_of(token);
    if (level == NO_LEVEL || error_pending()) break;
    for (; depth > 0 && stack[depth - 1].level <= level; --depth) {
      reduce(stack[depth - 1].token);
      if (error_pending()) return;
    }
    stack[depth++] = {token, level};
    expect_token(token);
    compile_unary();
  }
  for (; depth > 0 && !error_pending(); --depth) reduce(stack[depth - 1].token);
}
}  // namespace

void reset_expression_stack() { type_stack.clear(); }
void push_expression_type(type_ref type) { type_stack.push_back(type); }
type_ref pop_expression_type() {
  if (type_stack.empty()) {
    raise_error(ERR_INTERNAL);
    set_error_text("Expression stack is empty");
    return type_ref{};
  }
  const type_ref type = type_stack.back();
  type_stack.pop_back();
  return type;
}
int expression_stack_depth() { return static_cast<int>(type_stack.size()); }
void truncate_expression_stack(int depth) {
  if (depth >= 0 && depth < expression_stack_depth()) type_stack.resize(depth);
}
void check_expression_stack() {
  if (type_stack.empty()) return;
  raise_error(ERR_INTERNAL);
  set_error_text("Expression stack is not empty");
}

bool is_integer_type(type_ref type) { return class_of(type) == V_INTEGER; }
bool is_numeric_type(type_ref type) {
  const value_class c = class_of(type);
  return c == V_INTEGER || c == V_SINGLE || c == V_DOUBLE;
}
bool is_string_type(type_ref type) { return class_of(type) == V_STRING; }
type_ref integer_type() { return scalar_type(SCALAR_INTEGER); }
type_ref long_type() { return scalar_type(SCALAR_LONG); }
type_ref single_type() { return scalar_type(SCALAR_SINGLE); }
type_ref double_type() { return scalar_type(SCALAR_DOUBLE); }

void parse_expression(type_ref wanted) {
  parse_operators();
  if (error_pending() || !wanted) return;
  convert_value(pop_expression_type(), wanted);
}

void convert_value(type_ref actual, type_ref wanted) {
  const value_class want = class_of(wanted);
  if (want == V_OTHER) return;  // ANY and the like take every value unchanged
  const value_class have = class_of(actual);
  if (have == V_OTHER || (have == V_STRING) != (want == V_STRING)) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  if (have != want) emit_convert(type_of_class(have), type_of_class(want));
}
