// Calls of the built-in functions in expressions: operands pushed as the runtime
// escapes take them, then the escape (or a few machine instructions).
#include <cmath>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "rtl/number_text.h"
#include "vm/error.h"
#include "vm/escapes.h"

namespace {
void open_paren() { expect_token(TK_LPAREN); }
void close_paren() {
  if (ok()) expect_token(TK_RPAREN);
}
void comma() {
  if (ok()) expect_token(TK_COMMA);
}
void argument(type_ref wanted) {
  if (ok()) parse_expression(wanted);
}

// A string result goes to a statement temporary whose handle is pushed twice: the
// escape overwrites one, the other stays as the value.
void begin_string_result() {
  const symbol_ref result = temp_variable(string_type(), true);
  emit_address(result, ADDRESS_HANDLE);
  emit_op(op::DUP4);
}

void finish(int16_t escape, type_ref result_type) {
  if (!ok()) return;
  emit_escape(escape);
  push_expression_type(result_type);
}

// NAME(x) with x converted to wanted, then the escape.
void one_argument(int16_t escape, type_ref wanted, type_ref result_type) {
  open_paren();
  argument(wanted);
  close_paren();
  finish(escape, result_type);
}

void string_function(int16_t escape, type_ref wanted) {
  begin_string_result();
  one_argument(escape, wanted, string_type());
}

// An argument of any type; returns its type (0 after an error).
type_ref any_argument() {
  if (!ok()) return type_ref{};
  parse_expression(type_ref{});
  return ok() ? pop_expression_type() : type_ref{};
}

// LBOUND(array [, dim]) / UBOUND(...): the array's descriptor, the dimension (1 when
// not given), the escape. Only an array the program already has can be asked.
void compile_bound(int16_t escape) {
  expect_token(TK_IDENTIFIER);
  open_paren();
  if (!ok()) return;
  const symbol_ref array =
      token_kind() == TK_IDENTIFIER ? find_symbol(array_symbol_name(upper_name(token_view())), lookup::all_scopes) : symbol_ref{};
  if (!array || symbol_kind(array) != SYM_VARIABLE || type_kind(variable_type(array)) != TYPE_ARRAY) {
    raise_error(token_kind() == TK_IDENTIFIER ? ERR_TYPE_MISMATCH : ERR_SYNTAX);
    return;
  }
  expect_token(TK_IDENTIFIER);
  if (accept_token(TK_LPAREN)) expect_token(TK_RPAREN);  // LBOUND(a()) names the array too
  if (!ok()) return;
  emit_address(array, ADDRESS_HANDLE);
  if (accept_token(TK_COMMA)) argument(integer_type());
  else emit_push16(1);
  close_paren();
  finish(escape, long_type());
}

void compile_abs() {
  open_paren();
  const type_ref type = any_argument();
  close_paren();
  if (!ok()) return;
  if (is_integer_type(type)) {
    finish(ESC_ABS_LONG, type);
  } else if (is_numeric_type(type) && !is_string_type(type)) {
    convert_value(type, double_type());
    finish(ESC_ABS_DOUBLE, double_type());
  } else {
    raise_error(ERR_TYPE_MISMATCH);
  }
}

// SGN compares with zero of the operand's type, so SGN(0) is 0.
void compile_sgn() {
  open_paren();
  const type_ref type = any_argument();
  close_paren();
  if (!ok()) return;
  if (is_integer_type(type)) {
    emit_push16(0);
    emit_op(op::CMPL);
  } else if (type == single_type()) {
    emit_push_single(0.0f);
    emit_op(op::CMPS);
  } else if (type == double_type()) {
    emit_push_double(0.0);
    emit_op(op::CMPD);
  } else {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  push_expression_type(integer_type());
}

void compile_number_text(bool hex) {
  begin_string_result();
  open_paren();
  const type_ref type = any_argument();
  close_paren();
  if (!ok()) return;
  if (is_integer_type(type)) {
    finish(hex ? ESC_HEX_LONG : ESC_STR_LONG, string_type());
  } else if (type == single_type()) {
    if (hex) emit_op(op::CVTSL);
    finish(hex ? ESC_HEX_LONG : ESC_STR_SINGLE, string_type());
  } else if (type == double_type()) {
    finish(hex ? ESC_HEX_DOUBLE : ESC_STR_DOUBLE, string_type());
  } else {
    raise_error(ERR_TYPE_MISMATCH);
  }
}

// STRING$(n, code or text)
void compile_string_of() {
  begin_string_result();
  open_paren();
  argument(integer_type());
  comma();
  const type_ref type = any_argument();
  close_paren();
  if (!ok()) return;
  if (is_string_type(type)) {
    finish(ESC_STRING_TEXT, string_type());
  } else if (is_numeric_type(type)) {
    convert_value(type, long_type());
    finish(ESC_STRING_CODE, string_type());
  } else {
    raise_error(ERR_TYPE_MISMATCH);
  }
}

// INSTR([start,] a$, b$): a numeric first argument is the start position.
void compile_instr() {
  open_paren();
  const type_ref first = any_argument();
  if (!ok()) return;
  if (is_string_type(first)) {
    emit_push16(1);  // start 1 goes under a$
    emit_op(op::SWAP44);
  } else {
    convert_value(first, long_type());
    comma();
    argument(string_type());
  }
  comma();
  argument(string_type());
  close_paren();
  finish(ESC_INSTR, long_type());
}

// MID$(s$, start [, n])
void compile_mid() {
  begin_string_result();
  open_paren();
  argument(string_type());
  comma();
  argument(integer_type());
  if (ok() && token_kind() == TK_COMMA) {
    comma();
    argument(integer_type());
  } else {
    emit_push16(32767);
  }
  close_paren();
  finish(ESC_MID, string_type());
}

void compile_left_right(int16_t escape) {
  begin_string_result();
  open_paren();
  argument(string_type());
  comma();
  argument(integer_type());
  close_paren();
  finish(escape, string_type());
}

// LEN of a string is its length; LEN of another variable is its type's byte size.
void compile_len() {
  open_paren();
  if (!ok()) return;
  if (token_kind() == TK_IDENTIFIER) {
    const int depth = expression_stack_depth();
    lexer_mark();
    mark_push();
    parse_reference(reference_kind::target);
    if (ok() && token_kind() == TK_RPAREN) {
      const type_ref type = pop_expression_type();
      lexer_release(true);
      if (type_kind(type) == TYPE_STRING) {
        mark_pop(true);
        emit_escape(ESC_LEN);
      } else {
        mark_pop(false);  // only the type was wanted
        emit_push32(static_cast<int32_t>(type_size(type)));
      }
      push_expression_type(integer_type());
      close_paren();
      return;
    }
    clear_pending_error();
    truncate_expression_stack(depth);
    lexer_release(false);
    mark_pop(false);
  }
  argument(string_type());
  close_paren();
  finish(ESC_LEN, integer_type());
}

// VARPTR(v): a string's text block, any other variable's own address.
void compile_varptr() {
  open_paren();
  if (!ok()) return;
  parse_reference(reference_kind::target);
  close_paren();
  if (!ok()) return;
  const type_ref type = pop_expression_type();
  if (type_kind(type) == TYPE_STRING) {
    emit_escape(ESC_STRPTR);
  } else if (type_kind(type) == TYPE_FIXED_STRING) {
    emit_op(op::SWAP44);  // drop the length under the address
    emit_op(op::DROP4);
  }
  push_expression_type(long_type());
}

// RND or RND(x): x is evaluated and thrown away.
void compile_rnd() {
  if (token_kind() == TK_LPAREN) {
    open_paren();
    const type_ref type = any_argument();
    close_paren();
    if (!ok()) return;
    emit_op(type == double_type() ? op::DROP8 : op::DROP4);
    compile_warning("Arguments of RND function are ignored");
  }
  finish(ESC_RND, double_type());
}

// INPUT$(n [, [#]f])
void compile_input_chars() {
  begin_string_result();
  open_paren();
  argument(integer_type());
  if (ok() && token_kind() == TK_COMMA) {
    comma();
    if (ok() && token_kind() == TK_HASH) expect_token(TK_HASH);
    argument(integer_type());
  } else {
    emit_push16(-1);
  }
  close_paren();
  finish(ESC_INPUT_CHARS, string_type());
}

void compile_sys_function() {
  compile_sys_call();
  if (ok()) push_expression_type(any_type());
}

// The DOS runtime's functions: accepted, and the program is marked as needing it.
void dos_function(int16_t escape, int arguments) {
  mark_dos_required();
  open_paren();
  for (int i = 0; i < arguments; ++i) {
    if (i > 0) comma();
    argument(integer_type());
  }
  close_paren();
  finish(escape, long_type());
}

void compile_point() {
  mark_dos_required();
  open_paren();
  argument(integer_type());
  int16_t escape = ESC_DOS_POINT_1;
  if (ok() && token_kind() == TK_COMMA) {
    comma();
    argument(integer_type());
    escape = ESC_DOS_POINT_2;
  }
  close_paren();
  finish(escape, long_type());
}
}  // namespace

// (n, arguments...) of SYS: any escape, each argument pushed with its own type.
void compile_sys_call() {
  open_paren();
  if (!ok()) return;
  if (token_kind() != TK_CONSTANT || !is_numeric_type(token_value())) {
    raise_error(ERR_SYNTAX);
    return;
  }
  const double number = val_of_text(token_text());
  expect_token(TK_CONSTANT);
  while (ok() && token_kind() == TK_COMMA) {
    comma();
    any_argument();
  }
  close_paren();
  if (ok()) emit_escape(static_cast<int16_t>(static_cast<int32_t>(std::fmod(number, 65536.0))));
}

bool is_function_token(int16_t code) {
  if (code >= 900 && code <= 990) return code != KW_CVL && code != KW_MKL_STR;
  return code == KW_INPUT_STR || code == KW_SEEK || code == KW_TIMER || code == KW_SCREEN ||
         code == KW_INP;
}

void compile_builtin_function() {
  const int16_t token = token_kind();
  expect_token(token);
  const type_ref dbl = double_type();
  switch (token) {
    case KW_ABS: compile_abs(); break;
    case KW_ASC: one_argument(ESC_ASC, string_type(), integer_type()); break;
    case KW_ATN: one_argument(ESC_ATN, dbl, dbl); break;
    case KW_COS: one_argument(ESC_COS, dbl, dbl); break;
    case KW_SIN: one_argument(ESC_SIN, dbl, dbl); break;
    case KW_TAN: one_argument(ESC_TAN, dbl, dbl); break;
    case KW_EXP: one_argument(ESC_EXP, dbl, dbl); break;
    case KW_LOG: one_argument(ESC_LOG, dbl, dbl); break;
    case KW_SQR: one_argument(ESC_SQR, dbl, dbl); break;
    case KW_INT: one_argument(ESC_INT, dbl, long_type()); break;
    case KW_FIX: one_argument(ESC_FIX, dbl, long_type()); break;
    case KW_CINT: one_argument(ESC_ROUND16, dbl, integer_type()); break;
    case KW_CLNG:
      open_paren();
      argument(dbl);
      close_paren();
      if (ok()) {
        emit_op(op::CVTDL);
        push_expression_type(long_type());
      }
      break;
    case KW_SGN: compile_sgn(); break;
    case KW_RND: compile_rnd(); break;
    case KW_CHR_STR: string_function(ESC_CHR, integer_type()); break;
    case KW_MKI_STR: string_function(ESC_MKI, integer_type()); break;
    case KW_MKS_STR: string_function(ESC_MKS, single_type()); break;
    case KW_SPACE_STR: string_function(ESC_SPACE, integer_type()); break;
    case KW_UCASE_STR: string_function(ESC_UCASE, string_type()); break;
    case KW_LCASE_STR: string_function(ESC_LCASE, string_type()); break;
    case KW_LTRIM_STR: string_function(ESC_LTRIM, string_type()); break;
    case KW_RTRIM_STR: string_function(ESC_RTRIM, string_type()); break;
    case KW_ENVIRON_STR: string_function(ESC_ENVIRON, string_type()); break;
    case KW_CVI: one_argument(ESC_CVI, string_type(), integer_type()); break;
    case KW_CVS: one_argument(ESC_CVS, string_type(), single_type()); break;
    case KW_VAL: one_argument(ESC_VAL, string_type(), dbl); break;
    case KW_STR_STR: compile_number_text(false); break;
    case KW_HEX_STR: compile_number_text(true); break;
    case KW_STRING_STR: compile_string_of(); break;
    case KW_LEFT_STR: compile_left_right(ESC_LEFT); break;
    case KW_RIGHT_STR: compile_left_right(ESC_RIGHT); break;
    case KW_MID_STR: compile_mid(); break;
    case KW_INSTR: compile_instr(); break;
    case KW_LEN: compile_len(); break;
    case KW_VARPTR: compile_varptr(); break;
    case KW_TAB:
      begin_string_result();
      open_paren();
      argument(integer_type());
      close_paren();
      if (ok()) emit_push16(-1);  // TAB counts on the console column
      finish(ESC_TAB, string_type());
      break;
    case KW_CURSORX: finish(ESC_CURSORX, integer_type()); break;
    case KW_CURSORY: finish(ESC_CURSORY, integer_type()); break;
    case KW_EOF: one_argument(ESC_EOF, integer_type(), long_type()); break;
    case KW_LOF: one_argument(ESC_LOF, integer_type(), long_type()); break;
    case KW_LOC:
    case KW_SEEK: one_argument(ESC_LOC, integer_type(), long_type()); break;
    case KW_FREEFILE: finish(ESC_FREEFILE, long_type()); break;
    case KW_ERR: finish(ESC_ERR, long_type()); break;
    case KW_ERL: finish(ESC_ERL, long_type()); break;
    case KW_TIMER: finish(ESC_TIMER, dbl); break;
    case KW_ERT:
      begin_string_result();
      finish(ESC_ERT, string_type());
      break;
    case KW_DATE_STR:
      begin_string_result();
      finish(ESC_DATE, string_type());
      break;
    case KW_TIME_STR:
      begin_string_result();
      finish(ESC_TIME, string_type());
      break;
    case KW_COMMAND_STR:
      begin_string_result();
      finish(ESC_COMMAND, string_type());
      break;
    case KW_INKEY_STR:
      begin_string_result();
      finish(ESC_INKEY, string_type());
      break;
    case KW_INPUT_STR: compile_input_chars(); break;
    case KW_SYS: compile_sys_function(); break;
    case KW_PEEK: dos_function(ESC_DOS_PEEK, 1); break;
    case KW_INP: dos_function(ESC_DOS_INP, 1); break;
    case KW_SCREEN: dos_function(ESC_DOS_SCREEN_FN, 2); break;
    case KW_POINT: compile_point(); break;
    default: raise_error(ERR_SYNTAX); break;
  }
}

// LBOUND, UBOUND and SPC are not keywords, so that programs keep the variables, arrays
// and procedures they call so. They are the built-ins only where the name followed by
// "(" would otherwise make a new implicit array.
bool compile_named_builtin() {
  // Every name in an expression comes here: most are ruled out by their length alone
  // (six letters for LBOUND and UBOUND, three for SPC).
  const size_t length = token_view().size();
  if (length != 6 && length != 3) return false;
  const int16_t escape = token_is_word("LBOUND")   ? ESC_ARRAY_LBOUND
                         : token_is_word("UBOUND") ? ESC_ARRAY_UBOUND
                         : token_is_word("SPC")    ? ESC_SPC
                                                   : 0;
  if (escape == 0) return false;
  const std::string name = upper_name(token_view());
  if (find_symbol(array_symbol_name(name), lookup::all_scopes)) return false;
  if (symbol_kind(find_symbol(name, lookup::all_scopes)) == SYM_PROCEDURE) return false;
  if (symbol_kind(current_scope()) == SYM_PROCEDURE && symbol_name(current_scope()) == name) return false;
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  const bool call = token_kind() == TK_LPAREN;
  lexer_release(false);
  if (!call) return false;
  if (escape == ESC_SPC) {
    begin_string_result();
    expect_token(TK_IDENTIFIER);
    one_argument(ESC_SPC, integer_type(), string_type());
  } else {
    compile_bound(escape);
  }
  return true;
}
