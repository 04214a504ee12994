// The keyword table: reserved words and their token codes, in ascending order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/lexer/tokens.h"

constexpr int KEYWORD_TABLE_ROOM = 181;  // entries 0 to 180; the first 175 are filled
constexpr int KEYWORD_WIDTH = 32;        // each keyword is stored blank-padded to this

// Fills the table once per process; later calls do nothing.
void build_keyword_table();
// Index of the entry equal to the (already upper-cased) word, or -1.
int find_keyword(std::string_view word);
// The token code of the word, or TK_IDENTIFIER.
int16_t classify_word(std::string_view word);
// The keyword text of an entry without its padding ("" out of range), and its code.
std::string keyword_at(int index);
int16_t keyword_code_at(int index);
// Index of the last filled entry (174 once built, -1 before).
int keyword_last_index();
// Text of a token code for messages and listings: the keyword or operator, or "".
std::string token_code_text(int16_t code);
