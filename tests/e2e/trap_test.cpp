// Error report and event traps where the routes differ: the source line only inside
// twbas32, "TVM Address: " in the runtimes, COMMAND$, clean ends, and KEY traps and
// SLEEP on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class trap_routes : public testing::Test {
 protected:
  scratch_dir scratch;
  const fs::path dir = scratch.path;
  void SetUp() override {
    if (!fs::exists(BIN + "/twbas32") || !fs::exists(BIN + "/twwinrun")) GTEST_SKIP() << "binaries not built";
  }
  void write_program(const std::string& text) { std::ofstream(dir / "prog.bas") << text; }
  process_result shell_run() { return run_process(BIN + "/twbas32", {"prog.bas"}, "", dir.string()); }
  // Makes PROG.TVM and runs it with twwinrun and args.
  process_result runtime_run(const std::vector<std::string>& args = {}) {
    const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
    EXPECT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
    std::vector<std::string> all{"PROG.TVM"};
    all.insert(all.end(), args.begin(), args.end());
    return run_process(BIN + "/twwinrun", all, "", dir.string());
  }
  process_result exe_run(const std::vector<std::string>& args) {
    fs::copy_file(BIN + "/WINDOWS.RTL", dir / "WINDOWS.RTL", fs::copy_options::overwrite_existing);
    const process_result made = run_process(BIN + "/twbas32", {"-C", "prog.bas"}, "", dir.string());
    EXPECT_TRUE(fs::exists(dir / "PROG.EXE")) << made.out << made.err;
    return run_process((dir / "PROG.EXE").string(), args, "", dir.string());
  }
};

const char* const FAILING = "A% = 0\nPRINT \"before\"\nX = 1 \\ A%\nPRINT \"after\"\n";

TEST_F(trap_routes, ShellReportNamesTheSourceLineWhereTheRuntimeShowsTheAddress) {
  write_program(FAILING);
  const process_result shell = shell_run();
  EXPECT_EQ(shell.out, "before\n");
  EXPECT_EQ(shell.exit_status, 1);
  EXPECT_EQ(shell.err, "[prog.bas:3] X = 1 \\ A%\nError 2048: Division by zero\n");
  const std::string shell_report = read_file(dir / "TWERROR.TXT");
  const size_t offset_line = shell_report.find("     Offset: ");
  ASSERT_NE(offset_line, std::string::npos) << shell_report;
  const std::string tail = shell_report.substr(offset_line + 21);
  EXPECT_EQ(tail, "\r\n[prog.bas:3] X = 1 \\ A%\r\nError message: \r\n");

  fs::remove(dir / "TWERROR.TXT");
  const process_result runtime = runtime_run();
  EXPECT_EQ(runtime.out, "before\n");
  EXPECT_EQ(runtime.exit_status, 1);
  const std::string address = "TVM Address: " + shell_report.substr(offset_line + 13, 8) + "\n";
  EXPECT_EQ(runtime.err, address + "Error 2048: Division by zero\n");
  const std::string runtime_report = read_file(dir / "TWERROR.TXT");
  EXPECT_EQ(runtime_report.find("[prog.bas"), std::string::npos);
  EXPECT_NE(runtime_report.find("     Offset: " + shell_report.substr(offset_line + 13, 8) + "\r\nError message: \r\n"),
            std::string::npos)
      << runtime_report;
}

TEST_F(trap_routes, ReportFileHasEveryLineEndedByCarriageReturnAndLineFeed) {
  write_program("ERR 70\n");
  runtime_run();
  const std::string report = read_file(dir / "TWERROR.TXT");
  const std::vector<std::string> starts = {"***** TARNWICK ERROR REPORT *****", "", "TVM Segments:", "     CS:     ",
                                           "     DS:     ", "     BS:     ", "     SS:     ", "", "Error Information:",
                                           "     Code:    70", "     File:   ", "     Line:    0", "     Offset: ",
                                           "Error message: "};
  size_t at = 0;
  for (const std::string& start : starts) {
    const size_t end = report.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << report;
    const std::string line = report.substr(at, end - at);
    EXPECT_EQ(line.substr(0, start.size()), start);
    if (start.find("S:") != std::string::npos) {
      EXPECT_EQ(line.size(), 13u + 8 + 2 + 8 + 1) << line;
    }
    at = end + 2;
  }
  EXPECT_EQ(at, report.size());
  EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1);
}

// The console part ends an unfinished line first, and only then.
TEST_F(trap_routes, ReportStartsOnAFreshLine) {
  write_program("PRINT \"partial\";\nERR 57\n");
  process_result got = runtime_run();
  EXPECT_EQ(got.out, "partial");
  EXPECT_EQ(got.err.substr(0, 14), "\nTVM Address: ");
  write_program("PRINT \"whole\"\nERR 57\n");
  got = runtime_run();
  EXPECT_EQ(got.err.substr(0, 13), "TVM Address: ");
}

TEST_F(trap_routes, StopAndEndWriteNoReport) {
  for (const char* program : {"PRINT 1\nSTOP\nPRINT 2\n", "PRINT 1\nEND\nPRINT 2\n", "ERR 0\nPRINT 1\n"}) {
    SCOPED_TRACE(program);
    write_program(program);
    for (const process_result& got : {shell_run(), runtime_run()}) {
      EXPECT_EQ(got.out, " 1\n");
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.exit_status, 0);
    }
    EXPECT_FALSE(fs::exists(dir / "TWERROR.TXT"));
  }
}

TEST_F(trap_routes, CommandLineReachesCommandDollar) {
  write_program("PRINT \"[\"; COMMAND$; \"]\"\n");
  EXPECT_EQ(shell_run().out, "[]\n");
  EXPECT_EQ(runtime_run({"alpha", "beta"}).out, "[alpha beta]\n");
  EXPECT_EQ(runtime_run().out, "[]\n");
  EXPECT_EQ(exe_run({"one", "two"}).out, "[one two]\n");
}

const char* const F1 = "\x1bOP";

// KEY(1) traps F1 at a statement end; INKEY$ never sees F1 while the trap is on, even
// behind another key, and sees it as CHR$(0) + CHR$(59) once the trap is off. A trapped
// key ends SLEEP early.
TEST_F(trap_routes, KeyTrapOnTerminalAndSleepEndingEarly) {
  write_program(
      "ON KEY(1) GOSUB f1\n"
      "KEY(1) ON\n"
      "PRINT \"ready\"\n"
      "T0# = TIMER\n"
      "DO WHILE C% = 0 AND TIMER - T0# < 8 AND TIMER >= T0#\n"
      "  K$ = INKEY$\n"
      "  IF K$ <> \"\" THEN PRINT \"inkey\"; LEN(K$); ASC(K$)\n"
      "LOOP\n"
      "PRINT \"count\"; C%\n"
      "KEY(1) OFF\n"
      "PRINT \"off\"\n"
      "DO\n"
      "  K$ = INKEY$\n"
      "LOOP WHILE K$ = \"\"\n"
      "PRINT \"got\"; LEN(K$); ASC(MID$(K$, 2, 1))\n"
      "KEY(1) ON\n"
      "PRINT \"sleeping\"\n"
      "T0# = TIMER\n"
      "SLEEP 6\n"
      "PRINT \"slept\"; C%; TIMER - T0# < 4\n"
      "END\n"
      "f1: C% = C% + 1\n"
      "PRINT \"trap\"\n"
      "RETURN\n");
  const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
  ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twwinrun", {"PROG.TVM"}, dir.string()));
  ASSERT_TRUE(run.wait_for("ready")) << run.output;
  run.type(std::string("a") + F1);
  ASSERT_TRUE(run.wait_for("count 1")) << run.output;
  EXPECT_NE(run.output.find("inkey 1 97"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("inkey 2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("inkey 3"), std::string::npos) << run.output;
  ASSERT_TRUE(run.wait_for("off")) << run.output;
  run.type(F1);
  ASSERT_TRUE(run.wait_for("got 2 59")) << run.output;
  ASSERT_TRUE(run.wait_for("sleeping")) << run.output;
  usleep(300000);
  run.type(F1);
  ASSERT_TRUE(run.wait_for("slept 2-1")) << run.output;
}
// Ctrl+C is noticed at the next statement end of a loop that polls nothing, and ends the
// program with the report.
TEST_F(trap_routes, ControlCStopsABusyLoop) {
  write_program("PRINT \"looping\"\nK$ = INKEY$\nDO\n  N& = N& + 1\nLOOP\n");
  const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
  ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twwinrun", {"PROG.TVM"}, dir.string()));
  ASSERT_TRUE(run.wait_for("looping")) << run.output;
  run.type("\x03");
  ASSERT_TRUE(run.wait_for("Error 3000: Terminated by control-c")) << run.output;
}
// Ctrl+C ending a program run from the prompt: the prompt comes back in the terminal's
// own colours, not the report's.
TEST_F(trap_routes, ThePromptAfterControlCIsInNormalColours) {
  write_program("PRINT \"looping\"\nDO\n  N& = N& + 1\nLOOP\n");
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twbas32", {}, dir.string()));
  ASSERT_TRUE(run.wait_for("Ok> ")) << run.output;
  run.type("RUN prog.bas\r");
  ASSERT_TRUE(run.wait_for("looping")) << run.output;
  run.type("\x03");
  ASSERT_TRUE(run.wait_for("Error 3000: Terminated by control-c")) << run.output;
  const size_t report = run.output.find("Error 3000");
  ASSERT_TRUE(run.wait_for("Ok> ", report)) << run.output;
  const std::string after = run.output.substr(report);
  EXPECT_LT(after.rfind("\x1b[0m"), after.find("Ok> ")) << testing::PrintToString(after);
}
// A SHELL command on a terminal finds it in the mode it had before the program started
// (line editing and echo), and the program gets its key-by-key mode back afterwards.
TEST_F(trap_routes, ShellCommandRunsInTheTerminalsOwnMode) {
  write_program("SHELL \"stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo\"\n"
                "PRINT \"back\"\nDO: K$ = INKEY$: LOOP UNTIL K$ <> \"\"\nPRINT \"key\"; ASC(K$)\n");
  const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
  ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twwinrun", {"PROG.TVM"}, dir.string()));
  ASSERT_TRUE(run.wait_for("icanon echo")) << run.output;
  ASSERT_TRUE(run.wait_for("back")) << run.output;
  run.type("x");  // no Enter: only the program's key-by-key mode delivers it
  ASSERT_TRUE(run.wait_for("key 120")) << run.output;
}

// After a run that ends with an error the shell's terminal is back in line mode: the
// next command is echoed and Enter ends it.
TEST_F(trap_routes, ShellTakesCommandsAfterAFailedRun) {
  write_program("PRINT \"x\"\nERR 5\n");
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twbas32", {}, dir.string()));
  ASSERT_TRUE(run.wait_for("Ok> ")) << run.output;
  run.type("RUN prog.bas\r");
  ASSERT_TRUE(run.wait_for("Error 5: Illegal function call")) << run.output;
  ASSERT_TRUE(run.wait_for("Ok> ", run.output.find("Error 5"))) << run.output;
  run.type("VERBOSE\r");
  ASSERT_TRUE(run.wait_for("Verbose O")) << run.output;
  EXPECT_NE(run.output.find("Ok> VERBOSE"), std::string::npos) << run.output;
}
}  // namespace

namespace {
// What PRINT # wrote is complete on disk after every kind of end, and the terminal is
// back in its own mode and colours. SIGTERM, SIGHUP and SIGQUIT end the program in order
// at the next statement end or in a wait, with the status 128 + the signal.
TEST_F(trap_routes, EveryEndLeavesFilesCompleteAndTheTerminalRestored) {
  struct end_case {
    const char* what;
    const char* tail;  // after the file is written and "ready" shown
    int signal;        // sent once "ready" shows; 0: none
    const char* keys;  // typed once "ready" shows
    int status;
  };
  const end_case cases[] = {
      {"END", "END\n", 0, "", 0},
      {"an untrapped error", "ERR 5\n", 0, "", 1},
      {"Ctrl+C", "DO\n  N& = N& + 1\nLOOP\n", 0, "\x03", 1},
      {"SIGTERM in a busy loop", "DO\n  N& = N& + 1\nLOOP\n", SIGTERM, "", 128 + SIGTERM},
      {"SIGHUP in SLEEP", "SLEEP 60\n", SIGHUP, "", 128 + SIGHUP},
      {"SIGQUIT in LINE INPUT", "LINE INPUT L$\n", SIGQUIT, "", 128 + SIGQUIT},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "PROG.TVM");
    write_program(std::string("OPEN \"out.txt\" FOR OUTPUT AS #1\nPRINT #1, \"written\"\nCOLOR 14, 1\n"
                              "PRINT \"ready\"\n") + c.tail + "PRINT \"after\"\n");
    const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
    ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
    pty_session run;
    ASSERT_TRUE(run.start(BIN + "/twwinrun", {"PROG.TVM"}, dir.string()));
    ASSERT_TRUE(run.wait_for("ready")) << run.output;
    if (c.signal != 0) run.signal(c.signal);
    if (*c.keys != '\0') run.type(c.keys);
    run.finish();
    EXPECT_EQ(run.exit_status, c.status) << run.output;
    EXPECT_EQ(read_file(dir / "out.txt"), "written\r\n");
    EXPECT_EQ(run.output.find("after"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\x1b[0m", run.output.find("ready")), std::string::npos) << run.output;
    EXPECT_TRUE(run.final_mode.c_lflag & ICANON);
    EXPECT_TRUE(run.final_mode.c_lflag & ECHO);
  }
}

// A program run from the prompt: the signal ends it in order and the shell with it.
TEST_F(trap_routes, SigtermEndsAProgramRunFromThePromptAndTheShell) {
  write_program("OPEN \"out.txt\" FOR OUTPUT AS #1\nPRINT #1, \"written\"\nPRINT \"ready\"\nDO\nLOOP\n");
  pty_session run;
  ASSERT_TRUE(run.start(BIN + "/twbas32", {}, dir.string()));
  ASSERT_TRUE(run.wait_for("Ok> ")) << run.output;
  run.type("RUN prog.bas\r");
  ASSERT_TRUE(run.wait_for("ready")) << run.output;
  run.signal(SIGTERM);
  run.finish();
  EXPECT_EQ(run.exit_status, 128 + SIGTERM) << run.output;
  EXPECT_EQ(read_file(dir / "out.txt"), "written\r\n");
  EXPECT_TRUE(run.final_mode.c_lflag & ICANON);
}

// Ctrl+Z gives the terminal back to the job-control shell in its own mode, colours and
// cursor; "fg" resumes the program with its key-by-key mode, colours (yellow on blue) and
// hidden cursor.
TEST_F(trap_routes, ControlZStopsWithTheTerminalsModeAndResumesWithTheProgramsMode) {
  write_program("COLOR 14, 1: LOCATE , , 0\nPRINT \"ready\"\nDO: K$ = INKEY$: LOOP UNTIL K$ <> \"\"\n"
                "PRINT \"key\"; ASC(K$)\n");
  const process_result made = run_process(BIN + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
  ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
  pty_session run;
  ASSERT_TRUE(run.start("/bin/sh", {"-m", "-c", BIN + "/twwinrun PROG.TVM; echo \"stopped $?\"; read x; fg"},
                        dir.string()));
  ASSERT_TRUE(run.wait_for("ready")) << run.output;
  EXPECT_FALSE(run.mode().c_lflag & ICANON);
  const size_t before_stop = run.output.size();
  run.type("\x1a");
  ASSERT_TRUE(run.wait_for("stopped 148")) << run.output;
  const std::string stopping = run.output.substr(before_stop);
  EXPECT_LT(stopping.find("\x1b[0m\x1b[?25h"), stopping.find("stopped")) << testing::PrintToString(stopping);
  EXPECT_TRUE(run.mode().c_lflag & ICANON);
  EXPECT_TRUE(run.mode().c_lflag & ECHO);
  const size_t before_resume = run.output.size();
  run.type("\r");
  for (int i = 0; i < 50 && (run.mode().c_lflag & ICANON); ++i) pause_ms(100);
  EXPECT_FALSE(run.mode().c_lflag & ICANON);
  run.type("x");  // no Enter: only the program's key-by-key mode delivers it
  ASSERT_TRUE(run.wait_for("key 120")) << run.output;
  const std::string resumed = run.output.substr(before_resume);
  EXPECT_LT(resumed.find("\x1b[93m\x1b[44m\x1b[?25l"), resumed.find("key 120")) << testing::PrintToString(resumed);
}
}  // namespace
