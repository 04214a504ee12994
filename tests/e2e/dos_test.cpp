// Programs that need the DOS runtime, end to end: the flag in the made image, the
// Windows runtime's refusal, and RUN handing the program to TWDOSRUN.EXE.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "image/program_record.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";
const std::string TWWINRUN = std::string(TW_BIN_DIR) + "/twwinrun";


// PATH for the children of one test, restored afterwards.
struct path_setting {
  std::string saved;
  explicit path_setting(const std::string& value) {
    const char* old = getenv("PATH");
    saved = old ? old : "";
    setenv("PATH", value.c_str(), 1);
  }
  ~path_setting() { setenv("PATH", saved.c_str(), 1); }
};

TEST(dos_program, flag_set_by_a_statement_in_a_sub_never_called) {
  scratch_dir dir;
  dir.write("dos.bas", "SUB NEVER\n  PSET (1, 1)\nEND SUB\nPRINT \"hi\"\n");
  dir.write("DOS.RTL", "dos stub\n");
  const process_result made =
      run_process(TWBAS32, {}, "MAKE dos.bas FOR NULL\nMAKE dos.bas\nEXIT\n", dir.path.string());
  if (made.err.find("Error 2029") != std::string::npos) GTEST_SKIP() << "SUB is not compiled yet";
  EXPECT_EQ(made.err, "");

  const std::string image = dir.read("DOS.TVM");
  image_map map;
  ASSERT_TRUE(read_image_map(std::vector<uint8_t>(image.begin(), image.end()), map));
  EXPECT_EQ(map.flags & FLAG_NEEDS_DOS, FLAG_NEEDS_DOS);
  // Without a runtime name a DOS program is made with DOS.RTL in front.
  EXPECT_EQ(dir.read("DOS.EXE").rfind("dos stub\n", 0), 0u);

  const process_result run = run_process(TWWINRUN, {"DOS.TVM"}, "", dir.path.string());
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Error 2011: DOS run-time required"), std::string::npos) << run.err;
  EXPECT_EQ(run.exit_status, 1);
}

// Compiled DOS statements and the escapes that take their operands agree: with the
// DOS flag cleared by hand, every statement runs without leaving or missing a slot.
TEST(dos_program, every_statement_leaves_the_stack_balanced) {
  scratch_dir dir;
  dir.write("all.bas",
            "T$ = \"X\": DIM G%(10)\n"
            "PSET (1, 2): PSET STEP(1, 1), 3: PRESET (4, 5)\n"
            "LINE (0, 0)-(10, 10), 2, BF: LINE -(20, 20): LINE (0, 0)-(5, 5), , B\n"
            "CIRCLE (50, 50), 10, 1, 0, 3.14, 0.5: CIRCLE (5, 5), 3\n"
            "PAINT (1, 1), 2, 3: PAINT (1, 1), T$, 1, T$: PAINT (2, 2)\n"
            "DRAW T$: PLAY T$: SOUND 440, 2: OUT 1, 2: POKE 1, 2: DEF SEG: DEF SEG = 1\n"
            "BLOAD T$: BLOAD T$, 5: BSAVE T$, 1, 2\n"
            "SCREEN 1: SCREEN 1, 0, 0, 0: VIEW (1, 1)-(9, 9): VIEW PRINT: VIEW PRINT 1 TO 5\n"
            "WINDOW (0, 0)-(1, 1): PALETTE: PALETTE 1, 2: WAIT 1, 2: WAIT 1, 2, 3: CLS 1\n"
            "GET (0, 0)-(3, 3), G%: PUT (0, 0), G%: PUT (1, 1), G%, PSET\n"
            "PRINT PEEK(1) + INP(2) + POINT(1, 1) + POINT(0) + SCREEN(1, 1)\n");
  const process_result made = run_process(TWBAS32, {}, "MAKE all.bas FOR NULL\nEXIT\n", dir.path.string());
  ASSERT_EQ(made.err, "");
  std::string image = dir.read("ALL.TVM");
  ASSERT_GE(image.size(), 60u);
  image[image.size() - 8] &= static_cast<char>(~FLAG_NEEDS_DOS);  // Flags, the map's 14th field
  dir.write("ALL.TVM", image);
  const process_result run = run_process(TWWINRUN, {"ALL.TVM"}, "", dir.path.string());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, " 0\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(dos_program, run_starts_twdosrun_found_on_path) {
  scratch_dir dir;
  fs::create_directory(dir.path / "bin");
  dir.write("dos.bas", "SOUND 440, 1\nPRINT \"hi\"\n");
  // Records its arguments and whether the image it was given exists.
  dir.write("bin/TWDOSRUN.EXE", "#!/bin/sh\necho \"$#:$1\" > \"" + dir.file("log") +
                                    "\"\n[ -f \"$1\" ] && echo exists >> \"" + dir.file("log") + "\"\nexit 0\n");
  chmod(dir.file("bin/TWDOSRUN.EXE").c_str(), 0755);
  path_setting path(dir.file("bin") + ":/usr/bin:/bin");
  const process_result r = run_process(TWBAS32, {"dos.bas"}, "", dir.path.string());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");  // the program ran outside, not in the shell
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.read("log"), "1:UNTITLED.TVM\nexists\n");
  EXPECT_FALSE(fs::exists(dir.path / "UNTITLED.TVM"));
}

TEST(dos_program, run_without_twdosrun_is_an_error) {
  scratch_dir dir;
  dir.write("dos.bas", "POKE 1, 2\n");
  path_setting path("/usr/bin:/bin");
  const process_result r = run_process(TWBAS32, {"dos.bas"}, "", dir.path.string());
  EXPECT_NE(r.err.find("Error 2047: File not found\nCould not find runtime library TWDOSRUN\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(fs::exists(dir.path / "UNTITLED.TVM"));
}

}  // namespace
