// The keyword table: filled once in sorted order, looked up through a hash of it.
#include "compiler/lexer/keywords.h"

#include <array>
#include <cstring>

namespace {

struct keyword_entry {
  // This array has no terminator. A keyword is at most 9 characters, so it always fits, and
  // trimmed() gives its length by dropping the trailing blanks.
  char text[KEYWORD_WIDTH];  // blank-padded
  int16_t code;
};

struct keyword_source {
  const char* text;
  int16_t code;
};

// Built from the TW_KEYWORDS list in its written order. The static_assert below rejects any list
// not in ascending byte order.
constexpr keyword_source keyword_list[] = {
#define TW_KEYWORD_SOURCE(id, code, text) {text, code},
    TW_KEYWORDS(TW_KEYWORD_SOURCE)
#undef TW_KEYWORD_SOURCE
};

// Byte order, shorter first on a common prefix: the order listings rely on.
constexpr bool text_below(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (static_cast<unsigned char>(*a) != static_cast<unsigned char>(*b))
      return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
  }
  // This is true only when a is a proper prefix of b, so "ON" sorts before "OPEN". Equal texts are
  // not below each other, so a duplicate keyword also fails the sorted check.
  return *a == 0 && *b != 0;
}

constexpr bool keyword_list_sorted() {
  for (size_t i = 1; i < std::size(keyword_list); ++i)
    if (!text_below(keyword_list[i - 1].text, keyword_list[i].text)) return false;
  return true;
}
static_assert(keyword_list_sorted(), "keywords must be listed in ascending byte order");

constexpr bool keywords_fit_a_key() {
  for (const keyword_source& source : keyword_list) {
    size_t n = 0;
    for (; source.text[n] != 0; ++n)
      if (keyword_char_code(static_cast<unsigned char>(source.text[n])) == 0) return false;
    // Every character must have a nonzero code and the length must be 1 to 9, so each keyword's
    // key is nonzero and distinct from every other key.
    if (n == 0 || n > KEYWORD_MAX_LENGTH) return false;
  }
  return true;
}
static_assert(keywords_fit_a_key(), "every keyword must have a key");
// Nine characters of six bits each take 54 bits, which fit the 64-bit key.
static_assert(6 * KEYWORD_MAX_LENGTH <= 64);

std::array<keyword_entry, KEYWORD_TABLE_ROOM> table;
// The value -1 marks the table as not yet built: lookups then miss, and build_keyword_table runs
// only while it is -1.
int last_index = -1;

// Every word of a source is looked up, so a hash of the filled entries finds it in a
// probe or two.
constexpr size_t HASH_SLOTS = 512;  // a power of two, more than twice the entries
static_assert(HASH_SLOTS > 2 * KEYWORD_TABLE_ROOM);
// Each slot holds an index into table, or -1 when free.
std::array<int16_t, HASH_SLOTS> slots;
std::array<uint8_t, KEYWORD_TABLE_ROOM> lengths;  // of each entry without its padding

// The same words by key for the lexer: a multiply finds the slot, a compare the word.
// No key is 0, so 0 marks a free slot.
std::array<uint64_t, HASH_SLOTS> slot_keys;
std::array<int16_t, HASH_SLOTS> slot_codes;
constexpr int SLOT_SHIFT = 55;
static_assert(HASH_SLOTS == size_t{1} << (64 - SLOT_SHIFT));
// A multiplicative hash: the top 9 bits of the product give a slot from 0 to 511.
size_t key_slot(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> SLOT_SHIFT; }

uint64_t key_of(std::string_view word) {
  uint64_t key = 0;
  // For example "ON" has codes O=15 and N=14, so its key is 15 | 14 << 6 = 911.
  for (size_t i = 0; i < word.size(); ++i)
    key |= keyword_key_part(keyword_char_code(static_cast<unsigned char>(word[i])), static_cast<int>(i));
  return key;
}

size_t hash_of(std::string_view word) {
  uint32_t h = 2166136261u;
  for (const char ch : word) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  // FNV-1a over the bytes, masked to the 512 slots.
  return h & (HASH_SLOTS - 1);
}

std::string_view trimmed(const keyword_entry& entry) {
  size_t n = KEYWORD_WIDTH;
  while (n > 0 && entry.text[n - 1] == ' ') --n;
  return std::string_view(entry.text, n);
}

}  // namespace

void build_keyword_table() {
  if (last_index >= 0) return;
  int index = 0;
  for (const keyword_source& source : keyword_list) {
    keyword_entry& entry = table[index];
    std::memset(entry.text, ' ', KEYWORD_WIDTH);
    // The copy leaves the blank padding set by the memset after the text.
    std::memcpy(entry.text, source.text, std::strlen(source.text));
    entry.code = source.code;
    ++index;
  }
  last_index = index - 1;
  slots.fill(-1);
  for (int i = 0; i <= last_index; ++i) {
    lengths[i] = static_cast<uint8_t>(trimmed(table[i]).size());
    size_t slot = hash_of(trimmed(table[i]));
    while (slots[slot] >= 0) slot = (slot + 1) & (HASH_SLOTS - 1);
    slots[slot] = static_cast<int16_t>(i);
    const uint64_t key = key_of(trimmed(table[i]));
    slot = key_slot(key);
    while (slot_keys[slot] != 0) slot = (slot + 1) & (HASH_SLOTS - 1);
    slot_keys[slot] = key;
    slot_codes[slot] = table[i].code;
  }
}

int find_keyword(std::string_view word) {
  // The comparison is byte for byte, so a lower-case word is not found.
  if (last_index < 0 || word.size() > KEYWORD_WIDTH) return -1;
  for (size_t slot = hash_of(word);; slot = (slot + 1) & (HASH_SLOTS - 1)) {
    const int index = slots[slot];
    if (index < 0) return -1;
    // Comparing the unpadded length first lets memcmp check only the word's bytes against the
    // padded text.
    if (lengths[index] == word.size() && std::memcmp(table[index].text, word.data(), word.size()) == 0) return index;
  }
}

int16_t classify_word(std::string_view word) {
  const int index = find_keyword(word);
  return index < 0 ? int16_t{TK_IDENTIFIER} : table[index].code;
}

int16_t classify_key(uint64_t key) {
  for (size_t slot = key_slot(key);; slot = (slot + 1) & (HASH_SLOTS - 1)) {
    if (slot_keys[slot] == 0) return TK_IDENTIFIER;
    // Distinct keys make a key match exact, with no text compare needed.
    if (slot_keys[slot] == key) return slot_codes[slot];
  }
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

// A compound keyword gives its two words joined by one blank. A code in none of the lists gives
// "".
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
