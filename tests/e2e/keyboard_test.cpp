// The keyboard through the real runtime: INKEY$ and extended keys, INPUT with echo and
// Ctrl+C on a pseudo-terminal (whose mode must come back at exit), and INPUT from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

// The bytes of an image file holding code only; jumps become code fixups.
std::vector<uint8_t> image_of(assembler& a) {
  const std::vector<uint8_t> code = asm_finish(a);
  std::vector<fixup_record> fixups;
  for (const auto& [location, target] : a.references) fixups.push_back({fixup_flags(SEG_CODE, SEG_CODE), location, target});
  std::vector<uint8_t> out;
  image_map map;
  auto section = [&out](const std::vector<uint8_t>& bytes, int32_t& offset, int32_t& size) {
    offset = static_cast<int32_t>(out.size()) + 1;
    size = static_cast<int32_t>(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  section(code, map.code_offset, map.code_size);
  section({}, map.data_offset, map.data_size);
  section(encode_fixups(fixups), map.fix_offset, map.fix_size);
  section({}, map.stmt_offset, map.stmt_size);
  const std::vector<uint8_t> map_bytes = encode_image_map(map);
  out.insert(out.end(), map_bytes.begin(), map_bytes.end());
  return out;
}

void print_long(assembler& a) {  // the LONG on the stack, then a line end
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_LONG);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_NEWLINE);
}

void jump(assembler& a, op code, const std::string& label) {
  asm_push_label(a, label);
  asm_op(a, code);
}

// PRINT 0, then for every key INKEY$ returns: PRINT LEN(k$); k$ (raw), until "q".
std::vector<uint8_t> inkey_program() {
  assembler a = asm_begin(0);
  asm_op(a, op::PUSH16, 0);
  print_long(a);
  asm_esc(a, ESC_STR_NEW);  // k$, kept on the stack
  asm_label(a, "poll");
  asm_esc(a, ESC_STATEMENT_END);
  asm_op(a, op::DUP4);
  asm_esc(a, ESC_INKEY);
  asm_op(a, op::DUP4);
  asm_esc(a, ESC_LEN);
  jump(a, op::JNZ, "got");
  jump(a, op::JMP, "poll");
  asm_label(a, "got");
  asm_op(a, op::DUP4);
  asm_esc(a, ESC_LEN);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_LONG);
  asm_op(a, op::DUP4);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_STRING);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_NEWLINE);
  asm_op(a, op::DUP4);
  asm_esc(a, ESC_ASC);
  asm_op(a, op::PUSH32, 'q');
  asm_op(a, op::SUBL);
  jump(a, op::JNZ, "poll");
  asm_op(a, op::HALT);
  return image_of(a);
}

// Repeats INPUT "?" n : PRINT n for ever; the end of input ends it with an error.
std::vector<uint8_t> input_program() {
  assembler a = asm_begin(0);
  asm_label(a, "again");
  asm_esc(a, ESC_STATEMENT_END);
  asm_esc(a, ESC_INPUT_BEGIN);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_PRINT_QUERY);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_INPUT_LONG);
  print_long(a);
  jump(a, op::JMP, "again");
  return image_of(a);
}

// PRINT 0, one INKEY$ (which shows the output so far), then a loop of empty statements.
std::vector<uint8_t> endless_program() {
  assembler a = asm_begin(0);
  asm_op(a, op::PUSH16, 0);
  print_long(a);
  asm_esc(a, ESC_STR_NEW);
  asm_esc(a, ESC_INKEY);
  asm_label(a, "spin");
  asm_esc(a, ESC_STATEMENT_END);
  jump(a, op::JMP, "spin");
  return image_of(a);
}

class keyboard : public testing::Test {
 protected:
  scratch_dir scratch;
  const std::string dir = scratch.path.string();
  void SetUp() override {
    if (access(TWWINRUN.c_str(), X_OK) != 0) GTEST_SKIP() << "twwinrun is not built";
  }
  void write_image(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/PROG.TVM", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void expect_line_mode(const termios& mode) {
    EXPECT_TRUE(mode.c_lflag & ICANON);
    EXPECT_TRUE(mode.c_lflag & ECHO);
  }
};

TEST_F(keyboard, InkeyReturnsPlainAndExtendedKeysWithoutEcho) {
  write_image(inkey_program());
  pty_session t;
  ASSERT_TRUE(t.start(TWWINRUN, {"PROG.TVM"}, dir));
  ASSERT_TRUE(t.wait_for(" 0\r\n")) << testing::PrintToString(t.output);
  const struct {
    const char* sequence;
    std::string shown;
  } keys[] = {
      {"a", std::string(" 1a")},
      {"\x1bOP", std::string(" 2\0;", 4)},          // F1
      {"\x1b[A", std::string(" 2\0H", 4)},          // Up
      {"\x1b[D", std::string(" 2\0K", 4)},          // Left
      {"\x1b[1;5C", std::string(" 2\0M", 4)},       // Ctrl+Right: the modifier is dropped
      {"\x1b[15~", std::string(" 2\0?", 4)},        // F5
      {"\x1b[24~", std::string(" 2\0\x86", 4)},     // F12
      {"\r", std::string(" 1\r")},                  // Enter
  };
  for (const auto& key : keys) {
    t.type(key.sequence);
    EXPECT_TRUE(t.wait_for(key.shown + "\r\n", 0, 5)) << testing::PrintToString(key.sequence);
  }
  t.type("q");
  t.finish();
  EXPECT_EQ(t.exit_status, 0) << testing::PrintToString(t.output);
  EXPECT_EQ(t.output.find("[A"), std::string::npos) << "a key sequence was echoed";
  expect_line_mode(t.final_mode);
}

TEST_F(keyboard, InputReadsAnEchoedLine) {
  write_image(input_program());
  pty_session t;
  ASSERT_TRUE(t.start(TWWINRUN, {"PROG.TVM"}, dir));
  ASSERT_TRUE(t.wait_for("?"));
  pause_ms(300);  // the runtime switches to line mode after the "?"
  t.type("42\r");
  EXPECT_TRUE(t.wait_for("?42\r\n 42\r\n?")) << testing::PrintToString(t.output);
  pause_ms(300);
  t.type("\x04");  // the end of input
  t.finish();
  EXPECT_NE(t.output.find("End of file"), std::string::npos) << testing::PrintToString(t.output);
  EXPECT_EQ(t.exit_status, 1);
  expect_line_mode(t.final_mode);
}

TEST_F(keyboard, ControlCEndsARunningLoopAndTheTerminalIsRestored) {
  write_image(endless_program());
  pty_session t;
  ASSERT_TRUE(t.start(TWWINRUN, {"PROG.TVM"}, dir));
  ASSERT_TRUE(t.wait_for(" 0\r\n"));
  t.type("\x03");
  t.finish();
  EXPECT_NE(t.output.find("Error 3000: Terminated by control-c"), std::string::npos) << testing::PrintToString(t.output);
  EXPECT_EQ(t.exit_status, 1);
  expect_line_mode(t.final_mode);
}

TEST_F(keyboard, InputFromAPipeEndsWithEndOfFile) {
  write_image(input_program());
  const process_result r = run_process(TWWINRUN, {"PROG.TVM"}, "12X\n-1.5\n7\r\n", dir, 10);
  EXPECT_EQ(r.out, "? 12\n?? 7\n?");
  EXPECT_NE(r.err.find("Redo from start\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error 2043: End of file"), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_status, 1);
}
}  // namespace
