// The stated limits of the language: each one either holds, or ends in its numbered
// error, never in a crash. The README lists them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {
// Each case below is a BASIC program that is written to prog.bas in a scratch directory and run
// with twbas32, and standard output, the error report on standard error and the exit status are
// compared with the case. A case with an empty error must end with status 0 and nothing on
// standard error. Any other case must contain its numbered message somewhere in standard error and
// end with status 1.
const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";

// Joins n copies of text; an n of zero or less gives an empty string.
std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(limits, EachLimitHoldsOrEndsInItsNumberedError) {
  struct limit_case {
    const char* what;
    std::string source;
    const char* out;    // standard output of the run
    const char* error;  // in the report on standard error; "" for none
  };
  // The line cases are sized to the limit: the text a$ = " is 6 characters, so 249 x's and the
  // closing quote make 256 and 250 make 257. The nested case is 4 + 125 + 1 + 125 = 255
  // characters. The 80 MB array uses index 10000000 of 8-byte values, and 30000 by 30000 two-byte
  // values is about 1.8 GB. The last case goes one character past the 65535 that the case before
  // it holds.
  const limit_case cases[] = {
      {"a line of 256 characters", "a$ = \"" + std::string(249, 'x') + "\"\nPRINT LEN(a$)\n", " 249\n", ""},
      {"a line of 257 characters", "a$ = \"" + std::string(250, 'x') + "\"\nPRINT LEN(a$)\n", "",
       "Error 2027: Syntax error"},
      {"a comment past column 256", "PRINT 1 ' " + std::string(400, 'c') + "\n", " 1\n", ""},
      {"parentheses nested as deep as a line allows", "x = " + repeated("(", 125) + "1" + repeated(")", 125) + "\nPRINT x\n",
       " 1\n", ""},
      {"10000 nested blocks", repeated("IF 1 THEN\n", 5000) + repeated("FOR i = 1 TO 1\n", 5000) + "PRINT \"in\"\n" +
       repeated("NEXT\n", 5000) + repeated("END IF\n", 5000), "in\n", ""},
      {"endless SUB recursion", "DECLARE SUB r (n%)\nCALL r(0)\nSUB r (n%)\n  CALL r(n% + 1)\nEND SUB\n", "",
       "Error 2034: Overflow"},
      {"endless FUNCTION recursion", "DECLARE FUNCTION f% (n%)\nPRINT f%(0)\nFUNCTION f% (n%)\n  f% = f%(n% + 1)\nEND FUNCTION\n",
       "", "Error 2034: Overflow"},
      {"endless GOSUB", "10 GOSUB 10\n", "", "Error 2034: Overflow"},
      {"an array of 80 MB", "DIM a(10000000) AS DOUBLE\na(10000000) = 1.5\nPRINT a(10000000)\n", " 1.5\n", ""},
      {"an array larger than memory", "n& = 2000000000\nDIM a&(n&)\nPRINT \"never\"\n", "", "Error 1003: Memory error"},
      {"two dimensions larger than memory", "DIM a%(30000, 30000)\nPRINT \"never\"\n", "", "Error 1003: Memory error"},
      {"a string of 65535 characters", "a$ = STRING$(65535, \"s\")\nPRINT LEN(a$)\n", " 65535\n", ""},
      {"a string of 65536 characters", "a$ = STRING$(65535, \"s\") + \"t\"\nPRINT \"never\"\n", "",
       "Error 14: Out of string space"},
  };
  const scratch_dir scratch;
  const fs::path dir = scratch.path;
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream is flushed and closed at the end of this statement, before the run
    // reads the file; each case overwrites the last one's program.
    std::ofstream(dir / "prog.bas") << c.source;
    // The file is named relative to the working directory given as the fourth argument.
    const process_result r = run_process(TWBAS32, {"prog.bas"}, "", dir.string(), 60);
    EXPECT_EQ(r.out, c.out);
    if (*c.error == '\0') {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exit_status, 0);
    } else {
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      EXPECT_EQ(r.exit_status, 1);
    }
  }
}
}  // namespace
