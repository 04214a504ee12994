// The compilation driver: starts the code generator and the lexer, compiles the
// source line by line, and links the program or shows where the first error stopped it.
#include "compiler/parser/driver.h"

#include "compiler/codegen/emitter.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/function_scan.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/linker/linker.h"
#include "compiler/parser/control_flow.h"
#include "compiler/parser/declarations.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "host/streams.h"
#include "rtl/number_text.h"
#include "vm/error.h"

void compile_program(const std::string& path, bool verbose) {
  if (verbose) write_stdout("Parsing: " + path + "\n");
  begin_program();
  scan_function_headers(path);
  if (!error_pending()) lexer_open(path, verbose);
  if (!error_pending()) {
    reset_default_types();
    reset_expression_stack();
    reset_control_flow();
    reset_declarations();
  }
  if (error_pending()) {
    report_error_line(path);
    return;
  }
  while (!error_pending() && token_kind() != TK_EOF) compile_line();
  if (error_pending()) {
    report_error_line(path);
    report_source_position();
    lexer_close();
    return;
  }
  check_blocks_closed();  // a block left open in the main program
  if (!error_pending()) check_definitions_closed();
  if (!error_pending()) end_program();
  if (error_pending()) report_error_line(path);  // no source position: the source is closed
}

void compile_line() {
  if (token_kind() == TK_LINE_NUMBER) define_line_label();
  else if (token_kind() == TK_LABEL) define_named_label();
  if (error_pending()) return;
  compile_statements(false);
  if (!error_pending() && token_kind() != TK_EOF) expect_token(TK_EOL);
}

void compile_statements(bool stop_at_else) {
  while (!error_pending()) {
    const int16_t token = token_kind();
    if (error_pending()) return;
    if (token == TK_COLON) {
      expect_token(TK_COLON);
    } else if (token == TK_EOL || token == TK_EOF || (token == KW_ELSE && stop_at_else)) {
      return;
    } else {
      const int32_t line = current_line_number(), start = token_start();
      compile_statement();
      // A statement compiler must consume something; never loop on one token.
      if (!error_pending() && token_kind() == token && token_start() == start &&
          current_line_number() == line)
        raise_error(ERR_SYNTAX);
    }
  }
}

uint32_t parse_jump_target() { return line_label(); }

void define_line_label() {
  const int32_t number = static_cast<int32_t>(val_of_text(token_text()));
  expect_token(TK_LINE_NUMBER);
  const uint32_t label = new_label(line_label_name(number));
  if (!error_pending()) place_label(label);
}

void define_named_label() {
  const std::string name = upper_name(token_text());
  if (!is_valid_identifier(name)) {
    raise_error(ERR_INVALID_IDENTIFIER);
    return;
  }
  expect_token(TK_LABEL);
  const uint32_t label = new_label(name);
  if (!error_pending()) place_label(label);
}
