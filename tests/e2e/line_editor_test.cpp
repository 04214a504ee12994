// The shell's prompt on a terminal: Ctrl+C, Ctrl+D and the history kept in $HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/pty.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";
const std::string HELP_MARK = "Available commands:";

size_t count_of(const std::string& text, const std::string& piece, size_t from = 0) {
  size_t n = 0;
  for (size_t at = text.find(piece, from); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The shell on a pseudo-terminal, with a home directory of its own for the history.
class line_editor : public testing::Test {
 protected:
  scratch_dir scratch;
  const fs::path home = scratch.path;
  std::string saved_home, saved_term;
  bool had_home = false, had_term = false;
  void SetUp() override {
    had_home = save("HOME", saved_home);
    had_term = save("TERM", saved_term);
    setenv("HOME", home.c_str(), 1);
    setenv("TERM", "xterm", 1);
  }
  void TearDown() override {
    restore("HOME", had_home, saved_home);
    restore("TERM", had_term, saved_term);
  }
  static bool save(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (v != nullptr) value = v;
    return v != nullptr;
  }
  static void restore(const char* name, bool had, const std::string& value) {
    if (had) setenv(name, value.c_str(), 1);
    else unsetenv(name);
  }
};

TEST_F(line_editor, control_c_abandons_the_line_and_control_d_ends_the_shell) {
  pty_session shell;
  ASSERT_TRUE(shell.start(TWBAS32, {}, home.string()));
  ASSERT_TRUE(shell.wait_for("Ok> "));
  shell.type("HELP");
  shell.type("\x03");  // the line is dropped, not run, and the shell goes on
  ASSERT_TRUE(shell.wait_for("Ok> ", shell.output.rfind("HELP") + 4));
  EXPECT_EQ(shell.output.find(HELP_MARK), std::string::npos) << shell.output;
  shell.type("HEL");
  shell.type("\x04");  // Ctrl+D on a line with text neither runs it nor ends the shell
  EXPECT_EQ(shell.output.find(HELP_MARK), std::string::npos) << shell.output;
  shell.type("P\r");
  ASSERT_TRUE(shell.wait_for(HELP_MARK)) << shell.output;
  ASSERT_TRUE(shell.wait_for("Ok> ", shell.output.find(HELP_MARK)));
  shell.type("\x04");  // on an empty line: the end, as EXIT
  shell.finish();
  EXPECT_EQ(shell.exit_status, 0) << shell.output;
}

TEST_F(line_editor, history_is_recalled_and_kept_in_the_home_directory) {
  {
    pty_session shell;
    ASSERT_TRUE(shell.start(TWBAS32, {}, home.string()));
    ASSERT_TRUE(shell.wait_for("Ok> "));
    shell.type("HELP\r");
    ASSERT_TRUE(shell.wait_for(HELP_MARK));
    shell.type("\x1b[A\r");  // Up recalls HELP
    shell.type("EXIT\r");
    shell.finish();
    EXPECT_EQ(count_of(shell.output, HELP_MARK), 2u) << shell.output;
    EXPECT_EQ(shell.exit_status, 0);
  }
  std::ifstream saved(home / ".twbas32_history");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("HELP"), std::string::npos) << text.str();
  // A new shell starts with the history of the last one: Up Up is HELP again.
  pty_session shell;
  ASSERT_TRUE(shell.start(TWBAS32, {}, home.string()));
  ASSERT_TRUE(shell.wait_for("Ok> "));
  shell.type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(shell.wait_for(HELP_MARK)) << shell.output;
  shell.type("EXIT\r");
  shell.finish();
  EXPECT_EQ(shell.exit_status, 0);
}

}  // namespace
