// Lexer: source lines to tokens, errors, CONST, $INCLUDE, the listing and error position.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "compiler/lexer/diagnostics.h"
#include "compiler/lexer/keywords.h"
#include "compiler/lexer/lexer.h"
#include "compiler/lexer/source_map.h"
#include "compiler/lexer/symbols.h"
#include "host/streams.h"
#include "vm/error.h"
#include "vm/memory.h"
#include "tests/support/scratch_dir.h"

namespace {

// Builds a map once from token number to the name of its enum constant, using the three X-macro
// lists. A failing case then prints KW_PRINT rather than a bare number. A code absent from the
// lists prints as its number.
std::string code_name(int16_t code) {
  static const std::map<int16_t, std::string> names = {
#define TW_NAME(id, number, ...) {number, #id},
      TW_LEXER_TOKENS(TW_NAME) TW_KEYWORDS(TW_NAME) TW_COMPOUND_KEYWORDS(TW_NAME)
#undef TW_NAME
  };
  const auto found = names.find(code);
  return found == names.end() ? std::to_string(code) : found->second;
}

// Binary mode keeps "\r\n" and the exact byte count, which the chunk test relies on for its
// offsets.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class lexer : public testing::Test {
 protected:
  // Each test starts from a fresh store, error state, symbol table, keyword table and source map.
  // Warnings are off, so nothing reaches stderr unless a test turns them on.
  void SetUp() override {
    memory_init();
    clear_all_errors();
    symtab_init();
    build_keyword_table();
    source_map_init();
    set_warnings(false);
  }
  // Closing the lexer here lets a test end with a file still open. Errors are cleared so none
  // carries into the next test.
  void TearDown() override {
    lexer_close();
    clear_all_errors();
    set_warnings(false);
  }

  // Every token of the source: ID, [text] for names, numbers and compounds, the type of a
  // constant ('%' INTEGER, '&' LONG, '!' SINGLE, '$' STRING), "|" for each line end.
  std::string scan(const std::string& source, bool echo = false) {
    // Writes the source to main.bas in the scratch directory and scans it. Before the next scan,
    // the caller must close the lexer and clear errors.
    const std::string path = dir + "/main.bas";
    write_file(path, source);
    lexer_open(path, echo);
    std::string out;
    // The guard of 1000 tokens ends a scan that never reaches TK_EOF, reporting "(no end)" instead
    // of hanging.
    for (int guard = 0; guard < 1000; ++guard) {
      const int16_t kind = token_kind();
      // token_kind peeks at the next token, and scanning it may raise an error, so the check comes
      // before the kind is used. The error number then ends the string.
      if (error_pending()) return out + (out.empty() ? "" : " ") + "error " + std::to_string(current_error_number(false));
      if (kind == TK_EOF) return out;
      if (!out.empty()) out += ' ';
      if (kind == TK_EOL) {
        out += "|";
      } else {
        out += code_name(kind);
        // Text is shown for tokens whose text varies. It is also shown for any token whose text
        // holds a space, which is how a compound keyword appears as written, such as "END   IF".
        if (kind == TK_CONSTANT || kind == TK_IDENTIFIER || kind == TK_LABEL ||
            kind == TK_LINE_NUMBER || token_text().find(' ') != std::string::npos)
          out += "[" + token_text() + "]";
        if (kind == TK_CONSTANT || kind == TK_LINE_NUMBER) out += type_suffix(token_value());
      }
      // A consumed metacommand leaves TK_NONE; the next call scans on.
      if (kind != TK_NONE) expect_token(kind);
      // expect_token consumes the token. An error raised while reading on, for example on the next
      // line, ends the string here.
      if (error_pending()) return out + " error " + std::to_string(current_error_number(false));
    }
    return out + " (no end)";
  }

  scratch_dir scratch;
  // dir is initialised after scratch because members initialise in declaration order, so the
  // scratch directory exists before its path is read.
  const std::string dir = scratch.path.string();
};

struct scan_case {
  const char* source;
  const char* tokens;
};

TEST_F(lexer, lines_scan_to_tokens_or_errors) {
  // Number cases: hex needs &H with at least one digit and no suffix, while &O, &B and a bare &
  // fail. &h7fff is INTEGER but &HFFFF is LONG. Leading zeros don't change the type, so 000032767
  // is INTEGER and 0000032768 is LONG. E gives SINGLE, D gives DOUBLE, and F fails. A letter after
  // an exponent starts a new identifier, as 2.5E3X shows.
  const scan_case cases[] = {
      // numbers
      {"X = &H1F", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[&H1F]% |"},
      {"X = &h7fff + &HFFFF", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[&h7fff]% TK_PLUS TK_CONSTANT[&HFFFF]& |"},
      {"X = &O17", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = &B1", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = &", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = &H", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = &H1F%", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = 1F5", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = 1D5", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[1D5]# |"},  // a D exponent: DOUBLE
      {"X = 1E5 - 1e-5", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[1E5]! TK_MINUS TK_CONSTANT[1e-5]! |"},
      {"X = 32767 + 32768", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[32767]% TK_PLUS TK_CONSTANT[32768]& |"},
      {"X = 000032767 + 0000032768 + 999999999 + 12345678901",
       "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[000032767]% TK_PLUS TK_CONSTANT[0000032768]& TK_PLUS "
       "TK_CONSTANT[999999999]& TK_PLUS TK_CONSTANT[12345678901]& |"},
      {"X = 1.5!", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = 1.5.2", "TK_IDENTIFIER[X] TK_EQ error 2027"},
      {"X = 1.5# + 5! + 1%2", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[1.5#]! TK_PLUS TK_CONSTANT[5!]% TK_PLUS TK_CONSTANT[1%2]% |"},
      {"X = .5 + 2.5E3X", "TK_IDENTIFIER[X] TK_EQ TK_CONSTANT[.5]! TK_PLUS TK_CONSTANT[2.5E3]! TK_IDENTIFIER[X] |"},
      // words, suffixes and the file number sign
      {"A$ = n% + x# + L&", "TK_IDENTIFIER[A$] TK_EQ TK_IDENTIFIER[n%] TK_PLUS TK_IDENTIFIER[x#] TK_PLUS TK_IDENTIFIER[L&] |"},
      {"print Print PRINT", "KW_PRINT KW_PRINT KW_PRINT |"},
      {"X = LEFT$(A$, 1) + LEFT", "TK_IDENTIFIER[X] TK_EQ KW_LEFT_STR TK_LPAREN TK_IDENTIFIER[A$] TK_COMMA TK_CONSTANT[1]% TK_RPAREN TK_PLUS TK_IDENTIFIER[LEFT] |"},
      {"PRINT#1, A", "KW_PRINT TK_HASH TK_CONSTANT[1]% TK_COMMA TK_IDENTIFIER[A] |"},
      {"get#2: seek#2", "KW_GET TK_HASH TK_CONSTANT[2]% TK_COLON KW_SEEK TK_HASH TK_CONSTANT[2]% |"},
      {"LINE INPUT #1, A$", "KW_LINE_INPUT[LINE INPUT] TK_HASH TK_CONSTANT[1]% TK_COMMA TK_IDENTIFIER[A$] |"},
      {"LINE (1, 2)", "KW_LINE TK_LPAREN TK_CONSTANT[1]% TK_COMMA TK_CONSTANT[2]% TK_RPAREN |"},
      {"A.B = 1", "TK_IDENTIFIER[A.B] TK_EQ TK_CONSTANT[1]% |"},
      // a keyword is a whole word of at most nine characters, in any case
      {"randomize RANDOMIZE1 Randomiz", "KW_RANDOMIZE TK_IDENTIFIER[RANDOMIZE1] TK_IDENTIFIER[Randomiz] |"},
      {"x = environ$(a) + Command$ + commandx$ + printer + a_b.c9",
       "TK_IDENTIFIER[x] TK_EQ KW_ENVIRON_STR TK_LPAREN TK_IDENTIFIER[a] TK_RPAREN TK_PLUS KW_COMMAND_STR "
       "TK_PLUS TK_IDENTIFIER[commandx$] TK_PLUS TK_IDENTIFIER[printer] TK_PLUS TK_IDENTIFIER[a_b.c9] |"},
      {"A\xC3\xA9 = 1", "TK_IDENTIFIER[A] error 2027"},
      // compound keywords
      {"END   IF", "KW_END_IF[END   IF] |"},
      {"END", "KW_END |"},
      {"END SUB: END X", "KW_END_SUB[END SUB] TK_COLON KW_END TK_IDENTIFIER[X] |"},
      {"EXIT FOR: EXIT", "KW_EXIT_FOR[EXIT FOR] TK_COLON KW_EXIT |"},
      {"ON ERROR GOTO 10: ON X GOTO 1", "KW_ON_ERROR[ON ERROR] KW_GOTO TK_CONSTANT[10]% TK_COLON KW_ON TK_IDENTIFIER[X] KW_GOTO TK_CONSTANT[1]% |"},
      {"view print", "KW_VIEW_PRINT[view print] |"},
      {"LINE INPUT#1, A$", "KW_LINE_INPUT[LINE INPUT] TK_HASH TK_CONSTANT[1]% TK_COMMA TK_IDENTIFIER[A$] |"},
      {"END 'x", "KW_END |"},
      {"END CONST F = 2\nPRINT F", "KW_END | KW_PRINT TK_CONSTANT[2]% |"},  // the look-ahead defines nothing
      // labels and line numbers
      {"Loop1: PRINT", "TK_LABEL[Loop1] KW_PRINT |"},
      {"Loop1 : PRINT", "TK_IDENTIFIER[Loop1] TK_COLON KW_PRINT |"},
      {"10 Loop1: PRINT", "TK_LINE_NUMBER[10]% TK_IDENTIFIER[Loop1] TK_COLON KW_PRINT |"},
      {"100 PRINT 100", "TK_LINE_NUMBER[100]% KW_PRINT TK_CONSTANT[100]% |"},
      {"32768 PRINT", "TK_CONSTANT[32768]& KW_PRINT |"},
      // operators, strings, comments
      {"A<=B<>C>=D=<E><F", "TK_IDENTIFIER[A] TK_LE TK_IDENTIFIER[B] TK_NE TK_IDENTIFIER[C] TK_GE TK_IDENTIFIER[D] TK_EQ TK_LT TK_IDENTIFIER[E] TK_GT TK_LT TK_IDENTIFIER[F] |"},
      {"A = B \\ C ^ D * E / F; G", "TK_IDENTIFIER[A] TK_EQ TK_IDENTIFIER[B] TK_BACKSLASH TK_IDENTIFIER[C] TK_CARET TK_IDENTIFIER[D] TK_STAR TK_IDENTIFIER[E] TK_SLASH TK_IDENTIFIER[F] TK_SEMICOLON TK_IDENTIFIER[G] |"},
      {"PRINT \"a: b\"; \"\"", "KW_PRINT TK_CONSTANT[\"a: b\"]$ TK_SEMICOLON TK_CONSTANT[\"\"]$ |"},
      {"PRINT \"open", "KW_PRINT error 2027"},
      {"PRINT \"x\" + \"", "KW_PRINT TK_CONSTANT[\"x\"]$ TK_PLUS error 2027"},
      {"PRINT 1 ' two: 2", "KW_PRINT TK_CONSTANT[1]% |"},
      {"PRINT 1: REM \"x", "KW_PRINT TK_CONSTANT[1]% TK_COLON |"},
      {"? 1", "error 2027"},
      {"PRINT @", "KW_PRINT error 2027"},
      // metacommands
      {"$DYNAMIC PRINT\nPRINT", "| KW_PRINT |"},
      {"'$STATIC\n$PRAGMA WARNINGS ON", "| KW_PRAGMA KW_WARNINGS KW_ON |"},
      {"$FOO", "error 2027"},
      {"$", "error 2027"},
      // CONST
      {"CONST MAXN = 10\nDIM a(MAXN)", "| KW_DIM TK_IDENTIFIER[a] TK_LPAREN TK_CONSTANT[10]% TK_RPAREN |"},
      {"CONST A$ = \"x\"\nCONST B = A$ + \"y\"\nPRINT B", "| | KW_PRINT TK_CONSTANT[\"x\"]$ TK_PLUS TK_CONSTANT[\"y\"]$ |"},
      {"CONST MAXN = 10\nCONST maxn = 20", "| error 2025"},
      {"CONST A = 1: PRINT A", "TK_COLON KW_PRINT TK_CONSTANT[1]% |"},  // the statements after ":" count
      {"CONST 5 = 1", "error 2027"},
      {"CONST A 1", "error 2027"},
      {"CONST A = A + 1\nPRINT A", "| KW_PRINT error 2027"},
      {"CONST A = B\nCONST B = A\nPRINT B", "| | KW_PRINT error 2027"},
  };
  for (const scan_case& c : cases) {
    EXPECT_EQ(scan(c.source), c.tokens) << c.source;
    // Each case rewrites main.bas and reopens it, so the lexer is closed and errors cleared first.
    // A pending error would stop the next scan at its first check.
    lexer_close();
    clear_all_errors();
  }
}

TEST_F(lexer, constant_substitution_rewrites_the_line) {
  write_file(dir + "/c.bas", "CONST MAXN = 10\nDIM a(MAXN)\n");
  lexer_open(dir + "/c.bas", false);
  // The CONST line yields only its line end, so consuming TK_EOL moves to the DIM line.
  expect_token(TK_EOL);
  while (token_kind() != TK_RPAREN && !error_pending()) expect_token(token_kind());
  // The value replaces the name in the line text, with a space before it. token_start is the
  // 1-based column of the current token: ')' in "DIM a( 10)" is at column 10.
  EXPECT_EQ(current_line_text(), "DIM a( 10)");
  EXPECT_EQ(token_start(), 10);
}

TEST_F(lexer, self_referencing_constant_stops_with_an_error) {
  // The three cases are a direct self-reference, a cycle through two constants (one followed by a
  // statement after ':'), and a value that repeats its own name twice. Each must end in a syntax
  // error, and scan's guard keeps the check from hanging.
  for (const char* source : {"CONST A = A + 1\nPRINT A", "CONST A = B\nCONST B = A: PRINT B\nPRINT B",
                             "CONST A = A A\nPRINT A"}) {
    scan(source);
    EXPECT_EQ(current_error_number(false), ERR_SYNTAX) << source;
    lexer_close();
    clear_all_errors();
  }
}

TEST_F(lexer, long_lines_fail_unless_a_comment_hides_the_rest) {
  // The line holds 256 characters of "PRINT 1" and spaces, then 44 more spaces, 300 in all. The
  // first character past column 256 raises the error, and token_start reports it at 257.
  std::string line = "PRINT 1" + std::string(256 - 7, ' ') + std::string(44, ' ');
  ASSERT_EQ(line.size(), 300u);
  EXPECT_EQ(scan(line), "KW_PRINT TK_CONSTANT[1]% error 2027");
  EXPECT_EQ(token_start(), 257);
  lexer_close();
  clear_all_errors();
  // "PRINT 1 '" is 9 characters, so 291 x's make 300. Everything past column 256 lies inside the
  // comment, so the next line still scans.
  std::string commented = "PRINT 1 '" + std::string(291, 'x');
  ASSERT_EQ(commented.size(), 300u);
  EXPECT_EQ(scan(commented + "\nPRINT 2"), "KW_PRINT TK_CONSTANT[1]% | KW_PRINT TK_CONSTANT[2]% |");
  lexer_close();
  clear_all_errors();
  // A literal closed only past the buffer is not closed.
  EXPECT_EQ(scan("PRINT \"" + std::string(260, 'x') + "\""), "KW_PRINT error 2027");
}

TEST_F(lexer, lines_across_read_chunks_keep_their_text) {
  // The source is read 65,536 bytes at a time: a CR ends one chunk, or a name is cut in two.
  const std::string comment = "'" + std::string(250, 'x') + "\r\n";
  const std::string body = "NAME1 = 2\r\nPRINT NAME1\r\n";
  // NAME1 starts at 65526 or at 65533. At 65526, the line "NAME1 = 2\r\n" puts its CR at 65535,
  // the last byte of the first chunk, and its LF in the next chunk. At 65533, the chunk ends after
  // "NAM".
  for (const size_t start : {size_t{65536 - 10}, size_t{65536 - 3}}) {
    // Whole comment lines fill up to start - 2, spaces pad the rest, and "\r\n" takes the two
    // bytes before NAME1. For example, start 65526 gives 258 comments (65274 bytes) and 250
    // spaces; start 65533 gives 259 comments and 4 spaces.
    const size_t comments = (start - 2) / comment.size();
    std::string source;
    for (size_t i = 0; i < comments; ++i) source += comment;
    source += std::string(start - source.size() - 2, ' ') + "\r\n" + body;
    ASSERT_EQ(source.find("NAME1"), start);
    const std::string tokens = scan(source);
    const std::string tail = "| TK_IDENTIFIER[NAME1] TK_EQ TK_CONSTANT[2]% | KW_PRINT TK_IDENTIFIER[NAME1] |";
    ASSERT_GE(tokens.size(), tail.size());
    EXPECT_EQ(tokens.substr(tokens.size() - tail.size()), tail) << start;
    // There is one line end per comment line, one for the padding line and one for each of the two
    // body lines, so comments + 3 in all. A CRLF counted twice across the chunk edge would change
    // this count.
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), '|'), static_cast<long>(comments + 3)) << start;
    lexer_close();
    clear_all_errors();
  }
}

TEST_F(lexer, include_forms_and_the_directory_rule) {
  // The included file uses CRLF and has no final line end, yet its last line still yields TK_EOL.
  write_file(dir + "/inc.bas", "PRINT 1\r\nPRINT 11");
  const scan_case cases[] = {
      {"$INCLUDE \"inc.bas\"\nPRINT 2", "TK_NONE | KW_PRINT TK_CONSTANT[1]% | KW_PRINT TK_CONSTANT[11]% | KW_PRINT TK_CONSTANT[2]% |"},
      {"$INCLUDE: \"inc.bas\"", "TK_NONE | KW_PRINT TK_CONSTANT[1]% | KW_PRINT TK_CONSTANT[11]% |"},
      {"'$INCLUDE: 'inc.bas'  ", "TK_NONE | KW_PRINT TK_CONSTANT[1]% | KW_PRINT TK_CONSTANT[11]% |"},
      {"$INCLUDE 'inc.bas'", "error 2027"},
      {"$INCLUDE: \"inc.bas'", "error 2027"},
      {"$INCLUDE: \"missing.bas\"", "error 53"},
  };
  // Each accepted form yields TK_NONE for the consumed metacommand, then the included lines, then
  // the rest of the including file. Without the colon, single quotes fail. Mismatched quotes fail.
  // A missing file gives error 53.
  for (const scan_case& c : cases) {
    EXPECT_EQ(scan(c.source), c.tokens) << c.source;
    lexer_close();
    clear_all_errors();
  }
  // A missing file is reported on the $INCLUDE line, under its name.
  scan("PRINT 0\n$INCLUDE: \"missing.bas\"");
  // The error keeps the $INCLUDE line's text, and its column points at the file name's opening
  // quote, at column 11.
  EXPECT_EQ(current_line_text(), "$INCLUDE: \"missing.bas\"");
  EXPECT_EQ(token_start(), 11);
  lexer_close();
  clear_all_errors();

  // A name with a directory is used as written ("\" read as "/"); one without is looked
  // for beside the main file, wherever the current directory is.
  mkdir((dir + "/sub").c_str(), 0755);
  // The first include names no directory and finds sub/inc.bas beside main.bas. The second names
  // the scratch directory with a backslash, which is read as "/", and finds the outer inc.bas.
  write_file(dir + "/sub/main.bas", "$INCLUDE: 'inc.bas'\n$INCLUDE: '" + dir + "\\inc.bas'");
  write_file(dir + "/sub/inc.bas", "PRINT 3");
  lexer_open(dir + "/sub/main.bas", false);
  std::string texts;
  while (token_kind() != TK_EOF && !error_pending()) {
    if (token_kind() == TK_CONSTANT) texts += token_text() + " ";
    expect_token(token_kind());
  }
  EXPECT_FALSE(error_pending());
  // The constants appear in file order: 3 from sub/inc.bas, then 1 and 11 from the outer file.
  EXPECT_EQ(texts, "3 1 11 ");
}

TEST_F(lexer, a_file_that_includes_itself_ends_in_an_error) {
  write_file(dir + "/self.bas", "$INCLUDE: 'self.bas'");
  lexer_open(dir + "/self.bas", false);
  // Each include opens the same file again. The cap of 10000 tokens keeps a failure from hanging,
  // and ERR_TOO_MANY_FILES_BASIC must be raised before then.
  for (int i = 0; i < 10000 && token_kind() != TK_EOF && !error_pending(); ++i) expect_token(token_kind());
  EXPECT_EQ(current_error_number(false), ERR_TOO_MANY_FILES_BASIC);
}

TEST_F(lexer, dynamic_warns_only_with_warnings_on) {
  testing::internal::CaptureStderr();
  scan("$DYNAMIC");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  lexer_close();
  set_warnings(true);
  testing::internal::CaptureStderr();
  scan("$DYNAMIC");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir + "/main.bas:1:9: warning: DYNAMIC and STATIC ignored\nWARNING: DYNAMIC and STATIC ignored\n");
}

TEST_F(lexer, echo_lists_numbered_lines_and_the_end) {
  testing::internal::CaptureStdout();
  scan("PRINT 1\nPRINT 2", true);
  // The listing goes through the host streams, so stdout is flushed before the capture is read.
  flush_stdout();
  // Lines are numbered from 0, right-aligned in eight columns, and the listing ends with an [EOF]
  // line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "       0:  PRINT 1\n       1:  PRINT 2\n   [EOF]\n");
}

TEST_F(lexer, marks_return_to_a_position_within_the_line) {
  write_file(dir + "/m.bas", "A B C\nD");
  lexer_open(dir + "/m.bas", false);
  expect_token(TK_IDENTIFIER);
  // lexer_mark saves the position before B. lexer_release(false) returns to it, while
  // lexer_release(true) drops the mark and keeps the current position.
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  token_kind();
  EXPECT_EQ(token_text(), "C");
  lexer_release(false);
  token_kind();
  EXPECT_EQ(token_text(), "B");
  lexer_mark();
  expect_token(TK_IDENTIFIER);
  lexer_release(true);
  token_kind();
  EXPECT_EQ(token_text(), "C");
  // No mark is left at this point, so this release underflows the mark stack.
  lexer_release(true);
  EXPECT_EQ(current_error_number(false), ERR_INTERNAL);
  EXPECT_EQ(current_error_message(false), "Lexer mark stack underflow");
  clear_all_errors();
  // Reading the next line with a mark outstanding is an internal error.
  expect_token(TK_IDENTIFIER);
  lexer_mark();
  expect_token(TK_EOL);
  EXPECT_EQ(current_error_message(false), "Lexer mark stack overflow");
}

TEST_F(lexer, helpers_for_parsers) {
  write_file(dir + "/h.bas", "DATA 1, \"two\" , 3   \nPRINT \"q\"");
  lexer_open(dir + "/h.bas", false);
  expect_token(KW_DATA);
  // rest_of_line gives the raw text after DATA, with its inner spacing and trailing blanks.
  EXPECT_EQ(rest_of_line(), "1, \"two\" , 3   ");
  // Skipping leaves the line end as the next token.
  skip_rest_of_line();
  EXPECT_EQ(token_kind(), TK_EOL);
  EXPECT_FALSE(accept_token(TK_COMMA));
  EXPECT_TRUE(accept_token(TK_EOL));
  // Line numbers count from 0, so the second line is 1.
  EXPECT_EQ(current_line_number(), 1);
  EXPECT_EQ(source_file_name(current_file_index()), dir + "/h.bas");
  expect_token(KW_PRINT);
  token_kind();
  // token_text(true) strips the quotes of a string constant, while token_text(false) keeps them.
  EXPECT_EQ(token_text(true), "q");
  EXPECT_EQ(token_text(false), "\"q\"");
  // A mismatched expect_token raises a syntax error and leaves the token in place.
  expect_token(TK_COMMA);
  EXPECT_EQ(current_error_number(false), ERR_SYNTAX);
  EXPECT_EQ(token_kind(), TK_CONSTANT);  // nothing was consumed
}

TEST_F(lexer, missing_source_file_is_a_host_error) {
  lexer_open(dir + "/none.bas", false);
  EXPECT_EQ(current_error_number(false), ERR_FILE_NOT_FOUND);
  // After a failed open the lexer reports end of file, so a caller's token loop ends at once.
  EXPECT_EQ(token_kind(), TK_EOF);
}

TEST_F(lexer, compile_error_shows_the_line_and_a_marker_under_the_token) {
  // The '?' sits at column 9 of the second line, so the marker line has eight spaces before the
  // caret.
  scan("PRINT 1\nX = 1 + ? + 2");
  ASSERT_EQ(current_error_number(false), ERR_SYNTAX);
  testing::internal::CaptureStderr();
  report_source_position();
  display_error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "X = 1 + ? + 2\n        ^\nError 2027: Syntax error\n\n\n");
  lexer_close();
  clear_all_errors();
  // A fault at the first column gets the marker alone.
  scan("? 1");
  // At column 1 no spaces precede the caret.
  EXPECT_EQ(source_position_text(), "? 1\n^\n");
}

TEST_F(lexer, undefined_symbol_texts) {
  // A label named _LN_ followed by a number is reported as that line number.
  const symbol_ref line_label = new_symbol("_LN_100", SYM_LABEL);
  EXPECT_EQ(undefined_symbol_text(line_label), "Line number 100 is undefined");
  const symbol_ref procedure = new_symbol("work", SYM_PROCEDURE);
  char expected[80];
  // Other symbols show the upper-cased name, the reference's address as eight hex digits, and the
  // type number right-aligned in two columns.
  std::snprintf(expected, sizeof expected, "Symbol WORK (%08X) of type  3 is undefined", procedure.at);
  EXPECT_EQ(undefined_symbol_text(procedure), expected);
}

}  // namespace
