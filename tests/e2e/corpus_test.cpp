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
#include "tests/support/scratch_dir.h"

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
    "checkers.annotated.bas",  // comment lines starting with "#"
    "hexapawn.bas",       // REMEMBER: a remark run together with REM
    "sinewave.bas",       // REMARKABLE: the same
    "splat.bas",          // GOTO 540, a line the program does not have
    "stockmarket.bas",    // a string and "-" with no operand between them
    "superstartrek.bas",  // keywords run together (Q1-1TOQ1+1)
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
  const scratch_dir dir;
  int compiled = 0;
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const process_result got =
        run_process(std::string(TW_BIN_DIR) + "/twbas32", {}, "COMPILE " + program + "\nEXIT\n", dir.path.string(), 20);
    EXPECT_EQ(got.exit_status, 0) << got.err;  // a signal or a time-out shows as 128 + n
    const bool failed = got.err.find("Error") != std::string::npos;
    if (!failed) ++compiled;
    if (failed) {
      EXPECT_NE(got.err.find("Error "), std::string::npos) << got.err;
      EXPECT_TRUE(known_failure(program)) << got.err;
    }
  }
  std::printf("corpus: %d of %zu programs compiled\n", compiled, programs.size());
}

// A few programs whose output was worked out by hand, each for a feature old programs
// lean on: PRINT USING, STATIC, CONST lists, line continuation, NEXT closing inner
// blocks, arrays inside a TYPE. Each must print at least this.
struct worked_output {
  const char* program;
  const char* text;
};
const worked_output WORKED_OUTPUTS[] = {
    {"rosetta/Catalan-numbers--QuickBASIC.bas",
     "C( 0) =        1\nC( 1) =        1\nC( 2) =        2\nC( 3) =        5\nC( 4) =       14\n"
     "C( 5) =       42\nC( 6) =      132\nC( 7) =      429\nC( 8) =     1430\nC( 9) =     4862\n"
     "C(10) =    16796\nC(11) =    58786\nC(12) =   208012\nC(13) =   742900\n"},
    {"rosetta/Primality-by-trial-division--QuickBASIC.bas", " 2 3 5 7 11 13 17 19 23 29 31 37 41 43 47"},
    {"rosetta/CUSIP--QuickBASIC.bas",
     "037833100 : Valid\n17275R102 : Valid\n38259P508 : Valid\n594918104 : Valid\n"
     "68389X106 : Invalid\n68389X105 : Valid\n"},
    {"rosetta/Bacon-cipher--QuickBASIC.bas", "Hidden text:\nthe quick brown fox jumps over the lazy dog\n"},
    {"rosetta/FizzBuzz--BASIC-1.bas", "Fizz\n 13\n 14\nFizzBuzz\n 16\n"},
    {"rosetta/Parsing-RPN-calculator-algorithm--QuickBASIC.bas",
     "^            Operate        65536.000     8.000     3.000\n"
     "/            Operate            0.000     3.000\n"
     "+            Operate            3.000\nFinal answer:  3.000122"},
};

TEST(corpus, programs_print_what_their_authors_meant) {
  const fs::path root = fs::path(TW_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::exists(root)) GTEST_SKIP() << "no corpus beside the project";
  for (const worked_output& worked : WORKED_OUTPUTS) {
    SCOPED_TRACE(worked.program);
    const process_result got =
        run_process(std::string(TW_BIN_DIR) + "/twbas32", {(root / worked.program).string()}, "",
                    fs::temp_directory_path().string(), 20);
    EXPECT_EQ(got.exit_status, 0) << got.err;
    EXPECT_NE(got.out.find(worked.text), std::string::npos) << got.out;
  }
}

}  // namespace
