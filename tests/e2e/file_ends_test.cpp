// Buffered file output reaches the disk however a program ends or hands over to
// another process, and it costs one write per buffer-full.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {
const std::string BIN = TW_BIN_DIR;

// Writes "line 1" to "line <lines>" to OUT.TXT (the program's PRINT # format).
std::string writer(int lines) {
  return "OPEN \"OUT.TXT\" FOR OUTPUT AS #1\nFOR I& = 1 TO " + std::to_string(lines) +
         "\nPRINT #1, \"line\"; I&\nNEXT\n";
}
std::string written(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class file_ends : public testing::Test {
 protected:
  scratch_dir scratch;
  const fs::path dir = scratch.path;
  void SetUp() override {
    if (!fs::exists(BIN + "/twbas32") || !fs::exists(BIN + "/twwinrun")) GTEST_SKIP() << "binaries not built";
  }
  void make(const std::string& program) {
    std::ofstream(dir / "prog.bas") << program;
    // The old image is removed so the check below proves that this MAKE produced PROG.TVM.
    fs::remove(dir / "PROG.TVM");
    const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
    ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
  }
  std::string out_file() {
    std::ifstream in(dir / "OUT.TXT", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};
}  // namespace

TEST_F(file_ends, everything_written_is_on_disk_at_each_kind_of_end) {
  // written(3000) is 72 + 810 + 9000 + 22011 = 31893 bytes, counting 8-, 9-, 10- and 11-byte
  // records.
  const int LINES = 3000;  // more than one buffer-full, and a partly filled one at the end
  const struct {
    const char* name;
    std::string tail;
    const char* shows;  // in standard output
    std::string file;
  } cases[] = {
      {"END", "END\n", "", written(LINES)},
      {"last line", "", "", written(LINES)},
      {"untrapped error", "A% = 0\nX = 1 \\ A%\n", "Error", written(LINES)},
      {"SHELL in between", "SHELL \"wc -l < OUT.TXT\"\nPRINT #1, \"after\"\n", "3000", written(LINES) + "after\r\n"},
      {"twbas32 run", "", "", written(LINES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "OUT.TXT");
    const std::string program = writer(LINES) + c.tail;
    process_result run;
    if (std::string(c.name) == "twbas32 run") {
      std::ofstream(dir / "prog.bas") << program;
      run = run_process(BIN + "/twbas32", {"prog.bas"}, "", dir.string());
    } else {
      make(program);
      run = run_process(BIN + "/twwinrun", {"PROG.TVM"}, "", dir.string());
    }
    // An empty shows string always matches, since find("") returns 0.
    EXPECT_NE((run.out + run.err).find(c.shows), std::string::npos) << run.out << run.err;
    EXPECT_EQ(out_file(), c.file);
  }
}

TEST_F(file_ends, interrupted_end_leaves_the_data_on_disk) {
  // After "written" appears, INKEY$ and the endless loop keep the program alive with OUT.TXT still
  // open, so the interrupt lands mid-run.
  make(writer(3000) + "PRINT \"written\"\nK$ = INKEY$\nDO\n  N& = N& + 1\nLOOP\n");
  for (const bool control_c : {true, false}) {
    SCOPED_TRACE(control_c ? "Ctrl+C" : "SIGTERM");
    fs::remove(dir / "OUT.TXT");
    pty_session run;
    ASSERT_TRUE(run.start(BIN + "/twwinrun", {"PROG.TVM"}, dir.string()));
    ASSERT_TRUE(run.wait_for("written")) << run.output;
    if (control_c) run.type("\x03");
    else run.signal(SIGTERM);
    run.finish();
    // Ctrl+C ends the run with runtime error 3000; SIGTERM must leave the default exit status 128
    // + 15 = 143.
    if (control_c) EXPECT_NE(run.output.find("Error 3000"), std::string::npos) << run.output;
    else EXPECT_EQ(run.exit_status, 128 + SIGTERM) << run.output;
    EXPECT_EQ(out_file(), written(3000));
  }
}

// strace shows the host calls: one write per buffer-full, and EOF, LOC and LOF in a read
// loop ask the kernel nothing.
TEST_F(file_ends, writes_come_one_per_buffer_full_and_eof_makes_no_calls) {
  // A nonzero status from system means strace could not run.
  if (::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace not installed";
  const int LINES = 20000;
  make(writer(LINES) + "CLOSE #1\nOPEN \"OUT.TXT\" FOR INPUT AS #1\n"
                       "WHILE NOT EOF(1)\nLINE INPUT #1, L$\nN& = N& + 1: P& = LOC(1): Q& = LOF(1)\nWEND\nPRINT N&\n");
  const fs::path log = dir / "trace.txt";
  // "-f" follows child processes; only writes and the seek and stat calls are traced.
  const process_result run = run_process("/usr/bin/strace", {"-f", "-o", log.string(), "-e",
                                         "trace=write,lseek,fstat,newfstatat,statx", BIN + "/twwinrun", "PROG.TVM"},
                                         "", dir.string());
  ASSERT_NE(run.out.find("20000"), std::string::npos) << run.out << run.err;
  std::ifstream in(log);
  int writes = 0, other = 0;
  // Trace lines containing " write(" are writes; any other line with "(" is one of the other
  // traced calls, while exit notices have no parenthesis.
  for (std::string line; std::getline(in, line);) {
    if (line.find(" write(") != std::string::npos) ++writes;
    else if (line.find('(') != std::string::npos) ++other;
  }
  const size_t bytes = written(LINES).size();
  // For 20000 lines the file is 228894 bytes, so 228894 / 16384 + 1 + 2 allows at most 16 writes.
  EXPECT_LE(writes, static_cast<int>(bytes / 16384 + 1) + 2) << bytes << " bytes";  // + the count on the console
  // The read loop calls EOF, LOC and LOF 20000 times each, yet the total stays under 30 calls.
  EXPECT_LT(other, 30) << "position and size questions must not grow with the lines";
}
