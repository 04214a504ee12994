// The word-list splitter shared by the runtimes and the shell.
#include "vm/word_list.h"

std::vector<std::string> split_words(std::string_view text, char separator, bool collapse) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size() && words.size() < WORD_LIST_MAX_WORDS) {
    std::string_view word;
    if (text[at] == '"') {
      const size_t close = text.find('"', at + 1);
      const size_t end = close == std::string_view::npos ? text.size() : close;
      word = text.substr(at + 1, end - at - 1);
      // The character after the closing quote is not skipped: a separator there
      // starts the next (empty) word.
      at = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      const size_t stop = text.find(separator, at);
      const size_t end = stop == std::string_view::npos ? text.size() : stop;
      word = text.substr(at, end - at);
      at = stop == std::string_view::npos ? text.size() : stop + 1;
      if (collapse)
        while (at < text.size() && text[at] == separator) ++at;
    }
    words.emplace_back(word.substr(0, WORD_LIST_MAX_LENGTH));
  }
  return words;
}

std::string join_words(const std::vector<std::string>& words, size_t first, char separator) {
  std::string text;
  for (size_t i = first; i < words.size(); ++i) {
    if (i > first) text += separator;
    text += words[i];
  }
  return text;
}
