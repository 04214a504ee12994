// Command-line options of twbas32 and twwinrun: one table per program drives parsing,
// the usage text and the errors.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Version of the toolchain, as the banners show it.
inline constexpr const char* TW_VERSION = "3.3.0";

struct option_spec {
  int id;
  const char* names[3];   // spellings, e.g. "-C", "/C", "--output"; nullptr ends the list
  bool any_case;          // the old DOS-style switches are matched upper-cased
  const char* value_name; // "NAME" when the option takes a value, else nullptr
  const char* help;       // one line of the usage text
};

// One word of the command line after parsing: an option (id >= 0) or an operand.
struct parsed_word {
  int id = -1;            // OPERAND for a file name or other plain word
  std::string text;       // the word as written, or the option's value
};
inline constexpr int OPERAND = -1;

struct parsed_command_line {
  std::vector<parsed_word> words;  // options and operands in command-line order
  std::vector<std::string> rest;   // the words after "--" (or after the first operand)
  bool has_rest = false;
  std::string error;               // "" when the line parsed
};

namespace options_detail {
inline std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The table entry a word names (nullptr for none); value gets the "=VALUE" or attached
// "-oVALUE" part when there is one.
template <size_t N>
const option_spec* find_option(const option_spec (&table)[N], const std::string& word, std::string& value,
                               bool& has_value) {
  has_value = false;
  for (const option_spec& spec : table) {
    for (const char* name : spec.names) {
      if (name == nullptr) break;
      const std::string_view n(name);
      if (spec.any_case ? upper(word) == upper(n) : word == n) return &spec;
      if (spec.value_name == nullptr) continue;
      const bool long_form = n.size() > 2 && n[1] == '-';
      if (long_form && word.size() > n.size() && word.compare(0, n.size(), n) == 0 && word[n.size()] == '=') {
        value = word.substr(n.size() + 1);
        has_value = true;
        return &spec;
      }
      if (!long_form && n.size() == 2 && n[0] == '-' && word.size() > 2 && word.compare(0, 2, n) == 0) {
        value = word.substr(2);
        has_value = true;
        return &spec;
      }
    }
  }
  return nullptr;
}
}  // namespace options_detail

// Parses words against table. Words starting with "-" (other than "-" alone) are options;
// "/X" words only when the table spells them so, since "/path/prog.bas" is a file. "--"
// ends the options and the words after it go to rest; with stop_at_operand the first
// operand does too (it is kept as the first word of rest).
template <size_t N>
parsed_command_line parse_command_line(const option_spec (&table)[N], const std::vector<std::string>& words,
                                       bool stop_at_operand) {
  parsed_command_line line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      line.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      line.has_rest = true;
      return line;
    }
    std::string value;
    bool has_value = false;
    const option_spec* spec = options_detail::find_option(table, word, value, has_value);
    if (spec == nullptr) {
      if (word.size() > 1 && word[0] == '-') {
        line.error = "unknown option '" + word + "'";
        return line;
      }
      if (stop_at_operand) {
        line.rest.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
        line.has_rest = true;
        return line;
      }
      line.words.push_back({OPERAND, word});
      continue;
    }
    if (spec->value_name != nullptr && !has_value) {
      if (i + 1 >= words.size()) {
        line.error = "option '" + word + "' needs a value";
        return line;
      }
      value = words[++i];
    }
    line.words.push_back({spec->id, value});
  }
  return line;
}

// The option lines of a usage text, one per table entry.
template <size_t N>
std::string option_help(const option_spec (&table)[N]) {
  std::string text;
  for (const option_spec& spec : table) {
    std::string names;
    for (const char* name : spec.names) {
      if (name == nullptr) break;
      names += (names.empty() ? "" : ", ") + std::string(name);
    }
    if (spec.value_name != nullptr) names += std::string(" ") + spec.value_name;
    std::string line = "  " + names;
    line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
    text += line + spec.help + "\n";
  }
  return text;
}
