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
#include "vm/memory.h"

namespace {
constexpr int MAX_PASSES = 8;  // each pass after the first adds a loop matched at run time

enum class pass_end { compiled, at_start, in_source, at_end };  // where a pass stopped

pass_end compile_pass(const std::string& path, bool verbose) {
  begin_program();
  scan_function_headers(path);
  if (!error_pending()) lexer_open(path, verbose);
  if (!error_pending()) {
    reset_default_types();
    reset_expression_stack();
    reset_control_flow();
    reset_declarations();
  }
  if (error_pending()) return pass_end::at_start;
  while (!error_pending() && token_kind() != TK_EOF) compile_line();
  if (error_pending()) return pass_end::in_source;
  check_blocks_closed();  // a block left open in the main program
  if (!error_pending()) check_definitions_closed();
  return error_pending() ? pass_end::at_end : pass_end::compiled;
}
}  // namespace

void compile_program(const std::string& path, bool verbose) {
  if (verbose) write_stdout("Parsing: " + path + "\n");
  forget_run_time_loops();
  pass_end end = compile_pass(path, verbose);
  // A FOR whose NEXT is reached only by GOTO shows at the end of its scope; the program
  // is compiled again with it matched at run time. The first pass gave the warnings.
  const bool warnings = warnings_on();
  for (int pass = 1; pass < MAX_PASSES && run_time_loops_found(); ++pass) {
    lexer_close();
    memory_init();
    clear_all_errors();
    set_warnings(false);
    end = compile_pass(path, false);
    set_warnings(warnings);
  }
  if (end == pass_end::compiled) end_program();
  if (!error_pending()) return;
  report_error_line(path);  // at the end, no source position: the source is closed
  if (end == pass_end::in_source) {
    report_source_position();
    lexer_close();
  }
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

void define_line_label() {
  const int32_t number = static_cast<int32_t>(val_of_text(token_text()));
  expect_token(TK_LINE_NUMBER);
  const symbol_ref label = new_label(line_label_name(number));
  if (!error_pending()) place_label(label);
}

void define_named_label() {
  const std::string name = upper_name(token_view());
  if (!is_valid_identifier(name)) {
    raise_error(ERR_INVALID_IDENTIFIER);
    return;
  }
  expect_token(TK_LABEL);
  const symbol_ref label = new_label(name);
  if (!error_pending()) place_label(label);
}
