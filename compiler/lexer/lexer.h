// The source reader and lexer: source files line by line, tokens on demand, CONST, $INCLUDE.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/lexer/handles.h"
#include "compiler/lexer/tokens.h"

constexpr int LINE_BUFFER_WIDTH = 256;  // characters of a line the lexer keeps

// One complete reading position. Saved whole on the include stack and by lexer_mark.
struct source_state {
  std::string path;          // name of the open file as opened
  int16_t file_number = -1;  // open source slot, -1 when none
  int32_t file_index = 0;    // index in the source map's file table
  int32_t line_counter = -1; // line in the buffer, counting from 0
  std::string line;          // the line, at most LINE_BUFFER_WIDTH characters
  int32_t line_length = 0;   // length as read (may exceed the buffer)
  int32_t position = 0;      // 1-based column of the next character to scan
  int32_t token_start = 0;   // 1-based column of the current token
  int16_t token_kind = TK_EOF;
  int32_t text_from = 0;     // columns of the current token's text in the line
  int32_t text_length = 0;
  type_ref token_value;      // type record of a constant, else none
  bool at_line_start = false; // until the first token of a line is scanned
};

// Opens the main source file and reads its first line; the outcome is in the error state.
void lexer_open(const std::string& path, bool echo);
// Closes the current file (and any including files still open).
void lexer_close();

// Code of the current token, scanning one if none is current. Asked for many times
// per token, so the answer for a token already scanned is given in line.
int16_t scan_token_kind();
extern const source_state& lexer_current;
inline int16_t token_kind() {
  if (lexer_current.position > lexer_current.token_start) return lexer_current.token_kind;
  return scan_token_kind();
}
// Consumes the current token if it has this code, else 2027. Consuming TK_EOL reads
// the next line.
void expect_token(int16_t code);
// Consumes the current token and gives true when it has this code; false otherwise.
bool accept_token(int16_t code);
// The token text without trailing blanks; with strip_quotes, a literal loses its quotes.
std::string token_text(bool strip_quotes = false);
// The same text as token_text(), without a copy: valid until the lexer moves on.
std::string_view token_view();
// Whether the token text, upper-cased, is word (itself upper-case).
bool token_is_word(std::string_view word);
type_ref token_value();
int32_t token_start();
std::string current_line_text();
// Skips blanks and gives the rest of the line ("" when nothing is left).
std::string rest_of_line();
// The next token is TK_EOL.
void skip_rest_of_line();

// A contextual word (BYVAL, PRESERVE, OPTION): consumed, with true, only when the
// current token is an identifier spelled word and another identifier follows it, so
// that a variable of that name keeps its meaning.
bool accept_word_before_name(const char* word);

// A mark and its release must lie within one source line.
void lexer_mark();
// Drops the newest mark; without keep the lexer goes back to it.
void lexer_release(bool keep);

// The last source line read. Its serial number grows with every line read and is
// never reset, so a reader that kept one can tell whether a new line came since.
struct source_line {
  uint32_t serial = 0;
  int32_t file_index = 0;  // in the source map's file table
  int32_t line = 0;        // counting from 0
};
extern source_line last_line;
inline const source_line& last_line_read() { return last_line; }

// Where the lexer stands, for the code generator and the diagnostics.
int32_t current_file_index();
int32_t current_line_number();
const source_state& lexer_state();
bool lexer_echo();
