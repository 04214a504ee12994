// Screen control through the real runtime: on a terminal (a pseudo-terminal opened
// here) the sequences arrive in order and the terminal is restored at exit; with
// standard output redirected only the program's text is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "tests/support/assembler.h"
#include "tests/support/pty.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"
#include "vm/escapes.h"

namespace {
const std::string TWWINRUN = std::string(TW_BIN_DIR) + "/twwinrun";

void put_word(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// CLS; LOCATE 5, 10, 0; COLOR 14, 1; PRINT "hi"; END, as an image file's bytes. The
// failing form prints "hi" without a line end and then stops with error 2031.
std::vector<uint8_t> screen_program(bool failing = false) {
  std::vector<uint8_t> data;
  put_word(data, 2);  // descriptor: capacity, length, text block address (fixed up)
  put_word(data, 2);
  put_word(data, 0);
  data.push_back(2);  // the text block: a 16-bit length, then the characters
  data.push_back(0);
  data.push_back('h');
  data.push_back('i');
  assembler a = asm_begin(0);
  asm_esc(a, ESC_CLS);
  asm_op(a, op::PUSH16, 5);
  asm_op(a, op::PUSH16, 10);
  asm_esc(a, ESC_LOCATE);
  asm_op(a, op::PUSH16, 0);
  asm_esc(a, ESC_CURSOR_SHOW);
  asm_op(a, op::PUSH16, 14);
  asm_esc(a, ESC_COLOR_FG);
  asm_op(a, op::PUSH16, 1);
  asm_esc(a, ESC_COLOR_BG);
  asm_op(a, op::PUSH32, 0);
  const uint32_t descriptor_slot = static_cast<uint32_t>(a.bytes.size() - 4);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_STRING);
  if (failing) {
    asm_op(a, op::BREAK);
  } else {
    asm_op(a, op::PUSH16, -1);
    asm_esc(a, ESC_PRINT_NEWLINE);
    asm_op(a, op::HALT);
  }
  const std::vector<uint8_t> code = asm_finish(a);
  const std::vector<fixup_record> fixups = {
      {fixup_flags(SEG_DATA, SEG_CODE), descriptor_slot, 0},
      {fixup_flags(SEG_DATA, SEG_DATA), 8, 12},
  };
  std::vector<uint8_t> out;
  image_map map;
  auto section = [&out](const std::vector<uint8_t>& bytes, int32_t& offset, int32_t& size) {
    offset = static_cast<int32_t>(out.size()) + 1;
    size = static_cast<int32_t>(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  section(code, map.code_offset, map.code_size);
  section(data, map.data_offset, map.data_size);
  section(encode_fixups(fixups), map.fix_offset, map.fix_size);
  section({}, map.stmt_offset, map.stmt_size);
  const std::vector<uint8_t> map_bytes = encode_image_map(map);
  out.insert(out.end(), map_bytes.begin(), map_bytes.end());
  return out;
}

// Runs program in dir on a new 80 x 25 pseudo-terminal and returns every byte it wrote.
std::string run_on_terminal(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  pty_session run;
  if (!run.start(program, args, dir)) return "no pseudo-terminal";
  return run.read_to_end();
}

// Each piece must appear in bytes, in this order.
void expect_in_order(const std::string& bytes, const std::vector<std::string>& pieces) {
  size_t from = 0;
  for (const std::string& piece : pieces) {
    const size_t at = bytes.find(piece, from);
    ASSERT_NE(at, std::string::npos) << testing::PrintToString(piece) << " in " << testing::PrintToString(bytes);
    from = at + piece.size();
  }
}

class terminal : public testing::Test {
 protected:
  scratch_dir scratch;
  const std::string dir = scratch.path.string();
  void SetUp() override {
    if (access(TWWINRUN.c_str(), X_OK) != 0) GTEST_SKIP() << "twwinrun is not built";
    write_image("SCREEN.TVM", screen_program());
    write_image("FAILING.TVM", screen_program(true));
  }
  void write_image(const std::string& name, const std::vector<uint8_t>& image) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
};

TEST_F(terminal, ScreenStatementsReachTheTerminalInOrderAndAreUndoneAtExit) {
  const std::string bytes = run_on_terminal(TWWINRUN, {"SCREEN.TVM"}, dir);
  expect_in_order(bytes, {"\x1b[2J\x1b[H", "\x1b[5;10H", "\x1b[?25l", "\x1b[93m", "\x1b[44m", "hi\r\n",
                          "\x1b[0m", "\x1b[?25h"});
}

// The report of a failed run: on the terminal, white on blue from column 1, and the
// terminal's own colours after it.
TEST_F(terminal, TheErrorReportStartsAtColumnOneInItsColoursAndEndsInTheTerminalsOwn) {
  const std::string shared = run_on_terminal(TWWINRUN, {"FAILING.TVM"}, dir);
  expect_in_order(shared, {"\x1b[44m", "hi", "\x1b[97m\x1b[44m\r\nTVM Address: ", "Error 2031", "\x1b[0m"});

  // Output redirected: the terminal shows standard error alone. It gets no screen
  // control from the program, and the report needs no line end to start at column 1.
  const std::string alone = run_on_terminal("/bin/sh", {"-c", "exec " + TWWINRUN + " FAILING.TVM >out.txt"}, dir);
  EXPECT_EQ(alone.substr(0, 23), "\x1b[97m\x1b[44mTVM Address: ") << testing::PrintToString(alone);
  for (const char* control : {"\x1b[2J", "\x1b[5;10H", "\x1b[?25l", "\x1b[93m"})
    EXPECT_EQ(alone.find(control), std::string::npos) << testing::PrintToString(control);
  expect_in_order(alone, {"Error 2031", "\x1b[0m"});
  std::ifstream out(dir + "/out.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "hi");
}

TEST_F(terminal, RedirectedOutputHoldsOnlyTheText) {
  const process_result r = run_process(TWWINRUN, {"SCREEN.TVM"}, "", dir, 10);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}
}  // namespace
