// The statement dispatcher, assignments (LET, LSET, RSET), SWAP, CLS, RUN, SYS,
// assignable references and the passing of procedure arguments.
#include "compiler/parser/statements.h"

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/function_scan.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/control_flow.h"
#include "compiler/parser/declarations.h"
#include "compiler/parser/dos_statements.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/runtime_statements.h"
#include "vm/error.h"
#include "vm/escapes.h"

namespace {

// Splits a dotted name at every dot: "S.P.X" gives {"S", "P", "X"} and a name without a dot gives
// itself alone. Dots next to each other or at either end give empty parts, which the identifier
// check in parse_reference then sees.
std::vector<std::string> split_name(const std::string& name) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t dot = name.find('.', from);
    parts.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) return parts;
    from = dot + 1;
  }
}

// Subscripts i, j ... ")" as INTEGER expressions after the "("; returns their count.
int parse_subscripts(symbol_ref array) {
  // An array declared implicitly by find_variable gets an array type with no dimensions set, so
  // declared stays 0 and any number of subscripts is accepted.
  const list_ref dimensions = type_dimensions(variable_type(array));
  const uint32_t declared = dimensions ? list_count(dimensions) : 0;
  int count = 0;
  while (ok()) {
    parse_expression(integer_type());
    if (!ok()) return count;
    ++count;
    // With DIM A(5, 5), declared is 2, so A(1, 2, 3) raises the error as the third subscript is
    // counted, before its comma or ")" is read.
    if (declared > 0 && static_cast<uint32_t>(count) > declared) {
      raise_error(ERR_INVALID_SUBSCRIPT);
      return count;
    }
    if (token_kind() != TK_COMMA) break;
    expect_token(TK_COMMA);
  }
  // The loop stops at the first token that is not a comma, and that token must then close the
  // list.
  if (ok()) expect_token(TK_RPAREN);
  return count;
}

// Members after a record: each adds its offset; returns the last member (0: none).
symbol_ref parse_member_path(const std::vector<std::string>& names, size_t first, type_ref& type,
                           int32_t& offset) {
  // Reset for each name, so the result is the member of the last name; an empty range (first at or
  // past the end) returns the empty symbol without an error.
  symbol_ref member;
  for (size_t i = first; i < names.size() && ok(); ++i) {
    // Every name after the first needs a record to look into: S.N.X, with N an INTEGER member,
    // fails here on X.
    if (type_kind(type) != TYPE_RECORD) {
      raise_error(ERR_TYPE_MISMATCH);
      return {};
    }
    const list_ref members = type_members(type);
    member = {};
    // A member may also be written with the suffix of its type (S.Count% for Count AS INTEGER).
    const std::string& wanted = names[i];
    const bool suffixed = has_type_suffix(wanted);
    for (uint32_t m = 0; m < list_count(members) && !member; ++m) {
      const symbol_ref candidate = list_symbol(members, m);
      // The exact name is tried first in the same test, so a member really called COUNT% is still
      // found by its own name.
      if (symbol_name(candidate) == wanted ||
          (suffixed && symbol_name(candidate) == wanted.substr(0, wanted.size() - 1) &&
           type_suffix(variable_type(candidate)) == wanted.back()))
        member = candidate;
    }
    if (!member) {
      raise_error(ERR_UNDEFINED_SYMBOL);
      return {};
    }
    // Offsets add up along the path: P at offset 4 in S and X at offset 2 in P give 6 for S.P.X.
    offset += symbol_offset(member);
    type = variable_type(member);
  }
  return member;
}

// The subscripts after an array member of a TYPE, turned into the element's offset
// from the member's address on the stack; each is checked against its bounds
// (ERR_INVALID_SUBSCRIPT). Nothing to do for other members. False after an error.
bool member_element(symbol_ref member) {
  // A null bounds list means the member is no array, so its address needs no index.
  const std::vector<member_bound>* bounds = member_array_bounds(member);
  if (bounds == nullptr) return true;
  if (token_kind() != TK_LPAREN) {
    raise_error(ERR_TYPE_MISMATCH);  // the member has no value as a whole
    return false;
  }
  expect_token(TK_LPAREN);
  // The last subscript counts single elements, as in every array.
  std::vector<int32_t> strides(bounds->size());
  // The strides run from the last subscript to the first. For bounds (1 TO 3, 0 TO 4) and an
  // element of 2 bytes, strides[1] is 2, the running stride grows to 2 * 5 = 10, and strides[0] is
  // 10.
  int64_t stride = type_size(variable_type(member));
  for (size_t i = bounds->size(); i-- > 0;) {
    strides[i] = static_cast<int32_t>(stride);  // at most the record's size
    stride *= int64_t{(*bounds)[i].upper} - (*bounds)[i].lower + 1;
  }
  for (size_t i = 0; i < bounds->size() && ok(); ++i) {
    if (i > 0) expect_token(TK_COMMA);
    // Each subscript is compiled as a LONG above the address reached so far; the index then
    // becomes zero-based and is checked in place.
    if (ok()) parse_expression(long_type());
    if (!ok()) return false;
    const member_bound& bound = (*bounds)[i];
    const symbol_ref outside = new_label(""), inside = new_label("");
    // Subtracting the lower bound makes the index zero-based; a negative result jumps straight to
    // the error raise.
    emit_push32(bound.lower);
    emit_op(op::SUBL);
    emit_op(op::DUP4);
    emit_op(op::LTZ);
    emit_symbol_ref(outside, true);
    emit_op(op::JNZ);
    // A second copy is compared with the count of elements; a result of zero or more means the
    // index is past the upper bound. With bounds 1 TO 3, subscript 3 gives 2, and 2 < 3 takes the
    // jump to inside.
    emit_op(op::DUP4);
    emit_push32(static_cast<int32_t>(int64_t{bound.upper} - bound.lower + 1));
    emit_op(op::CMPL);
    emit_op(op::GEZ);
    emit_symbol_ref(inside, true);
    emit_op(op::JZ);
    // Both failures meet here and raise ERR_INVALID_SUBSCRIPT at run time; an index in range jumps
    // over the raise.
    place_label(outside);
    emit_push16(ERR_INVALID_SUBSCRIPT);
    emit_escape(ESC_RAISE);
    place_label(inside);
    // The zero-based index times its stride is added to the address below it: subscript (3, 2)
    // with the bounds above adds 2 * 10 + 2 * 2 = 24.
    emit_push32(strides[i]);
    emit_op(op::MULL);
    emit_op(op::ADDL);
  }
  if (ok()) expect_token(TK_RPAREN);
  return ok();
}

// The value of a reference in an expression: numbers are loaded, a fixed-length
// string becomes a dynamic temporary; strings and arrays stay references.
void load_reference_value(type_ref& type) {
  // A fixed-length string reference is two words (length, address); ESC_STR_FROM_FIXED turns them
  // into a dynamic STRING in the temporary, whose handle then stands as the value.
  if (type_kind(type) == TYPE_FIXED_STRING) {
    const symbol_ref temp = temp_variable(string_type(), true);
    emit_address(temp, ADDRESS_HANDLE);
    emit_op(op::SWAP84);
    emit_escape(ESC_STR_FROM_FIXED);
    emit_address(temp, ADDRESS_HANDLE);
    type = string_type();
  } else if (is_numeric_type(type)) {
    emit_load_type(type);
  }
}

symbol_ref parse_plain_reference(reference_kind kind, const std::string& name) {
  // The name is checked before the token is consumed, so an invalid name leaves the lexer where it
  // was.
  if (!is_valid_identifier(name)) {
    raise_error(ERR_INVALID_IDENTIFIER);
    return {};
  }
  expect_token(TK_IDENTIFIER);
  // A FOR variable is always the plain form: subscripts are a syntax error, and its address is
  // pushed without the handle flag.
  if (kind == reference_kind::for_variable) {
    if (token_kind() == TK_LPAREN) {
      raise_error(ERR_SYNTAX);
      return {};
    }
    const symbol_ref variable = find_variable(name, false);
    if (!ok()) return {};
    emit_address(variable, 0);
    push_expression_type(variable_type(variable));
    return variable;
  }
  // The array kind always looks the name up under its array symbol name, subscripted or not.
  const symbol_ref array = find_variable(name, true);
  if (!ok()) return {};
  if (token_kind() == TK_LPAREN) {
    expect_token(TK_LPAREN);
    const int count = parse_subscripts(array);
    if (!ok()) return {};
    // The count goes on the stack below the subscripted address, so the runtime knows how many
    // subscripts precede it.
    emit_push32(count);
    emit_address(array, ADDRESS_SUBSCRIPTED | ADDRESS_HANDLE);
    push_expression_type(type_element_type(variable_type(array)));
  } else {
    emit_address(array, ADDRESS_HANDLE);
    push_expression_type(variable_type(array));
  }
  return array;
}
}  // namespace

bool at_statement_end() {
  const int16_t token = token_kind();
  // ELSE ends a statement too, so a statement in the THEN part of a one-line IF stops before it.
  return token == TK_COLON || token == TK_EOL || token == TK_EOF || token == KW_ELSE;
}

std::string array_symbol_name(const std::string& name) {
  // Arrays live under a name of their own, so X% and the array X%() never clash: X% gives X_A%, X
  // gives X_A.
  if (has_type_suffix(name)) return name.substr(0, name.size() - 1) + "_A" + name.back();
  return name + "_A";
}

symbol_ref find_variable(const std::string& name, bool array_form, const symbol_ref* looked_up) {
  const std::string symbol_name_used = array_form ? array_symbol_name(name) : name;
  // A symbol the caller already found is reused only in the plain form, since the array form looks
  // up a different name.
  symbol_ref symbol = looked_up != nullptr && !array_form ? *looked_up : find_symbol(symbol_name_used, lookup::all_scopes);
  // Inside FUNCTION F%, F without its suffix names the result too.
  const symbol_ref result = procedure_result_variable();
  // The result variable is matched only when the written name lacks the suffix: inside FUNCTION
  // F%, plain F gives F%, while F! finds nothing here.
  if (!symbol && !array_form && result && has_type_suffix(symbol_name(result)) &&
      symbol_name(result) == name + symbol_name(result).back())
    symbol = result;
  if (!symbol) {
    if (!implicit_declaration_enabled()) {
      raise_error(ERR_UNDEFINED_SYMBOL);
      return {};
    }
    // The type comes from default_type for the written name; in the array form it becomes the
    // element type of a new array type that has no dimensions.
    type_ref type = default_type(name);
    if (array_form) {
      const type_ref element = type;
      type = new_type(TYPE_ARRAY);
      set_type_element_type(type, element);
    }
    // Set up on entry of the scope, not here: the use may lie inside a loop.
    symbol = declare_variable(symbol_name_used, type, set_up::on_entry);
    if (!ok()) return {};
  }
  // A name taken by a procedure, a label or anything else that is no variable fails here, after an
  // implicit declaration has been skipped because the symbol existed.
  if (symbol_kind(symbol) != SYM_VARIABLE) {
    raise_error(ERR_VARIABLE_REQUIRED);
    return {};
  }
  // A scalar that happens to be stored under the array name is refused where subscripts were
  // written.
  if (array_form && type_kind(variable_type(symbol)) != TYPE_ARRAY) {
    raise_error(ERR_TYPE_MISMATCH);
    return {};
  }
  return symbol;
}

// name | name(subscripts)[.member...] | record.member...
symbol_ref parse_reference(reference_kind kind, const symbol_ref* looked_up) {
  if (token_kind() != TK_IDENTIFIER) {
    if (ok()) raise_error(ERR_SYNTAX);
    return {};
  }
  const std::string text = upper_name(token_view());
  // The FOR-variable and array kinds never take dots or member paths, so they go the plain way.
  if (kind == reference_kind::for_variable || kind == reference_kind::array)
    return parse_plain_reference(kind, text);

  // Most references are one plain name: only a dotted one is split into parts.
  const bool dotted = text.find('.') != std::string::npos;
  const std::vector<std::string> names = dotted ? split_name(text) : std::vector<std::string>{};
  const std::string& first = dotted ? names[0] : text;
  const size_t parts = dotted ? names.size() : 1;
  if (dotted) looked_up = nullptr;  // it was found for the whole name, not its first part
  for (size_t i = 0; i < parts; ++i) {
    if (!is_valid_identifier(dotted ? names[i] : text)) {
      raise_error(ERR_INVALID_IDENTIFIER);
      return {};
    }
  }
  expect_token(TK_IDENTIFIER);
  // Arguments are pushed as bare addresses; every other kind has the handle flag in the address it
  // emits.
  const int handle_flag = kind == reference_kind::argument ? 0 : ADDRESS_HANDLE;
  symbol_ref variable;
  type_ref type;
  // Only an undotted name can be followed by subscripts directly; in A.B(1) the subscripts belong
  // to member B and are read by member_element.
  if (parts == 1 && token_kind() == TK_LPAREN) {
    // A value comes from the expression compiler, which has ruled out a call already.
    if (kind != reference_kind::value) {
      const symbol_ref known = looked_up != nullptr ? *looked_up : find_symbol(first, lookup::all_scopes);
      if (symbol_kind(known) == SYM_PROCEDURE || (!known && function_for_call(first))) {
        raise_error(ERR_TYPE_MISMATCH);
        return {};
      }
    }
    variable = find_variable(first, true);
    if (!ok()) return {};
    expect_token(TK_LPAREN);
    // A() names the whole array and is accepted only as a procedure argument; it is passed by its
    // plain address.
    if (token_kind() == TK_RPAREN) {  // the whole array
      if (kind != reference_kind::argument) {
        raise_error(ERR_SYNTAX);
        return {};
      }
      expect_token(TK_RPAREN);
      emit_address(variable, 0);
      push_expression_type(variable_type(variable));
      return variable;
    }
    const int count = parse_subscripts(variable);
    if (!ok()) return {};
    type = type_element_type(variable_type(variable));
    if (token_kind() == TK_DOT) {  // a record element's member path
      expect_token(TK_DOT);
      if (token_kind() != TK_IDENTIFIER) {
        raise_error(ERR_SYNTAX);
        return {};
      }
      const std::vector<std::string> more = split_name(upper_name(token_view()));
      expect_token(TK_IDENTIFIER);
      // For an element of a record array, the element's address is pushed without the handle flag;
      // the member offset is added to it and the member's own subscripts follow.
      emit_push32(count);
      emit_address(variable, ADDRESS_SUBSCRIPTED);
      int32_t offset = 0;
      const symbol_ref member = parse_member_path(more, 0, type, offset);
      if (!ok()) return {};
      emit_push32(offset);
      emit_op(op::ADDL);
      if (!member_element(member)) return {};
      emit_address(member, handle_flag);
    } else {
      emit_push32(count);
      emit_address(variable, ADDRESS_SUBSCRIPTED | handle_flag);
    }
  } else {
    // A dotted name never reaches here with looked_up, since that was cleared above.
    variable = find_variable(first, false, looked_up);
    if (!ok()) return {};
    type = variable_type(variable);
    if (parts == 1) {
      emit_address(variable, handle_flag);
    } else {
      // The record variable's base address is pushed, then the summed member offset is added; the
      // handle flag applies only to the final member address.
      emit_address(variable, 0);
      int32_t offset = 0;
      const symbol_ref member = parse_member_path(names, 1, type, offset);
      if (!ok()) return {};
      emit_push32(offset);
      emit_op(op::ADDL);
      if (!member_element(member)) return {};
      emit_address(member, handle_flag);
    }
  }
  if (!ok()) return {};
  // Only the value kind loads: numbers become values and a fixed-length string becomes a STRING
  // temporary, with type updated before it is pushed.
  if (kind == reference_kind::value) load_reference_value(type);
  push_expression_type(type);
  return variable;
}

// [LET|LSET|RSET] target = expression
void compile_assignment(int16_t keyword, const symbol_ref* looked_up) {
  parse_reference(reference_kind::target, looked_up);
  if (!ok()) return;
  const type_ref target = pop_expression_type();
  const bool fixed = type_kind(target) == TYPE_FIXED_STRING;
  // LSET and RSET take string targets only, fixed-length or dynamic.
  if (keyword != KW_LET && !is_string_type(target)) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  expect_token(TK_EQ);
  if (!ok()) return;
  // For LSET and RSET the expression is parsed as a STRING, so the source type stays STRING.
  type_ref source = string_type();
  if (keyword == KW_LET) {
    parse_expression(type_ref{});
    if (!ok()) return;
    source = pop_expression_type();
  } else {
    parse_expression(string_type());
    if (!ok()) return;
  }
  // The last argument is false only for RSET into a fixed-length string; LET, LSET and RSET into a
  // dynamic string pass true.
  emit_store(target, source, !(keyword == KW_RSET && fixed));
}

void compile_arguments(symbol_ref procedure, bool parenthesised, std::vector<copy_back>& back) {
  // Once the parameter list is closed the procedure's own parameters are used, otherwise those of
  // its declaration.
  const list_ref parameters = symbol_has_flag(procedure, SYMF_PARAMETERS_CLOSED)
                                  ? procedure_parameters(procedure)
                                  : procedure_declared_parameters(procedure);
  const uint32_t count = parameters ? list_count(parameters) : 0;
  // With no parameters, empty parentheses are allowed only in the parenthesised form; a plain call
  // with "(" is a syntax error.
  if (count == 0) {
    if (token_kind() == TK_LPAREN) {
      if (!parenthesised) {
        raise_error(ERR_SYNTAX);
        return;
      }
      expect_token(TK_LPAREN);
      expect_token(TK_RPAREN);
    }
    return;
  }
  if (parenthesised) expect_token(TK_LPAREN);
  for (uint32_t i = 0; i < count && ok(); ++i) {
    if (i > 0) expect_token(TK_COMMA);
    if (!ok()) return;
    type_ref parameter_type = variable_type(list_symbol(parameters, i));
    // A plain variable is passed by reference, unless the parameter is BYVAL; anything
    // else as a copy.
    const int depth = expression_stack_depth();
    // The lexer position, the code and the expression stack depth are marked, so a failed attempt
    // to read the argument as a plain variable can be rolled back.
    lexer_mark();
    mark_push();
    const bool by_value = symbol_has_flag(list_symbol(parameters, i), SYMF_BY_VALUE);
    if (!by_value) parse_reference(reference_kind::argument);
    const int16_t next = ok() ? token_kind() : int16_t{TK_NONE};
    // A reference counts as a plain variable only when a separator follows it. For X + 1 the
    // reference X is followed by "+", so everything is undone and X + 1 is compiled as an
    // expression into a temporary.
    if (!by_value && ok() && (next == TK_COMMA || next == TK_RPAREN || next == TK_EOL || next == TK_COLON)) {
      // Committing keeps the tokens read and the code emitted for the reference.
      lexer_release(true);
      mark_pop(true);
      const type_ref argument = pop_expression_type();
      const int16_t pk = type_kind(parameter_type), ak = type_kind(argument);
      if (argument == parameter_type || pk == TYPE_ANY) {
        // A fixed-length string reference is (length, address); the address alone goes.
        if (ak == TYPE_FIXED_STRING) {
          emit_op(op::SWAP44);
          emit_op(op::DROP4);
        }
        continue;
      }
      // Arrays match when their element types are the same or the parameter's element type is ANY.
      if (pk == TYPE_ARRAY && ak == TYPE_ARRAY) {
        const type_ref pe = type_element_type(parameter_type);
        if (pe == type_element_type(argument) || type_kind(pe) == TYPE_ANY) continue;
      } else if (pk == TYPE_STRING && ak == TYPE_FIXED_STRING) {
        // A fixed-length string passed to a STRING parameter goes by way of a STRING temporary.
        // Its field's length and address are saved in two LONG temporaries so emit_copy_back can
        // write the string back after the call.
        copy_back record{temp_variable(long_type(), true), temp_variable(long_type(), true),
                         temp_variable(string_type(), true)};
        emit_op(op::DUP8);  // length address length address
        emit_address(record.address_temp, 0);
        emit_op(op::SWAP44);
        emit_op(op::STORE32);
        emit_address(record.length_temp, 0);
        emit_op(op::SWAP44);
        emit_op(op::STORE32);
        emit_address(record.string_temp, ADDRESS_HANDLE);
        emit_op(op::SWAP84);
        emit_escape(ESC_STR_FROM_FIXED);
        emit_address(record.string_temp, 0);
        back.push_back(record);
        continue;
      }
      // Any other mismatch of a plain variable is an error, not a copy: an INTEGER variable passed
      // to a LONG parameter that is not BYVAL fails here.
      raise_error(ERR_TYPE_MISMATCH);
      return;
    }
    // Rolling back drops the error and the types the failed reference attempt left, and returns
    // the lexer and code to the mark.
    clear_pending_error();
    truncate_expression_stack(depth);
    lexer_release(false);
    mark_pop(false);
    parse_expression(type_ref{});
    if (!ok()) return;
    const type_ref argument = pop_expression_type();
    // An ANY parameter takes the argument's own type for its temporary.
    if (type_kind(parameter_type) == TYPE_ANY) parameter_type = argument;
    const symbol_ref temp = temp_variable(parameter_type, true);
    const bool fixed = type_kind(parameter_type) == TYPE_FIXED_STRING;
    emit_address(temp, ADDRESS_HANDLE);
    // The value goes above the temporary's reference, which is two words when fixed.
    emit_op(fixed ? op::SWAP48 : argument == double_type() ? op::SWAP84 : op::SWAP44);
    emit_store(parameter_type, argument, true);
    // The temporary's plain address is what the procedure receives; for a fixed-length temporary
    // the length word is dropped below.
    emit_address(temp, 0);
    if (fixed) {
      emit_op(op::SWAP44);
      emit_op(op::DROP4);
    }
  }
  if (ok() && parenthesised) expect_token(TK_RPAREN);
}

void emit_copy_back(std::vector<copy_back>& back) {
  // The stack is laid out as length, address, string handle, the same order the MID$ statement
  // uses to store a STRING back into a fixed-length field.
  for (const copy_back& record : back) {
    emit_address(record.length_temp, 0);
    emit_op(op::LOAD32);
    emit_address(record.address_temp, 0);
    emit_op(op::LOAD32);
    emit_address(record.string_temp, ADDRESS_HANDLE);
    emit_escape(ESC_FIXED_STORE_LEFT);
  }
  // Emptied so the same records are not written back after a later call.
  back.clear();
}

namespace {
// SWAP a, b: through a temporary of a's type, with the conversions of assignment.
void compile_swap() {
  expect_token(KW_SWAP);
  parse_reference(reference_kind::target);
  if (!ok()) return;
  const type_ref ta = pop_expression_type();
  // A fixed-length reference is two words, and the DUP4 and SWAP44 shuffles below move single
  // words only.
  if (type_kind(ta) == TYPE_FIXED_STRING) {  // a two-word reference: not swappable here
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  emit_op(op::DUP4);
  // The temporary has a's type, so b is converted into it as in an assignment to a, and the final
  // store into a needs no conversion.
  const symbol_ref temp = temp_variable(ta, true);
  emit_address(temp, ADDRESS_HANDLE);
  emit_op(op::SWAP44);
  expect_token(TK_COMMA);
  parse_reference(reference_kind::target);
  if (!ok()) return;
  const type_ref tb = pop_expression_type();
  if (type_kind(tb) == TYPE_FIXED_STRING) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  emit_op(op::DUP4);
  emit_op(op::SWAP84);
  emit_address(temp, ADDRESS_HANDLE);
  emit_op(op::SWAP44);
  // a t b a t b: t := b, b := a, a := t
  emit_load_type(tb);
  emit_store(ta, tb, true);
  emit_load_type(ta);
  emit_store(tb, ta, true);
  emit_load_type(ta);
  emit_store(ta, ta, true);
}

// MID$(target, start[, length]) = text: overwritten in place, the length kept. A
// fixed-length target goes through a STRING temporary and is stored back.
void compile_mid_statement() {
  expect_token(KW_MID_STR);
  expect_token(TK_LPAREN);
  if (!ok()) return;
  parse_reference(reference_kind::target);
  if (!ok()) return;
  const type_ref type = pop_expression_type();
  const bool fixed = type_kind(type) == TYPE_FIXED_STRING;
  if (!fixed && type != string_type()) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  symbol_ref temp;
  // DUP8 keeps the field's length and address below the temporary, for the store back after
  // ESC_MID_STORE.
  if (fixed) {  // length address
    temp = temp_variable(string_type(), true);
    emit_op(op::DUP8);
    emit_address(temp, ADDRESS_HANDLE);
    emit_op(op::SWAP84);
    emit_escape(ESC_STR_FROM_FIXED);
    emit_address(temp, ADDRESS_HANDLE);
  }
  expect_token(TK_COMMA);
  if (ok()) parse_expression(integer_type());
  if (ok() && accept_token(TK_COMMA)) parse_expression(integer_type());
  else emit_push32(0x7FFFFFFF);  // no length: as much of the text as fits
  if (ok()) expect_token(TK_RPAREN);
  if (ok()) expect_token(TK_EQ);
  if (ok()) parse_expression(string_type());
  if (!ok()) return;
  // At this point the stack holds the target string's handle, the start, the length and the text.
  emit_escape(ESC_MID_STORE);
  if (fixed) {
    // The changed STRING temporary is written back into the fixed-length field, whose length and
    // address lie below.
    emit_address(temp, ADDRESS_HANDLE);
    emit_escape(ESC_FIXED_STORE_LEFT);
  }
}

// CLS, or CLS n for the DOS runtime
void compile_cls() {
  expect_token(KW_CLS);
  // Only a bare CLS is compiled here; CLS with an argument goes to the DOS statement compiler with
  // the keyword already consumed.
  if (at_statement_end()) {
    emit_escape(ESC_CLS);
    return;
  }
  compile_dos_statement(KW_CLS);
}

// RUN [target]
void compile_run() {
  expect_token(KW_RUN);
  compile_warning("RUN statement is deprecated");
  if (!at_statement_end()) {
    // RUN with a target compiles to a jump to that line label; a target that is not a label is a
    // syntax error.
    const symbol_ref target = line_label();
    if (!ok()) return;
    if (!target) {
      raise_error(ERR_SYNTAX);
      return;
    }
    emit_symbol_ref(target, true);
    emit_op(op::JMP);
    return;
  }
  // A bare RUN restarts the program and is allowed only at program level; it then jumps to the
  // exit label of the current context.
  if (symbol_kind(current_scope()) != SYM_PROGRAM) {
    raise_error(ERR_GLOBAL_SCOPE_ONLY);
    return;
  }
  emit_escape(ESC_RESTART);
  emit_symbol_ref(current_context.exit_label, true);
  emit_op(op::JMP);
}

// SYS(n, arguments...)
void compile_sys_statement() {
  expect_token(KW_SYS);
  if (ok()) compile_sys_call();
}

namespace {
// A statement that starts with the name of a SUB defined further on, a name nothing
// else has yet, calls it; an assignment (name = ..., name(...) = ...) keeps its meaning.
bool calls_later_sub(const std::string& name) {
  const scanned_function* header = scanned_function_named(name);
  // Only a SUB already seen by the function scan counts, and only while no symbol has that name
  // yet.
  if (header == nullptr || !header->sub || find_symbol(name, lookup::all_scopes)) return false;
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  // Balanced parentheses after the name are skipped, so "Foo(1) = 2" reaches "=" and is an
  // assignment. In "Foo 1, 2" the loop stops at once, no "=" follows, and the statement is a call.
  for (int depth = 0; ok() && (depth > 0 || token_kind() == TK_LPAREN);) {
    const int16_t token = token_kind();
    if (token == TK_EOL || token == TK_EOF || token == TK_COLON) break;
    if (token == TK_LPAREN) ++depth;
    else if (token == TK_RPAREN) --depth;
    expect_token(token);
  }
  const bool assignment = ok() && token_kind() == TK_EQ;
  // The lexer is always rolled back, so the caller reads the statement from its name again.
  lexer_release(false);
  return ok() && !assignment;
}
}  // namespace

void compile_identifier_statement() {
  // Inside a TYPE block every line starting with a name declares a member.
  if (in_type_block()) {
    compile_type_member();
    return;
  }
  const std::string name = upper_name(token_view());
  // The symbol found is passed to compile_assignment so the name is not looked up twice.
  const symbol_ref symbol = find_symbol(name, lookup::all_scopes);
  if (symbol_kind(symbol) == SYM_PROCEDURE) compile_call();
  else if (accept_word_before_name("OPTION")) compile_option_base();
  else if (calls_later_sub(name)) compile_call();
  else compile_assignment(KW_LET, &symbol);
}

void dispatch(int16_t token) {
  switch (token) {
    case KW_IF: compile_if(); break;
    case KW_ELSEIF: compile_elseif(); break;
    case KW_ELSE: compile_else(); break;
    case KW_END_IF: compile_end_if(); break;
    case KW_FOR: compile_for(); break;
    case KW_NEXT: compile_next(); break;
    case KW_WHILE: compile_while(); break;
    case KW_WEND: compile_wend(); break;
    case KW_DO: compile_do(); break;
    case KW_LOOP: compile_loop(); break;
    case KW_EXIT_FOR:
    case KW_EXIT_WHILE:
    case KW_EXIT_DO: compile_exit_block(); break;
    case KW_SELECT: compile_select(); break;
    case KW_CASE: compile_case(); break;
    case KW_END_SELECT: compile_end_select(); break;
    case KW_GOTO:
    case KW_GOSUB: compile_goto(); break;
    case KW_RETURN: compile_return(); break;
    // ON and ON ERROR are consumed here, while ON KEY and ON TIMER keep their keyword for
    // compile_on_event.
    case KW_ON:
      expect_token(KW_ON);
      compile_on();
      break;
    case KW_ON_ERROR:
      expect_token(KW_ON_ERROR);
      compile_on_error();
      break;
    case KW_ON_KEY:
    case KW_ON_TIMER: compile_on_event(); break;
    case KW_RESUME: compile_resume(); break;

    case KW_LINE:
    case KW_CIRCLE:
    case KW_DRAW:
    case KW_INP:
    case KW_OUT:
    case KW_PAINT:
    case KW_PLAY:
    case KW_POKE:
    case KW_PRESET:
    case KW_PSET:
    case KW_SCREEN:
    case KW_SOUND:
    case KW_VIEW:
    case KW_VIEW_PRINT:
    case KW_WINDOW:
    case KW_PALETTE:
    case KW_BLOAD:
    case KW_BSAVE:
    case KW_WAIT: compile_dos_statement(token); break;

    case KW_DIM:
    case KW_COMMON: compile_dim(); break;
    case KW_REDIM: compile_redim(); break;
    case KW_DECLARE: compile_declare(); break;
    case KW_SUB:
    case KW_FUNCTION: compile_procedure(token); break;
    case KW_END_SUB:
    case KW_END_FUNCTION: compile_end_procedure(); break;
    case KW_EXIT_SUB:
    case KW_EXIT_FUNCTION: compile_exit_procedure(); break;
    case KW_CALL: compile_call(); break;
    case KW_TYPE: compile_type(); break;
    case KW_END_TYPE: compile_end_type(); break;
    case KW_DEF:
      expect_token(KW_DEF);
      // DEF SEG is a DOS statement; every other DEF defines a DEF FN function.
      if (token_kind() == KW_SEG) compile_dos_statement(KW_SEG);
      else compile_def_fn();
      break;
    case KW_DEFINT:
    case KW_DEFLNG:
    case KW_DEFSNG:
    case KW_DEFDBL:
    case KW_DEFSTR: compile_deftype(); break;
    case KW_PRAGMA: compile_pragma(); break;
    case KW_STATIC: compile_static(); break;
    case KW_SHARED: compile_shared(); break;

    case KW_LET:
    case KW_LSET:
    case KW_RSET:
      // The keyword is consumed before compile_assignment, which expects to start at the target.
      expect_token(token);
      compile_assignment(token);
      break;
    // A statement without a keyword is a call or an implicit LET.
    case TK_IDENTIFIER: compile_identifier_statement(); break;
    case KW_CLS: compile_cls(); break;
    case KW_RUN: compile_run(); break;
    case KW_SWAP: compile_swap(); break;
    case KW_MID_STR: compile_mid_statement(); break;
    case KW_SYS: compile_sys_statement(); break;
    case KW_INPUT:
    case KW_LINE_INPUT:
      expect_token(token);
      // INPUT and LINE INPUT share one compiler, told apart by the flag.
      compile_input(token == KW_LINE_INPUT);
      break;
    default:
      // Console, file, system and event statements are tried last; a token that starts none of
      // them is a syntax error.
      if (!compile_runtime_statement(token)) raise_error(ERR_SYNTAX);
      break;
  }
}
}  // namespace

void compile_statement() {
  end_statement();
  const int16_t token = token_kind();
  if (!ok()) return;
  dispatch(token);
  // Checked only after a statement compiled without error.
  if (ok()) check_expression_stack();
}
