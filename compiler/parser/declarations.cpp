// Declarations and procedures: DIM, COMMON, REDIM, DEFtype, TYPE blocks, DECLARE, SUB,
// FUNCTION and DEF FN definitions, CALL and calls without CALL, PRAGMA.
#include "compiler/parser/declarations.h"

#include <map>
#include <string>
#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/function_scan.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/control_flow.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "rtl/number_text.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace {

struct declaration_state {
  bool implicit = true;     // undeclared names are declared by their first use
  bool type_open = false;   // between TYPE and END TYPE
  symbol_ref type_symbol; // the TYPE being filled
  symbol_ref procedure;   // SUB or FUNCTION being defined
  bool preserve = false;    // in a REDIM PRESERVE statement
  // One fixed-length string type per length, so that types compare equal by reference
  // and a STRING * n variable can be passed to a STRING * n parameter.
  std::map<int32_t, type_ref> fixed_types;
  std::map<symbol_ref, std::vector<member_bound>> member_arrays;  // array member -> its bounds
};
declaration_state decl;


void fail(int16_t number) {
  if (ok()) raise_error(number);
}

// An identifier token taken as a plain name (upper-cased); ERR_INVALID_IDENTIFIER when
// it breaks the rule.
bool take_name(std::string& name) {
  if (token_kind() != TK_IDENTIFIER) {
    fail(ERR_SYNTAX);
    return false;
  }
  name = upper_name(token_view());
  if (!is_valid_identifier(name)) {
    fail(ERR_INVALID_IDENTIFIER);
    return false;
  }
  expect_token(TK_IDENTIFIER);
  return ok();
}

// A constant token of type INTEGER or LONG, consumed; false (nothing consumed) otherwise.
bool take_integer_constant(int32_t& value) {
  if (token_kind() != TK_CONSTANT) return false;
  const type_ref type = token_value();
  if (type != integer_type() && type != long_type()) return false;
  const double number = val_of_text(token_text());
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return false;
  expect_token(TK_CONSTANT);
  value = static_cast<int32_t>(number);
  return ok();
}

// Whether a variable of type still fits the machine's store beside what the current
// storage class holds already; sizes and frame offsets then never overflow.
bool storage_fits(type_ref type) {
  uint64_t used = 0;
  if (codegen.storage_class == storage_kind::global) used = codegen.bss_size;
  else if (codegen.storage_class == storage_kind::local) used = codegen.frame_size;
  else if (codegen.storage_class == storage_kind::member) used = type_size(symbol_type(current_scope()));
  if (used + type_size(type) <= MEMORY_HIGH) return true;
  fail(ERR_MEMORY);
  return false;
}

type_ref fixed_string_type(int32_t length) {
  type_ref& type = decl.fixed_types[length];
  if (!type) {
    type = new_type(TYPE_FIXED_STRING);
    set_type_string_length(type, length);
  }
  return type;
}

bool is_function(symbol_ref procedure) {
  return type_kind(procedure_result_type(procedure)) != TYPE_NONE;
}

// A FUNCTION's result travels in one stack slot or two: numbers and STRING only.
bool valid_result_type(type_ref type) {
  return is_numeric_type(type) || type == string_type();
}

// The result type against an earlier DECLARE of the same procedure.
void set_result_type(symbol_ref procedure, type_ref type) {
  if (symbol_has_flag(procedure, SYMF_DECLARED) && procedure_result_type(procedure) != type) {
    fail(ERR_DECLARATION_MISMATCH);
    return;
  }
  set_procedure_result_type(procedure, type);
}

// [AS type] after a FUNCTION's parameters; else the type of its name.
type_ref function_result_type(const std::string& name) {
  if (token_kind() != KW_AS) return default_type(name);
  if (has_type_suffix(name)) {
    fail(ERR_TYPE_MISMATCH);
    return type_ref{};
  }
  expect_token(KW_AS);
  const type_ref type = parse_type_name();
  if (ok() && !valid_result_type(type)) fail(ERR_TYPE_MISMATCH);
  return ok() ? type : type_ref{};
}

// Runs the re-dimensioning of an existing array with the number of bounds this
// statement pushed, which may be fewer than the array was declared with.
symbol_ref redimension(const std::string& name, type_ref array_type, uint32_t pushed) {
  const list_ref dimensions = type_dimensions(array_type);
  const uint32_t declared = list_count(dimensions);
  const int32_t entry[2] = {0, 0};
  list_clear(dimensions);
  for (uint32_t i = 0; i < pushed; ++i) list_append(dimensions, entry);
  const symbol_ref variable = declare_variable(name, array_type, set_up::here);
  list_clear(dimensions);
  for (uint32_t i = 0; i < declared; ++i) list_append(dimensions, entry);
  return variable;
}

// REDIM PRESERVE of an existing array: a new array of the new shape, set up like any
// other, takes over the elements both shapes have; the old one is then released.
symbol_ref redimension_preserving(const std::string& name, type_ref array_type, uint32_t pushed) {
  const symbol_ref variable = find_symbol(name, lookup::current_scope);
  const list_ref dimensions = type_dimensions(array_type);
  const uint32_t declared = list_count(dimensions);
  const int32_t entry[2] = {0, 0};
  const symbol_ref old = temp_variable(long_type(), true);
  emit_address(old, 0);
  emit_address(variable, ADDRESS_HANDLE);
  emit_op(op::STORE32);
  list_clear(dimensions);
  for (uint32_t i = 0; i < pushed; ++i) list_append(dimensions, entry);
  emit_var_init(variable, false);
  list_clear(dimensions);
  for (uint32_t i = 0; i < declared; ++i) list_append(dimensions, entry);
  emit_address(old, 0);
  emit_op(op::LOAD32);
  emit_address(variable, ADDRESS_HANDLE);
  emit_escape(ESC_ARRAY_PRESERVE);
  if (type_element_type(array_type) == string_type()) {
    emit_address(old, 0);
    emit_op(op::LOAD32);
    emit_op(op::DUP4);
    emit_escape(ESC_ARRAY_COUNT);
    emit_op(op::SWAP44);
    emit_escape(ESC_ARRAY_DATA);
    emit_escape(ESC_STR_FREE_N);
  }
  emit_address(old, 0);
  emit_op(op::LOAD32);
  emit_escape(ESC_ARRAY_FREE);
  return variable;
}

// Opens a SUB, FUNCTION or DEF FN definition: the symbol in the program's list, its
// scope entered for the parameters.
symbol_ref open_definition(const std::string& name, bool one_line) {
  if (decl.procedure || decl.type_open) {
    fail(ERR_SYNTAX);
    return {};
  }
  // A block of the main program cannot reach into a procedure body; a one-line DEF FN
  // has no body for it to reach into.
  if (!one_line && open_block_count() > 0) {
    check_blocks_closed();
    return {};
  }
  return begin_procedure(name);
}

// Result type, parameter offsets and the body's scope, once the header is read.
void open_body(symbol_ref procedure, type_ref result) {
  if (!ok()) return;
  set_result_type(procedure, result);
  if (!ok()) return;
  end_parameters(procedure);
  if (!ok()) return;
  begin_procedure_body(procedure);
}

}  // namespace

void reset_declarations() { decl = declaration_state{}; }
bool implicit_declaration_enabled() { return decl.implicit; }
bool in_type_block() { return decl.type_open; }
symbol_ref current_procedure() { return decl.procedure; }

void check_definitions_closed() {
  if (!decl.type_open && !decl.procedure) return;
  fail(ERR_BLOCK_LEFT_OPEN);
  if (decl.type_open) set_error_text("TYPE without END TYPE");
  else if (is_function(decl.procedure)) set_error_text("FUNCTION without END FUNCTION");
  else set_error_text("SUB without END SUB");
}

// ---- DIM, COMMON, REDIM

// DIM|COMMON [SHARED] declaration, ...
void compile_dim() {
  if (token_kind() == KW_COMMON) compile_warning("COMMON is not supported, treating it as DIM");
  expect_token(token_kind());
  if (!ok()) return;
  if (accept_token(KW_SHARED)) compile_warning("SHARED keyword is ignored");
  parse_declaration_list(declaration_mode::dim);
}

// REDIM [SHARED] [PRESERVE] declaration, ...
void compile_redim() {
  expect_token(KW_REDIM);
  bool shared = false;
  for (;;) {
    if (!shared && accept_token(KW_SHARED)) {
      shared = true;
      compile_warning("SHARED keyword is ignored");
    } else if (!decl.preserve && accept_word_before_name("PRESERVE")) {
      decl.preserve = true;
    } else {
      break;
    }
  }
  if (ok()) parse_declaration_list(declaration_mode::redim);
  decl.preserve = false;
}

void parse_declaration_list(declaration_mode mode) {
  for (int position = 0; ok(); ++position) {
    parse_declaration(mode, position);
    if (!ok() || token_kind() != TK_COMMA) return;
    expect_token(TK_COMMA);
  }
}

namespace {

// "(" [lower TO] upper, ... ")" with the bounds pushed; pushed counts the dimensions.
type_ref parse_bounds(type_ref existing_array, uint32_t& pushed) {
  pushed = 0;
  if (token_kind() != TK_LPAREN) return existing_array;
  expect_token(TK_LPAREN);
  const type_ref array_type = existing_array ? existing_array : new_type(TYPE_ARRAY);
  const list_ref dimensions = type_dimensions(array_type);
  // An array made by its first use has no fixed count of dimensions yet.
  const uint32_t declared = existing_array ? list_count(dimensions) : 0;
  while (ok()) {
    parse_expression(integer_type());
    if (!ok()) return type_ref{};
    if (accept_token(KW_TO)) {
      parse_expression(integer_type());
      if (!ok()) return type_ref{};
    } else if (token_kind() == TK_COMMA || token_kind() == TK_RPAREN) {
      emit_push16(codegen.array_base);  // the lower bound goes under the upper one
      emit_op(op::SWAP44);
    } else {
      fail(ERR_SYNTAX);
      return type_ref{};
    }
    ++pushed;
    if (!existing_array) {
      const int32_t entry[2] = {0, 0};
      list_append(dimensions, entry);
    } else if (declared > 0 && pushed > declared) {
      fail(ERR_INVALID_SUBSCRIPT);
      return type_ref{};
    }
    if (accept_token(TK_COMMA)) continue;
    expect_token(TK_RPAREN);
    break;
  }
  return ok() ? array_type : type_ref{};
}

}  // namespace

type_ref parse_array_bounds(type_ref existing_array) {
  uint32_t pushed = 0;
  return parse_bounds(existing_array, pushed);
}

namespace {
// BYVAL gives the procedure a copy of a number or a string; the n-th parameter of a
// definition must agree with the n-th of its DECLARE, or calls on either side of the
// definition would pass differently.
void mark_by_value(symbol_ref variable, bool by_value) {
  if (!variable || !ok()) return;
  const type_ref type = variable_type(variable);
  if (by_value && !is_numeric_type(type) && type != string_type()) {
    fail(ERR_SYNTAX);
    return;
  }
  if (by_value) set_symbol_flag(variable, SYMF_BY_VALUE);
  const symbol_ref procedure = current_scope();
  if (codegen.storage_class != storage_kind::parameter || !symbol_has_flag(procedure, SYMF_DECLARED)) return;
  const list_ref declared = procedure_declared_parameters(procedure);
  const uint32_t index = list_count(procedure_parameters(procedure)) - 1;
  if (index < list_count(declared) &&
      symbol_has_flag(list_symbol(declared, index), SYMF_BY_VALUE) != by_value)
    fail(ERR_DECLARATION_MISMATCH);
}
bool is_type_keyword(int16_t token) {
  return token == KW_ANY || token == KW_INTEGER || token == KW_LONG || token == KW_SINGLE ||
         token == KW_DOUBLE || token == KW_STRING;
}

// BYVAL before a parameter of a DECLARE written as a type alone (BYVAL INTEGER).
bool accept_by_value_type() {
  if (token_kind() != TK_IDENTIFIER || !token_is_word("BYVAL")) return false;
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  const bool modifier = ok() && is_type_keyword(token_kind());
  lexer_release(modifier);
  return modifier;
}
}  // namespace

// [BYVAL] name[(bounds) | ()] [AS type]; in a DECLARE list also [BYVAL] type alone
symbol_ref parse_declaration(declaration_mode mode, int position) {
  const bool parameter = mode == declaration_mode::parameter || mode == declaration_mode::prototype;
  const bool by_value = parameter && (accept_word_before_name("BYVAL") ||
                                      (mode == declaration_mode::prototype && accept_by_value_type()));
  if (token_kind() != TK_IDENTIFIER) {
    if (mode != declaration_mode::prototype) {
      fail(ERR_SYNTAX);
      return {};
    }
    const type_ref type = parse_type_name();
    if (!ok()) return {};
    const symbol_ref variable = declare_variable(std::to_string(position) + "__", type, set_up::here);
    mark_by_value(variable, by_value);
    return ok() ? variable : symbol_ref{};
  }
  std::string written;  // its suffix or first letter gives the default type
  if (!take_name(written)) return {};
  const bool array = token_kind() == TK_LPAREN;
  const std::string name = array ? array_symbol_name(written) : written;
  // DECLARE parameters enter no scope, so they cannot collide with anything there.
  const symbol_ref existing =
      mode == declaration_mode::prototype ? symbol_ref{} : find_symbol(name, lookup::current_scope);
  type_ref existing_array;
  if (existing) {
    if (mode == declaration_mode::redim && symbol_kind(existing) == SYM_VARIABLE &&
        type_kind(variable_type(existing)) == TYPE_ARRAY)
      existing_array = variable_type(existing);
    if (!existing_array) {
      fail(ERR_DUPLICATE_DEFINITION);
      return {};
    }
  }
  type_ref array_type;
  uint32_t pushed = 0;
  if (mode == declaration_mode::dim || mode == declaration_mode::redim) {
    array_type = parse_bounds(existing_array, pushed);
  } else if (array) {
    expect_token(TK_LPAREN);
    expect_token(TK_RPAREN);
    array_type = new_type(TYPE_ARRAY);
  }
  if (!ok()) return {};
  type_ref type = default_type(written);
  if (token_kind() == KW_AS) {
    if (has_type_suffix(written)) {
      fail(ERR_TYPE_MISMATCH);
      return {};
    }
    expect_token(KW_AS);
    type = parse_type_name();
    if (!ok()) return {};
  }
  // An existing array keeps its element type; only its shape changes.
  if (existing_array) {
    return decl.preserve ? redimension_preserving(name, existing_array, pushed)
                         : redimension(name, existing_array, pushed);
  }
  if (array) {
    set_type_element_type(array_type, type);
    type = array_type;
  }
  if (!storage_fits(type)) return {};
  const symbol_ref variable = declare_variable(name, type, set_up::here);
  if (parameter) mark_by_value(variable, by_value);
  return ok() ? variable : symbol_ref{};
}

// ANY | INTEGER | LONG | SINGLE | DOUBLE | STRING [* n] | type name
type_ref parse_type_name() {
  const int16_t token = token_kind();
  if (!ok()) return type_ref{};
  switch (token) {
    case KW_ANY: expect_token(token); return any_type();
    case KW_INTEGER: expect_token(token); return integer_type();
    case KW_LONG: expect_token(token); return long_type();
    case KW_SINGLE: expect_token(token); return single_type();
    case KW_DOUBLE: expect_token(token); return double_type();
    case KW_STRING: {
      expect_token(token);
      if (!accept_token(TK_STAR)) return string_type();
      int32_t length = 0;
      // A length below 1 would give a variable no room or negative room.
      if (!take_integer_constant(length) || length < 1 || length > COUNTED_LIMIT) {
        fail(ERR_SYNTAX);
        return type_ref{};
      }
      return fixed_string_type(length);
    }
    case TK_IDENTIFIER: {
      const symbol_ref symbol = find_symbol(upper_name(token_view()), lookup::all_scopes);
      if (symbol_kind(symbol) != SYM_TYPE) break;
      expect_token(token);
      return type_symbol_record(symbol);
    }
    default: break;
  }
  fail(ERR_SYNTAX);
  return type_ref{};
}

// ---- DEFINT, DEFLNG, DEFSNG, DEFDBL, DEFSTR

namespace {
// One letter A to Z as an identifier token; 0 (and ERR_SYNTAX) otherwise.
char take_letter() {
  if (token_kind() != TK_IDENTIFIER) {
    fail(ERR_SYNTAX);
    return 0;
  }
  const std::string text = upper_name(token_view());
  if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') {
    fail(ERR_SYNTAX);
    return 0;
  }
  expect_token(TK_IDENTIFIER);
  return ok() ? text[0] : 0;
}
}  // namespace

// DEFxxx letter[-letter], ...
void compile_deftype() {
  type_ref type = single_type();
  switch (token_kind()) {
    case KW_DEFINT: type = integer_type(); break;
    case KW_DEFLNG: type = long_type(); break;
    case KW_DEFDBL: type = double_type(); break;
    case KW_DEFSTR: type = string_type(); break;
    default: break;
  }
  expect_token(token_kind());
  while (ok()) {
    const char first = take_letter();
    if (first == 0) return;
    char last = first;
    if (accept_token(TK_MINUS)) {
      last = take_letter();
      if (last == 0) return;
      if (last < first) {
        fail(ERR_SYNTAX);
        return;
      }
    }
    for (char letter = first; letter <= last; ++letter) set_default_type(letter, type);
    if (!accept_token(TK_COMMA)) return;
  }
}

// ---- TYPE ... END TYPE

// TYPE name
void compile_type() {
  expect_token(KW_TYPE);
  if (!ok()) return;
  if (decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  std::string name;
  if (!take_name(name)) return;
  const symbol_ref symbol = begin_type(name);
  if (!ok() || !symbol) return;
  decl.type_open = true;
  decl.type_symbol = symbol;
}

// END TYPE
void compile_end_type() {
  if (!decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  expect_token(KW_END_TYPE);
  if (!ok()) return;
  end_type();
  decl.type_open = false;
  decl.type_symbol = {};
}

namespace {
// A literal bound, with its sign.
bool take_bound(int32_t& value) {
  const bool negative = accept_token(TK_MINUS);
  if (!take_integer_constant(value)) return false;
  if (negative) value = -value;
  return true;
}

// "(" [lower TO] upper, ... ")" of a TYPE's array member: literal bounds only, as the
// record's size is fixed. False after an error.
bool parse_member_bounds(std::vector<member_bound>& bounds, int64_t& elements) {
  expect_token(TK_LPAREN);
  elements = 1;
  while (ok()) {
    member_bound bound{codegen.array_base, 0};
    if (!take_bound(bound.upper)) break;
    if (accept_token(KW_TO)) {
      bound.lower = bound.upper;
      if (!take_bound(bound.upper)) break;
    }
    elements *= int64_t{bound.upper} - bound.lower + 1;
    if (bound.upper < bound.lower || elements > int64_t{MEMORY_HIGH}) {
      fail(ERR_INVALID_SUBSCRIPT);
      return false;
    }
    bounds.push_back(bound);
    if (accept_token(TK_COMMA)) continue;
    expect_token(TK_RPAREN);
    return ok();
  }
  fail(ERR_SYNTAX);
  return false;
}
}  // namespace

// member [(bounds)] AS type
void compile_type_member() {
  std::string name;
  if (!take_name(name)) return;
  std::vector<member_bound> bounds;
  int64_t elements = 1;
  if (token_kind() == TK_LPAREN && !parse_member_bounds(bounds, elements)) return;
  if (has_type_suffix(name) && token_kind() == KW_AS) {
    fail(ERR_TYPE_MISMATCH);
    return;
  }
  expect_token(KW_AS);
  if (!ok()) return;
  const type_ref type = parse_type_name();
  if (!ok()) return;
  // A record cannot hold itself: its size would never end.
  if (type == type_symbol_record(decl.type_symbol) || type == any_type()) {
    fail(ERR_SYNTAX);
    return;
  }
  if (bounds.empty()) {
    if (storage_fits(type)) declare_variable(name, type, set_up::here);
    return;
  }
  // The member holds its elements in place: the first as the member itself, the rest in
  // a nameless filler after it. Only numbers: other elements would need setting up.
  if (!is_numeric_type(type)) {
    fail(ERR_TYPE_MISMATCH);
    return;
  }
  const type_ref rest = new_type(TYPE_BYTES);  // elements <= MEMORY_HIGH: no overflow
  set_type_string_length(rest, static_cast<int32_t>((elements - 1) * type_size(type)));
  if (!storage_fits(type)) return;
  const symbol_ref member = declare_variable(name, type, set_up::here);
  if (ok() && storage_fits(rest)) declare_variable(name + "()", rest, set_up::here);
  if (ok()) decl.member_arrays[member] = bounds;
  codegen.array_declared = true;  // OPTION BASE can no longer change these bounds
}

const std::vector<member_bound>* member_array_bounds(symbol_ref member) {
  const auto found = decl.member_arrays.find(member);
  return found == decl.member_arrays.end() ? nullptr : &found->second;
}

// ---- DECLARE, SUB, FUNCTION, END and EXIT

void parse_parameter_list(symbol_ref procedure, bool in_declare) {
  if (token_kind() != TK_LPAREN) return;
  expect_token(TK_LPAREN);
  if (!ok()) return;
  if (in_declare && symbol_has_flag(procedure, SYMF_DECLARED)) {
    fail(ERR_DUPLICATE_DEFINITION);
    return;
  }
  if (token_kind() != TK_RPAREN)
    parse_declaration_list(in_declare ? declaration_mode::prototype : declaration_mode::parameter);
  if (ok()) expect_token(TK_RPAREN);
}

// DECLARE SUB name [(parameters)] | DECLARE FUNCTION name [(parameters)] [AS type]
void compile_declare() {
  expect_token(KW_DECLARE);
  const int16_t what = token_kind();
  if (!ok()) return;
  if (what != KW_SUB && what != KW_FUNCTION) {
    fail(ERR_SYNTAX);
    return;
  }
  expect_token(what);
  std::string name;
  if (!take_name(name)) return;
  if (decl.procedure || decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  const symbol_ref procedure = begin_declare(name);
  if (!ok() || !procedure) return;
  parse_parameter_list(procedure, true);
  if (!ok()) return;
  const type_ref result = what == KW_FUNCTION ? function_result_type(name) : none_type();
  if (!ok()) return;
  // Against a definition compiled before this DECLARE.
  if (symbol_has_flag(procedure, SYMF_PARAMETERS_CLOSED) && procedure_result_type(procedure) != result) {
    fail(ERR_DECLARATION_MISMATCH);
    return;
  }
  set_procedure_result_type(procedure, result);
  end_declare(procedure);
}

namespace {
// STATIC after a SUB or FUNCTION header: every local keeps its value between calls.
void open_static_body() {
  if (ok() && accept_token(KW_STATIC)) codegen.static_locals = true;
}
}  // namespace

// STATIC name [AS type], ... inside a procedure: these locals keep their values.
void compile_static() {
  expect_token(KW_STATIC);
  if (!ok()) return;
  if (!decl.procedure || decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  const bool static_locals = codegen.static_locals;
  codegen.static_locals = true;
  for (int position = 0; ok(); ++position) {
    const symbol_ref variable = parse_declaration(declaration_mode::dim, position);
    // An array would be set up again at every call.
    if (ok() && type_kind(variable_type(variable)) == TYPE_ARRAY) fail(ERR_SYNTAX);
    if (!ok() || !accept_token(TK_COMMA)) break;
  }
  codegen.static_locals = static_locals;
}

// SHARED name[()] [AS type], ... in a procedure. The main program's variables are
// visible in every procedure already, so the statement only checks that they exist.
void compile_shared() {
  expect_token(KW_SHARED);
  if (!ok()) return;
  if (!decl.procedure || decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  compile_warning("SHARED keyword is ignored");
  while (ok()) {
    std::string written;
    if (!take_name(written)) return;
    const bool array = accept_token(TK_LPAREN);
    if (array) expect_token(TK_RPAREN);
    const symbol_ref symbol = find_symbol(array ? array_symbol_name(written) : written, lookup::all_scopes);
    if (ok() && symbol_kind(symbol) != SYM_VARIABLE) fail(ERR_UNDEFINED_SYMBOL);
    if (ok() && accept_token(KW_AS)) parse_type_name();
    if (!ok() || !accept_token(TK_COMMA)) return;
  }
}

// SUB name [(parameters)] [STATIC]
// FUNCTION name [(parameters)] [AS type] [STATIC]
void compile_procedure(int16_t keyword) {
  if (decl.procedure) {
    fail(ERR_SYNTAX);
    return;
  }
  expect_token(keyword);
  std::string name;
  if (!take_name(name)) return;
  const symbol_ref procedure = open_definition(name, false);
  if (!ok() || !procedure) return;
  parse_parameter_list(procedure, false);
  type_ref result = none_type();
  if (keyword == KW_FUNCTION) {
    if (!ok()) return;
    result = function_result_type(name);
    if (ok() && !valid_result_type(result)) fail(ERR_TYPE_MISMATCH);
  }
  open_body(procedure, result);
  open_static_body();
  if (ok()) decl.procedure = procedure;
}

// END SUB | END FUNCTION
void compile_end_procedure() {
  if (!decl.procedure || decl.type_open) {
    fail(ERR_SYNTAX);
    return;
  }
  check_blocks_closed();  // those of the body only
  if (!ok()) return;
  expect_token(token_kind());
  if (!ok()) return;
  end_procedure_body(decl.procedure);
  decl.procedure = {};
}

// EXIT SUB | EXIT FUNCTION
void compile_exit_procedure() {
  const int16_t token = token_kind();
  if (!decl.procedure) {
    fail(ERR_SYNTAX);
    return;
  }
  expect_token(token);
  if (!ok()) return;
  if (symbol_kind(current_scope()) != SYM_PROCEDURE ||
      is_function(decl.procedure) != (token == KW_EXIT_FUNCTION)) {
    fail(ERR_SYNTAX);
    return;
  }
  emit_symbol_ref(procedure_exit_label(), true);
  emit_op(op::JMP);
}

// DEF FNname [(parameters)] = expression
void compile_def_fn() {
  if (token_kind() != TK_IDENTIFIER) {
    fail(ERR_SYNTAX);
    return;
  }
  const std::string name = upper_name(token_view());
  if (name.size() < 3 || name.compare(0, 2, "FN") != 0 || !is_valid_identifier(name)) {
    fail(ERR_INVALID_IDENTIFIER);
    return;
  }
  expect_token(TK_IDENTIFIER);
  const symbol_ref procedure = open_definition(name, true);
  if (!ok() || !procedure) return;
  parse_parameter_list(procedure, false);
  const type_ref result = default_type(name);
  open_body(procedure, result);
  if (!ok()) return;
  const symbol_ref variable = procedure_result_variable();
  emit_address(variable, ADDRESS_HANDLE);
  expect_token(TK_EQ);
  if (!ok()) return;
  parse_expression(type_ref{});
  if (!ok()) return;
  emit_store(result, pop_expression_type(), true);
  if (ok()) end_procedure_body(procedure);
}

// ---- FUNCTIONs called before their definition

namespace {
// A type written after AS in a scanned header; 0 when it names nothing known here.
type_ref scanned_type(const std::string& type_name, int32_t length, const std::string& name) {
  if (type_name.empty()) return default_type(name);
  if (type_name == "INTEGER") return integer_type();
  if (type_name == "LONG") return long_type();
  if (type_name == "SINGLE") return single_type();
  if (type_name == "DOUBLE") return double_type();
  if (type_name == "ANY") return any_type();
  if (type_name == "STRING") {
    if (length == 0) return string_type();
    return length <= COUNTED_LIMIT ? fixed_string_type(length) : type_ref{};
  }
  const symbol_ref symbol = find_symbol(type_name, lookup::all_scopes);
  return symbol_kind(symbol) == SYM_TYPE ? type_symbol_record(symbol) : type_ref{};
}

// The scanned header made into a DECLARE of the program, so the call is compiled
// like any call of a declared FUNCTION and the definition is checked against it.
symbol_ref declare_scanned(const scanned_function& header) {
  const type_ref result =
      header.sub ? none_type() : scanned_type(header.result_type_name, header.result_length, header.name);
  if (!header.sub && !valid_result_type(result)) return {};
  std::vector<type_ref> types;
  for (const scanned_parameter& p : header.parameters) {
    type_ref type = scanned_type(p.type_name, p.length, p.name);
    if (!type || !is_valid_identifier(p.name)) return {};
    if (p.array) {
      const type_ref array = new_type(TYPE_ARRAY);
      set_type_element_type(array, type);
      type = array;
    }
    types.push_back(type);
  }
  const symbol_ref procedure = new_symbol(header.name, SYM_PROCEDURE);
  if (!procedure) return {};
  set_procedure_result_type(procedure, result);
  declare_global_symbol(procedure);
  for (size_t i = 0; i < types.size() && ok(); ++i) {
    const symbol_ref parameter = new_symbol(header.parameters[i].name, SYM_VARIABLE);
    if (!parameter) return {};
    set_variable_type(parameter, types[i]);
    if (header.parameters[i].by_value) set_symbol_flag(parameter, SYMF_BY_VALUE);
    list_append_symbol(procedure_declared_parameters(procedure), parameter);
  }
  if (!ok()) return {};
  set_symbol_flag(procedure, SYMF_DECLARED);
  return procedure;
}
const scanned_function* scanned_header(const std::string& name, bool sub) {
  const scanned_function* header = scanned_function_named(name);
  return header != nullptr && header->sub == sub ? header : nullptr;
}
}  // namespace

symbol_ref sub_for_call(const std::string& name) {
  const symbol_ref symbol = find_symbol(name, lookup::all_scopes);
  if (symbol) return symbol_kind(symbol) == SYM_PROCEDURE ? symbol : symbol_ref{};
  const scanned_function* header = scanned_header(name, true);
  return header != nullptr ? declare_scanned(*header) : symbol_ref{};
}

symbol_ref function_for_call(const std::string& name) {
  const symbol_ref symbol = find_symbol(name, lookup::all_scopes);
  if (symbol) return symbol_kind(symbol) == SYM_PROCEDURE ? symbol : symbol_ref{};
  // The exact name first: a DECLAREd F! must not capture a call of F, defined below.
  if (const scanned_function* header = scanned_header(name, false)) return declare_scanned(*header);
  if (has_type_suffix(name)) return {};
  // F for a FUNCTION F% (or F&, F!, ...): the suffix the DEFtype in force gives first.
  std::string suffixes = "%&!#$";
  const char preferred = type_suffix(default_type(name));
  if (preferred != 0) suffixes = preferred + suffixes;
  for (const char suffix : suffixes) {
    const symbol_ref found = find_symbol(name + suffix, lookup::all_scopes);
    // Inside FUNCTION F%, F% names its result variable; F calls it again.
    if (found && found == procedure_result_variable()) return decl.procedure;
    if (symbol_kind(found) == SYM_PROCEDURE && is_function(found)) return found;
  }
  for (const char suffix : suffixes)
    if (const scanned_function* header = scanned_header(name + suffix, false)) return declare_scanned(*header);
  return {};
}

// ---- calls

// CALL name[(arguments)] | name [arguments]
void compile_call() {
  const bool parenthesised = token_kind() == KW_CALL;
  if (parenthesised) expect_token(KW_CALL);
  if (!ok()) return;
  if (token_kind() != TK_IDENTIFIER) {
    fail(ERR_SYNTAX);
    return;
  }
  const std::string name = upper_name(token_view());
  symbol_ref procedure = find_symbol(name, lookup::all_scopes);
  if (!procedure) procedure = sub_for_call(name);
  if (!procedure) {
    fail(ERR_UNDEFINED_SYMBOL);
    return;
  }
  if (symbol_kind(procedure) != SYM_PROCEDURE || is_function(procedure)) {
    fail(ERR_NOT_CALLABLE);
    return;
  }
  expect_token(TK_IDENTIFIER);
  if (ok()) emit_procedure_call(procedure, parenthesised);
}

void emit_procedure_call(symbol_ref procedure, bool parenthesised) {
  const type_ref result = procedure_result_type(procedure);
  const bool function = is_function(procedure);
  if (function) {
    if (result == string_type()) {
      emit_address(temp_variable(string_type(), true), ADDRESS_HANDLE);
    } else {
      emit_op(op::RESERVE, type_size(result) > 4 ? 8 : 4);
    }
  }
  std::vector<copy_back> back;
  compile_arguments(procedure, parenthesised, back);
  if (!ok()) return;
  emit_symbol_ref(procedure, true);
  emit_op(op::CALL);
  if (function) push_expression_type(result);
  emit_copy_back(back);
}

// ---- OPTION BASE

// BASE 0 | BASE 1, before the first array: bounds already set cannot change.
void compile_option_base() {
  if (token_kind() != TK_IDENTIFIER || !token_is_word("BASE")) {
    fail(ERR_SYNTAX);
    return;
  }
  expect_token(TK_IDENTIFIER);
  int32_t base = -1;
  if (!take_integer_constant(base) || (base != 0 && base != 1)) {
    fail(ERR_SYNTAX);
    return;
  }
  if (codegen.array_declared) {
    fail(ERR_SYNTAX);
    set_error_text("OPTION BASE after the first array");
    return;
  }
  codegen.array_base = static_cast<int16_t>(base);
}

// ---- PRAGMA

// PRAGMA STACK [=] n | WARNINGS ON|OFF | IMPLICIT ON|OFF | anything else, ignored
void compile_pragma() {
  expect_token(KW_PRAGMA);
  const int16_t token = token_kind();
  if (!ok()) return;
  if (token == KW_STACK) {
    expect_token(token);
    accept_token(TK_EQ);
    int32_t kilobytes = 0;
    // The size in bytes must fit the machine's store.
    if (!take_integer_constant(kilobytes) || kilobytes < 0 || kilobytes > 102400) {
      fail(ERR_SYNTAX);
      return;
    }
    set_stack_size(kilobytes);
    return;
  }
  if (token == KW_WARNINGS || token == KW_IMPLICIT) {
    expect_token(token);
    bool on = false;
    if (accept_token(KW_ON)) {
      on = true;
    } else if (!accept_token(KW_OFF)) {
      fail(ERR_SYNTAX);
      return;
    }
    if (token == KW_WARNINGS) set_warnings(on);
    else decl.implicit = on;
    return;
  }
  // Pragmas this compiler does not know are passed over to the end of the statement.
  while (ok() && !at_statement_end()) expect_token(token_kind());
}
