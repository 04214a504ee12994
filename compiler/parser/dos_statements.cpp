// Statements that only the DOS runtime executes: graphics, sound, ports, memory, DEF SEG
// and CLS n. Each is parsed and type-checked in full and becomes pushes and one escape.
#include "compiler/parser/dos_statements.h"

#include <string>

#include "compiler/codegen/emitter.h"
#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/expressions.h"
#include "compiler/parser/statements.h"
#include "rtl/number_text.h"
#include "vm/error.h"
#include "vm/escapes.h"

namespace {

// Raises only while no error is pending, so the first error is the one kept; the helpers below
// share this guard, so a chain of them becomes a no-op after any error and callers need not check
// between steps.
void syntax_error() {
  if (ok()) raise_error(ERR_SYNTAX);
}

void expect(int16_t code) {
  if (ok()) expect_token(code);
}

void value(type_ref type) {
  if (ok()) parse_expression(type);
}

void escape(int16_t number) {
  if (ok()) emit_escape(number);
}

// a, b as INTEGER expressions
void two_integers() {
  value(integer_type());
  expect(TK_COMMA);
  value(integer_type());
}

// The value a keyword stands for in a box or action slot; 0 when it is none of them.
int16_t word_value(dos_argument kind) {
  // A box slot holds an identifier compared after upper_name, so b and bf also match; an action
  // slot holds one of five keywords, numbered as in the header's dos_argument comment.
  const int16_t token = token_kind();
  if (kind == dos_argument::box) {
    if (token != TK_IDENTIFIER) return 0;
    const std::string word = upper_name(token_view());
    return word == "B" ? 1 : word == "BF" ? 2 : 0;
  }
  switch (token) {
    case KW_PSET: return 1;
    case KW_PRESET: return 2;
    case KW_XOR: return 3;
    case KW_OR: return 4;
    case KW_AND: return 5;
    default: return 0;
  }
}

// The value of an optional argument whose "," (if any) is consumed.
void optional_value(dos_argument kind, int16_t escape_number) {
  // An empty slot is either the statement's end or the next "," as in LINE (0,0)-(9,9),,B. With no
  // escape it pushes 0 as the absent flag, and the "," is left for the next dos_optional_argument
  // to consume.
  if (at_statement_end() || token_kind() == TK_COMMA) {
    if (escape_number == 0) emit_push16(0);
    return;
  }
  switch (kind) {
    case dos_argument::integer: value(integer_type()); break;
    case dos_argument::single: value(single_type()); break;
    case dos_argument::string: value(string_type()); break;
    case dos_argument::box:
    case dos_argument::action: {
      const int16_t number = word_value(kind);
      if (number == 0) {
        syntax_error();
        return;
      }
      // The word was already checked by word_value, so its own token kind is what gets consumed.
      expect_token(token_kind());
      emit_push16(number);
      break;
    }
  }
  // A given value is followed by PUSH16 -1 as the present flag. For ",,B" the color slot pushes 0,
  // then the box slot pushes 1 and -1.
  if (!ok()) return;
  if (escape_number != 0) emit_escape(escape_number);
  else emit_push16(-1);
}

// [STEP](x,y) [,color]
void compile_pset(int16_t escape_number) {
  // The point is required here, so a missing "(" is a syntax error.
  dos_point(1, KW_STEP, false);
  dos_optional_argument(dos_argument::integer, 0);
  escape(escape_number);
}

// [[STEP](x1,y1)] - [STEP](x2,y2) [,color [,B|BF [,style]]]
void compile_line() {
  // Only LINE's first point may be omitted; it then emits the point number 1 and ESC_DOS_COORD_1
  // instead of coordinates.
  dos_point(1, KW_STEP, true);
  expect(TK_MINUS);
  dos_point(2, KW_STEP, false);
  dos_optional_argument(dos_argument::integer, 0);
  dos_optional_argument(dos_argument::box, 0);
  dos_optional_argument(dos_argument::integer, 0);
  escape(ESC_DOS_LINE);
}

// [STEP](x,y), radius [,color [,start [,end [,aspect]]]]
void compile_circle() {
  dos_point(1, KW_STEP, false);
  expect(TK_COMMA);
  value(integer_type());
  // The first three optional values are color, start and end, as INTEGER; the aspect is SINGLE.
  for (int i = 0; i < 3; ++i) dos_optional_argument(dos_argument::integer, 0);
  dos_optional_argument(dos_argument::single, 0);
  escape(ESC_DOS_CIRCLE);
}

// [STEP](x,y) [,attribute [,border]] | [STEP](x,y), tile$ [,border [,background$]]
void compile_paint() {
  // The slot after the point is parsed without a target type, and its type picks the form. A
  // number becomes INTEGER followed by the present flag -1. A string is left on the stack with no
  // flag and selects the tile escape, which then also takes an optional background$. An empty slot
  // pushes 0.
  dos_point(1, KW_STEP, false);
  if (!ok()) return;
  bool tile = false;
  if (!at_statement_end()) {
    expect_token(TK_COMMA);
    if (!ok()) return;
    if (at_statement_end() || token_kind() == TK_COMMA) {
      emit_push16(0);
    } else {
      parse_expression(type_ref{});
      if (!ok()) return;
      const type_ref type = pop_expression_type();
      if (is_numeric_type(type)) {
        convert_value(type, integer_type());
        emit_push16(-1);
      } else if (is_string_type(type)) {
        tile = true;
      } else {
        syntax_error();
        return;
      }
    }
  } else {
    emit_push16(0);
  }
  dos_optional_argument(dos_argument::integer, 0);
  if (tile) dos_optional_argument(dos_argument::string, 0);
  escape(tile ? ESC_DOS_PAINT_TILE : ESC_DOS_PAINT);
}

// [mode] [,colorswitch [,active page [,visual page]]]
void compile_screen() {
  // The mode has no leading ",", so it is read directly. "SCREEN ,1" pushes 0 for the mode and
  // leaves the "," to the colorswitch slot.
  optional_value(dos_argument::integer, 0);
  for (int i = 0; i < 3; ++i) dos_optional_argument(dos_argument::integer, 0);
  escape(ESC_DOS_SCREEN);
}

// [SCREEN](x1,y1) - [SCREEN](x2,y2), then VIEW's [,fill [,border]]
void compile_view_or_window(bool view) {
  dos_point(1, KW_SCREEN, false);
  expect(TK_MINUS);
  dos_point(2, KW_SCREEN, false);
  if (view) {
    dos_optional_argument(dos_argument::integer, 0);
    dos_optional_argument(dos_argument::integer, 0);
  }
  escape(view ? ESC_DOS_VIEW : ESC_DOS_WINDOW);
}

// VIEW PRINT [top TO bottom]
void compile_view_print() {
  // Without a range nothing is pushed, and a separate escape is emitted.
  if (at_statement_end()) {
    emit_escape(ESC_DOS_VIEW_PRINT);
    return;
  }
  value(integer_type());
  expect(KW_TO);
  value(integer_type());
  escape(ESC_DOS_VIEW_PRINT_RANGE);
}

// PALETTE [attribute, color]
void compile_palette() {
  // A bare PALETTE takes a separate escape with no operands, as VIEW PRINT does.
  if (at_statement_end()) {
    emit_escape(ESC_DOS_PALETTE);
    return;
  }
  two_integers();
  escape(ESC_DOS_PALETTE_SET);
}

// The array operand of the graphics GET and PUT.
void array_operand() {
  if (!ok()) return;
  parse_reference(reference_kind::array);
  // Only the array reference's code is needed; the type it left on the expression type stack is
  // dropped.
  if (ok()) pop_expression_type();
}

// GET [STEP](x1,y1) - [STEP](x2,y2), array
void compile_graphics_get() {
  dos_point(1, KW_STEP, false);
  expect(TK_MINUS);
  dos_point(2, KW_STEP, false);
  expect(TK_COMMA);
  array_operand();
  escape(ESC_DOS_GET);
}

// PUT [STEP](x,y), array [,PSET|PRESET|XOR|OR|AND]
void compile_graphics_put() {
  dos_point(1, KW_STEP, false);
  expect(TK_COMMA);
  array_operand();
  dos_optional_argument(dos_argument::action, 0);
  escape(ESC_DOS_PUT);
}

// WAIT port, and-mask [,xor-mask]
void compile_wait() {
  two_integers();
  // The number of arguments selects the escape rather than a presence flag.
  if (ok() && token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    value(integer_type());
    escape(ESC_DOS_WAIT_3);
  } else {
    escape(ESC_DOS_WAIT_2);
  }
}

// BLOAD file$ [,offset]
void compile_bload() {
  value(string_type());
  // Here an omitted offset is pushed as -1, not followed by a flag as in dos_optional_argument;
  // DEF SEG below does the same.
  if (ok() && token_kind() == TK_COMMA) {
    expect_token(TK_COMMA);
    value(integer_type());
  } else if (ok()) {
    emit_push16(-1);
  }
  escape(ESC_DOS_BLOAD);
}

// BSAVE file$, offset, length
void compile_bsave() {
  value(string_type());
  expect(TK_COMMA);
  two_integers();
  escape(ESC_DOS_BSAVE);
}

// DEF SEG [= segment]
void compile_def_seg() {
  expect(KW_SEG);
  if (ok() && token_kind() == TK_EQ) {
    expect_token(TK_EQ);
    value(integer_type());
  } else if (ok()) {
    emit_push16(-1);
  }
  escape(ESC_DOS_DEF_SEG);
}

// CLS n, n a literal 0, 1 or 2 of type INTEGER or LONG
void compile_cls_argument() {
  if (!ok()) return;
  // Only a literal is accepted, and its constant's type must be INTEGER or LONG. Expressions and
  // SINGLE literals such as 1.0 are syntax errors.
  const type_ref type = token_kind() == TK_CONSTANT ? token_value() : type_ref{};
  if (!type || (type != integer_type() && type != long_type())) {
    syntax_error();
    return;
  }
  const double n = val_of_text(token_text());
  // CLS 3 fails here. Since n is 0, 1 or 2, the cast to int32_t is exact.
  if (n != 0 && n != 1 && n != 2) {
    syntax_error();
    return;
  }
  expect_token(TK_CONSTANT);
  emit_push16(static_cast<int32_t>(n));
  escape(ESC_DOS_CLS);
}

void compile_statement_of(int16_t token) {
  // These arrive with their keyword already consumed.
  switch (token) {
    case KW_CLS: compile_cls_argument(); return;
    case KW_GET: compile_graphics_get(); return;
    case KW_PUT: compile_graphics_put(); return;
    case KW_SEG: compile_def_seg(); return;
    case KW_INP: syntax_error(); return;  // a function only
    default: break;
  }
  // Every other statement starts at its keyword, which is consumed here before its operands.
  expect_token(token);
  if (!ok()) return;
  switch (token) {
    case KW_PSET: compile_pset(ESC_DOS_PSET); break;
    case KW_PRESET: compile_pset(ESC_DOS_PRESET); break;
    case KW_LINE: compile_line(); break;
    case KW_CIRCLE: compile_circle(); break;
    case KW_PAINT: compile_paint(); break;
    case KW_DRAW:
      value(string_type());
      escape(ESC_DOS_DRAW);
      break;
    case KW_PLAY:
      value(string_type());
      escape(ESC_DOS_PLAY);
      break;
    case KW_SCREEN: compile_screen(); break;
    case KW_VIEW: compile_view_or_window(true); break;
    case KW_WINDOW: compile_view_or_window(false); break;
    case KW_VIEW_PRINT: compile_view_print(); break;
    case KW_PALETTE: compile_palette(); break;
    case KW_OUT:
      two_integers();
      escape(ESC_DOS_OUT);
      break;
    case KW_POKE:
      two_integers();
      escape(ESC_DOS_POKE);
      break;
    case KW_SOUND:
      two_integers();
      escape(ESC_DOS_SOUND);
      break;
    case KW_WAIT: compile_wait(); break;
    case KW_BLOAD: compile_bload(); break;
    case KW_BSAVE: compile_bsave(); break;
    default: syntax_error(); break;
  }
}
}  // namespace

void compile_dos_statement(int16_t token) {
  compile_statement_of(token);
  // Runs even when compile_statement_of failed, so the DOS mark never depends on the statement
  // being valid.
  mark_dos_required();  // also after an error: the statement was meant for DOS
}

void dos_optional_argument(dos_argument kind, int16_t escape_number) {
  if (!ok()) return;
  // Only the statement's end means omitted; anything else must start with ",". After the ",",
  // optional_value treats a following "," as an empty slot.
  if (at_statement_end()) {
    if (escape_number == 0) emit_push16(0);
    return;
  }
  expect_token(TK_COMMA);
  if (ok()) optional_value(kind, escape_number);
}

void dos_point(int number, int16_t prefix, bool may_be_omitted) {
  if (!ok()) return;
  int mode = DOS_POINT_ABSOLUTE;
  // A prefix sets the mode, STEP or SCREEN depending on which prefix this statement allows.
  // Otherwise the point must start with "(" unless it may be omitted.
  if (token_kind() == prefix) {
    expect_token(prefix);
    mode = prefix == KW_SCREEN ? DOS_POINT_SCREEN : DOS_POINT_STEP;
  } else if (token_kind() != TK_LPAREN) {
    if (!may_be_omitted) {
      syntax_error();
      return;
    }
    emit_push16(number);
    emit_escape(ESC_DOS_COORD_1);
    return;
  }
  expect(TK_LPAREN);
  if (!ok()) return;
  // Operands go in the order mode, x, y, point number. For example, STEP(3,4) as point 2 pushes 2
  // (DOS_POINT_STEP), 3, 4 and 2, then ESC_DOS_COORD_2.
  emit_push16(mode);
  value(integer_type());
  expect(TK_COMMA);
  value(integer_type());
  expect(TK_RPAREN);
  if (!ok()) return;
  emit_push16(number);
  emit_escape(ESC_DOS_COORD_2);
}
