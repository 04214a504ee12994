// The source reader and lexer: one line at a time, tokens scanned on demand.
#include "compiler/lexer/lexer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/keywords.h"
#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "host/streams.h"
#include "rtl/file_calls.h"
#include "rtl/number_text.h"
#include "vm/error.h"

namespace {

constexpr size_t MAX_OPEN_SOURCES = 64;  // bounds $INCLUDE nesting, a file including itself too
constexpr int MAX_SUBSTITUTIONS = 1000;  // CONST substitutions on one line
constexpr int NO_CHARACTER = -1;
constexpr int32_t MAX_CONTINUED_WIDTH = 16 * LINE_BUFFER_WIDTH;  // one statement over continued lines

struct open_source_file {
  int handle = -1;
  std::string buffer;  // bytes read and not yet taken as lines
  size_t next = 0;
};

struct lexer_globals {
  source_state s;
  bool echo = false;
  std::string source_directory;
  std::vector<source_state> include_stack;
  // Marks in use are the first marks_used; the rest keep their strings' room, so that a
  // mark copies the line without allocating.
  std::vector<source_state> marks;
  size_t marks_used = 0;
  std::map<std::string, std::string> constants;  // upper-cased name -> replacement text
  std::vector<open_source_file> files;           // index = source state's file number
  int substitutions = 0;
  bool expanding = true;  // off while a CONST name is scanned
  int32_t width = LINE_BUFFER_WIDTH;  // of the buffer: wider once a line is continued
  std::string read_buffer;  // a line read in pieces, kept for its room
};
lexer_globals lx;

source_state closed_state() {
  source_state closed;
  closed.file_number = -1;
  closed.line_counter = 0;
  closed.token_kind = TK_EOF;
  return closed;
}

constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }

// The character at 1-based column col, or NO_CHARACTER past the line or the buffer.
int char_at(int32_t col) {
  if (col < 1 || col > lx.s.line_length || col > static_cast<int32_t>(lx.s.line.size()))
    return NO_CHARACTER;
  return static_cast<unsigned char>(lx.s.line[static_cast<size_t>(col - 1)]);
}
int peek(int32_t i) { return char_at(lx.s.position + i); }

// The last column that holds a character: the line may be longer than its buffer.
int32_t last_column() {
  return std::min(lx.s.line_length, static_cast<int32_t>(lx.s.line.size()));
}

// Columns from..to of the buffer (inclusive), clipped to what the buffer holds, into out.
void assign_columns(std::string& out, int32_t from, int32_t to) {
  const auto size = static_cast<int32_t>(lx.s.line.size());
  if (from < 1) from = 1;
  if (to > size) to = size;
  if (from > to) out.clear();
  else out.assign(lx.s.line, static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

// The current token's text as scanned: the columns it took, as far as the buffer holds them.
std::string_view raw_token_text() {
  const source_state& s = lx.s;
  const auto size = static_cast<int64_t>(s.line.size());
  const int64_t from = std::max<int64_t>(s.text_from, 1);
  const int64_t to = std::min(int64_t{s.text_from} + s.text_length - 1, size);
  if (from > to) return {};
  return std::string_view(s.line).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

std::string columns(int32_t from, int32_t to) {
  std::string text;
  assign_columns(text, from, to);
  return text;
}

std::string rtrim_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string host_name(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

void syntax_error() { raise_error(ERR_SYNTAX); }

// ---- host files

void close_slot(int16_t number) {
  if (number < 0 || static_cast<size_t>(number) >= lx.files.size()) return;
  open_source_file& file = lx.files[static_cast<size_t>(number)];
  if (file.handle >= 0) file_close(file.handle);
  file = open_source_file{};
}

// Whether nothing is left to read; reads more when the buffer is used up.
bool slot_at_end(int16_t number) {
  if (number < 0 || static_cast<size_t>(number) >= lx.files.size()) return true;
  open_source_file& file = lx.files[static_cast<size_t>(number)];
  if (file.next < file.buffer.size()) return false;
  if (file.handle < 0) return true;
  // Read straight into the buffer: after the first chunk its room is there already.
  constexpr size_t CHUNK = 65536;
  file.next = 0;
  file.buffer.resize(CHUNK);
  const int64_t n = file_read(file.handle, file.buffer.data(), CHUNK);
  file.buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n <= 0;
}

// One line without its line end (a CR before the LF is dropped): a view into the file's
// buffer when the line lies there whole, as most do, else put together in spill. Valid
// until the file is read again.
std::string_view read_slot_line(int16_t number, std::string& spill) {
  open_source_file& file = lx.files[static_cast<size_t>(number)];
  std::string_view line;
  size_t end = file.buffer.find('\n', file.next);
  if (end != std::string::npos) {
    line = std::string_view(file.buffer).substr(file.next, end - file.next);
    file.next = end + 1;
  } else {
    spill.clear();
    for (;;) {
      spill.append(file.buffer, file.next, end == std::string::npos ? std::string::npos : end - file.next);
      if (end != std::string::npos) {
        file.next = end + 1;
        break;
      }
      file.next = file.buffer.size();
      if (slot_at_end(number)) break;
      end = file.buffer.find('\n', file.next);
    }
    line = spill;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// ---- files of the source state

void open_source(const std::string& written_name) {
  std::string name = host_name(written_name);
  if (name.find('/') == std::string::npos && !lx.source_directory.empty())
    name = lx.source_directory + "/" + name;
  size_t slot = 0;
  while (slot < lx.files.size() && lx.files[slot].handle >= 0) ++slot;
  if (slot >= MAX_OPEN_SOURCES) {
    raise_error(ERR_TOO_MANY_FILES_BASIC);
    return;
  }
  const int handle = file_open(name, file_mode::read);
  if (handle < 0) {
    set_error_message("Cannot open " + name);
    return;
  }
  if (slot == lx.files.size()) lx.files.emplace_back();
  lx.files[slot].handle = handle;
  source_state& s = lx.s;
  s = source_state{};
  s.path = name;
  s.file_number = static_cast<int16_t>(slot);
  s.file_index = source_file_index(name);
  s.line_counter = -1;
  s.position = 1;
  s.token_start = 1;
  s.token_kind = TK_NONE;
}

void close_source() {
  if (lx.s.file_number >= 0) close_slot(lx.s.file_number);
  lx.s = closed_state();
}

void push_include() {
  lx.include_stack.push_back(lx.s);
  source_state cleared = closed_state();
  cleared.token_kind = TK_NONE;
  lx.s = cleared;
}

void pop_include() {
  source_state saved = std::move(lx.include_stack.back());
  lx.include_stack.pop_back();
  if (!error_pending()) lx.s = std::move(saved);
  else close_slot(saved.file_number);  // not resumed: its file must not stay open
}

void echo_line(std::string_view text) {
  std::string number = " " + std::to_string(lx.s.line_counter + 1);
  if (number.size() < 8) number.insert(0, 8 - number.size(), ' ');
  write_stdout(number.append(":  ").append(text).append("\n"));
}

void read_source_line() {
  // After an error the buffer keeps the line it was found in, for the position report.
  if (error_pending()) return;
  while (slot_at_end(lx.s.file_number)) {
    close_source();
    if (lx.include_stack.empty()) {
      if (lx.echo) write_stdout("   [EOF]\n");
      return;
    }
    pop_include();
  }
  const std::string_view text = read_slot_line(lx.s.file_number, lx.read_buffer);
  if (error_pending()) return;  // the buffer keeps the line the error was found in
  if (lx.echo) echo_line(text);
  source_state& s = lx.s;
  ++s.line_counter;
  s.line.assign(text, 0, LINE_BUFFER_WIDTH);
  s.line_length = static_cast<int32_t>(text.size() > 0x7FFFFFF0 ? 0x7FFFFFF0 : text.size());
  s.position = 1;
  s.token_start = 1;
  s.token_kind = TK_NONE;
  s.text_length = 0;
  s.token_value = type_ref{};
  s.at_line_start = true;
  lx.substitutions = 0;
  lx.width = LINE_BUFFER_WIDTH;
  if (lx.marks_used != 0) {
    raise_error(ERR_INTERNAL);
    set_error_message("Lexer mark stack overflow");
  }
  last_line = source_line{last_line.serial + 1, s.file_index, s.line_counter};
}

// ---- scanning

void next_token();

void set_token(int16_t kind, int32_t length) {
  source_state& s = lx.s;
  s.token_kind = kind;
  s.text_from = s.position;
  s.text_length = length;
  s.position += length;
}

void to_end_of_line() {
  source_state& s = lx.s;
  s.token_kind = TK_EOL;
  s.position = s.line_length + 1;
  s.token_start = s.position;
  s.text_length = 0;
}

void scan_string() {
  source_state& s = lx.s;
  const int32_t from = s.position + 1;  // the first character after the opening quote
  const int32_t end = last_column();
  const void* quote = from > end ? nullptr : std::memchr(s.line.data() + (from - 1), '"', static_cast<size_t>(end - from + 1));
  if (quote == nullptr) {
    syntax_error();
    return;
  }
  const auto close = static_cast<int32_t>(static_cast<const char*>(quote) - s.line.data()) + 1;
  set_token(TK_CONSTANT, close - s.position + 1);
  s.token_value = string_type();
}

// The value of a literal without point or exponent. Most are a few plain digits, whose
// value needs no general conversion.
double whole_literal_value(std::string_view text) {
  size_t digits = 0;
  uint32_t value = 0;
  while (digits < text.size() && digits < 10 && is_digit(text[digits]))
    value = value * 10 + static_cast<uint32_t>(text[digits++] - '0');
  if (digits > 0 && digits < 10 && (digits == text.size() || !is_digit(text[digits]))) return value;
  return val_of_text(text);
}

// Decimal or &H literal; the acceptance rules decide where it ends and what is an error.
void scan_number(bool line_number_rule) {
  source_state& s = lx.s;
  int32_t i = 0;
  bool hexadecimal = false, real = false, double_exponent = false;
  if (peek(0) == '&') {
    if (s.position + 2 > s.line_length) {  // "&" and less than two characters
      syntax_error();
      return;
    }
    if (peek(1) != 'H' && peek(1) != 'h') {
      syntax_error();
      return;
    }
    hexadecimal = true;
    i = 2;
  }
  while (s.position + i <= s.line_length) {
    const int c = peek(i);
    if (is_digit(c)) {
      ++i;
    } else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
      if (hexadecimal) {
        ++i;
      } else if (c == 'E' || c == 'e') {
        real = true;
        ++i;
        if (peek(i) == '+' || peek(i) == '-') ++i;
      } else if ((c == 'D' || c == 'd') && !double_exponent) {  // 1.5D-3: a DOUBLE literal
        real = double_exponent = true;
        ++i;
        if (peek(i) == '+' || peek(i) == '-') ++i;
      } else {
        syntax_error();
        return;
      }
    } else if (c == '.') {
      if (hexadecimal || real) {
        syntax_error();
        return;
      }
      real = true;
      ++i;
    } else if (c == '%' || c == '!') {
      if (hexadecimal || real) {
        syntax_error();
        return;
      }
      ++i;
    } else if (c == '&' || c == '#') {
      if (hexadecimal) {
        syntax_error();
        return;
      }
      ++i;
    } else {
      break;
    }
  }
  set_token(TK_CONSTANT, i);
  if (real) {
    s.token_value = scalar_type(double_exponent ? SCALAR_DOUBLE : SCALAR_SINGLE);
  } else {
    const double whole = std::nearbyint(whole_literal_value(raw_token_text()));
    const bool integer = whole >= -32768.0 && whole <= 32767.0;
    s.token_value = scalar_type(integer ? SCALAR_INTEGER : SCALAR_LONG);
    if (integer && line_number_rule && s.at_line_start) s.token_kind = TK_LINE_NUMBER;
  }
}

void scan_relational() {
  const int c = peek(0), d = peek(1);
  if (c == '=') set_token(TK_EQ, 1);
  else if (c == '>') d == '=' ? set_token(TK_GE, 2) : set_token(TK_GT, 1);
  else if (d == '=') set_token(TK_LE, 2);
  else if (d == '>') set_token(TK_NE, 2);
  else set_token(TK_LT, 1);
}

// The codes of the two words of each compound keyword, looked up once.
struct compound_entry {
  int16_t first, second, code;
};
std::vector<compound_entry> compound_table() {
  std::vector<compound_entry> entries;
#define TW_COMPOUND_ENTRY(id, code, one, two) entries.push_back({classify_word(one), classify_word(two), code});
  TW_COMPOUND_KEYWORDS(TW_COMPOUND_ENTRY)
#undef TW_COMPOUND_ENTRY
  return entries;
}

int16_t compound_code(int16_t first, int16_t second) {
  // Reached only after END, EXIT, LINE, ON or VIEW matched: the keyword table is built.
  static const std::vector<compound_entry> entries = compound_table();
  for (const compound_entry& entry : entries)
    if (first == entry.first && second == entry.second) return entry.code;
  return 0;
}

bool takes_file_number(int16_t code) {
  return code == KW_INPUT || code == KW_READ || code == KW_WRITE || code == KW_GET ||
         code == KW_PUT || code == KW_PRINT || code == KW_SEEK || code == KW_OPEN ||
         code == KW_CLOSE;
}

constexpr char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The key codes of the characters that go on in a word; 0 for the others.
constexpr std::array<uint8_t, 256> word_codes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    if (is_letter(c) || is_digit(c) || c == '_' || c == '.') table[c] = keyword_char_code(static_cast<unsigned char>(c));
  return table;
}();

// The token code of a word from its key: one longer than any keyword is a name.
int16_t classify_measured(uint64_t key, int32_t length) {
  return length > KEYWORD_MAX_LENGTH ? int16_t{TK_IDENTIFIER} : classify_key(key);
}

// Length and token code of the word starting with a letter at column start: letters,
// digits, "_" and "." go on; a type suffix ends it ("#" only after a word that takes a
// file number). colon_follows tells whether a ":" stopped it. The word's key for the
// keyword table is built as it is measured. In line into its two callers: the results
// then stay in registers.
[[gnu::always_inline]] inline int32_t scan_word_extent(int32_t start, bool& colon_follows, int16_t& code) {
  const auto* line = reinterpret_cast<const unsigned char*>(lx.s.line.data()) + (start - 1);
  const int32_t room = last_column() - start + 1;
  uint64_t key = keyword_key_part(word_codes[line[0]], 0);
  int32_t i = 1;
  colon_follows = false;
  for (; i < room; ++i) {
    const uint8_t part = word_codes[line[i]];
    if (part == 0) break;
    if (i < KEYWORD_MAX_LENGTH) key |= keyword_key_part(part, i);
  }
  if (i < room) {
    const unsigned char c = line[i];
    if (c == '%' || c == '!' || c == '&' || c == '$' || c == '#') {
      if (c == '#') {
        code = classify_measured(key, i);
        if (takes_file_number(code)) return i;
      }
      if (i < KEYWORD_MAX_LENGTH) key |= keyword_key_part(keyword_char_code(c), i);
      ++i;
    } else if (c == ':') {
      colon_follows = true;
    }
  }
  code = classify_measured(key, i);
  return i;
}

// END, EXIT, LINE, ON or VIEW: the next word decides a compound keyword. Only the word
// is looked at, so a look-ahead never defines a constant or opens an $INCLUDE.
void scan_compound(int16_t first, int32_t length) {
  source_state& s = lx.s;
  const int32_t start = s.token_start;
  s.position += length;
  int32_t next = s.position;
  while (char_at(next) == ' ' || char_at(next) == '\t') ++next;
  int16_t compound = 0;
  int32_t second_length = 0;
  if (is_letter(char_at(next))) {
    bool colon_follows = false;
    int16_t second = 0;
    second_length = scan_word_extent(next, colon_follows, second);
    compound = compound_code(first, second);
  }
  s.token_kind = compound != 0 ? compound : first;
  if (compound != 0) s.position = next + second_length;
  s.token_start = start;
  s.text_from = start;
  s.text_length = s.position - start;
  s.token_value = type_ref{};
}

void expand_constant() {
  source_state& s = lx.s;
  if (!lx.expanding || lx.constants.empty()) return;
  const auto found = lx.constants.find(upper_name(raw_token_text()));
  if (found == lx.constants.end()) return;
  // A constant that names itself, directly or through others, would grow the line for ever.
  if (++lx.substitutions > MAX_SUBSTITUTIONS) {
    s.position = s.token_start;
    s.token_kind = TK_NONE;
    syntax_error();
    set_error_message("CONST substitution does not end");
    return;
  }
  const std::string rest = columns(s.position, lx.width);
  const int64_t rest_length = int64_t{s.line_length} - s.position + 1;
  const std::string line = columns(1, s.token_start - 1) + found->second + rest;
  const int64_t length = int64_t{s.token_start} - 1 + static_cast<int64_t>(found->second.size()) + rest_length;
  s.line = line.substr(0, static_cast<size_t>(lx.width));
  s.line_length = static_cast<int32_t>(length > 0x7FFFFFF0 ? 0x7FFFFFF0 : length);
  s.position = s.token_start;
  s.token_kind = TK_RESCAN;
}

// The next token scanned without CONST substitution: a name that is already a
// constant must be seen as itself.
int16_t raw_token_kind() {
  lx.expanding = false;
  const int16_t kind = token_kind();
  lx.expanding = true;
  return kind;
}

// After a top-level ",": whether "name =" follows, which starts the next constant of
// the list. The lexer is left where it was.
bool next_constant_follows() {
  const source_state saved = lx.s;
  lx.s.token_start = lx.s.position;  // the "," is consumed
  bool follows = raw_token_kind() == TK_IDENTIFIER;
  if (follows) {
    lx.s.token_start = lx.s.position;
    follows = raw_token_kind() == TK_EQ;
  }
  lx.s = saved;
  return follows && !error_pending();
}

// CONST name = tokens [, name = tokens]...: the raw text of the tokens becomes the
// replacement of the name. A "," outside parentheses that is followed by "name ="
// starts the next constant; any other "," belongs to the text.
void define_constant() {
  source_state& s = lx.s;
  for (;;) {
    if (raw_token_kind() != TK_IDENTIFIER) {
      syntax_error();
      return;
    }
    const std::string name = upper_name(token_view());
    if (lx.constants.count(name) != 0) {
      raise_error(ERR_DUPLICATE_DEFINITION);
      return;
    }
    expect_token(TK_IDENTIFIER);
    expect_token(TK_EQ);
    std::string text;
    int depth = 0;
    bool another = false;
    while (!error_pending()) {
      const int16_t k = token_kind();
      if (k == TK_EOL || k == TK_EOF || k == TK_COLON || error_pending()) break;
      if (k == TK_LPAREN) ++depth;
      else if (k == TK_RPAREN && depth > 0) --depth;
      else if (k == TK_COMMA && depth == 0 && next_constant_follows()) {
        s.token_start = s.position;
        another = true;
        break;
      }
      text += ' ';
      text += raw_token_text();
      s.token_start = s.position;
    }
    if (error_pending()) return;
    if (!lx.constants.emplace(name, text).second) {
      raise_error(ERR_DUPLICATES_NOT_ALLOWED);
      return;
    }
    if (!another) return;
  }
}

void scan_word() {
  source_state& s = lx.s;
  bool colon_follows = false;
  int16_t code = 0;
  const int32_t i = scan_word_extent(s.position, colon_follows, code);
  const bool label = colon_follows && s.at_line_start;
  switch (code) {
    case KW_END:
    case KW_EXIT:
    case KW_LINE:
    case KW_ON:
    case KW_VIEW:
      scan_compound(code, i);
      return;
    case TK_IDENTIFIER:
      set_token(TK_IDENTIFIER, i);
      if (label) {
        s.token_kind = TK_LABEL;
        ++s.position;  // the ":" belongs to the label
      } else {
        expand_constant();
      }
      return;
    case KW_REM:
      to_end_of_line();
      return;
    case KW_CONST:
      s.position += i;
      s.token_start = s.position;
      define_constant();
      if (error_pending()) s.token_kind = TK_NONE;  // the marker stays on the fault
      else if (s.token_kind != TK_COLON) to_end_of_line();  // after ":" more statements follow
      return;
    default:
      set_token(code, i);
  }
}

// $INCLUDE: name | $INCLUDE "name" | '$INCLUDE: 'name', $DYNAMIC, $STATIC, $PRAGMA.
void scan_metacommand() {
  source_state& s = lx.s;
  const int16_t kind = token_kind();
  if (kind == KW_PRAGMA) return;  // the statement parser compiles PRAGMA
  if (kind == KW_DYNAMIC || kind == KW_STATIC) {
    to_end_of_line();
    compile_warning("DYNAMIC and STATIC ignored");
    return;
  }
  if (kind != KW_INCLUDE) {
    s.token_kind = TK_NONE;
    syntax_error();
    return;
  }
  s.token_start = s.position;
  if (token_kind() == TK_COLON) s.token_start = s.position;
  else s.position = s.token_start;
  int32_t name_column = s.position;
  while (char_at(name_column) == ' ' || char_at(name_column) == '\t') ++name_column;
  std::string rest = rest_of_line();
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  if (rest.size() < 2 || (rest[0] != '\'' && rest[0] != '"') || rest.back() != rest[0]) {
    s.token_kind = TK_NONE;
    s.token_start = name_column;
    syntax_error();
    return;
  }
  if (lx.marks_used != 0) {  // a mark cannot span a change of file
    raise_error(ERR_INTERNAL);
    set_error_message("Lexer mark stack overflow");
    return;
  }
  s.position = s.line_length + 1;
  s.token_start = s.position;
  push_include();
  open_source(rest.substr(1, rest.size() - 2));
  if (lx.s.file_number < 0) {
    // Not opened: stay on the $INCLUDE line so the error shows it.
    lx.s = std::move(lx.include_stack.back());
    lx.include_stack.pop_back();
    lx.s.token_kind = TK_NONE;
    lx.s.position = lx.s.token_start = name_column;
    return;
  }
  lx.s.token_kind = TK_NONE;
}

// A "_" after a blank and before the end of the line continues the statement on the next
// line: that line replaces the "_" in the buffer, so the positions of marks taken on this
// line stay valid. Elsewhere "_" is no token, so no working program changes meaning.
bool continue_line() {
  source_state& s = lx.s;
  if (s.position < 2 || !is_blank(char_at(s.position - 1))) return false;
  for (int32_t col = s.position + 1; col <= s.line_length; ++col)
    if (!is_blank(char_at(col))) return false;
  if (s.position > MAX_CONTINUED_WIDTH - LINE_BUFFER_WIDTH || slot_at_end(s.file_number)) return false;
  const std::string_view text = read_slot_line(s.file_number, lx.read_buffer);
  if (error_pending()) return false;
  if (lx.echo) echo_line(text);
  ++s.line_counter;
  const std::string joined = (columns(1, s.position - 1) + " ").append(text);
  // Only as much of the new line as of any line is kept: what lies beyond is an error.
  lx.width = s.position + LINE_BUFFER_WIDTH;
  s.line = joined.substr(0, static_cast<size_t>(lx.width));
  s.line_length = static_cast<int32_t>(std::min<size_t>(joined.size(), 0x7FFFFFF0));
  for (size_t i = 0; i < lx.marks_used; ++i) {  // going back must not read the line again
    source_state& mark = lx.marks[i];
    mark.line = s.line;
    mark.line_length = s.line_length;
    mark.line_counter = s.line_counter;
  }
  s.token_kind = TK_RESCAN;
  return true;
}

void next_token() {
  source_state& s = lx.s;
  if (s.token_kind == TK_EOF) return;
  const int32_t end = last_column();
  if (s.position >= 1) {
    const char* line = s.line.data();
    int32_t position = s.position;
    while (position <= end && is_blank(line[position - 1])) ++position;
    s.position = position;
  }
  s.token_start = s.position;
  s.text_length = 0;
  s.token_value = type_ref{};
  if (s.position > s.line_length) {
    s.token_kind = TK_EOL;
    s.at_line_start = false;
    return;
  }
  s.token_kind = TK_NONE;
  const int c = peek(0);
  if (is_letter(c)) {  // the most frequent start of a token
    scan_word();
  } else if (c == '"') {
    scan_string();
  } else if (c == '$') {
    ++s.position;
    s.token_start = s.position;
    scan_metacommand();
  } else if (c == '=' || c == '<' || c == '>') {
    scan_relational();
  } else if (is_digit(c)) {
    scan_number(true);
  } else if (c == '&') {
    scan_number(false);
  } else if (c == '.') {
    if (is_digit(peek(1))) scan_number(false);
    else set_token(TK_DOT, 1);
  } else if (c == '\'') {
    if (peek(1) == '$') {
      s.position += 2;
      s.token_start = s.position;
      scan_metacommand();
    } else {
      to_end_of_line();
    }
  } else {
    int16_t kind = TK_NONE;
    switch (c) {
      case '(': kind = TK_LPAREN; break;
      case ')': kind = TK_RPAREN; break;
      case '+': kind = TK_PLUS; break;
      case '-': kind = TK_MINUS; break;
      case '*': kind = TK_STAR; break;
      case '/': kind = TK_SLASH; break;
      case '\\': kind = TK_BACKSLASH; break;
      case '^': kind = TK_CARET; break;
      case ',': kind = TK_COMMA; break;
      case ';': kind = TK_SEMICOLON; break;
      case ':': kind = TK_COLON; break;
      case '#': kind = TK_HASH; break;
      default: break;
    }
    if (kind == TK_NONE && c == '_' && continue_line()) return;
    if (kind == TK_NONE) syntax_error();  // the position stays on the character
    else set_token(kind, 1);
  }
  lx.s.at_line_start = false;
}

}  // namespace

const source_state& lexer_current = lx.s;
source_line last_line;  // outside lx: it outlives every compile

// ---- interface

void lexer_open(const std::string& path, bool echo) {
  for (size_t slot = 0; slot < lx.files.size(); ++slot) close_slot(static_cast<int16_t>(slot));
  lx.s = closed_state();
  const std::string name = host_name(path);
  const size_t slash = name.rfind('/');
  lx.source_directory = slash == std::string::npos ? "" : slash == 0 ? "/" : name.substr(0, slash);
  lx.marks_used = 0;
  lx.include_stack.clear();
  lx.constants.clear();
  lx.expanding = true;
  lx.echo = false;
  open_source(name);
  if (error_pending()) return;
  lx.echo = echo;
  read_source_line();
}

void lexer_close() {
  close_source();
  // Files that included the current one are closed too: nothing will read them now.
  while (!lx.include_stack.empty()) {
    close_slot(lx.include_stack.back().file_number);
    lx.include_stack.pop_back();
  }
  lx.marks_used = 0;
}

int16_t scan_token_kind() {
  source_state& s = lx.s;
  if (s.position > s.token_start) return s.token_kind;
  if (s.token_kind == TK_EOF) return TK_EOF;
  // The end of the line is asked for again and again: scanning it again finds the same.
  if (s.token_kind == TK_EOL && s.position == s.token_start && s.position > s.line_length &&
      s.text_length == 0 && !s.token_value && !s.at_line_start)
    return TK_EOL;
  s.token_kind = TK_RESCAN;
  while (lx.s.token_kind == TK_RESCAN) next_token();
  return lx.s.token_kind;
}

void expect_token(int16_t code) {
  if (token_kind() != code) {
    syntax_error();
    return;
  }
  if (code == TK_EOL) read_source_line();
  lx.s.token_start = lx.s.position;
}

bool accept_token(int16_t code) {
  if (token_kind() != code) return false;
  expect_token(code);
  return true;
}

std::string_view token_view() {
  std::string_view text = raw_token_text();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string token_text(bool strip_quotes) {
  std::string_view text = token_view();
  if (strip_quotes && !text.empty() && text[0] == '"') text = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
  return std::string(text);
}

bool token_is_word(std::string_view word) {
  const std::string_view text = token_view();
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper_char(text[i]) != word[i]) return false;
  return true;
}

type_ref token_value() { return lx.s.token_value; }
int32_t token_start() { return lx.s.token_start; }
std::string current_line_text() { return rtrim_blanks(lx.s.line); }

std::string rest_of_line() {
  int32_t col = lx.s.position;
  while (char_at(col) == ' ' || char_at(col) == '\t') ++col;
  return columns(col, lx.s.line_length);
}

void skip_rest_of_line() {
  lx.s.position = lx.s.line_length + 1;
  lx.s.token_start = lx.s.position;
}

bool accept_word_before_name(const char* word) {
  if (token_kind() != TK_IDENTIFIER || !token_is_word(word)) return false;
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  const bool modifier = token_kind() == TK_IDENTIFIER && !error_pending();
  lexer_release(modifier);
  return modifier;
}

void lexer_mark() {
  if (lx.marks_used == lx.marks.size()) lx.marks.push_back(lx.s);
  else lx.marks[lx.marks_used] = lx.s;
  ++lx.marks_used;
}

void lexer_release(bool keep) {
  if (lx.marks_used == 0) {
    raise_error(ERR_INTERNAL);
    set_error_message("Lexer mark stack underflow");
    return;
  }
  --lx.marks_used;
  if (!keep) lx.s = lx.marks[lx.marks_used];
}

int32_t current_file_index() { return lx.s.file_index; }
int32_t current_line_number() { return lx.s.line_counter; }
const source_state& lexer_state() { return lx.s; }
bool lexer_echo() { return lx.echo; }
