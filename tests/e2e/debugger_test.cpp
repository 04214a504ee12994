// DEBUG and twbas32 --debug driven with scripted commands on standard input, and on a
// pseudo-terminal where the program's screen and the prompt share one terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/pty.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The only binary these tests drive; DEBUG runs inside it.
const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";

// A SUB with a record parameter and a local, a recursive FUNCTION, a loop, a
// half-written line read back with CURSORX, and an untrapped error at line 20.
const char* const PROGRAM =
    "TYPE rec\n"
    "  x AS INTEGER\n"
    "  tag AS STRING * 4\n"
    "END TYPE\n"
    "DECLARE SUB show (p AS rec, n%)\n"
    "DECLARE FUNCTION fact& (n%)\n"
    "DIM pts(3) AS rec\n"
    "DIM counts%(5)\n"
    "pts(2).x = 7\n"
    "pts(2).tag = \"ab\"\n"
    "counts%(3) = 42\n"
    "CALL show(pts(2), 3)\n"
    "total& = fact&(5)\n"
    "FOR i% = 1 TO 3\n"
    "  total& = total& + i%\n"
    "NEXT\n"
    "PRINT \"ab\";\n"
    "c% = CURSORX\n"
    "PRINT c%; total&\n"
    "PRINT counts%(9)\n"
    "END\n"
    "\n"
    "SUB show (p AS rec, n%)\n"
    "  DIM k%\n"
    "  k% = n% * 2\n"
    "  PRINT \"show\"; p.x; k%\n"
    "END SUB\n"
    "\n"
    "FUNCTION fact& (n%)\n"
    "  IF n% <= 1 THEN\n"
    "    fact& = 1\n"
    "  ELSE\n"
    "    fact& = n% * fact&(n% - 1)\n"
    "  END IF\n"
    "END FUNCTION\n";

// Each test starts with dbg.bas already written to a fresh scratch directory.
class debugger : public testing::Test {
 protected:
  scratch_dir scratch;
  const std::string dir = scratch.path.string();
  void SetUp() override { write("dbg.bas", PROGRAM); }
  void write(const std::string& name, const std::string& text) { scratch.write(name, text); }
};

// The whole session is compared character for character, and each scripted command appears after
// its "Debug> " prompt.
TEST_F(debugger, ScriptedSessionThroughEveryCommand) {
  const std::string script =
      "help\n"
      "break show\n"
      "b 13\n"
      "breaks\n"
      "c\n"
      "print n%\n"
      "p p.tag\n"
      "n\n"
      "p k%\n"
      "where\n"
      "list\n"
      "finish\n"
      "delete 2\n"
      "next\n"  // over the recursive FUNCTION
      "p total&\n"
      "p counts%(3)\n"
      "p pts(2)\n"
      "set counts%(3) = counts%(3) + 1\n"
      "p nosuch\n"
      "set k% = 1\n"
      "watch total&\n"
      "c\n"
      "\n"  // Enter: continue again
      "d 3\n"
      "break dbg.bas:18\n"
      "c\n"
      "s\n"
      "p c%\n"
      "c\n"
      "p i%\n"
      "c\n";
  // --debug with the script as standard input; the first stop is at the first executable line, 7.
  const process_result r = run_process(TWBAS32, {"--debug", "dbg.bas"}, script, dir);
  EXPECT_EQ(r.out,
            "[dbg.bas:7] DIM pts(3) AS rec\n"
            "Debug> help\n"
            "Debugger commands (short forms in brackets):\n"
            "  break LINE | FILE:LINE | NAME  [b]  stop at a line, or in a SUB or FUNCTION\n"
            "  delete N                       [d]  remove breakpoint or watch N\n"
            "  breaks                         [i]  list the breakpoints and watches\n"
            "  step                           [s]  run to the next statement, into calls\n"
            "  next                           [n]  run to the next statement, over calls\n"
            "  finish                         [f]  run until the current procedure returns\n"
            "  continue                       [c]  run to a breakpoint, a watch or the end\n"
            "  print EXPR                     [p]  show a value\n"
            "  set VAR = EXPR                 [v]  change a variable or an array element\n"
            "  watch VAR                      [a]  stop when a value changes\n"
            "  where                          [w]  show the calls that led here\n"
            "  list [LINE]                    [l]  show the source around a line\n"
            "  quit                           [q]  end the program\n"
            "  help                           [h]  show this list\n"
            "Enter repeats the last step, next, finish or continue.\n"
            "Debug> break show\n"
            "Breakpoint 1 at SHOW (dbg.bas:25)\n"
            "Debug> b 13\n"
            "Breakpoint 2 at dbg.bas:13\n"
            "Debug> breaks\n"
            "1  breakpoint at SHOW (dbg.bas:25)\n"
            "2  breakpoint at dbg.bas:13\n"
            "Debug> c\n"
            "Breakpoint 1\n"
            "[dbg.bas:25]   k% = n% * 2\n"
            "Debug> print n%\n"
            "n% = 3\n"
            "Debug> p p.tag\n"
            "p.tag = \"ab  \"\n"
            "Debug> n\n"
            "[dbg.bas:26]   PRINT \"show\"; p.x; k%\n"
            "Debug> p k%\n"
            "k% = 6\n"
            "Debug> where\n"
            "#0  SHOW  [dbg.bas:26]\n"
            "#1  PROGRAM  [dbg.bas:12]\n"
            "Debug> list\n"
            "     22  \n"
            "     23  SUB show (p AS rec, n%)\n"
            "     24    DIM k%\n"
            "     25    k% = n% * 2\n"
            "=>   26    PRINT \"show\"; p.x; k%\n"
            "     27  END SUB\n"
            "     28  \n"
            "     29  FUNCTION fact& (n%)\n"
            "     30    IF n% <= 1 THEN\n"
            "     31      fact& = 1\n"
            "Debug> finish\n"
            "show 7 6\n"
            "Breakpoint 2\n"
            "[dbg.bas:13] total& = fact&(5)\n"
            "Debug> delete 2\n"
            "Deleted 2\n"
            "Debug> next\n"
            "[dbg.bas:14] FOR i% = 1 TO 3\n"
            "Debug> p total&\n"
            "total& = 120\n"
            "Debug> p counts%(3)\n"
            "counts%(3) = 42\n"
            "Debug> p pts(2)\n"
            "pts(2) = {X = 7, TAG = \"ab  \"}\n"
            "Debug> set counts%(3) = counts%(3) + 1\n"
            "counts%(3) = 43\n"
            "Debug> p nosuch\n"
            "Unknown name: NOSUCH\n"
            "Debug> set k% = 1\n"
            "Unknown name: K%\n"
            "Debug> watch total&\n"
            "Watch 3: total& = 120\n"
            "Debug> c\n"
            "Watch 3: total& = 121 (was 120)\n"
            "[dbg.bas:16] NEXT\n"
            "Debug> \n"
            "Watch 3: total& = 123 (was 121)\n"
            "[dbg.bas:16] NEXT\n"
            "Debug> d 3\n"
            "Deleted 3\n"
            "Debug> break dbg.bas:18\n"
            "Breakpoint 4 at dbg.bas:18\n"
            "Debug> c\n"
            "ab\n"
            "Breakpoint 4\n"
            "[dbg.bas:18] c% = CURSORX\n"
            "Debug> s\n"
            "[dbg.bas:19] PRINT c%; total&\n"
            "Debug> p c%\n"
            "c% = 3\n"  // the prompt between the two statements did not move the program's cursor
            "Debug> c\n"
            " 3 126\n"
            "Error 2037: Invalid subscript\n"
            "[dbg.bas:20] PRINT counts%(9)\n"
            "Debug> p i%\n"
            "i% = 4\n"
            "Debug> c\n"
            "The program cannot go on after an error it does not trap.\n");
  // The untrapped error is still reported as without the debugger.
  EXPECT_NE(r.err.find("[dbg.bas:20] PRINT counts%(9)\nError 2037: Invalid subscript"), std::string::npos) << r.err;
  // An untrapped error under the debugger still ends the process with status 1.
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(debugger, CommandsThatCannotBeCarriedOutSaySo) {
  // Each command fails before any program line runs. That is why counts% is not yet dimensioned
  // and the program's first statement is still pending when q ends it.
  const std::string script =
      "break 99\n"
      "break nosuch\n"
      "break other.bas:3\n"
      "delete 7\n"
      "finish\n"
      "print\n"
      "p 1 +\n"
      "p counts%(1)\n"
      "p \"a\" + 1\n"
      "set total& = \"x\"\n"
      "frobnicate\n"
      "q\n";
  const process_result r = run_process(TWBAS32, {"--debug", "dbg.bas"}, script, dir);
  EXPECT_EQ(r.out,
            "[dbg.bas:7] DIM pts(3) AS rec\n"
            "Debug> break 99\n"
            "No statement at or after line 99\n"
            "Debug> break nosuch\n"
            "No SUB or FUNCTION named nosuch\n"
            "Debug> break other.bas:3\n"
            "No source file other.bas\n"
            "Debug> delete 7\n"
            "No breakpoint or watch 7\n"
            "Debug> finish\n"
            "Not inside a SUB or FUNCTION\n"
            "Debug> print\n"
            "What to print? (help shows the commands)\n"
            "Debug> p 1 +\n"
            "Syntax error\n"
            "Debug> p counts%(1)\n"  // not dimensioned before line 8 runs
            "Invalid subscript\n"
            "Debug> p \"a\" + 1\n"
            "Type mismatch\n"
            "Debug> set total& = \"x\"\n"
            "Type mismatch\n"
            "Debug> frobnicate\n"
            "Unknown command: frobnicate (help lists the commands)\n"
            "Debug> q\n");
  EXPECT_EQ(r.err, "");  // quit ends the program without a report
  // Quitting from the debugger gives status 0.
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(debugger, WatchOnALocalEndsWithItsProcedure) {
  const process_result r =
      run_process(TWBAS32, {"--debug", "dbg.bas"}, "break show\nc\nwatch k%\nc\nc\nbreaks\nq\n", dir);
  EXPECT_EQ(r.out,
            "[dbg.bas:7] DIM pts(3) AS rec\n"
            "Debug> break show\n"
            "Breakpoint 1 at SHOW (dbg.bas:25)\n"
            "Debug> c\n"
            "Breakpoint 1\n"
            "[dbg.bas:25]   k% = n% * 2\n"
            "Debug> watch k%\n"
            "Watch 2: k% = 0\n"
            "Debug> c\n"
            "Watch 2: k% = 6 (was 0)\n"
            "[dbg.bas:26]   PRINT \"show\"; p.x; k%\n"
            "Debug> c\n"
            "show 7 6\n"
            "Watch 2: k% is gone: its procedure has returned\n"
            "[dbg.bas:13] total& = fact&(5)\n"
            "Debug> breaks\n"
            "1  breakpoint at SHOW (dbg.bas:25)\n"
            "Debug> q\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(debugger, DebugCommandOfTheShellReturnsToItsPrompt) {
  // DEBUG from the shell's own prompt. quit returns to "Ok> ", and EXIT then ends the shell with
  // status 0.
  const process_result r = run_process(TWBAS32, {}, "DEBUG dbg.bas\nquit\nEXIT\n", dir);
  // The debugger's first line starts below the prompt the command was typed at.
  EXPECT_NE(r.out.find("Ok> \n[dbg.bas:7] DIM pts(3) AS rec\nDebug> quit\nOk> "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(debugger, TrappedErrorsAndProgramOutputAreAsWithoutTheDebugger) {
  write("trap.bas",
        "ON ERROR GOTO handler\n"
        "x% = 1 \\ 0\n"
        "PRINT \"after\"; x%\n"
        "END\n"
        "handler:\n"
        "PRINT \"trapped\"; ERR\n"
        "RESUME NEXT\n");
  const process_result plain = run_process(TWBAS32, {"trap.bas"}, "", dir);
  // A single c runs to the end, so the debugged output must be the plain output after the first
  // stop line and the echoed c.
  const process_result debugged = run_process(TWBAS32, {"--debug", "trap.bas"}, "c\n", dir);
  // The plain run is asserted first, so a wrong baseline cannot make the comparison below pass.
  ASSERT_EQ(plain.out, "trapped 2048\nafter 0\n");
  EXPECT_EQ(debugged.out, "[trap.bas:1] ON ERROR GOTO handler\nDebug> c\n" + plain.out);
  EXPECT_EQ(debugged.err, plain.err);
  EXPECT_EQ(debugged.exit_status, 0);
}

// On a terminal: the program's coloured output and INPUT, the prompt in plain colours
// between them, and Ctrl+C back to the prompt, both inside an INPUT and in an endless loop.
TEST_F(debugger, SharesTheTerminalWithTheProgram) {
  write("screen.bas",
        "COLOR 14\n"
        "PRINT \"hello\"\n"
        "INPUT \"name\"; n$\n"
        "PRINT \"hi \"; n$\n"
        "DO\n"
        "  i& = i& + 1\n"
        "LOOP\n");
  // The program and its debugger share one pseudo-terminal, as they would on a real console.
  pty_session t;
  ASSERT_TRUE(t.start(TWBAS32, {"--debug", "screen.bas"}, dir));
  ASSERT_TRUE(t.wait_for("Debug> ")) << testing::PrintToString(t.output);
  pause_ms(300);  // the prompt switches the terminal to line mode after it is shown
  t.type("c\r");
  ASSERT_TRUE(t.wait_for("hello\r\nname?")) << testing::PrintToString(t.output);
  pause_ms(300);
  t.type("\x03");  // inside the INPUT: back to the start of that statement
  ASSERT_TRUE(t.wait_for("Interrupted\r\n[screen.bas:3] INPUT \"name\"; n$\r\nDebug> ")) << testing::PrintToString(t.output);
  // Only output after this point is searched, because the earlier "name?" would otherwise satisfy
  // the wait at once.
  const size_t again = t.output.size();
  pause_ms(300);
  t.type("c\r");
  ASSERT_TRUE(t.wait_for("name?", again)) << testing::PrintToString(t.output);
  pause_ms(300);
  t.type("Ann\r");
  ASSERT_TRUE(t.wait_for("hi Ann\r\n")) << testing::PrintToString(t.output);
  pause_ms(200);
  // This Ctrl+C arrives during the endless DO loop rather than an INPUT.
  t.type("\x03");
  const size_t in_loop = t.output.size();
  ASSERT_TRUE(t.wait_for("Interrupted\r\n[screen.bas:", in_loop)) << testing::PrintToString(t.output);  // line 6 or 7
  ASSERT_TRUE(t.wait_for("Debug> ", in_loop)) << testing::PrintToString(t.output);
  pause_ms(300);
  t.type("p n$\r");
  EXPECT_TRUE(t.wait_for("n$ = \"Ann\"\r\nDebug> ")) << testing::PrintToString(t.output);
  pause_ms(300);
  t.type("q\r");
  t.finish();
  EXPECT_EQ(t.exit_status, 0) << testing::PrintToString(t.output);
  // The program's yellow is in force for its text; the debugger's lines are in plain
  // colours, and the yellow comes back before the program writes again.
  const std::string& out = t.output;
  // The escape that COLOR 14 produced comes just before the program's "hello".
  EXPECT_NE(out.find("\x1b[93mhello"), std::string::npos) << testing::PrintToString(out);
  // Plain colours are restored between the program's last text and the debugger's "Interrupted".
  EXPECT_NE(out.find("hi Ann\r\n\x1b[0mInterrupted"), std::string::npos) << testing::PrintToString(out);
  // The program's colour is put back right after the debugger reads q, before the program would
  // write again.
  EXPECT_NE(out.find("Debug> q\r\n\x1b[93m"), std::string::npos) << testing::PrintToString(out);
}

}  // namespace
