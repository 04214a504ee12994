// Splitting a text into words at a one-character separator (command lines, PATH).
#pragma once
#include <string>
#include <string_view>
#include <vector>

constexpr size_t WORD_LIST_MAX_WORDS = 255;
constexpr size_t WORD_LIST_MAX_LENGTH = 255;

// A word starting with a double quote runs to the next quote (which is dropped); any
// other word runs to the next separator. With collapse, repeated separators count as
// one. Empty words are kept. Words past the 255th are dropped and each word is cut to
// 255 characters.
std::vector<std::string> split_words(std::string_view text, char separator, bool collapse);

// The words joined with one separator between each two.
std::string join_words(const std::vector<std::string>& words, size_t first, char separator);
