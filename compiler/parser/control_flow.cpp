// Control flow: GOTO, GOSUB, RETURN, ON ... GOTO/GOSUB, error and event traps, IF,
// FOR/NEXT, WHILE/WEND, DO/LOOP, SELECT CASE and EXIT, over one block stack.
#include "compiler/parser/control_flow.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/codegen/storage.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/driver.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "rtl/number_text.h"
#include "vm/error.h"
#include "vm/escapes.h"

namespace {
enum block_kind : int16_t {
  BLOCK_ANY = 0,
  BLOCK_IF = 1,
  BLOCK_FOR = 2,
  BLOCK_WHILE = 3,
  BLOCK_DO = 4,
  BLOCK_SELECT = 5,
};

struct block_record {
  int16_t kind = BLOCK_ANY;
  symbol_ref variable;  // FOR: loop variable; SELECT: selector temporary
  symbol_ref step;      // FOR: step temporary
  symbol_ref top;       // FOR, WHILE, DO: loop top. IF, SELECT: next branch (0: none)
  symbol_ref exit;      // exit label (IF, SELECT: end label)
  bool pre_condition = false;  // DO WHILE / DO UNTIL
  symbol_ref scope;            // the program or procedure the block was opened in
};

std::vector<block_record> blocks;

// FOR loops matched at run time, as era interpreters match them: a FOR left without its
// NEXT in the text, in a scope that has a NEXT of the same variable (reached by GOTO).
// Found at the end of the scope; the program is then compiled again with every FOR and
// NEXT of that variable in that scope matched this way (names survive the new pass).
std::set<std::pair<std::string, std::string>> run_time_names;  // scope, variable
bool run_time_names_grew = false;
std::set<std::pair<symbol_ref, symbol_ref>> nexts_seen;  // scope, variable: this pass
std::set<std::pair<symbol_ref, symbol_ref>> closed_by_outer;  // inner FORs an outer NEXT closed

struct run_time_loop {
  symbol_ref limit, step;        // of the FOR that ran last
  symbol_ref resume;             // address of that FOR's body; 0 before any FOR ran
  std::vector<symbol_ref> skips; // FORs that ran no time go on after the next NEXT
};
std::map<std::pair<symbol_ref, symbol_ref>, run_time_loop> run_time_loops;


void push_block(block_record& block) {
  if (!block.scope) block.scope = current_scope();
  blocks.push_back(block);
}

symbol_ref auto_label() { return new_label(""); }

void jump_to(symbol_ref label, op jump) {
  emit_symbol_ref(label, true);
  emit_op(jump);
}

// Pops the innermost block, which must be of kind (BLOCK_ANY: any).
bool pop_block(int16_t kind, block_record& out) {
  if (blocks.empty() || (kind != BLOCK_ANY && blocks.back().kind != kind)) {
    raise_error(ERR_INVALID_NESTING);
    return false;
  }
  out = blocks.back();
  blocks.pop_back();
  return true;
}

void condition() { parse_expression(integer_type()); }

bool is_numeric_literal() {
  return token_kind() == TK_CONSTANT && type_kind(token_value()) == TYPE_SCALAR;
}

// A jump target that must be there.
symbol_ref required_label() {
  const symbol_ref target = line_label();
  if (ok() && !target) raise_error(ERR_SYNTAX);
  return ok() ? target : symbol_ref{};
}

// The THEN or ELSE branch of a one-line IF: a line number to go to, or statements.
// False after an error.
bool compile_branch() {
  if (!is_numeric_literal()) {
    compile_statements(true);
    return ok();
  }
  const symbol_ref target = required_label();
  if (ok()) jump_to(target, op::JMP);
  return ok();
}

// A target label's address pushed for escape (ON ERROR GOTO, ON KEY, RESUME target).
void emit_target_escape(int16_t escape) {
  const symbol_ref target = required_label();
  if (!ok()) return;
  emit_symbol_ref(target, true);
  emit_escape(escape);
}

// A literal 0 standing for "no line" (ON ERROR GOTO 0, RESUME 0) is consumed.
bool accept_literal_zero(bool integer_only) {
  if (token_kind() != TK_CONSTANT || type_kind(token_value()) != TYPE_SCALAR) return false;
  const int16_t code = type_scalar_code(token_value());
  if (integer_only && code != SCALAR_INTEGER && code != SCALAR_LONG) return false;
  if (val_of_text(token_text()) != 0) return false;
  expect_token(TK_CONSTANT);
  return true;
}

// Pushes the selector's value and compares it with the value below: sign of S - v.
void compare_with_selector(symbol_ref selector) {
  const type_ref type = variable_type(selector);
  if (is_string_type(type)) {
    emit_address(selector, ADDRESS_HANDLE);
    emit_op(op::SWAP44);
    emit_escape(ESC_STR_COMPARE);
    return;
  }
  emit_address(selector, 0);
  emit_load_type(type);
  emit_typed_op(op::SWAP44, type);
  emit_typed_op(op::CMPL, type);
}

void case_value(symbol_ref selector) { parse_expression(variable_type(selector)); }

op relation_test(int16_t token) {
  switch (token) {
    case TK_EQ: return op::EQZ;
    case TK_NE: return op::NEZ;
    case TK_LT: return op::LTZ;
    case TK_LE: return op::LEZ;
    case TK_GT: return op::GTZ;
    default: return op::GEZ;
  }
}

bool is_relation(int16_t token) { return token >= TK_EQ && token <= TK_GE; }

// Pushes whether the loop has ended: (var - limit) * sign(step) > 0; a zero step counts
// as positive.
void emit_loop_ended(symbol_ref variable, symbol_ref limit, symbol_ref step) {
  const type_ref type = variable_type(variable);
  emit_address(variable, 0);
  emit_load_type(type);
  emit_address(limit, 0);
  emit_load_type(type);
  emit_typed_op(op::SUBL, type);
  emit_address(step, 0);
  emit_load_type(type);
  emit_typed_op(op::SIGNL, type);
  emit_typed_op(op::MULL, type);
  emit_push16(0);
  emit_convert(integer_type(), type);
  emit_typed_op(op::CMPL, type);
  emit_op(op::GTZ);
}

// var = var + step
void emit_step(symbol_ref variable, symbol_ref step) {
  const type_ref type = variable_type(variable);
  emit_address(variable, 0);
  emit_address(variable, 0);
  emit_load_type(type);
  emit_address(step, 0);
  emit_load_type(type);
  emit_typed_op(op::ADDL, type);
  emit_store(type, type, true);
}

// The run-time state of the loops of variable in this scope, or nullptr when its FOR and
// NEXT pair in the text.
run_time_loop* run_time_loop_of(symbol_ref variable) {
  const symbol_ref scope = current_scope();
  if (run_time_names.count({symbol_name(scope), symbol_name(variable)}) == 0) return nullptr;
  run_time_loop& loop = run_time_loops[{scope, variable}];
  if (!loop.resume) {
    const type_ref type = variable_type(variable);
    loop.limit = temp_variable(type, false);
    loop.step = temp_variable(type, false);
    loop.resume = temp_variable(long_type(), false);
  }
  return &loop;
}

// A run-time error where no FOR of the loop ran, raised as the statement runs.
void emit_loop_fault() {
  emit_push16(ERR_INVALID_NESTING);
  emit_escape(ESC_RAISE);
}

// NEXT var of a loop matched at run time: steps the FOR that ran last and goes back to its
// body, or on. False (nothing consumed) when var's loops pair in the text.
bool compile_run_time_next() {
  const symbol_ref variable = find_symbol(upper_name(token_view()), lookup::all_scopes);
  if (!variable || symbol_kind(variable) != SYM_VARIABLE) return false;
  run_time_loop* late = run_time_loop_of(variable);
  if (late == nullptr) return false;
  expect_token(TK_IDENTIFIER);
  const symbol_ref active = auto_label(), ended = auto_label();
  emit_address(late->resume, 0);
  emit_load_type(long_type());
  jump_to(active, op::JNZ);
  emit_loop_fault();
  place_label(active);
  emit_step(variable, late->step);
  emit_loop_ended(variable, late->limit, late->step);
  jump_to(ended, op::JNZ);
  emit_address(late->resume, 0);
  emit_load_type(long_type());
  emit_op(op::RET);
  place_label(ended);
  for (const symbol_ref skip : late->skips) place_label(skip);
  late->skips.clear();
  return true;
}

void close_if(const block_record& block) {
  if (block.top) place_label(block.top);
  place_label(block.exit);
}

// NEXT var where var is the loop of an outer FOR: era programs leave block IFs and
// inner FOR loops unclosed inside it, and the NEXT closes them, as if END IF and the
// inner loops' ends stood right before it (an inner loop that runs no time goes on
// with the outer NEXT). Anything else in between stays an error.
void close_blocks_inside_loop(const std::string& name) {
  size_t at = blocks.size();
  while (at > 0) {
    const block_record& block = blocks[at - 1];
    if (block.scope != current_scope() || (block.kind != BLOCK_IF && block.kind != BLOCK_FOR)) return;
    if (block.kind == BLOCK_FOR && symbol_name(block.variable) == name) break;
    --at;
  }
  if (at == 0) return;
  while (blocks.size() > at) {
    const block_record& block = blocks.back();
    if (block.kind == BLOCK_IF) {
      close_if(block);
    } else {
      place_label(block.exit);
      closed_by_outer.insert({block.scope, block.variable});
    }
    blocks.pop_back();
  }
}
}  // namespace

void reset_control_flow() {
  blocks.clear();
  nexts_seen.clear();
  closed_by_outer.clear();
  run_time_loops.clear();
  run_time_names_grew = false;
}

void forget_run_time_loops() { run_time_names.clear(); }
bool run_time_loops_found() { return run_time_names_grew; }
int open_block_count() { return static_cast<int>(blocks.size()); }

symbol_ref line_label() {
  const int16_t token = token_kind();
  if (token == TK_CONSTANT) {
    const type_ref type = token_value();
    if (type_kind(type) != TYPE_SCALAR || type_scalar_code(type) != SCALAR_INTEGER) return {};
    const int32_t number = static_cast<int32_t>(val_of_text(token_text()));
    expect_token(TK_CONSTANT);
    return find_or_create_label(line_label_name(number));
  }
  if (token == TK_IDENTIFIER) {
    const std::string name = upper_name(token_view());
    if (!is_valid_identifier(name)) {
      raise_error(ERR_INVALID_IDENTIFIER);
      return {};
    }
    expect_token(TK_IDENTIFIER);
    return find_or_create_label(name);
  }
  return {};
}

// Only the blocks of the scope being closed count: a one-line DEF FN inside a FOR loop
// of the main program leaves that loop open, rightly.
void check_blocks_closed() {
  const symbol_ref scope = current_scope();
  auto match_at_run_time = [&](symbol_ref variable) {
    run_time_names_grew |= run_time_names.insert({symbol_name(scope), symbol_name(variable)}).second;
  };
  while (!blocks.empty() && blocks.back().scope == scope && blocks.back().kind == BLOCK_FOR &&
         nexts_seen.count({scope, blocks.back().variable}) != 0) {
    match_at_run_time(blocks.back().variable);
    blocks.pop_back();
  }
  // An inner FOR that an outer NEXT closed while a NEXT of its own stands elsewhere.
  for (const auto& key : closed_by_outer)
    if (key.first == scope && nexts_seen.count(key) != 0) match_at_run_time(key.second);
  // A FOR that ran no time with no NEXT after it in the text has nowhere to go on.
  symbol_ref past;
  for (auto& [key, loop] : run_time_loops) {
    if (key.first != scope || loop.skips.empty()) continue;
    if (!past) {
      past = auto_label();
      jump_to(past, op::JMP);
    }
    for (const symbol_ref skip : loop.skips) place_label(skip);
    loop.skips.clear();
  }
  if (past) {
    emit_loop_fault();
    place_label(past);
  }
  if (blocks.empty() || blocks.back().scope != scope) return;
  static const char* const texts[] = {"",
                                      "IF without END IF",
                                      "FOR without NEXT",
                                      "WHILE without WEND",
                                      "DO without LOOP",
                                      "SELECT CASE without END SELECT"};
  const int16_t kind = blocks.back().kind;
  blocks.pop_back();
  raise_error(ERR_BLOCK_LEFT_OPEN);
  set_error_text(kind >= 1 && kind <= 5 ? texts[kind] : "");
}

// GOTO target | GOSUB target
void compile_goto() {
  const int16_t keyword = token_kind();
  expect_token(keyword);
  const symbol_ref target = required_label();
  if (!ok()) return;
  jump_to(target, keyword == KW_GOSUB ? op::CALL : op::JMP);
}

// RETURN [target]
void compile_return() {
  expect_token(KW_RETURN);
  emit_escape(ESC_RETURN_CHECK);
  if (at_statement_end()) {
    emit_op(op::RET);
    return;
  }
  const symbol_ref target = required_label();
  if (!ok()) return;
  emit_op(op::DROP4);
  jump_to(target, op::JMP);
}

// ON n GOTO|GOSUB target, target ...
void compile_on() {
  condition();
  if (!ok()) return;
  const int16_t keyword = token_kind();
  if (keyword != KW_GOTO && keyword != KW_GOSUB) {
    raise_error(ERR_SYNTAX);
    return;
  }
  expect_token(keyword);
  std::vector<symbol_ref> targets;
  do {
    if (!targets.empty()) expect_token(TK_COMMA);
    const symbol_ref target = required_label();
    if (!ok()) return;
    targets.push_back(target);
  } while (token_kind() == TK_COMMA);
  const bool gosub = keyword == KW_GOSUB;
  const symbol_ref end = auto_label();
  const symbol_ref fallback = gosub ? auto_label() : end;
  emit_byte(static_cast<uint8_t>(gosub ? op::CALLTAB : op::JTAB));
  emit_dword(1);
  emit_dword(static_cast<uint32_t>(targets.size()));
  for (const symbol_ref target : targets) emit_symbol_ref(target, false);
  emit_symbol_ref(fallback, false);
  if (gosub) {
    // The table's return address lands here; an out-of-range selector returns at once.
    jump_to(end, op::JMP);
    place_label(fallback);
    emit_op(op::RET);
  }
  place_label(end);
}

// ON ERROR GOTO target | ON ERROR GOTO 0
void compile_on_error() {
  expect_token(KW_GOTO);
  if (!ok()) return;
  if (accept_literal_zero(true)) {
    emit_push16(0);
    emit_escape(ESC_ON_ERROR);
    return;
  }
  emit_target_escape(ESC_ON_ERROR);
}

// ON KEY(n) GOSUB target | ON TIMER(n) GOSUB target
void compile_on_event() {
  const int16_t keyword = token_kind();
  expect_token(keyword);
  expect_token(TK_LPAREN);
  if (ok()) parse_expression(integer_type());
  if (ok()) expect_token(TK_RPAREN);
  if (ok()) expect_token(KW_GOSUB);
  if (ok()) emit_target_escape(keyword == KW_ON_KEY ? ESC_ON_KEY : ESC_ON_TIMER);
}

// RESUME | RESUME 0 | RESUME NEXT | RESUME target
void compile_resume() {
  expect_token(KW_RESUME);
  if (at_statement_end()) {
    emit_escape(ESC_RESUME);
    return;
  }
  if (token_kind() == KW_NEXT) {
    expect_token(KW_NEXT);
    emit_escape(ESC_RESUME_NEXT);
    return;
  }
  if (accept_literal_zero(false)) {
    emit_escape(ESC_RESUME);
    return;
  }
  emit_target_escape(ESC_RESUME_AT);
}

// IF cond THEN statements [ELSE statements] | IF cond THEN (block) | IF cond GOTO target
void compile_if() {
  expect_token(KW_IF);
  block_record block;
  block.kind = BLOCK_IF;
  block.top = auto_label();
  block.exit = auto_label();
  condition();
  if (!ok()) return;
  jump_to(block.top, op::JZ);
  if (token_kind() == KW_GOTO) {
    compile_goto();
    if (!ok()) return;
    place_label(block.top);
    place_label(block.exit);
    return;
  }
  expect_token(KW_THEN);
  if (!ok()) return;
  if (token_kind() == TK_EOL) {
    push_block(block);
    return;
  }
  const bool to_line = is_numeric_literal();
  if (!compile_branch()) return;
  if (!to_line) jump_to(block.exit, op::JMP);
  place_label(block.top);
  if (token_kind() == KW_ELSE) {
    expect_token(KW_ELSE);
    if (!compile_branch()) return;
  }
  place_label(block.exit);
}

// The branch of a block IF ends before ELSEIF or ELSE: on to the end, and the failed
// condition lands here. False (an error raised) when the IF is not open or its ELSE was.
bool end_if_branch(block_record& block) {
  if (!pop_block(BLOCK_IF, block)) return false;
  if (!block.top) {
    raise_error(ERR_SYNTAX);
    return false;
  }
  jump_to(block.exit, op::JMP);
  place_label(block.top);
  return true;
}

// ELSEIF cond THEN
void compile_elseif() {
  expect_token(KW_ELSEIF);
  block_record block;
  if (!end_if_branch(block)) return;
  block.top = auto_label();
  condition();
  if (!ok()) return;
  jump_to(block.top, op::JZ);
  expect_token(KW_THEN);
  if (ok()) push_block(block);
}

// ELSE of a block IF
void compile_else() {
  expect_token(KW_ELSE);
  block_record block;
  if (!end_if_branch(block)) return;
  block.top = {};
  push_block(block);
}

// END IF
void compile_end_if() {
  expect_token(KW_END_IF);
  block_record block;
  if (pop_block(BLOCK_IF, block)) close_if(block);
}

// FOR var = start TO limit [STEP step]
void compile_for() {
  expect_token(KW_FOR);
  const symbol_ref variable = parse_reference(reference_kind::for_variable);
  if (!ok()) return;
  const type_ref type = pop_expression_type();
  if (!is_numeric_type(type)) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  run_time_loop* late = run_time_loop_of(variable);
  block_record block;
  block.kind = BLOCK_FOR;
  block.variable = variable;
  block.step = late ? late->step : temp_variable(type, false);
  block.top = late ? symbol_ref{} : auto_label();
  block.exit = late ? symbol_ref{} : auto_label();
  const symbol_ref limit = late ? late->limit : temp_variable(type, false);
  auto store_expression = [&]() {
    parse_expression(type_ref{});
    if (ok()) emit_store(type, pop_expression_type(), true);
  };
  expect_token(TK_EQ);
  if (ok()) store_expression();  // the variable's address is already pushed
  if (ok()) expect_token(KW_TO);
  if (!ok()) return;
  emit_address(limit, 0);
  store_expression();
  if (!ok()) return;
  emit_address(block.step, 0);
  if (token_kind() == KW_STEP) {
    expect_token(KW_STEP);
    store_expression();
    if (!ok()) return;
  } else {
    emit_push16(1);
    emit_store(type, integer_type(), true);
  }
  if (late) {
    // The body's address is the one thing a NEXT needs; no block: NEXTs are not paired.
    const symbol_ref body = auto_label();
    emit_address(late->resume, 0);
    emit_symbol_ref(body, true);
    emit_store(long_type(), long_type(), true);
    emit_loop_ended(variable, limit, block.step);
    late->skips.push_back(auto_label());
    jump_to(late->skips.back(), op::JNZ);
    place_label(body);
    return;
  }
  place_label(block.top);
  emit_loop_ended(variable, limit, block.step);
  jump_to(block.exit, op::JNZ);
  if (ok()) push_block(block);
}

// NEXT [var [, var ...]]
void compile_next() {
  expect_token(KW_NEXT);
  do {
    if (token_kind() == TK_COMMA) expect_token(TK_COMMA);
    if (token_kind() == TK_IDENTIFIER && compile_run_time_next()) continue;
    block_record block;
    if (token_kind() == TK_IDENTIFIER) close_blocks_inside_loop(upper_name(token_view()));
    if (!pop_block(BLOCK_FOR, block)) return;
    nexts_seen.insert({current_scope(), block.variable});
    if (token_kind() == TK_IDENTIFIER) {
      if (upper_name(token_view()) != symbol_name(block.variable)) {
        raise_error(ERR_INVALID_NESTING);
        return;
      }
      expect_token(TK_IDENTIFIER);
    }
    emit_step(block.variable, block.step);
    jump_to(block.top, op::JMP);
    place_label(block.exit);
  } while (ok() && token_kind() == TK_COMMA);
}

// WHILE cond
void compile_while() {
  expect_token(KW_WHILE);
  block_record block;
  block.kind = BLOCK_WHILE;
  block.top = auto_label();
  block.exit = auto_label();
  place_label(block.top);
  condition();
  if (!ok()) return;
  jump_to(block.exit, op::JZ);
  push_block(block);
}

// WEND
void compile_wend() {
  expect_token(KW_WEND);
  block_record block;
  if (!pop_block(BLOCK_WHILE, block)) return;
  jump_to(block.top, op::JMP);
  place_label(block.exit);
}

// DO [WHILE cond | UNTIL cond]
void compile_do() {
  expect_token(KW_DO);
  block_record block;
  block.kind = BLOCK_DO;
  block.top = auto_label();
  block.exit = auto_label();
  place_label(block.top);
  const int16_t token = token_kind();
  if (token == KW_WHILE || token == KW_UNTIL) {
    expect_token(token);
    condition();
    if (!ok()) return;
    jump_to(block.exit, token == KW_WHILE ? op::JZ : op::JNZ);
    block.pre_condition = true;
  }
  push_block(block);
}

// LOOP [WHILE cond | UNTIL cond]
void compile_loop() {
  expect_token(KW_LOOP);
  block_record block;
  if (!pop_block(BLOCK_DO, block)) return;
  const int16_t token = token_kind();
  if (token == KW_WHILE || token == KW_UNTIL) {
    if (block.pre_condition) {
      raise_error(ERR_SYNTAX);
      return;
    }
    expect_token(token);
    condition();
    if (!ok()) return;
    jump_to(block.top, token == KW_WHILE ? op::JNZ : op::JZ);
  } else {
    jump_to(block.top, op::JMP);
  }
  place_label(block.exit);
}

// EXIT FOR | EXIT WHILE | EXIT DO
void compile_exit_block() {
  const int16_t keyword = token_kind();
  expect_token(keyword);
  const int16_t kind = keyword == KW_EXIT_FOR ? BLOCK_FOR : keyword == KW_EXIT_WHILE ? BLOCK_WHILE
                                                                                      : BLOCK_DO;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->kind == kind) {
      jump_to(it->exit, op::JMP);
      return;
    }
  }
  raise_error(ERR_INVALID_NESTING);
}

// SELECT CASE expr
void compile_select() {
  expect_token(KW_SELECT);
  expect_token(KW_CASE);
  if (!ok()) return;
  block_record block;
  block.kind = BLOCK_SELECT;
  block.top = auto_label();
  block.exit = auto_label();
  parse_expression(type_ref{});
  if (!ok()) return;
  const type_ref type = pop_expression_type();
  if (!is_numeric_type(type) && !is_string_type(type)) {
    raise_error(ERR_TYPE_MISMATCH);
    return;
  }
  const type_ref stored = is_string_type(type) ? string_type() : type;
  block.variable = temp_variable(stored, false);
  emit_address(block.variable, ADDRESS_HANDLE);
  emit_op(type == double_type() ? op::SWAP84 : op::SWAP44);
  emit_store(stored, type, true);
  jump_to(block.top, op::JMP);
  push_block(block);
}

// CASE ELSE | CASE [IS] relation value | CASE item [TO item], ...
void compile_case() {
  expect_token(KW_CASE);
  if (!ok()) return;
  if (blocks.empty() || blocks.back().kind != BLOCK_SELECT) {
    raise_error(ERR_INVALID_NESTING);
    return;
  }
  block_record& block = blocks.back();
  if (!block.top) {
    raise_error(ERR_SYNTAX);
    return;
  }
  jump_to(block.exit, op::JMP);  // the previous branch ends here
  place_label(block.top);
  if (token_kind() == KW_ELSE) {
    expect_token(KW_ELSE);
    block.top = {};
    return;
  }
  block.top = auto_label();
  const symbol_ref selector = block.variable;
  const symbol_ref next_case = block.top;
  int16_t token = token_kind();
  if (token == KW_IS || is_relation(token)) {
    if (token == KW_IS) {
      expect_token(KW_IS);
      token = token_kind();
      if (!is_relation(token)) {
        raise_error(ERR_SYNTAX);
        return;
      }
    }
    expect_token(token);
    case_value(selector);
    if (!ok()) return;
    compare_with_selector(selector);
    emit_op(relation_test(token));
  } else {
    bool first = true;
    do {
      if (!first) expect_token(TK_COMMA);
      case_value(selector);
      if (!ok()) return;
      compare_with_selector(selector);
      if (token_kind() == KW_TO) {
        expect_token(KW_TO);
        emit_op(op::GEZ);
        case_value(selector);
        if (!ok()) return;
        compare_with_selector(selector);
        emit_op(op::LEZ);
        emit_op(op::ANDL);
      } else {
        emit_op(op::EQZ);
      }
      if (!first) emit_op(op::ORL);
      first = false;
    } while (ok() && token_kind() == TK_COMMA);
  }
  if (ok()) jump_to(next_case, op::JZ);
}

// END SELECT
void compile_end_select() {
  expect_token(KW_END_SELECT);
  block_record block;
  if (!pop_block(BLOCK_SELECT, block)) return;
  if (block.top) place_label(block.top);
  place_label(block.exit);
}
