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
    }
  }
  fs::remove_all(dir);
  std::printf("corpus: %d of %zu programs compiled\n", compiled, programs.size());
}

}  // namespace
