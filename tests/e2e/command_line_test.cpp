// The command lines of twbas32 and twwinrun, and the FILE:LINE:COLUMN diagnostics line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The binaries under test are found through the build directory compiled in as TW_BIN_DIR.
const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";
const std::string TWWINRUN = std::string(TW_BIN_DIR) + "/twwinrun";

// Each test gets its own scratch directory. Every process runs with it as the working directory,
// so relative names such as "p.bas" resolve there.
class command_line : public testing::Test {
 protected:
  scratch_dir scratch;
  // This must follow scratch, because members are initialised in declaration order and dir reads
  // scratch.path.
  const fs::path dir = scratch.path;
  void write(const std::string& name, const std::string& text) const {
    std::ofstream out(dir / name, std::ios::binary);
    out << text;
  }
  process_result twbas32(const std::vector<std::string>& args) const {
    // The empty string is standard input: these runs get no commands and see the end of input at
    // once.
    return run_process(TWBAS32, args, "", dir.string());
  }
};

// One command line, its expected exit status, and text each stream must contain.
struct option_case {
  std::vector<std::string> args;
  int status;
  const char* out_has;  // "" when standard output must be empty
  const char* err_has;  // "" when standard error must be empty
};

TEST_F(command_line, twbas32_options) {
  write("p.bas", "PRINT \"ran\"\n");
  // Usage errors exit with 2 and write only to standard error. Help and version exit with 0 and
  // write only to standard output. The last two cases check switches in either case and with "/",
  // and files run in the order given.
  const option_case cases[] = {
      {{"--help"}, 0, "Usage: twbas32 [OPTION]... [FILE]...", ""},
      {{"-h"}, 0, "  -o, --output NAME", ""},
      {{"p.bas", "--help"}, 0, "Usage: twbas32", ""},  // help wins: nothing runs
      {{"--version"}, 0, "twbas32 (Tarnwick BASIC) 3.3.0\n", ""},
      {{"--bogus", "p.bas"}, 2, "", "twbas32: unknown option '--bogus'\nTry 'twbas32 --help' for more information.\n"},
      {{"p.bas", "-x"}, 2, "", "unknown option '-x'"},
      {{"-C", "p.bas", "-o"}, 2, "", "option '-o' needs a value"},
      {{"-o", "x", "p.bas"}, 2, "", "-o names the output of exactly one FILE made with -C"},
      {{"-C", "p.bas", "p.bas", "-o", "x"}, 2, "", "exactly one FILE"},
      {{"--", "a"}, 2, "", "no FILE given"},
      // The old forms: switches in any case, "/" switches, files in order.
      {{"/v", "p.bas", "-v", "p.bas"}, 0, "[EOF]\nRunning p.bas\nran\n", ""},
      {{"-V"}, 0, "", ""},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const process_result r = twbas32(c.args);
    EXPECT_EQ(r.exit_status, c.status);
    // An empty expectation requires that stream to be empty, not merely to lack some text.
    if (*c.out_has) EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    if (*c.err_has) EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    else EXPECT_EQ(r.err, "");
  }
}

TEST_F(command_line, output_name_and_program_arguments) {
  write("hello.bas", "PRINT \"[\"; COMMAND$; \"]\"\n");
  fs::copy_file(std::string(TW_BIN_DIR) + "/WINDOWS.RTL", dir / "WINDOWS.RTL");
  // Three spellings of one output name: a separate value, "--output=", and a value joined to -o
  // with the /c switch after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", "hello.bas", "-o", "hello"}, {"-C", "hello.bas", "--output=hello"},
        {"-ohello", "/c", "hello.bas"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Removed first, so each spelling must create the file itself.
    fs::remove(dir / "hello");
    const process_result made = twbas32(args);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // With -o, MAKE's own upper-cased name must not appear as well.
    EXPECT_FALSE(fs::exists(dir / "HELLO.EXE"));
    // The made file runs on its own. Its arguments a and b reach COMMAND$ joined by one space.
    const process_result ran = run_process((dir / "hello").string(), {"a", "b"}, "", dir.string());
    EXPECT_EQ(ran.out, "[a b]\n");
    EXPECT_EQ(ran.exit_status, 0);
  }
  // "--" hands the words after it to the program run, options included.
  const process_result ran = twbas32({"hello.bas", "--", "-x", "two words", "--help"});
  EXPECT_EQ(ran.out, "[-x two words --help]\n");
  // Without "--", COMMAND$ is empty.
  EXPECT_EQ(twbas32({"hello.bas"}).out, "[]\n");
}

TEST_F(command_line, twwinrun_options_stop_at_the_image) {
  write("args.bas", "PRINT \"[\"; COMMAND$; \"]\"\n");
  // Builds ARGS.TVM through the interactive shell, with the MAKE command given on standard input.
  ASSERT_EQ(run_process(TWBAS32, {}, "MAKE args.bas FOR NULL\n", dir.string()).exit_status, 0);
  const option_case cases[] = {
      {{"--help"}, 0, "Usage: twwinrun IMAGE [ARGUMENT...]\n", ""},
      {{"--version"}, 0, "twwinrun (Tarnwick BASIC) 3.3.0\n", ""},
      {{"-q", "ARGS.TVM"}, 2, "", "twwinrun: unknown option '-q'\nTry 'twwinrun --help'"},
      {{"ARGS.TVM", "--help", "-q"}, 0, "[--help -q]\n", ""},
      {{"--", "ARGS.TVM", "x"}, 0, "[x]\n", ""},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const process_result r = run_process(TWWINRUN, c.args, "", dir.string());
    EXPECT_EQ(r.exit_status, c.status);
    // Here the output must start with the expected text, which is stricter than the twbas32 cases'
    // anywhere match.
    if (*c.out_has) EXPECT_EQ(r.out.find(c.out_has), 0u) << r.out;
    else EXPECT_EQ(r.out, "");
    if (*c.err_has) EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    else EXPECT_EQ(r.err, "");
  }
}

// One compile failure or warning and the exact standard error it must produce.
struct diagnostic_case {
  const char* what;
  const char* file;     // what twbas32 is given
  const char* err;      // the whole standard error
};

// Each file gets a FILE:LINE:COLUMN line, the source line with a caret under the column, and then
// the shell's own display. In "PRINT 1 +", column 10 is one past the nine characters, so the caret
// follows nine spaces. An include that is not found is named relative to the including file's
// directory (src/gone.bi). Errors without a position drop the LINE:COLUMN part and the caret.
TEST_F(command_line, diagnostics_line_before_the_display) {
  fs::create_directory(dir / "src");
  write("src/main.bas", "PRINT \"a\"\nPRINT 1 +\n");
  write("src/inc.bas", "$INCLUDE: 'part.bi'\nPRINT 2\n");
  write("src/part.bi", "PRINT 1\nX = = 2\n");
  write("src/noinc.bas", "PRINT 1\n  $INCLUDE: 'gone.bi'\n");
  write("src/link.bas", "GOTO 100\n");
  write("src/warn.bas", "PRAGMA WARNINGS ON\n$DYNAMIC\n");
  const diagnostic_case cases[] = {
      {"error in the main file", "src/main.bas",
       "src/main.bas:2:10: error 2027: Syntax error\nPRINT 1 +\n         ^\nError 2027: Syntax error\n\n\n"},
      {"error in an included file", "src/inc.bas",
       "src/part.bi:2:5: error 2027: Syntax error\nX = = 2\n    ^\nError 2027: Syntax error\n\n\n"},
      {"included file not found", "src/noinc.bas",
       "src/noinc.bas:2:22: error 53: File not found: Cannot open src/gone.bi\n"
       "  $INCLUDE: 'gone.bi'\n                     ^\nError 53: File not found\nCannot open src/gone.bi\n\n"},
      {"source file not found", "src/none.bas",
       "src/none.bas: error 53: File not found: Cannot open src/none.bas\n"
       "Error 53: File not found\nCannot open src/none.bas\n\n"},
      {"link error without a position", "src/link.bas",
       "src/link.bas: error 2022: Undefined symbol: Line number 100 is undefined\n"
       "Error 2022: Undefined symbol\nLine number 100 is undefined\n\n"},
      {"warning", "src/warn.bas",
       "src/warn.bas:2:9: warning: DYNAMIC and STATIC ignored\nWARNING: DYNAMIC and STATIC ignored\n"},
  };
  for (const diagnostic_case& c : cases) {
    SCOPED_TRACE(c.what);
    const process_result r = twbas32({c.file});
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(command_line, runtime_file_errors_name_the_file) {
  write("o.bas", "OPEN \"nothere.txt\" FOR INPUT AS #1\n");
  write("k.bas", "KILL \"nothere*.txt\"\n");
  // File errors at run time name the file OPEN tried, or the pattern KILL was given.
  EXPECT_NE(twbas32({"o.bas"}).err.find("Error 53: File not found\nCannot open nothere.txt\n"), std::string::npos);
  EXPECT_NE(twbas32({"k.bas"}).err.find("Error 53: File not found\nCannot delete nothere*.txt\n"), std::string::npos);
}

}  // namespace
