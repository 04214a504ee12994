// Keyword table: exact words, exact codes, everything else an identifier.
#include <gtest/gtest.h>

#include <cctype>

#include "compiler/lexer/keywords.h"

namespace {

// One lookup and its expected code. The cases expecting 300 are words the table doesn't hold, such
// as AAA, ENDIF, PRIN, PRINTS, the lower-case print and the empty word.
struct keyword_case {
  const char* word;
  int16_t code;
};

TEST(keywords, lookups_give_the_listed_codes_or_identifier) {
  build_keyword_table();
  const keyword_case cases[] = {
      {"GET", 737},      {"GET$", 738},     {"INPUT", 742},  {"INPUT$", 744},
      {"LEFT", 300},     {"LEFT$", 935},    {"ABS", 900},    {"XOR", 502},
      {"AAA", 300},      {"ZZZ", 300},      {"A", 300},      {"", 300},
      {"PRINT", 770},    {"INSTR", 932},    {"INT", 933},    {"INTEGER", 400},
      {"CURSORX", 909},  {"CURSORY", 908},  {"INCLUDE", 2000}, {"BSAVE", 1046},
      {"SYS", 990},      {"END", 720},      {"ENDIF", 300},  {"PRIN", 300},
      {"PRINTS", 300},   {"print", 300},  // the lexer upper-cases before the lookup
  };
  for (const keyword_case& c : cases) EXPECT_EQ(classify_word(c.word), c.code) << c.word;
}

// The table must be in strictly increasing order, and find_keyword must return each entry's own
// index. A last index of 174 means 175 entries.
TEST(keywords, table_holds_175_sorted_entries_each_found_at_its_index) {
  build_keyword_table();
  build_keyword_table();  // a second build changes nothing
  ASSERT_EQ(keyword_last_index(), 174);
  for (int i = 0; i <= keyword_last_index(); ++i) {
    EXPECT_EQ(find_keyword(keyword_at(i)), i) << keyword_at(i);
    if (i > 0) {
      EXPECT_LT(keyword_at(i - 1), keyword_at(i));
    }
  }
  // A word longer than an entry never matches, even when it starts with a keyword.
  EXPECT_EQ(find_keyword(std::string(40, 'A')), -1);
  // "PRINT" padded with 27 spaces and an X is 33 characters long. It fails even though its first
  // five characters spell a keyword.
  EXPECT_EQ(find_keyword("PRINT" + std::string(27, ' ') + "X"), -1);
}

// Builds a lookup key by OR-ing in one part per character, each placed by its position in the
// word. An empty word gives key 0.
uint64_t key_of(const std::string& word) {
  uint64_t key = 0;
  for (size_t i = 0; i < word.size(); ++i)
    key |= keyword_key_part(keyword_char_code(static_cast<unsigned char>(word[i])), static_cast<int>(i));
  return key;
}

TEST(keywords, every_keyword_is_found_by_its_key_in_either_case) {
  build_keyword_table();
  for (int i = 0; i <= keyword_last_index(); ++i) {
    std::string word = keyword_at(i);
    EXPECT_EQ(classify_key(key_of(word)), keyword_code_at(i)) << word;
    // Lower-casing the word and rebuilding its key must give the same code, so case is folded
    // before the key is formed.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(classify_key(key_of(word)), keyword_code_at(i)) << word;
  }
  // Prefixes (PRIN, RANDOMIZ), a keyword with a letter added (PRINTS) and non-keywords with $, .
  // or _ all classify as identifiers.
  for (const char* name : {"A", "LEFT", "PRIN", "PRINTS", "RANDOMIZ", "CHR", "X$", "A.B", "_"})
    EXPECT_EQ(classify_key(key_of(name)), TK_IDENTIFIER) << name;
}

// Compound keywords map to their two-word text with a single space, and operators map to their
// symbol.
TEST(keywords, token_texts_cover_compound_keywords) {
  EXPECT_EQ(token_code_text(KW_END_IF), "END IF");
  EXPECT_EQ(token_code_text(KW_LINE_INPUT), "LINE INPUT");
  EXPECT_EQ(token_code_text(TK_NE), "<>");
  EXPECT_EQ(token_code_text(KW_LEFT_STR), "LEFT$");
}

}  // namespace
