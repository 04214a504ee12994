// Real programs written elsewhere: compiling each must end with a program or a numbered
// error, never a crash or a hang. The corpus lives beside the project, not in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> corpus_programs() {
  std::vector<std::string> found;
  const fs::path root = fs::path(TW_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".bas") found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

// The programs allowed to fail, each with what stops it. Every other one must compile.
const char* const KNOWN_FAILURES[] = {
    "awari.bas",          // a FOR whose NEXT is reached only by GOTO
    "checkers.bas",       // the same
    "checkers.annotated.bas",  // comment lines starting with "#"
    "hexapawn.bas",       // REMEMBER: a remark run together with REM
    "sinewave.bas",       // REMARKABLE: the same
    "splat.bas",          // GOTO 540, a line the program does not have
    "stockmarket.bas",    // a string and "-" with no operand between them
    "superstartrek.bas",  // keywords run together (Q1-1TOQ1+1)
    "Bacon-cipher--QuickBASIC.bas",  // lines continued with "_"
    "FizzBuzz--BASIC-1.bas",         // NEXT A closes a FOR that is not the innermost
    "Parsing-RPN-calculator-algorithm--QuickBASIC.bas",  // an array inside a TYPE
};

bool known_failure(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  for (const char* known : KNOWN_FAILURES)
    if (name == known) return true;
  return false;
}

TEST(corpus, every_program_compiles_or_ends_with_a_numbered_error) {
  const std::vector<std::string> programs = corpus_programs();
  if (programs.empty()) GTEST_SKIP() << "no corpus beside the project";
  const fs::path dir = fs::temp_directory_path() / ("tw_corpus_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int compiled = 0;
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const process_result got =
        run_process(std::string(TW_BIN_DIR) + "/twbas32", {}, "COMPILE " + program + "\nEXIT\n", dir.string(), 20);
    EXPECT_EQ(got.exit_status, 0) << got.err;  // a signal or a time-out shows as 128 + n
    const bool failed = got.err.find("Error") != std::string::npos;
    if (!failed) ++compiled;
    if (failed) {
      EXPECT_NE(got.err.find("Error "), std::string::npos) << got.err;
      EXPECT_TRUE(known_failure(program)) << got.err;
    }
  }
  fs::remove_all(dir);
  std::printf("corpus: %d of %zu programs compiled\n", compiled, programs.size());
}

}  // namespace
