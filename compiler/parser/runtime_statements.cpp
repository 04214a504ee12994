// The runtime library's statements compiled to pushes and escapes: PRINT, WRITE,
// LOCATE, COLOR, WIDTH, BEEP, INPUT, READ, DATA, RESTORE, OPEN, CLOSE, GET, PUT, GET$,
// FIELD, SEEK, CHDIR, KILL, SHELL, SLEEP, ERR, RANDOMIZE, KEY, TIMER, END and friends.
#include "compiler/parser/runtime_statements.h"

#include <string>
#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/control_flow.h"
#include "compiler/parser/dos_statements.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "rtl/files.h"
#include "vm/error.h"
#include "vm/escapes.h"

namespace {

void integer_argument() {
  if (ok()) parse_expression(integer_type());
}

// "#" f "," or the console's -1; the file number stays on the stack.
bool file_number_prefix() {
  if (token_kind() == TK_HASH) {
    expect_token(TK_HASH);
    integer_argument();
    if (ok()) expect_token(TK_COMMA);
    return true;
  }
  emit_push16(-1);
  return false;
}

// USING format; items, after PRINT [#f,]: f, the format and the position in it stay
// on the stack for the items' escapes; "," and ";" only separate.
void compile_print_using() {
  expect_token(KW_USING);
  parse_expression(string_type());
  if (ok()) expect_token(TK_SEMICOLON);
  if (!ok()) return;
  emit_push32(0);
  bool ends_with_separator = false;
  int items = 0;
  while (ok() && !at_statement_end()) {
    if (accept_token(TK_COMMA) || accept_token(TK_SEMICOLON)) {
      ends_with_separator = true;
      continue;
    }
    parse_expression(type_ref{});
    if (!ok()) return;
    const type_ref type = pop_expression_type();
    if (is_integer_type(type)) emit_escape(ESC_USING_LONG);
    else if (type == single_type()) emit_escape(ESC_USING_SINGLE);
    else if (type == double_type()) emit_escape(ESC_USING_DOUBLE);
    else if (type_kind(type) == TYPE_STRING) emit_escape(ESC_USING_STRING);
    else raise_error(ERR_TYPE_MISMATCH);
    ends_with_separator = false;
    ++items;
  }
  if (ok() && items == 0) raise_error(ERR_SYNTAX);
  if (!ok()) return;
  emit_escape(ESC_USING_END);
  if (ends_with_separator) emit_op(op::DROP4);
  else emit_escape(ESC_PRINT_NEWLINE);
}

// PRINT [#f,] items | WRITE [#f,] items
void compile_print(bool write) {
  expect_token(write ? KW_WRITE : KW_PRINT);
  file_number_prefix();
  if (!write && ok() && token_kind() == KW_USING) {
    compile_print_using();
    return;
  }
  bool ends_with_separator = false;
  int items = 0;
  while (ok() && !at_statement_end()) {
    const int16_t token = token_kind();
    if (token == TK_COMMA || token == TK_SEMICOLON) {
      expect_token(token);
      if (token == TK_COMMA && !write) {
        emit_op(op::DUP4);
        emit_escape(ESC_PRINT_ZONE);
      }
      ends_with_separator = true;
      continue;
    }
    if (write && items > 0) {
      emit_op(op::DUP4);
      emit_escape(ESC_WRITE_COMMA);
    }
    emit_op(op::DUP4);
    parse_expression(type_ref{});
    if (!ok()) return;
    const type_ref type = pop_expression_type();
    emit_op(type == double_type() ? op::SWAP48 : op::SWAP44);  // f back on top
    if (is_integer_type(type)) emit_escape(write ? ESC_WRITE_LONG : ESC_PRINT_LONG);
    else if (type == single_type()) emit_escape(write ? ESC_WRITE_SINGLE : ESC_PRINT_SINGLE);
    else if (type == double_type()) emit_escape(write ? ESC_WRITE_DOUBLE : ESC_PRINT_DOUBLE);
    else if (type_kind(type) == TYPE_STRING) emit_escape(write ? ESC_WRITE_STRING : ESC_PRINT_STRING);
    else raise_error(ERR_TYPE_MISMATCH);
    ends_with_separator = false;
    ++items;
  }
  if (!ok()) return;
  if (ends_with_separator) emit_op(op::DROP4);
  else emit_escape(ESC_PRINT_NEWLINE);
}

// An optional INTEGER argument before "," or the end; -1 when it is missing.
void optional_argument() {
  if (at_statement_end() || token_kind() == TK_COMMA) emit_push16(-1);
  else integer_argument();
}

// LOCATE [row] [, [col] [, cursor]]
void compile_locate() {
  expect_token(KW_LOCATE);
  optional_argument();
  if (ok() && token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    optional_argument();
  } else if (ok()) {
    emit_push16(-1);
  }
  if (!ok()) return;
  emit_escape(ESC_LOCATE);
  if (token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    integer_argument();
    if (ok()) emit_escape(ESC_CURSOR_SHOW);
  }
}

// COLOR [fg] [, [bg] [, border]]
void compile_color() {
  expect_token(KW_COLOR);
  static const int16_t escapes[] = {ESC_COLOR_FG, ESC_COLOR_BG, ESC_COLOR_BORDER};
  for (int i = 0; i < 3 && ok(); ++i) {
    if (i > 0) {
      if (token_kind() != TK_COMMA) return;
      expect_token(TK_COMMA);
    }
    if (at_statement_end() || token_kind() == TK_COMMA) continue;
    integer_argument();
    if (ok()) emit_escape(escapes[i]);
  }
}

// WIDTH [#f,] n [, m]
void compile_width() {
  expect_token(KW_WIDTH);
  file_number_prefix();
  integer_argument();
  if (!ok()) return;
  emit_op(op::DUP4);
  emit_escape(ESC_WIDTH_SAVE);
  emit_op(op::SWAP44);
  emit_escape(ESC_WIDTH_CHANNEL);
  if (token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    integer_argument();
    if (ok()) emit_escape(ESC_SCREEN_SIZE);
  }
}

// Items of INPUT and READ: a numeric result is stored through the address below it.
bool input_item(type_ref type, int16_t& escape) {
  if (is_integer_type(type)) escape = ESC_INPUT_LONG;
  else if (type == single_type()) escape = ESC_INPUT_SINGLE;
  else if (type == double_type()) escape = ESC_INPUT_DOUBLE;
  else if (type_kind(type) == TYPE_STRING) escape = ESC_INPUT_STRING;
  else return false;
  return true;
}

type_ref input_result_type(int16_t escape) {
  return escape == ESC_INPUT_LONG ? long_type() : escape == ESC_INPUT_SINGLE ? single_type()
                                                                            : double_type();
}

// READ variable, ...
void compile_read() {
  expect_token(KW_READ);
  do {
    if (token_kind() == TK_COMMA) expect_token(TK_COMMA);
    parse_reference(reference_kind::target);
    if (!ok()) return;
    const type_ref type = pop_expression_type();
    if (type_kind(type) == TYPE_FIXED_STRING) {  // read as a string, stored into the field
      const symbol_ref temp = temp_variable(string_type(), true);
      emit_address(temp, ADDRESS_HANDLE);
      emit_push16(-2);
      emit_escape(ESC_INPUT_STRING);
      emit_address(temp, ADDRESS_HANDLE);
      emit_escape(ESC_FIXED_STORE_LEFT);
      continue;
    }
    int16_t escape = 0;
    if (!input_item(type, escape) || escape == ESC_INPUT_DOUBLE) {
      raise_error(ERR_TYPE_MISMATCH);
      return;
    }
    emit_push16(-2);  // the DATA list
    emit_escape(escape);
    if (escape != ESC_INPUT_STRING) emit_store(type, input_result_type(escape), true);
  } while (ok() && token_kind() == TK_COMMA);
}

// DATA text: the rest of the line is one entry of the DATA list.
void compile_data() {
  expect_token(KW_DATA);
  if (!ok()) return;
  add_data_statement(rest_of_line());
  skip_rest_of_line();
}

// RESTORE [target]
void compile_restore() {
  expect_token(KW_RESTORE);
  symbol_ref target;
  if (!at_statement_end()) {
    target = line_label();
    if (ok() && !target) raise_error(ERR_SYNTAX);
  }
  if (ok()) emit_restore(target);
}

// OPEN name FOR mode AS [#]f [LEN = n]
void compile_open() {
  expect_token(KW_OPEN);
  parse_expression(string_type());
  if (!ok()) return;
  open_mode mode = MODE_OUTPUT;
  if (token_kind() == KW_FOR) {
    expect_token(KW_FOR);
    switch (token_kind()) {
      case KW_INPUT: mode = MODE_INPUT; break;
      case KW_OUTPUT: mode = MODE_OUTPUT; break;
      case KW_APPEND: mode = MODE_APPEND; break;
      case KW_RANDOM: mode = MODE_RANDOM; break;
      case KW_BINARY: mode = MODE_BINARY; break;
      default: raise_error(ERR_SYNTAX); return;
    }
    expect_token(token_kind());
  }
  emit_push16(mode);
  expect_token(KW_AS);
  if (ok() && token_kind() == TK_HASH) expect_token(TK_HASH);
  integer_argument();
  if (!ok()) return;
  if (token_kind() == KW_LEN) {
    expect_token(KW_LEN);
    expect_token(TK_EQ);
    if (ok()) parse_expression(long_type());
  } else {
    emit_push32(128);
  }
  if (ok()) emit_escape(ESC_OPEN);
}

// CLOSE [[#]f, ...]
void compile_close() {
  expect_token(KW_CLOSE);
  if (at_statement_end()) {
    emit_escape(ESC_CLOSE_ALL);
    return;
  }
  do {
    if (token_kind() == TK_COMMA) expect_token(TK_COMMA);
    if (ok() && token_kind() == TK_HASH) expect_token(TK_HASH);
    integer_argument();
    if (ok()) emit_escape(ESC_CLOSE);
  } while (ok() && token_kind() == TK_COMMA);
}

// GET #f [, [pos] [, variable]] | PUT #f [, [pos] [, variable]]
void compile_get_put(bool get) {
  expect_token(get ? KW_GET : KW_PUT);
  if (token_kind() != TK_HASH) {  // graphics GET and PUT belong to the DOS runtime
    compile_dos_statement(get ? KW_GET : KW_PUT);
    return;
  }
  expect_token(TK_HASH);
  integer_argument();
  if (!ok()) return;
  bool variable = false;
  if (token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    if (!at_statement_end() && token_kind() != TK_COMMA) {
      emit_op(op::DUP4);
      parse_expression(long_type());
      if (!ok()) return;
      emit_op(op::SWAP44);
      emit_escape(ESC_SEEK);
    }
    if (token_kind() == TK_COMMA) {
      expect_token(TK_COMMA);
      variable = true;
    }
  }
  if (!variable) {
    emit_escape(get ? ESC_GET_RECORD : ESC_PUT_RECORD);
    return;
  }
  parse_reference(reference_kind::target);
  if (!ok()) return;
  const type_ref type = pop_expression_type();
  if (type_kind(type) == TYPE_STRING) {
    emit_op(op::SWAP44);  // handle f
    if (get) {
      emit_push16(-1);  // the record length
      emit_op(op::SWAP44);
      emit_escape(ESC_INPUT_CHARS);
    } else {
      emit_escape(ESC_PRINT_STRING);
    }
    return;
  }
  if (type_kind(type) != TYPE_FIXED_STRING) {  // make the (count, address) pair
    emit_push32(static_cast<int32_t>(type_size(type)));
    emit_op(op::SWAP44);
  }
  emit_op(op::SWAP48);  // f above the pair
  emit_escape(get ? ESC_GET : ESC_PUT);
}

// GET$ #f, n, variable$
void compile_get_chars() {
  expect_token(KW_GET_STR);
  if (token_kind() == TK_HASH) expect_token(TK_HASH);
  integer_argument();
  if (ok()) expect_token(TK_COMMA);
  integer_argument();
  if (ok()) expect_token(TK_COMMA);
  if (!ok()) return;
  parse_reference(reference_kind::target);
  if (!ok()) return;
  if (type_kind(pop_expression_type()) != TYPE_STRING) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  emit_op(op::SWAP84);  // handle f n
  emit_op(op::SWAP44);  // handle n f
  emit_escape(ESC_INPUT_CHARS);
}

// SEEK [#]f, position
void compile_seek() {
  expect_token(KW_SEEK);
  if (token_kind() == TK_HASH) expect_token(TK_HASH);
  integer_argument();
  if (ok()) expect_token(TK_COMMA);
  if (ok()) parse_expression(long_type());
  if (!ok()) return;
  emit_op(op::SWAP44);
  emit_escape(ESC_SEEK);
}

// FIELD [#]f, width AS name$, ...
void compile_field() {
  expect_token(KW_FIELD);
  if (token_kind() == TK_HASH) expect_token(TK_HASH);
  // The file number goes on top of the widths, so it waits in a temporary.
  const symbol_ref file = temp_variable(long_type(), true);
  emit_address(file, 0);
  integer_argument();
  if (!ok()) return;
  emit_store(long_type(), integer_type(), true);
  const symbol_ref buffer = begin_field();
  std::vector<symbol_ref> members;
  while (ok() && token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    integer_argument();
    if (ok()) expect_token(KW_AS);
    if (ok() && token_kind() != TK_IDENTIFIER) raise_error(ERR_SYNTAX);
    if (!ok()) break;
    const std::string name = upper_name(token_view());
    if (!is_valid_identifier(name)) {
      raise_error(ERR_INVALID_IDENTIFIER);
      break;
    }
    expect_token(TK_IDENTIFIER);
    // A field reads and stores like a fixed-length string over the record buffer.
    const symbol_ref member = declare_variable(name, new_type(TYPE_FIXED_STRING), set_up::here);
    if (ok()) members.push_back(member);
  }
  if (ok() && members.empty()) raise_error(ERR_SYNTAX);
  emit_push32(static_cast<int32_t>(members.size()));
  emit_address(file, 0);
  emit_load_type(long_type());
  end_field(buffer);
  // Later statements find the fields by name in the enclosing scope.
  for (const symbol_ref member : members)
    if (ok()) declare_symbol(member, true);
}

// KEYWORD string-expression, then the escape
void compile_string_statement(int16_t keyword, int16_t escape) {
  expect_token(keyword);
  parse_expression(string_type());
  if (ok()) emit_escape(escape);
}

// KEY(n) ON|OFF|STOP
void compile_key() {
  expect_token(KW_KEY);
  expect_token(TK_LPAREN);
  integer_argument();
  if (ok()) expect_token(TK_RPAREN);
  if (!ok()) return;
  switch (token_kind()) {
    case KW_ON: emit_escape(ESC_KEY_ON); break;
    case KW_OFF: emit_escape(ESC_KEY_OFF); break;
    case KW_STOP: emit_escape(ESC_KEY_STOP); break;
    default: raise_error(ERR_SYNTAX); return;
  }
  expect_token(token_kind());
}

// TIMER ON|OFF|STOP
void compile_timer() {
  expect_token(KW_TIMER);
  switch (token_kind()) {
    case KW_ON: emit_escape(ESC_TIMER_ON); break;
    case KW_OFF: emit_escape(ESC_TIMER_OFF); break;
    case KW_STOP: emit_escape(ESC_TIMER_STOP); break;
    default: raise_error(ERR_SYNTAX); return;
  }
  expect_token(token_kind());
}

// Statements that only consume their arguments (CLEAR) or names (ERASE).
void skip_to_statement_end() {
  while (ok() && !at_statement_end()) expect_token(token_kind());
}
}  // namespace

// INPUT [#f,] ["prompt" ; | ,] variable, ... | LINE INPUT [#f,] ["prompt" ; | ,] variable$
void compile_input(bool line_input) {
  const bool file = token_kind() == TK_HASH;
  if (file) {
    file_number_prefix();
  } else {
    emit_escape(ESC_INPUT_BEGIN);  // "Redo from start" runs the statement again from here
    emit_push16(-1);
  }
  if (!ok()) return;
  if (!file) {
    bool query = !line_input;
    if (token_kind() == TK_CONSTANT && type_kind(token_value()) == TYPE_STRING) {
      emit_op(op::DUP4);
      parse_expression(string_type());  // the prompt literal
      if (!ok()) return;
      emit_op(op::SWAP44);
      emit_escape(ESC_PRINT_STRING);
      if (token_kind() == TK_SEMICOLON) query = true;
      else if (token_kind() == TK_COMMA) query = false;
      else {
        raise_error(ERR_SYNTAX);
        return;
      }
      expect_token(token_kind());
    }
    if (query) {
      emit_op(op::DUP4);
      emit_escape(ESC_PRINT_QUERY);
    }
  }
  do {
    if (token_kind() == TK_COMMA) expect_token(TK_COMMA);
    emit_op(op::DUP4);
    parse_reference(reference_kind::target);
    if (!ok()) return;
    const type_ref type = pop_expression_type();
    int16_t escape = 0;
    if (type_kind(type) == TYPE_FIXED_STRING) {  // read as a string, stored into the field
      const symbol_ref temp = temp_variable(string_type(), true);
      emit_op(op::SWAP48);  // f above the field's (length, address)
      emit_address(temp, ADDRESS_HANDLE);
      emit_op(op::SWAP44);
      emit_escape(line_input ? ESC_LINE_INPUT : ESC_INPUT_STRING);
      emit_address(temp, ADDRESS_HANDLE);
      emit_escape(ESC_FIXED_STORE_LEFT);
      continue;
    }
    if (line_input) {
      if (type_kind(type) != TYPE_STRING) {
        raise_error(ERR_TYPE_MISMATCH);
        return;
      }
      escape = ESC_LINE_INPUT;
    } else if (!input_item(type, escape)) {
      raise_error(ERR_TYPE_MISMATCH);
      return;
    }
    emit_op(op::SWAP44);  // f on top
    emit_escape(escape);
    if (escape != ESC_INPUT_STRING && escape != ESC_LINE_INPUT)
      emit_store(type, input_result_type(escape), true);
  } while (ok() && !line_input && token_kind() == TK_COMMA);
  if (ok()) emit_op(op::DROP4);
}

bool compile_runtime_statement(int16_t token) {
  switch (token) {
    case KW_PRINT: compile_print(false); break;
    case KW_WRITE: compile_print(true); break;
    case KW_LOCATE: compile_locate(); break;
    case KW_COLOR: compile_color(); break;
    case KW_WIDTH: compile_width(); break;
    case KW_BEEP:
      expect_token(KW_BEEP);
      emit_escape(ESC_BEEP);
      break;
    case KW_END:
    case KW_STOP:
    case KW_SYSTEM:
      expect_token(token);
      // END n and SYSTEM n: the program's exit status.
      if (token != KW_STOP && !at_statement_end()) {
        integer_argument();
        if (ok()) emit_escape(ESC_EXIT_STATUS);
      }
      if (ok()) emit_op(op::HALT);
      break;
    case KW_READ: compile_read(); break;
    case KW_DATA: compile_data(); break;
    case KW_RESTORE: compile_restore(); break;
    case KW_OPEN: compile_open(); break;
    case KW_CLOSE: compile_close(); break;
    case KW_GET: compile_get_put(true); break;
    case KW_PUT: compile_get_put(false); break;
    case KW_GET_STR: compile_get_chars(); break;
    case KW_SEEK: compile_seek(); break;
    case KW_FIELD: compile_field(); break;
    case KW_CHDIR: compile_string_statement(KW_CHDIR, ESC_CHDIR); break;
    case KW_KILL: compile_string_statement(KW_KILL, ESC_KILL); break;
    case KW_SHELL: compile_string_statement(KW_SHELL, ESC_SHELL); break;
    case KW_SLEEP:
      expect_token(KW_SLEEP);
      if (at_statement_end()) emit_push16(0);
      else integer_argument();
      if (ok()) emit_escape(ESC_SLEEP);
      break;
    case KW_ERR:
    case KW_ERROR:  // the spelling most programs use
      expect_token(token);
      integer_argument();
      if (ok()) emit_escape(ESC_RAISE);
      break;
    case KW_RANDOMIZE:
      expect_token(KW_RANDOMIZE);
      if (at_statement_end()) emit_push_double(0.0);
      else if (ok()) parse_expression(double_type());
      if (ok()) emit_escape(ESC_RANDOMIZE);
      break;
    case KW_KEY: compile_key(); break;
    case KW_TIMER: compile_timer(); break;
    case KW_CLEAR:
      expect_token(KW_CLEAR);
      compile_warning("CLEAR statement is ignored");
      skip_to_statement_end();
      break;
    case KW_ERASE:
      expect_token(KW_ERASE);
      compile_warning("ERASE statement is ignored");
      skip_to_statement_end();
      break;
    default: return false;
  }
  return true;
}
