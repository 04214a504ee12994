// The keyword table: filled once in sorted order, looked up by bisection.
#include "compiler/lexer/keywords.h"

#include <array>
#include <cstring>

namespace {

struct keyword_entry {
  char text[KEYWORD_WIDTH];  // blank-padded
  int16_t code;
};

struct keyword_source {
  const char* text;
  int16_t code;
};

constexpr keyword_source keyword_list[] = {
#define TW_KEYWORD_SOURCE(id, code, text) {text, code},
    TW_KEYWORDS(TW_KEYWORD_SOURCE)
#undef TW_KEYWORD_SOURCE
};

// Byte order, shorter first on a common prefix: the order the bisection relies on.
constexpr bool text_below(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (static_cast<unsigned char>(*a) != static_cast<unsigned char>(*b))
      return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
  }
  return *a == 0 && *b != 0;
}

constexpr bool keyword_list_sorted() {
  for (size_t i = 1; i < std::size(keyword_list); ++i)
    if (!text_below(keyword_list[i - 1].text, keyword_list[i].text)) return false;
  return true;
}
static_assert(keyword_list_sorted(), "keywords must be listed in ascending byte order");

std::array<keyword_entry, KEYWORD_TABLE_ROOM> table;
int last_index = -1;

// The padded entry compared with the word, byte by byte, unsigned.
bool entry_below(const keyword_entry& entry, std::string_view word) {
  const size_t n = word.size() < KEYWORD_WIDTH ? word.size() : KEYWORD_WIDTH;
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(entry.text[i]);
    const auto b = static_cast<unsigned char>(word[i]);
    if (a != b) return a < b;
  }
  return word.size() > KEYWORD_WIDTH;  // equal so far: the shorter one is below
}

std::string_view trimmed(const keyword_entry& entry) {
  size_t n = KEYWORD_WIDTH;
  while (n > 0 && entry.text[n - 1] == ' ') --n;
  return std::string_view(entry.text, n);
}

// (lo + hi) / 2 rounded to the nearest integer, halves to the even neighbour.
int middle(int lo, int hi) {
  const int sum = lo + hi;
  if (sum % 2 == 0) return sum / 2;
  const int below = (sum - 1) / 2;
  return below % 2 == 0 ? below : below + 1;
}

}  // namespace

void build_keyword_table() {
  if (last_index >= 0) return;
  int index = 0;
  for (const keyword_source& source : keyword_list) {
    keyword_entry& entry = table[index];
    std::memset(entry.text, ' ', KEYWORD_WIDTH);
    std::memcpy(entry.text, source.text, std::strlen(source.text));
    entry.code = source.code;
    ++index;
  }
  last_index = index - 1;
}

int find_keyword(std::string_view word) {
  int lo = -1, hi = last_index;
  if (hi < 0) return -1;
  while (hi - lo > 1) {
    const int mid = middle(lo, hi);
    if (entry_below(table[mid], word)) lo = mid;
    else hi = mid;
  }
  return trimmed(table[hi]) == word ? hi : -1;
}

int16_t classify_word(std::string_view word) {
  const int index = find_keyword(word);
  return index < 0 ? int16_t{TK_IDENTIFIER} : table[index].code;
}

std::string keyword_at(int index) {
  if (index < 0 || index > last_index) return "";
  return std::string(trimmed(table[index]));
}

int16_t keyword_code_at(int index) {
  if (index < 0 || index > last_index) return 0;
  return table[index].code;
}

int keyword_last_index() { return last_index; }

std::string token_code_text(int16_t code) {
  switch (code) {
#define TW_CODE_TEXT(id, number, text) \
  case id: return text;
    TW_LEXER_TOKENS(TW_CODE_TEXT)
    TW_KEYWORDS(TW_CODE_TEXT)
#undef TW_CODE_TEXT
#define TW_COMPOUND_TEXT(id, number, first, second) \
  case id: return first " " second;
    TW_COMPOUND_KEYWORDS(TW_COMPOUND_TEXT)
#undef TW_COMPOUND_TEXT
  }
  return "";
}
