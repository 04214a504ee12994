// The word-list splitter: separators, quotes, collapsing and its limits.
#include <gtest/gtest.h>

#include "vm/word_list.h"

namespace {
struct split_case {
  const char* text;
  char separator;
  bool collapse;
  std::vector<std::string> words;
};

TEST(WordList, SplitsAtSeparatorsAndQuotes) {
  const split_case cases[] = {
      {"", ' ', true, {}},
      {" a", ' ', true, {"", "a"}},        // a leading separator gives an empty word
      {"a  b", ' ', true, {"a", "b"}},
      {"a  b", ' ', false, {"a", "", "b"}},
      {"a ", ' ', false, {"a"}},           // nothing after the last separator
      {"\"x y\" z", ' ', true, {"x y", "", "z"}},  // the separator after a quote is not skipped
      {"\"x y\"z", ' ', true, {"x y", "z"}},
      {"\"open end", ' ', true, {"open end"}},
      {"a\"b\" c", ' ', true, {"a\"b\"", "c"}},    // a quote inside a word is an ordinary character
      {"/bin::/usr/bin", ':', false, {"/bin", "", "/usr/bin"}},
  };
  for (const split_case& c : cases) {
    EXPECT_EQ(split_words(c.text, c.separator, c.collapse), c.words) << "text: [" << c.text << "]";
  }
}

TEST(WordList, KeepsAtMost255WordsOf255Characters) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "w ";
  EXPECT_EQ(split_words(text, ' ', true).size(), 255u);
  const std::vector<std::string> one = split_words(std::string(300, 'x'), ' ', true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], std::string(255, 'x'));
}

TEST(WordList, JoinsFromAGivenWord) {
  EXPECT_EQ(join_words({"prog.tvm", "a", "b"}, 1, ' '), "a b");
  EXPECT_EQ(join_words({"prog.tvm"}, 1, ' '), "");
}
}  // namespace
