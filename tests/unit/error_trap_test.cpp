// The ON ERROR dispatch and the error report at the machine level.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/console.h"
#include "tests/support/assembler.h"
#include "tests/support/scratch_dir.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/interp.h"
#include "vm/memory.h"
#include "vm/trap.h"

namespace fs = std::filesystem;

namespace {
class error_trap : public testing::Test {
 protected:
  void SetUp() override { trap_reset(); }
  void TearDown() override {
    clear_all_errors();
    trap_reset();
  }
};

// The handler takes the error with the stack as the last statement end left it, and an
// error inside the handler is not offered again.
TEST_F(error_trap, HandlerGetsTheStatementStackAndIsNotReentered) {
  assembler a = asm_begin(test_machine_reset());
  asm_push_label(a, "handler");
  asm_esc(a, ESC_ON_ERROR);
  asm_esc(a, ESC_STATEMENT_END);
  asm_op(a, op::PUSH32, 7);  // operands left behind by the failing statement
  asm_op(a, op::PUSH8, 1);
  asm_op(a, op::PUSH8, 0);
  asm_op(a, op::DIVL);
  asm_op(a, op::HALT);
  asm_label(a, "handler");
  asm_op(a, op::PUSH8, 0);
  asm_esc(a, ESC_RAISE);  // ERR 0 raises nothing
  asm_op(a, op::PUSH16, 57);
  asm_esc(a, ESC_RAISE);
  test_machine_load(asm_finish(a));
  const uint32_t empty = vm.sp;

  vm_run(-1);
  ASSERT_EQ(current_error_number(false), ERR_DIVISION_BY_ZERO);
  ASSERT_TRUE(trap_offer_error());
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(vm.sp, empty);
  EXPECT_EQ(vm.ip, asm_address(a, "handler"));
  esc_err();
  EXPECT_EQ(pop_long(), ERR_DIVISION_BY_ZERO);

  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_DEVICE_IO);
  EXPECT_FALSE(trap_offer_error());
  EXPECT_EQ(current_error_number(false), ERR_DEVICE_IO);
}

TEST_F(error_trap, NormalEndIsNeverTrapped) {
  assembler a = asm_begin(test_machine_reset());
  asm_push_label(a, "handler");
  asm_esc(a, ESC_ON_ERROR);
  asm_label(a, "handler");
  asm_op(a, op::HALT);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_FALSE(trap_offer_error());
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
}

// An error at the third byte of the code: offset 2 in the file and on the console, and
// both error records empty afterwards.
TEST_F(error_trap, ReportShowsTheOffsetAndClearsTheError) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::NOP);
  asm_op(a, op::NOP);
  asm_byte(a, 0xFF);  // no such opcode
  test_machine_load(asm_finish(a));
  vm_run(-1);
  ASSERT_EQ(current_error_number(false), ERR_ILLEGAL_OPERATION);

  std::string screen, report;
  {
    const scratch_dir dir;
    const working_dir inside(dir.path);
    console_capture(&screen, false);
    write_error_report();
    console_capture(nullptr, false);
    report = dir.read("TWERROR.TXT");
  }

  EXPECT_EQ(screen, "TVM Address: 00000002\nError 2035: Illegal operation\n");
  EXPECT_NE(report.find("     Code:    2035\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("     Offset: 00000002\r\nError message: \r\n"), std::string::npos) << report;
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(current_error_number(true), 0);
}
// A report file that cannot be written leaves the console part and still clears the error.
TEST_F(error_trap, UnwritableReportFileStillShowsTheConsolePart) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::PUSH16, 61);
  asm_esc(a, ESC_RAISE);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  std::string screen;
  {
    const scratch_dir dir;
    fs::create_directories(dir.path / "TWERROR.TXT");  // a directory where the file should go
    const working_dir inside(dir.path);
    console_capture(&screen, false);
    write_error_report();
    console_capture(nullptr, false);
  }
  EXPECT_EQ(screen, "TVM Address: 00000003\nError 61: Disk is full\n");
  EXPECT_FALSE(error_pending());
}
}  // namespace
