// The keyword table: reserved words and their token codes, in ascending order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/lexer/tokens.h"

constexpr int KEYWORD_TABLE_ROOM = 181;  // entries 0 to 180; the first 175 are filled
constexpr int KEYWORD_WIDTH = 32;        // each keyword is stored blank-padded to this
constexpr int KEYWORD_MAX_LENGTH = 9;    // the longest keyword: a longer word is a name

// Fills the table once per process; later calls do nothing.
void build_keyword_table();
// Index of the entry equal to the (already upper-cased) word, or -1.
int find_keyword(std::string_view word);
// The token code of the word, or TK_IDENTIFIER.
int16_t classify_word(std::string_view word);

// The lexer's lookup: a word of 1 to KEYWORD_MAX_LENGTH characters as one number, six
// bits a character, built while the word is measured. A character's code is 1 to 63
// for those a word may hold (letters folded to upper case), 0 for any other.
constexpr uint8_t keyword_char_code(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 27);
  switch (c) {
    case '_': return 37;
    case '.': return 38;
    case '%': return 39;
    case '!': return 40;
    case '&': return 41;
    case '$': return 42;
    case '#': return 43;
    default: return 0;
  }
}
constexpr uint64_t keyword_key_part(uint8_t code, int position) { return uint64_t{code} << (6 * position); }
// The token code of a word given as its key, or TK_IDENTIFIER.
int16_t classify_key(uint64_t key);
// The keyword text of an entry without its padding ("" out of range), and its code.
std::string keyword_at(int index);
int16_t keyword_code_at(int index);
// Index of the last filled entry (174 once built, -1 before).
int keyword_last_index();
// Text of a token code for messages and listings: the keyword or operator, or "".
std::string token_code_text(int16_t code);
