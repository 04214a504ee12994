// The FUNCTION headers of a program, read as plain text ahead of the compilation.
#include "compiler/lexer/function_scan.h"

#include <set>
#include <string_view>
#include <utility>

#include "host/files.h"

namespace {

constexpr size_t MAX_SCANNED_FILES = 64;  // as many as the lexer opens at once

// Looked up for every call and every name that could be one, mostly in vain: the
// headers in a vector, found through an open-addressed table of (hash, index + 1)
// pairs, so a miss looks at one small slot.
struct header_slot {
  uint32_t hash, index;  // index 0: empty
};
struct header_index {
  std::vector<scanned_function> functions;
  std::vector<header_slot> slots;  // a power of two, at most half full
};
header_index scanned;

uint32_t header_hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The slot holding name, or the empty one where it goes.
header_slot& header_slot_for(std::string_view name, uint32_t hash) {
  const size_t mask = scanned.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    header_slot& slot = scanned.slots[i];
    if (slot.index == 0 || (slot.hash == hash && scanned.functions[slot.index - 1].name == name)) return slot;
  }
}

void grow_header_index() {
  std::vector<header_slot> old(scanned.slots.size() * 2);
  old.swap(scanned.slots);
  const size_t mask = scanned.slots.size() - 1;
  for (const header_slot& slot : old) {
    if (slot.index == 0) continue;
    size_t i = slot.hash & mask;
    while (scanned.slots[i].index != 0) i = (i + 1) & mask;
    scanned.slots[i] = slot;
  }
}

// The first header of a name is kept.
void keep_header(scanned_function&& f) {
  if (2 * (scanned.functions.size() + 1) > scanned.slots.size()) grow_header_index();
  const uint32_t hash = header_hash(f.name);
  header_slot& slot = header_slot_for(f.name, hash);
  if (slot.index != 0) return;
  scanned.functions.push_back(std::move(f));
  slot = header_slot{hash, static_cast<uint32_t>(scanned.functions.size())};
}

// ASCII only, as the "C" locale the programs run in: no library call per character.
char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

bool is_name_start(char c) { return upper_char(c) >= 'A' && upper_char(c) <= 'Z'; }
bool is_name_part(char c) { return is_name_start(c) || is_digit_char(c) || c == '_' || c == '.'; }
bool is_suffix(char c) { return c == '%' || c == '&' || c == '!' || c == '#' || c == '$'; }

// Words (a name with its suffix), numbers and single punctuation characters of a
// header, up to a comment or the end of the statement, as views into the line. The
// line comes upper-cased: only names hold letters, so that upper-cases every name.
void header_tokens(std::string_view line, size_t from, std::vector<std::string_view>& tokens) {
  tokens.clear();
  size_t i = from;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '\'' || c == ':') {
      break;
    } else if (is_name_start(c)) {
      size_t j = i + 1;
      while (j < line.size() && is_name_part(line[j])) ++j;
      if (j < line.size() && is_suffix(line[j])) ++j;
      tokens.push_back(line.substr(i, j - i));
      i = j;
    } else if (is_digit_char(c)) {
      size_t j = i;
      while (j < line.size() && is_digit_char(line[j])) ++j;
      tokens.push_back(line.substr(i, j - i));
      i = j;
    } else {
      tokens.push_back(line.substr(i, 1));
      ++i;
    }
  }
}

// AS type [* n] at tokens[at]; moves at past it.
void take_type(const std::vector<std::string_view>& t, size_t& at, std::string& type_name, int32_t& length) {
  if (at + 1 >= t.size() || t[at] != "AS") return;
  type_name = t[at + 1];
  at += 2;
  if (type_name == "STRING" && at + 1 < t.size() && t[at] == "*" && t[at + 1].size() <= 9 &&
      is_digit_char(t[at + 1][0])) {
    length = 0;
    for (char digit : t[at + 1]) length = length * 10 + (digit - '0');
    at += 2;
  }
}

// FUNCTION name [(parameters)] [AS type] or SUB name [(parameters)] as tokens; false
// when it is neither.
bool parse_header(const std::vector<std::string_view>& t, scanned_function& f) {
  if (t.size() < 2 || (t[0] != "FUNCTION" && t[0] != "SUB") || !is_name_start(t[1][0])) return false;
  f.sub = t[0] == "SUB";
  f.name = t[1];
  size_t at = 2;
  if (at < t.size() && t[at] == "(") {
    ++at;
    while (at < t.size() && t[at] != ")") {
      scanned_parameter p;
      if (t[at] == "BYVAL" && at + 1 < t.size() && is_name_start(t[at + 1][0])) {
        p.by_value = true;
        ++at;
      }
      if (!is_name_start(t[at][0])) return false;
      p.name = t[at++];
      if (at + 1 < t.size() && t[at] == "(" && t[at + 1] == ")") {
        p.array = true;
        at += 2;
      }
      take_type(t, at, p.type_name, p.length);
      f.parameters.push_back(std::move(p));
      if (at < t.size() && t[at] == ",") ++at;
      else if (at >= t.size() || t[at] != ")") return false;
    }
    if (at >= t.size()) return false;
    ++at;
  }
  if (!f.sub) take_type(t, at, f.result_type_name, f.result_length);
  return true;
}

std::string read_whole(const std::string& name) {
  int handle = -1;
  if (host_file_open(name, file_mode::read, handle) != 0) return "";
  std::string text;
  int64_t size = 0;
  // Sized once for the whole file: a big source is not copied at every doubling.
  if (host_file_size(handle, size) == 0 && size > 0 && size < INT32_MAX) text.reserve(static_cast<size_t>(size));
  char chunk[65536];
  for (;;) {
    int64_t n = 0;
    if (host_file_read(handle, chunk, sizeof chunk, n) != 0 || n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  host_file_close(handle);
  return text;
}

// Where "$INCLUDE" starts in the line, in any case, or npos. Many lines hold a "$"
// (string names), so no upper-cased copy is made of each.
size_t find_include_word(std::string_view line) {
  constexpr std::string_view word = "$INCLUDE";
  for (size_t at = line.find('$'); at != std::string_view::npos; at = line.find('$', at + 1)) {
    if (line.size() - at < word.size()) return std::string_view::npos;
    size_t k = 1;
    while (k < word.size() && (line[at + k] & ~0x20) == word[k]) ++k;
    if (k == word.size()) return at;
  }
  return std::string_view::npos;
}

// The quoted file name after "$INCLUDE" in a line, or "".
std::string included_name(std::string_view line) {
  const size_t at = find_include_word(line);
  if (at == std::string_view::npos) return "";
  size_t i = at + 8;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ':')) ++i;
  if (i >= line.size() || (line[i] != '\'' && line[i] != '"')) return "";
  const size_t close = line.find(line[i], i + 1);
  if (close == std::string_view::npos) return "";
  return std::string(line.substr(i + 1, close - i - 1));
}

std::string host_path(std::string name, const std::string& directory) {
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.find('/') == std::string::npos && !directory.empty()) name = directory + "/" + name;
  return name;
}

// Whether the first word from column i on is FUNCTION or SUB: only such a line can
// hold a header, so the other lines are not split into words.
bool starts_with_header_word(std::string_view line, size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i == line.size() || ((line[i] | 0x20) != 'f' && (line[i] | 0x20) != 's')) return false;
  size_t end = i;
  while (end < line.size() && end - i < 8 && is_name_start(line[end])) ++end;
  if (end < line.size() && (is_name_part(line[end]) || is_suffix(line[end]))) return false;
  const std::string_view word = line.substr(i, end - i);
  auto is = [&](std::string_view upper_word) {
    if (word.size() != upper_word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (upper_char(word[k]) != upper_word[k]) return false;
    return true;
  };
  return is("FUNCTION") || is("SUB");
}

void scan_file(const std::string& path, const std::string& directory, std::set<std::string>& seen) {
  if (seen.size() >= MAX_SCANNED_FILES || !seen.insert(path).second) return;
  const std::string text = read_whole(path);
  std::string upper_line;
  std::vector<std::string_view> tokens;
  // Only a line holding a "$" can include a file: the next "$" of the text is looked
  // for once, not in every line.
  size_t dollar = text.find('$');
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (dollar < start) dollar = text.find('$', start);
    start = end + 1;
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && is_digit_char(line[i])) ++i;  // line number
    if (starts_with_header_word(line, i)) {
      scanned_function f;
      upper_line.assign(line);
      for (char& c : upper_line) c = upper_char(c);
      header_tokens(upper_line, i, tokens);
      if (parse_header(tokens, f)) {
        keep_header(std::move(f));
        continue;
      }
    }
    if (dollar >= end) continue;
    const std::string include = included_name(line);
    if (!include.empty()) scan_file(host_path(include, directory), directory, seen);
  }
}

}  // namespace

void scan_function_headers(const std::string& main_path) {
  scanned = header_index{};
  scanned.slots.resize(64);
  const std::string path = host_path(main_path, "");
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  std::set<std::string> seen;
  scan_file(path, directory, seen);
}

const scanned_function* scanned_function_named(const std::string& name) {
  if (scanned.slots.empty()) return nullptr;
  const header_slot& slot = header_slot_for(name, header_hash(name));
  return slot.index == 0 ? nullptr : &scanned.functions[slot.index - 1];
}
