// The editor files in editors/: every keyword of the compiler is named, the VS Code
// files are valid JSON, and Vim highlights programs and jumps to compile errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/lexer/keywords.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path EDITORS = fs::path(TW_SOURCE_DIR) / "editors";

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so a missing
// editor file shows up as failed expectations rather than a crash.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Letters, digits, "_" and "$" count as part of a name, so "CHR$" is one word and a bare "CHR"
// next to its "$" is not a separate match.
bool word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Whether text holds word on its own (not as part of a longer name).
bool names_word(const std::string& text, const std::string& word) {
  // Every occurrence is tried, resuming one character later; for example names_word("LEFT$(",
  // "LEFT") finds "LEFT" at 0, but text[4] is "$", a word character, so it is rejected and the
  // result is false.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !word_char(text[at - 1]);
    const size_t end = at + word.size();
    if (starts && (end == text.size() || !word_char(text[end]))) return true;
  }
  return false;
}

TEST(editor_files, name_every_keyword_of_the_compiler) {
  // The keyword table is built before keyword_last_index and keyword_at read it.
  build_keyword_table();
  const std::string vim = read_file(EDITORS / "vim/syntax/twbasic.vim");
  // In the grammar's JSON a "$" stands escaped for the regular expression: "CHR\\$".
  std::string grammar = read_file(EDITORS / "vscode/syntaxes/twbasic.tmLanguage.json");
  // The C++ literal "\\\\$" is the three characters backslash, backslash, dollar; each is replaced
  // by "$", and the search resumes at the same position because the replacement is shorter, so
  // "CHR\\$" becomes "CHR$".
  for (size_t at = grammar.find("\\\\$"); at != std::string::npos; at = grammar.find("\\\\$", at))
    grammar.replace(at, 3, "$");
  // Guards against an empty or truncated table, which would let the loop below pass without
  // checking anything.
  ASSERT_GT(keyword_last_index(), 100);
  // The index range is inclusive: keyword_last_index is itself a valid index.
  for (int i = 0; i <= keyword_last_index(); ++i) {
    const std::string keyword = keyword_at(i);
    EXPECT_TRUE(names_word(vim, keyword)) << keyword << " is missing from editors/vim/syntax/twbasic.vim";
    EXPECT_TRUE(names_word(grammar, keyword)) << keyword << " is missing from the VS Code grammar";
  }
}

// Scans PATH entries in order and returns the first executable "vim"; empty entries are skipped,
// and an empty result makes SetUp fail the test.
std::string find_vim() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/vim").c_str(), X_OK) == 0) return dir + "/vim";
  return "";
}

class vim_headless : public testing::Test {
 protected:
  scratch_dir scratch;
  // Members are initialised in declaration order, so scratch already exists when its path is
  // copied here.
  const fs::path dir = scratch.path;
  std::string vim = find_vim();
  void SetUp() override { ASSERT_FALSE(vim.empty()) << "vim is needed (scripts/deps.sh installs vim-nox)"; }
  // Runs the Ex script with only the project's Vim files added; the script writes its
  // findings to out.txt, one per line.
  std::vector<std::string> run_script(const std::string& script) {
    // The temporary stream is flushed and closed at the end of this statement, before Vim starts;
    // the appended lines make every script write g:out to out.txt and quit.
    std::ofstream(dir / "test.vim") << script << "\ncall writefile(g:out, 'out.txt')\nqa!\n";
    const process_result r =
        run_process(vim, {"-Nu", "NONE", "-i", "NONE", "-es", "--cmd", "set rtp^=" + (EDITORS / "vim").string(),
                          "--cmd", "let g:out = []", "-S", "test.vim"},
                    "", dir.string());
    // EXPECT rather than ASSERT, so the lines written before a failure are still returned for the
    // caller's comparison.
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    std::stringstream out(read_file(dir / "out.txt"));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
  }
};

// json_decode throws on invalid text; each file adds either "ok" or its name and the exception, in
// list order.
TEST_F(vim_headless, vscode_files_are_valid_json) {
  const std::vector<std::string> out = run_script(
      "for f in ['package.json', 'language-configuration.json', 'syntaxes/twbasic.tmLanguage.json']\n"
      "  try\n"
      "    call json_decode(join(readfile('" + (EDITORS / "vscode").string() + "/' . f), \"\\n\"))\n"
      "    call add(g:out, 'ok')\n"
      "  catch\n"
      "    call add(g:out, f . ': ' . v:exception)\n"
      "  endtry\n"
      "endfor");
  EXPECT_EQ(out, (std::vector<std::string>{"ok", "ok", "ok"}));
}

TEST_F(vim_headless, highlights_programs_without_error) {
  std::ofstream(dir / "t.bas") << "10 PRINT LEFT$(\"a\", 1) ' note\n$INCLUDE: 'x.bi'\nFOR I% = 1 TO &H1F\n";
  std::string files = "'t.bas'";
  const fs::path corpus = fs::path(TW_SOURCE_DIR) / ".." / "shared" / "corpus" / "rosetta";
  // A missing corpus directory leaves only t.bas; otherwise the first eight programs by sorted
  // path are checked, so the same files are chosen every run.
  std::vector<fs::path> programs;  // a few real programs are enough; all take seconds
  if (fs::is_directory(corpus))
    for (const auto& entry : fs::directory_iterator(corpus))
      if (entry.path().extension() == ".bas") programs.push_back(entry.path());
  std::sort(programs.begin(), programs.end());
  for (size_t i = 0; i < programs.size() && i < 8; ++i) files += ", '" + programs[i].string() + "'";
  // v:errmsg is cleared before each edit, so any message from the syntax or filetype scripts is
  // reported against that file.
  const std::vector<std::string> out = run_script(
      "filetype plugin on\nsyntax on\n"
      "for f in [" + files + "]\n"
      "  let v:errmsg = ''\n"
      "  execute 'edit ' . fnameescape(f)\n"
      "  if &filetype != 'twbasic' || v:errmsg != '' | call add(g:out, f . ': ' . &filetype . v:errmsg) | endif\n"
      "endfor\n"
      "edit t.bas\n"
      "for [l, c] in [[1, 1], [1, 4], [1, 10], [1, 16], [1, 24], [2, 1], [3, 1], [3, 12], [3, 15]]\n"
      "  call add(g:out, synIDattr(synID(l, c, 1), 'name'))\n"
      "endfor");
  EXPECT_EQ(out, (std::vector<std::string>{"twbasLineNumber", "twbasStatement", "twbasFunction", "twbasString",
                                           "twbasComment", "twbasMetacommand", "twbasRepeat", "twbasRepeat",
                                           "twbasNumber"}));
}

TEST_F(vim_headless, make_jumps_to_the_error_line) {
  std::ofstream(dir / "main.bas") << "PRINT \"a\"\nPRINT \"b\"\nPRINT 1 +\n";
  std::ofstream(dir / "inc.bas") << "PRINT 1\n$INCLUDE: 'part.bi'\n";
  std::ofstream(dir / "part.bi") << "PRINT 2\nX = = 2\n";
  // TW_BIN_DIR goes first in Vim's PATH, so make runs the compiler from this build.
  const std::vector<std::string> out = run_script(
      "let $PATH = '" + std::string(TW_BIN_DIR) + ":' . $PATH\n"
      "filetype plugin on\n"
      "for f in ['main.bas', 'inc.bas']\n"
      "  execute 'edit ' . f\n"
      "  silent make\n"
      "  call add(g:out, expand('%') . ':' . line('.') . ':' . col('.') . ':' . getqflist()[0].nr)\n"
      "endfor");
  // The cursor must land on the failing line and column, even inside the included part.bi (its
  // second "=" at column 5), and the first quickfix entry carries the error number 2027.
  EXPECT_EQ(out, (std::vector<std::string>{"main.bas:3:9:2027", "part.bi:2:5:2027"}));
}

}  // namespace
