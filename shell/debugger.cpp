// The debugger behind DEBUG. It rides two hooks of the runtime: one at every statement
// start (through the statement end's slow path) and one for an error the program does
// not trap. Everything it knows about names and lines comes from the compile that is
// still in the store: the symbol table, the line table and the statement table.
#include "shell/debugger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "compiler/parser/statements.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "rtl/arrays.h"
#include "rtl/events.h"
#include "rtl/number_text.h"
#include "rtl/strings.h"
#include "shell/shell.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/opcodes.h"
#include "vm/table.h"
#include "vm/trap.h"

namespace {

// step stops at the next statement with code. next stops only in the starting frame or a caller's.
// finish stops only in a caller's frame. go stops only for a breakpoint, a watch or an interrupt.
enum class run_mode { step, next, finish, go };
// The prompt loop goes on while stay. resume hands control back to the program, and end leads to
// ERR_PROGRAM_TERMINATED.
enum class action { stay, resume, end };

// Where names are looked up and frame variables live: the program or a procedure.
struct frame {
  symbol_ref scope;
  uint32_t fp = 0;
};

// A watch is marked by watch. A procedure breakpoint has a nonzero address; otherwise file and
// line make it a line breakpoint.
struct stop_point {
  int number = 0;
  bool watch = false;
  int32_t file = 0;      // line breakpoint: file index and 0-based line
  int32_t line = -1;
  uint32_t address = 0;  // procedure breakpoint: its first statement
  std::string text;      // what the user named
  frame where;           // watch: the frame its expression is read in
  std::string value;     // watch: the value last seen
};

struct session {
  std::vector<line_record> lines;  // the line table in code order, for a binary search
  run_mode mode = run_mode::step;
  // A frame with a higher FP belongs to a caller; command_where relies on the same order.
  uint32_t start_fp = 0;  // next and finish: the frame they started in
  uint32_t start_sp = 0;
  std::vector<stop_point> points;
  int next_number = 1;
  std::string repeat;          // the last step command, for Enter
  // A line breakpoint fires only when a statement starts a different line or frame from this one.
  // A line with several statements stops once, and a recursive call to the same line still stops.
  line_position last;          // the previous statement start
  uint32_t last_fp = 0;
  uint32_t statement_ip = 0;   // the statement the program is at, to go back to after Ctrl+C
  uint32_t statement_sp = 0;
  uint32_t statement_fp = 0;
};
// One session for the whole run, reset by debugger_attach.
session dbg;

// ---- the program as the compile left it

symbol_ref program_scope() { return symbol_ref{static_cast<uint32_t>(current_program.program_symbol)}; }
// The line table read once: every statement start looks its line up, and the table
// itself is searched from its first record.
void index_lines() {
  // A table address of 0 means the compile left no line table, and the index stays empty.
  const uint32_t table = static_cast<uint32_t>(current_program.line_table);
  dbg.lines.clear();
  for (int32_t i = 0; table != 0 && i < line_record_count(table); ++i) dbg.lines.push_back(line_record_at(table, i));
  // position_of's binary search needs the records ordered by their first offset.
  std::stable_sort(dbg.lines.begin(), dbg.lines.end(),
                   [](const line_record& a, const line_record& b) { return a.first < b.first; });
}

// The line whose code holds the address; file 0 when none does. Records of one
// compile never overlap, so the last one starting at or before the offset decides.
line_position position_of(uint32_t address) {
  // The offset is signed, so an address below the code base becomes negative and falls before
  // every record instead of wrapping.
  const int64_t offset = int64_t{address} - vm.cs.base;
  auto after = std::upper_bound(dbg.lines.begin(), dbg.lines.end(), offset,
                                [](int64_t at, const line_record& r) { return at < r.first; });
  // upper_bound finds the first record starting after the offset, so the record before it is the
  // only candidate. With records 10..19 and 20..29, offset 25 maps to the second record; offset 35
  // is past its end and maps to no line.
  if (after == dbg.lines.begin() || offset > std::prev(after)->last) return line_position{};
  return line_position{std::prev(after)->file_index, std::prev(after)->line};
}

std::string place_of(line_position at) {
  // Lines are kept 0-based and shown 1-based.
  return source_file_name(at.file_index) + ":" + std::to_string(at.line + 1);
}

// "[file:line] text", as the error report shows a source line.
std::string source_of(line_position at) {
  // File index 0 is position_of's answer for an address outside every line.
  if (at.file_index == 0) return "(no source line)";
  return "[" + place_of(at) + "] " + source_line_text(at.file_index, at.line);
}

// The procedure whose code holds the address, else the program.
symbol_ref scope_at(uint32_t address) {
  const list_ref procedures = symbol_procedures(program_scope());
  // The subtraction is unsigned: an address below the base wraps to a huge offset that fits no
  // procedure, so the program scope is returned.
  const uint32_t offset = address - vm.cs.base;
  for (uint32_t i = 0; i < list_count(procedures); ++i) {
    const symbol_ref procedure = list_symbol(procedures, i);
    const uint32_t start = static_cast<uint32_t>(symbol_offset(procedure));
    // Testing offset - start against the size after offset >= start avoids the overflow that start
    // + size could cause.
    if (symbol_segment(procedure) == SEG_CODE && offset >= start &&
        offset - start < static_cast<uint32_t>(symbol_code_size(procedure)))
      return procedure;
  }
  return program_scope();
}

frame current_frame() { return frame{scope_at(vm.ip), vm.fp}; }

// A statement whose code is only the next statement's checkpoint (a comment, a
// declaration): stepping passes it by.
bool empty_statement(uint32_t address) {
  // Three bytes are compared: the opcode, then the escape number in little-endian order.
  uint8_t code[3] = {};
  if (!mem_valid(address, 3)) return false;
  mem_read(address, code, 3);
  const uint16_t number = static_cast<uint16_t>(code[1] | (code[2] << 8));
  return code[0] == static_cast<uint8_t>(op::ESC) && number == ESC_STATEMENT_END;
}

// Code addresses of the statements in [start, start + size), in code order.
std::vector<uint32_t> statements_in(uint32_t start, uint32_t size) {
  std::vector<uint32_t> found;
  const uint32_t table = static_cast<uint32_t>(current_program.statements);
  // Each entry is a 4-byte code offset. Matches are returned as absolute addresses by adding the
  // code base.
  for (int32_t i = 0; table != 0 && i < table_count(table); ++i) {
    uint32_t offset = 0;
    table_read(table, i, &offset, 4);
    if (offset >= start && offset - start < size) found.push_back(vm.cs.base + offset);
  }
  return found;
}

// ---- command text (say and upper come from the shell)

std::string trim(std::string_view text) {
  // Only blanks are trimmed; a text of nothing but blanks becomes empty.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// ---- values

struct place {
  uint32_t address = 0;
  type_ref type;
};

struct value {
  bool is_text = false;
  std::string text;
  double number = 0;
  int16_t scalar = SCALAR_DOUBLE;  // how a number is written
};

// Order of width for mixing numbers: INTEGER < LONG < SINGLE < DOUBLE. Any other code ranks as
// DOUBLE.
int rank_of(int16_t scalar) {
  switch (scalar) {
    case SCALAR_INTEGER: return 0;
    case SCALAR_LONG: return 1;
    case SCALAR_SINGLE: return 2;
    default: return 3;
  }
}

// The dialect's own number text, without the blank STR$ puts before a positive value.
std::string number_text(double x, int16_t scalar) {
  std::string text;
  // A whole-number type outside the LONG range takes the DOUBLE path: a LONG-typed 3000000000 is
  // written as a DOUBLE.
  if ((scalar == SCALAR_INTEGER || scalar == SCALAR_LONG) && x >= INT32_MIN && x <= INT32_MAX)
    text = number_text_long(static_cast<int32_t>(x));
  else if (scalar == SCALAR_SINGLE)
    text = number_text_single(double_to_single(x));
  else
    text = number_text_double(x);
  // Only one leading blank is removed: " 5" becomes "5", and "-5" is unchanged.
  return text.size() > 1 && text[0] == ' ' ? text.substr(1) : text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string show(const place& at);

// Each member goes through show, so nested records and array members are written too.
std::string show_record(uint32_t address, type_ref type) {
  const list_ref members = type_members(type);
  std::string text = "{";
  for (uint32_t i = 0; i < list_count(members); ++i) {
    const symbol_ref member = list_symbol(members, i);
    if (i > 0) text += ", ";
    text += symbol_name(member) + " = " +
            show(place{address + static_cast<uint32_t>(symbol_offset(member)), variable_type(member)});
  }
  return text + "}";
}

std::string show_array(uint32_t address) {
  // The variable's slot holds the array descriptor, which is 0 until the array is dimensioned.
  const uint32_t descriptor = mem_read32(address);
  if (descriptor == 0) return "array, not dimensioned";
  const uint32_t used = mem_read32(descriptor + ARRAY_DIMENSIONS_USED);
  std::string text = "array (";
  // At most 64 dimensions are listed, and the list stops as soon as a read raises an error.
  for (uint32_t i = 0; i < used && i < 64 && !error_pending(); ++i) {
    const uint32_t record = descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * i;
    if (i > 0) text += ", ";
    text += std::to_string(static_cast<int32_t>(mem_read32(record))) + " TO " +
            std::to_string(static_cast<int32_t>(mem_read32(record + 4)));
  }
  return text + ")";
}

std::string fixed_text(uint32_t address, type_ref type) {
  const int32_t length = type_string_length(type);
  // A non-positive length, or a range outside the store, shows as empty text.
  if (length <= 0 || !mem_valid(address, static_cast<uint32_t>(length))) return "";
  std::string text(static_cast<size_t>(length), ' ');
  mem_read(address, text.data(), static_cast<uint32_t>(length));
  return text;
}

// A value that fits in a number or a string; false for records and arrays.
bool load(const place& at, value& out) {
  const type_ref type = at.type;
  switch (type_kind(type)) {
    case TYPE_SCALAR: {
      const int16_t code = type_scalar_code(type);
      out.scalar = code;
      // An INTEGER is read as 16 bits and sign-extended.
      if (code == SCALAR_INTEGER) out.number = static_cast<int16_t>(mem_read16(at.address));
      else if (code == SCALAR_LONG) out.number = static_cast<int32_t>(mem_read32(at.address));
      else if (code == SCALAR_SINGLE) out.number = mem_read_single(at.address);
      else out.number = mem_read_double(at.address);
      return true;
    }
    case TYPE_STRING: {
      const uint32_t descriptor = mem_read32(at.address);
      out.is_text = true;
      // A string variable never assigned has descriptor 0 and reads as "".
      out.text = descriptor == 0 ? "" : string_get(descriptor);
      return true;
    }
    case TYPE_FIXED_STRING:
      out.is_text = true;
      out.text = fixed_text(at.address, type);
      return true;
    default:
      return false;
  }
}

std::string show_value(const value& v) { return v.is_text ? quoted(v.text) : number_text(v.number, v.scalar); }

std::string show(const place& at) {
  value v;
  if (load(at, v)) return show_value(v);
  switch (type_kind(at.type)) {
    case TYPE_RECORD: return show_record(at.address, at.type);
    case TYPE_ARRAY: return show_array(at.address);
    default: return "(no value)";
  }
}

// ---- expressions: numbers, strings, variables with subscripts and members, + - * /

struct parser {
  std::string_view text;
  size_t at = 0;
  frame where;

  // peek skips blanks, moving the position past them. It returns '\0' at the end of the text, and
  // every caller takes that as the end.
  char peek() {
    while (at < text.size() && text[at] == ' ') ++at;
    return at < text.size() ? text[at] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }
};

// The message is set only when given; otherwise the error number's standard message is shown.
void fail(int16_t number, const std::string& message = "") {
  raise_error(number);
  if (!message.empty()) set_error_message(message);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A name starts with a letter, then letters, digits and underscores, with one optional type
// suffix. It is uppercased: "a1$" becomes "A1$".
std::string parse_name(parser& p) {
  std::string name;
  if (!is_letter(p.peek())) return name;
  while (p.at < p.text.size() && (is_letter(p.text[p.at]) || is_digit(p.text[p.at]) || p.text[p.at] == '_'))
    name += p.text[p.at++];
  if (p.at < p.text.size() && std::string_view("%&!#$").find(p.text[p.at]) != std::string_view::npos)
    name += p.text[p.at++];
  return upper(name);
}

symbol_ref find_variable(symbol_ref scope, const std::string& name) {
  // The scope is searched before the program, so a procedure's own variable hides a global of the
  // same name.
  for (const symbol_ref s : {scope, program_scope()}) {
    const symbol_ref symbol = hash_table_find(scope_hash_table(s), name);
    if (symbol && symbol_kind(symbol) == SYM_VARIABLE) return symbol;
  }
  return {};
}

uint32_t variable_address(symbol_ref variable, uint32_t fp) {
  const uint32_t offset = static_cast<uint32_t>(symbol_offset(variable));
  uint32_t address = 0;
  // Only frame, BSS and data variables have an address here; any other segment gives 0.
  switch (symbol_segment(variable)) {
    case SEG_FRAME: address = fp + offset; break;
    case SEG_BSS: address = vm.bs.base + offset; break;
    case SEG_DATA: address = vm.ds.base + offset; break;
    default: return 0;
  }
  // A parameter's slot holds the address of its argument.
  if (symbol_has_flag(variable, SYMF_BY_REFERENCE)) address = mem_read32(address);
  return address;
}

void parse_expression(parser& p, value& out);

// A whole number for a subscript; false (ERR_INVALID_SUBSCRIPT raised) when it is not one
// that fits.
bool subscript(parser& p, int32_t& index) {
  value v;
  parse_expression(p, v);
  if (error_pending()) return false;
  // The rounding follows the current mode, by default to the nearest value with ties to even: 2.5
  // gives 2.
  const double r = std::nearbyint(v.number);
  // The negated range test also rejects a NaN. Text is reported as a type mismatch rather than a
  // bad subscript.
  if (v.is_text || !(r >= INT32_MIN && r <= INT32_MAX)) {
    fail(v.is_text ? ERR_TYPE_MISMATCH : ERR_INVALID_SUBSCRIPT);
    return false;
  }
  index = static_cast<int32_t>(r);
  return true;
}

// name, then any subscripts and members: where the value lives and its type.
bool parse_reference(parser& p, place& out) {
  const std::string name = parse_name(p);
  if (name.empty()) {
    fail(ERR_SYNTAX);
    return false;
  }
  // An array's symbol has a name of its own, so that A and A() can both exist.
  const bool subscripted = p.peek() == '(';
  // With parentheses only the array symbol is looked up. Without them the plain name comes first,
  // so "print A" shows the whole array when only A() exists.
  symbol_ref variable = find_variable(p.where.scope, subscripted ? array_symbol_name(name) : name);
  if (!variable && !subscripted) variable = find_variable(p.where.scope, array_symbol_name(name));
  if (!variable) {
    fail(ERR_UNDEFINED_SYMBOL, "Unknown name: " + name);
    return false;
  }
  out = place{variable_address(variable, p.where.fp), variable_type(variable)};
  // Subscripts and members are applied left to right, as in A(2).B(1). The loop ends at the first
  // character that is neither '(' nor '.'.
  while (!error_pending()) {
    if (p.peek() == '(') {
      if (type_kind(out.type) != TYPE_ARRAY) {
        fail(ERR_TYPE_MISMATCH, name + " is not an array");
        return false;
      }
      ++p.at;
      std::vector<int32_t> indices;
      do {
        int32_t index = 0;
        if (!subscript(p, index)) return false;
        indices.push_back(index);
      } while (p.take(','));
      if (!p.take(')')) {
        fail(ERR_SYNTAX);
        return false;
      }
      // The array's slot holds its descriptor, which finds the element for these indices.
      out.address = array_element_address(mem_read32(out.address), indices);
      out.type = type_element_type(out.type);
    } else if (p.peek() == '.') {
      ++p.at;
      const std::string member_name = parse_name(p);
      // A member of a non-record finds no members, so it is reported as unknown.
      const list_ref members = type_kind(out.type) == TYPE_RECORD ? type_members(out.type) : list_ref{};
      symbol_ref member;
      for (uint32_t i = 0; i < list_count(members) && !member; ++i)
        if (symbol_name(list_symbol(members, i)) == member_name) member = list_symbol(members, i);
      if (!member) {
        fail(ERR_UNDEFINED_SYMBOL, "Unknown member: " + member_name);
        return false;
      }
      out.address += static_cast<uint32_t>(symbol_offset(member));
      out.type = variable_type(member);
    } else {
      break;
    }
  }
  return !error_pending();
}

// The primaries are: a parenthesised expression, a quoted string, a number or a variable
// reference.
void parse_primary(parser& p, value& out) {
  const char c = p.peek();
  if (p.take('(')) {
    parse_expression(p, out);
    if (!error_pending() && !p.take(')')) fail(ERR_SYNTAX);
  } else if (c == '"') {
    // The next quote ends the string; there is no doubled-quote escape.
    const size_t end = p.text.find('"', p.at + 1);
    if (end == std::string_view::npos) {
      fail(ERR_SYNTAX);
      return;
    }
    out.is_text = true;
    out.text = std::string(p.text.substr(p.at + 1, end - p.at - 1));
    p.at = end + 1;
  } else if (is_digit(c) || c == '.') {
    // The text is copied so strtod reads a NUL-terminated buffer; a string_view carries no
    // terminator.
    const std::string rest(p.text.substr(p.at));
    char* end = nullptr;
    out.number = std::strtod(rest.c_str(), &end);
    const size_t length = static_cast<size_t>(end - rest.c_str());
    if (length == 0) {  // a lone "."
      fail(ERR_SYNTAX);
      return;
    }
    // Only the characters strtod consumed count. In "12 + 1.5" the '.' is at 6, past length 2, so
    // 12 is whole and a LONG; "12.0" is a DOUBLE.
    const bool whole = rest.find_first_of(".eE") >= length;
    out.scalar = whole && std::fabs(out.number) <= INT32_MAX ? SCALAR_LONG : SCALAR_DOUBLE;
    p.at += length;
  } else if (is_letter(c)) {
    place at;
    if (!parse_reference(p, at)) return;
    if (!load(at, out)) fail(ERR_TYPE_MISMATCH, "Not a single value: use print without an operator");
  } else {
    fail(ERR_SYNTAX);
  }
}

void parse_unary(parser& p, value& out) {
  if (p.take('-')) {
    // Unary minus nests: "--3" gives 3. Negating text raises a type mismatch.
    parse_unary(p, out);
    if (out.is_text) fail(ERR_TYPE_MISMATCH);
    out.number = -out.number;
    return;
  }
  parse_primary(p, out);
}

// Both operands numeric; the result is written as the wider type, and a division as at
// least SINGLE.
void arithmetic(value& a, const value& b, char op) {
  if (a.is_text || b.is_text) {
    // Text only joins with text through '+'; any other mix is a mismatch.
    if (op == '+' && a.is_text && b.is_text) a.text += b.text;
    else fail(ERR_TYPE_MISMATCH);
    return;
  }
  // The wider type wins: LONG * SINGLE is written as SINGLE.
  int16_t scalar = rank_of(a.scalar) >= rank_of(b.scalar) ? a.scalar : b.scalar;
  // Division of whole types is written as SINGLE, so 7 / 2 shows 3.5.
  if (op == '/' && rank_of(scalar) < 2) scalar = SCALAR_SINGLE;
  switch (op) {
    case '+': a.number += b.number; break;
    case '-': a.number -= b.number; break;
    case '*': a.number *= b.number; break;
    default:
      if (b.number == 0) {
        fail(ERR_DIVISION_BY_ZERO);
        return;
      }
      a.number /= b.number;
      break;
  }
  // A whole result beyond the LONG range is written as DOUBLE: 65536 * 65536 shows 4294967296.
  if (rank_of(scalar) < 2 && !(a.number >= INT32_MIN && a.number <= INT32_MAX)) scalar = SCALAR_DOUBLE;
  a.scalar = scalar;
}

// operand { op operand } for the operators in ops, left to right.
void parse_operations(parser& p, value& out, std::string_view ops, void (*operand)(parser&, value&)) {
  // Left-associative loop; precedence comes from nesting, with expressions over terms over unary.
  // "2+3*4" gives 14, and "8-2-1" gives 5.
  operand(p, out);
  // The loop stops at the first character that is not one of the operators. Leftover text is the
  // caller's to reject, as at_end does.
  while (!error_pending() && p.peek() != '\0' && ops.find(p.peek()) != std::string_view::npos) {
    const char op = p.text[p.at++];
    value right;
    operand(p, right);
    if (!error_pending()) arithmetic(out, right, op);
  }
}

void parse_term(parser& p, value& out) { parse_operations(p, out, "*/", parse_unary); }

void parse_expression(parser& p, value& out) { parse_operations(p, out, "+-", parse_term); }

bool at_end(parser& p) {
  if (p.peek() == '\0') return true;
  fail(ERR_SYNTAX);
  return false;
}

// The text print shows for an expression: one variable as its type is written (records
// and arrays included), anything else as a value.
std::string evaluate(std::string_view text, frame where) {
  parser p{text, 0, where};
  const size_t start = p.at;
  place at;
  // A lone reference is shown as its type is written, so records and arrays print. "A + 1" parses
  // A, sees '+', and falls through to re-parse the whole text as an expression.
  if (is_letter(p.peek()) && parse_reference(p, at) && p.peek() == '\0') return show(at);
  // An unknown name stays pending for the caller to report; any other failure of the reference
  // attempt is dropped before the re-parse.
  if (error_pending() && current_error_number(false) == ERR_UNDEFINED_SYMBOL) return "";
  clear_pending_error();
  p.at = start;
  value v;
  parse_expression(p, v);
  if (error_pending() || !at_end(p)) return "";
  return show_value(v);
}

// The message of a failed command, then the error is gone: nothing the debugger does may
// reach the program's error state.
std::string take_error() {
  const error_record& e = pending_error();
  // A message set when the error was raised wins over the error number's standard text.
  const std::string text = e.message.empty() ? message_of(e.number) : e.message;
  clear_pending_error();
  return text;
}

void store(const place& at, const value& v) {
  const type_ref type = at.type;
  const int16_t kind = type_kind(type);
  // Numbers go only into scalar types and text only into string types; records and arrays take
  // nothing.
  if ((kind == TYPE_SCALAR) == v.is_text || (kind != TYPE_SCALAR && kind != TYPE_STRING && kind != TYPE_FIXED_STRING)) {
    fail(ERR_TYPE_MISMATCH);
    return;
  }
  if (kind == TYPE_STRING) {
    uint32_t descriptor = mem_read32(at.address);
    // A string variable never assigned gets a new descriptor, which is stored in its slot before
    // the text is set.
    if (descriptor == 0 && !error_pending()) {
      descriptor = string_new();
      mem_write32(at.address, descriptor);
    }
    if (!error_pending()) string_set(descriptor, v.text);
    return;
  }
  if (kind == TYPE_FIXED_STRING) {
    std::string text = v.text;
    // A fixed string is padded with blanks or cut to its length: "AB" into a length of 4 gives "AB
    // ".
    text.resize(static_cast<size_t>(std::max<int32_t>(0, type_string_length(type))), ' ');
    mem_write(at.address, text.data(), static_cast<uint32_t>(text.size()));
    return;
  }
  const int16_t code = type_scalar_code(type);
  // Whole types are rounded, ties to even by default: 2.5 stores 2 and 3.5 stores 4. An
  // out-of-range value raises ERR_OVERFLOW and writes nothing.
  const double r = std::nearbyint(v.number);
  if (code == SCALAR_INTEGER) {
    if (!(r >= INT16_MIN && r <= INT16_MAX)) fail(ERR_OVERFLOW);
    else mem_write16(at.address, static_cast<uint16_t>(static_cast<int16_t>(r)));
  } else if (code == SCALAR_LONG) {
    if (!(r >= INT32_MIN && r <= INT32_MAX)) fail(ERR_OVERFLOW);
    else mem_write32(at.address, static_cast<uint32_t>(static_cast<int32_t>(r)));
  } else if (code == SCALAR_SINGLE) {
    mem_write_single(at.address, double_to_single(v.number));
  } else {
    mem_write_double(at.address, v.number);
  }
}

// ---- breakpoints

// The file a "break" names: the current file when none, else by its name as compiled,
// with or without directories and in any case.
int32_t file_named(const std::string& name) {
  // With no name, the file of the last statement is used, or file 1 before any statement has run.
  if (name.empty()) return dbg.last.file_index != 0 ? dbg.last.file_index : 1;
  for (int32_t i = 1; i <= source_file_count(); ++i) {
    const std::string compiled = source_file_name(i);
    const size_t slash = compiled.find_last_of('/');
    // When there is no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole name is
    // compared again.
    if (upper(compiled) == upper(name) || upper(compiled.substr(slash + 1)) == upper(name)) return i;
  }
  return 0;
}

// The first line at or after line (0-based) of the file that has code; -1 when none.
int32_t line_with_code(int32_t file, int32_t line) {
  // Every record is scanned for the smallest line at or after the one asked. A break on a comment
  // line lands on the next line that has code.
  int32_t best = -1;
  for (const line_record& r : dbg.lines) {
    if (r.file_index == file && r.line >= line && (best < 0 || r.line < best)) best = r.line;
  }
  return best;
}

symbol_ref procedure_named(const std::string& name) {
  const uint32_t table = scope_hash_table(program_scope());
  // The bare name is tried first, then each type suffix, so "break area" finds AREA#.
  for (const char* suffix : {"", "%", "&", "!", "#", "$"}) {
    const symbol_ref symbol = hash_table_find(table, upper(name) + suffix);
    if (symbol && symbol_kind(symbol) == SYM_PROCEDURE && symbol_segment(symbol) == SEG_CODE) return symbol;
  }
  return {};
}

void command_break(const std::string& argument) {
  stop_point point;
  // The last colon splits file and line: "main.bas:20" names a file, "20" the current file, and
  // "Area" has no digits-only part, so it names a procedure.
  const size_t colon = argument.rfind(':');
  const std::string number = colon == std::string::npos ? argument : argument.substr(colon + 1);
  const bool is_line = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  if (is_line) {
    const int32_t file = file_named(colon == std::string::npos ? "" : argument.substr(0, colon));
    if (file == 0) {
      say("No source file " + argument.substr(0, colon));
      return;
    }
    const long asked = std::strtol(number.c_str(), nullptr, 10);
    const int32_t line = asked >= 1 && asked <= INT32_MAX ? line_with_code(file, static_cast<int32_t>(asked - 1)) : -1;
    if (line < 0) {
      say("No statement at or after line " + number);
      return;
    }
    point.file = file;
    point.line = line;
    point.text = place_of(line_position{file, line});
  } else {
    const symbol_ref procedure = procedure_named(argument);
    if (!procedure) {
      say("No SUB or FUNCTION named " + argument);
      return;
    }
    const std::vector<uint32_t> statements = statements_in(static_cast<uint32_t>(symbol_offset(procedure)),
                                                           static_cast<uint32_t>(symbol_code_size(procedure)));
    if (statements.empty()) {
      say(symbol_name(procedure) + " has no statements");
      return;
    }
    // The first statement that does real work is used. When every statement is a bare checkpoint,
    // the first one is kept.
    point.address = statements.front();
    for (const uint32_t address : statements) {
      if (!empty_statement(address)) {
        point.address = address;
        break;
      }
    }
    point.text = symbol_name(procedure) + " (" + place_of(position_of(point.address)) + ")";
  }
  // Breakpoints and watches share one counter, and numbers are not reused within a session.
  point.number = dbg.next_number++;
  dbg.points.push_back(point);
  say("Breakpoint " + std::to_string(point.number) + " at " + point.text);
}

void command_watch(const std::string& expression) {
  // The watch keeps this frame, so it reads the same variables after stepping into other
  // procedures.
  const frame where = current_frame();
  const std::string shown = evaluate(expression, where);
  if (error_pending()) {
    say(take_error());
    return;
  }
  stop_point point;
  point.number = dbg.next_number++;
  point.watch = true;
  point.text = expression;
  point.where = where;
  point.value = shown;
  dbg.points.push_back(point);
  say("Watch " + std::to_string(point.number) + ": " + expression + " = " + shown);
}

void command_delete(const std::string& argument) {
  for (size_t i = 0; i < dbg.points.size(); ++i) {
    // The argument must match the decimal text exactly: "01" does not delete number 1.
    if (std::to_string(dbg.points[i].number) == argument) {
      dbg.points.erase(dbg.points.begin() + static_cast<std::ptrdiff_t>(i));
      say("Deleted " + argument);
      return;
    }
  }
  say("No breakpoint or watch " + argument);
}

void command_breaks() {
  if (dbg.points.empty()) say("No breakpoints or watches");
  for (const stop_point& point : dbg.points)
    say(std::to_string(point.number) + "  " + (point.watch ? "watch " + point.text + " = " + point.value
                                                            : "breakpoint at " + point.text));
}

// ---- where, list, print, set

void command_where() {
  uint32_t address = vm.ip;
  uint32_t fp = vm.fp;
  const uint64_t stack_end = uint64_t{vm.ss.base} + vm.ss.size;
  // The depth cap bounds the walk even if a frame chain does not end at the program.
  for (int depth = 0; depth < 10000; ++depth) {
    const symbol_ref scope = scope_at(address);
    say("#" + std::to_string(depth) + "  " + symbol_name(scope) + "  [" + place_of(position_of(address)) + "]");
    if (scope == program_scope()) return;
    // A procedure's frame holds the caller's FP and the return address; each caller's
    // frame lies above, so a damaged chain ends instead of looping.
    if (fp < vm.ss.base || uint64_t{fp} + 8 > stack_end) return;
    const uint32_t caller_fp = mem_read32(fp);
    const uint32_t return_address = mem_read32(fp + 4);
    // The chain must climb strictly, and a return address must lie past the code base.
    if (caller_fp <= fp || return_address <= vm.cs.base) return;
    // A return address points past the CALL. Stepping back one byte puts it inside the call, so
    // the caller's line and scope are found.
    address = return_address - 1;  // the CALL
    fp = caller_fp;
  }
}

void command_list(const std::string& argument, line_position at) {
  const line_position now = at;
  if (!argument.empty()) {
    const long asked = std::strtol(argument.c_str(), nullptr, 10);
    // The upper limit keeps at.line + 5 from overflowing.
    if (asked < 1 || asked > INT32_MAX - 10) {
      say("No line " + argument);
      return;
    }
    // A line asked for with no current file is looked up in file 1.
    if (at.file_index == 0) at.file_index = 1;
    at.line = static_cast<int32_t>(asked - 1);
  }
  if (at.file_index == 0) {
    say("No source line here");
    return;
  }
  for (int32_t line = at.line < 4 ? 0 : at.line - 4; line <= at.line + 5; ++line) {
    const std::string text = source_line_text(at.file_index, line);
    // Only a missing line past the centre ends the listing; missing lines before it are shown as
    // they come.
    if (text == "<no source>" && line > at.line) break;
    const bool current = now.file_index == at.file_index && now.line == line;
    std::string number = std::to_string(line + 1);
    if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
    say((current ? "=>" : "  ") + number + "  " + text);
  }
}

void command_print(const std::string& expression) {
  const std::string shown = evaluate(expression, current_frame());
  if (!error_pending()) say(expression + " = " + shown);
}

void command_set(const std::string& argument) {
  parser p{argument, 0, current_frame()};
  place at;
  if (!parse_reference(p, at)) return;
  if (!p.take('=')) {
    fail(ERR_SYNTAX, "Use: set VAR = EXPR");
    return;
  }
  value v;
  parse_expression(p, v);
  if (error_pending() || !at_end(p)) return;
  store(at, v);
  // The value is read back after storing, so rounding or padding shows: set N% = 2.5 prints 2.
  if (!error_pending()) say(trim(argument.substr(0, argument.find('='))) + " = " + show(at));
}

const char* const HELP_LINES[] = {
    "Debugger commands (short forms in brackets):",
    "  break LINE | FILE:LINE | NAME  [b]  stop at a line, or in a SUB or FUNCTION",
    "  delete N                       [d]  remove breakpoint or watch N",
    "  breaks                         [i]  list the breakpoints and watches",
    "  step                           [s]  run to the next statement, into calls",
    "  next                           [n]  run to the next statement, over calls",
    "  finish                         [f]  run until the current procedure returns",
    "  continue                       [c]  run to a breakpoint, a watch or the end",
    "  print EXPR                     [p]  show a value",
    "  set VAR = EXPR                 [v]  change a variable or an array element",
    "  watch VAR                      [a]  stop when a value changes",
    "  where                          [w]  show the calls that led here",
    "  list [LINE]                    [l]  show the source around a line",
    "  quit                           [q]  end the program",
    "  help                           [h]  show this list",
    "Enter repeats the last step, next, finish or continue.",
};

// Only the one-letter forms are mapped; anything else, long names included, passes through
// unchanged.
std::string long_form(const std::string& word) {
  static const char* const FORMS[][2] = {
      {"b", "break"}, {"d", "delete"}, {"i", "breaks"},  {"s", "step"},  {"n", "next"},
      {"f", "finish"}, {"c", "continue"}, {"p", "print"}, {"v", "set"},  {"a", "watch"},
      {"w", "where"}, {"l", "list"},   {"q", "quit"},    {"h", "help"}, {"?", "help"}};
  for (const auto& form : FORMS)
    if (word == form[0]) return form[1];
  return word;
}

// One command line. after_error: the program stopped on an untrapped error and cannot
// go on; commands that would run it end it instead.
action command(const std::string& line, bool after_error, line_position at) {
  std::string text = trim(line);
  // An empty line repeats the last run command. It does nothing before one has been given.
  if (text.empty()) {
    if (dbg.repeat.empty()) return action::stay;
    text = dbg.repeat;
  }
  const size_t blank = text.find(' ');
  std::string word = text.substr(0, blank);
  // Only the command word is lowercased. The argument keeps its case, and names are uppercased
  // when parsed.
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  word = long_form(word);
  const std::string argument = blank == std::string::npos ? "" : trim(text.substr(blank));

  if (word == "step" || word == "next" || word == "finish" || word == "continue") {
    // After an untrapped error, every run command ends the program instead.
    if (after_error) {
      say("The program cannot go on after an error it does not trap.");
      return action::end;
    }
    if (word == "finish" && scope_at(vm.ip) == program_scope()) {
      say("Not inside a SUB or FUNCTION");
      return action::stay;
    }
    dbg.repeat = word;
    dbg.mode = word == "step" ? run_mode::step : word == "next" ? run_mode::next
             : word == "finish" ? run_mode::finish : run_mode::go;
    // FP and SP are recorded as the program resumes; at_statement compares the later frames with
    // them.
    dbg.start_fp = vm.fp;
    dbg.start_sp = vm.sp;
    return action::resume;
  }
  if (word == "quit") return action::end;
  const bool needs_argument = word == "break" || word == "delete" || word == "print" || word == "set" || word == "watch";
  if (needs_argument && argument.empty()) say("What to " + word + "? (help shows the commands)");
  else if (word == "break") command_break(argument);
  else if (word == "delete") command_delete(argument);
  else if (word == "breaks") command_breaks();
  else if (word == "print") command_print(argument);
  else if (word == "set") command_set(argument);
  else if (word == "watch") command_watch(argument);
  else if (word == "where") command_where();
  else if (word == "list") command_list(argument, at);
  else if (word == "help")
    for (const char* help : HELP_LINES) say(help);
  else say("Unknown command: " + text + " (help lists the commands)");
  // Any error a command raised is shown and cleared here, so it never reaches the program.
  if (error_pending()) say(take_error());
  return action::stay;
}

// Shows why the program stopped and where, then reads commands until one runs or ends it.
action prompt(const std::vector<std::string>& reasons, uint32_t address, bool after_error) {
  console_aside_begin();
  for (const std::string& reason : reasons) say(reason);
  const line_position at = position_of(address);
  say(source_of(at));
  action next = action::stay;
  while (next == action::stay) {
    console_write("Debug> ");
    std::string line;
    const line_read result = keyboard_read_line(line);
    if (result != line_read::line) {
      console_write("\n");
      if (result == line_read::control_c) {
        // Ctrl+C at the prompt only drops the line being typed.
        control_c_flag = 0;  // at the prompt it only cancels the line
        continue;
      }
      // The end of the input ends the program.
      next = action::end;  // the end of the input ends the program
      break;
    }
    // A terminal echoed the line; a script's commands are shown so the dialogue reads.
    if (!keyboard_is_terminal()) say(line);
    next = command(line, after_error, at);
  }
  console_aside_end();
  return next;
}

// ---- the hooks

bool watches_changed(std::vector<std::string>& reasons) {
  bool stop = false;
  for (size_t i = 0; i < dbg.points.size();) {
    stop_point& point = dbg.points[i];
    if (!point.watch) {
      ++i;
      continue;
    }
    const std::string label = "Watch " + std::to_string(point.number) + ": " + point.text;
    // A watch taken in a procedure is dropped once FP is above that frame, which means the
    // procedure has returned. Watches of the program scope are never dropped.
    if (point.where.scope != program_scope() && vm.fp > point.where.fp) {
      reasons.push_back(label + " is gone: its procedure has returned");
      dbg.points.erase(dbg.points.begin() + static_cast<std::ptrdiff_t>(i));
      stop = true;
      continue;
    }
    std::string now = evaluate(point.text, point.where);
    // A failed reading becomes "(message)", so an error appears as a change of value.
    if (error_pending()) now = "(" + take_error() + ")";
    if (now != point.value) {
      reasons.push_back(label + " = " + now + " (was " + point.value + ")");
      point.value = now;
      stop = true;
    }
    ++i;
  }
  return stop;
}

void at_statement() {
  const uint32_t ip = vm.ip;
  // Each statement start is saved, so a Ctrl+C inside the statement can return here.
  dbg.statement_ip = ip;
  dbg.statement_sp = vm.sp;
  dbg.statement_fp = vm.fp;
  const line_position at = position_of(ip);
  const bool new_line = at.file_index != dbg.last.file_index || at.line != dbg.last.line || vm.fp != dbg.last_fp;
  dbg.last = at;
  dbg.last_fp = vm.fp;

  std::vector<std::string> reasons;
  if (control_c_pending()) {
    control_c_flag = 0;
    reasons.push_back("Interrupted");
  }
  for (const stop_point& point : dbg.points) {
    // Watches never count as a hit here. A procedure breakpoint matches its exact address, and a
    // line breakpoint fires only on entering its line.
    const bool hit = point.watch ? false
                   : point.address != 0 ? point.address == ip
                   : new_line && point.file == at.file_index && point.line == at.line;
    if (hit) reasons.push_back("Breakpoint " + std::to_string(point.number));
  }
  // watches_changed is called first, so watch values are brought up to date even when a breakpoint
  // alone would stop.
  bool stop = watches_changed(reasons) || !reasons.empty();
  // Statements without a source line and bare checkpoints never end a step.
  if (!stop && at.file_index != 0 && !empty_statement(ip)) {
    switch (dbg.mode) {
      case run_mode::step: stop = true; break;
      // A return to a caller always stops. In the starting frame, it stops only where SP is back
      // at or above its starting value.
      case run_mode::next: stop = vm.fp > dbg.start_fp || (vm.fp == dbg.start_fp && vm.sp >= dbg.start_sp); break;
      // finish stops at the first statement in a caller's frame.
      case run_mode::finish: stop = vm.fp > dbg.start_fp; break;
      case run_mode::go: break;
    }
  }
  if (stop && prompt(reasons, ip, false) == action::end) raise_error(ERR_PROGRAM_TERMINATED);
}

void at_untrapped_error() {
  const error_record failed = pending_error();
  // The error is set aside so that evaluate and its parsing can raise and clear errors of their
  // own.
  clear_pending_error();  // set aside while variables are read
  // Ctrl+C is handled this way only after at least one statement start has been recorded.
  if (failed.number == ERR_CONTROL_C && dbg.statement_ip != 0) {
    // Ctrl+C inside a statement (INPUT, SLEEP): back to that statement's start.
    vm.ip = dbg.statement_ip;
    vm.sp = dbg.statement_sp;
    vm.fp = dbg.statement_fp;
    // statement_stack_depth is set to the rewound SP along with FP and IP.
    statement_stack_depth = vm.sp;
    if (prompt({"Interrupted"}, vm.ip, false) == action::end) raise_error(ERR_PROGRAM_TERMINATED);
    return;
  }
  std::vector<std::string> reasons = {"Error " + std::to_string(failed.number) + ": " + message_of(failed.number)};
  if (!failed.message.empty()) reasons.push_back(failed.message);
  // The answer is not needed: after an untrapped error every command that leaves the prompt ends
  // the program.
  prompt(reasons, static_cast<uint32_t>(failed.address), true);
  // The debugger's own errors are cleared, and the original error is put back so the runtime goes
  // on to report it.
  clear_pending_error();
  pending_error() = failed;
  pending_error_number = failed.number;
}

}  // namespace

void debugger_attach() {
  // Each attach starts a fresh session and indexes the line table of the compile now in the store.
  dbg = session{};
  index_lines();
  set_statement_hook(at_statement);
  untrapped_error_hook = at_untrapped_error;
}

void debugger_detach() {
  // Both hooks are cleared; the session keeps its points until the next attach resets it.
  set_statement_hook(nullptr);
  untrapped_error_hook = nullptr;
}
