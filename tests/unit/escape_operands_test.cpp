// Escapes whose operands are missing run to their end as instructions do: each failed
// pop yields 0 and raises 2033, the stack ends where popping everything leaves it (with
// the result pushed), and nothing outside the machine is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/console.h"
#include "rtl/files.h"
#include "tests/support/vm_stack.h"
#include "tests/support/scratch_dir.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/trap.h"

namespace {
namespace fs = std::filesystem;
constexpr uint32_t STACK_BYTES = 4096;

struct escape_entry {
  int16_t number;
  const char* name;
};
const escape_entry ALL_ESCAPES[] = {
#define TW_ESCAPE_ENTRY(id, number, handler) {number, #id},
    TVM_ESCAPES(TW_ESCAPE_ENTRY)
#undef TW_ESCAPE_ENTRY
};

// Escapes that take no operands: nothing to pop, so nothing to fail.
const std::set<int16_t> NO_OPERANDS = {
    ESC_RND,         ESC_CURSORX,    ESC_CURSORY,      ESC_CLS,        ESC_STR_NEW,     ESC_FREEFILE,
    ESC_CLOSE_ALL,   ESC_INPUT_BEGIN, ESC_STATEMENT_END, ESC_RESUME,   ESC_RESUME_NEXT, ESC_ERR,
    ESC_ERL,         ESC_TIMER_ON,   ESC_TIMER_OFF,    ESC_TIMER_STOP, ESC_TIMER,       ESC_RESTART,
    ESC_BEEP,        ESC_DOS_PALETTE, ESC_DOS_VIEW_PRINT, ESC_DOS_WINDOW,
};

// The bytes an escape leaves on an empty stack: its result (PRINT USING gives back the
// file number, the format and the position). Every other escape leaves none.
int result_bytes(int16_t number) {
  static const std::set<int16_t> doubles = {ESC_SIN, ESC_COS, ESC_TAN,        ESC_ATN,         ESC_EXP,
                                            ESC_LOG, ESC_SQR, ESC_ABS_DOUBLE, ESC_VAL,         ESC_INPUT_DOUBLE};
  static const std::set<int16_t> longs = {
      ESC_INT,          ESC_ROUND16,      ESC_FIX,          ESC_ABS_LONG,     ESC_ALLOC,        ESC_REALLOC,
      ESC_LEN,          ESC_STRPTR,       ESC_STR_COMPARE,  ESC_INSTR,        ESC_ASC,          ESC_CVI,
      ESC_CVS,          ESC_ARRAY_DIM,    ESC_ARRAY_ELEMENT, ESC_ARRAY_DATA,  ESC_ARRAY_COUNT,  ESC_ARRAY_ELEMENT_SIZE,
      ESC_ARRAY_LBOUND, ESC_ARRAY_UBOUND, ESC_INPUT_LONG,   ESC_INPUT_SINGLE, ESC_EOF,          ESC_LOF,
      ESC_LOC,          ESC_WIDTH_OF,     ESC_FIELD,        ESC_FIELD_OFFSET, ESC_FIELD_WIDTH,  ESC_USING_END,
      ESC_RETURN_CHECK, ESC_DOS_PEEK,     ESC_DOS_INP,      ESC_DOS_POINT_1,  ESC_DOS_POINT_2,  ESC_DOS_SCREEN_FN};
  static const std::set<int16_t> using_items = {ESC_USING_LONG, ESC_USING_SINGLE, ESC_USING_DOUBLE, ESC_USING_STRING};
  if (doubles.count(number) != 0) return 8;
  if (longs.count(number) != 0) return 4;
  if (using_items.count(number) != 0) return 12;
  return 0;
}

std::vector<std::string> listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())));
  std::sort(names.begin(), names.end());
  return names;
}

class escape_operands : public ::testing::Test {
 protected:
  void SetUp() override {
    test_stack_reset(STACK_BYTES);
    console_capture(&screen, true);
    files_init();
  }
  void TearDown() override {
    close_every_file();
    clear_all_errors();
    trap_reset();
    console_capture(nullptr, false);
  }
  uint32_t top() const { return vm.ss.base + vm.ss.size; }

  std::string screen;
  scratch_dir scratch;
  working_dir inside{scratch.path};
  const fs::path directory = scratch.path;
};

// Every escape with operands, on an empty stack, in a folder holding a file and with
// file number 0 (what a failed pop gives) open for output: 2033, the result pushed, and
// no file written, deleted or renamed, no directory changed, nothing on the screen.
TEST_F(escape_operands, EveryEscapeOnAnEmptyStackRaisesUnderflowAndLeavesOnlyItsResult) {
  push32(test_string("KEEP.TXT"));
  push16(MODE_OUTPUT);
  push16(0);
  push_long(128);
  ASSERT_EQ(run_escape(ESC_OPEN), 0);
  const std::vector<std::string> before = listing(directory);
  for (const escape_entry& e : ALL_ESCAPES) {
    if (NO_OPERANDS.count(e.number) != 0) continue;
    vm.sp = top();
    EXPECT_EQ(run_escape(e.number), ERR_UNDERFLOW) << e.name;
    EXPECT_EQ(top() - vm.sp, static_cast<uint32_t>(result_bytes(e.number))) << e.name;
  }
  EXPECT_EQ(fs::current_path(), directory);
  push16(0);
  ASSERT_EQ(run_escape(ESC_CLOSE), 0);
  EXPECT_EQ(listing(directory), before);
  EXPECT_EQ(screen, "");
}

// A count of operands larger than the stack holds: 2033, every operand that is there
// popped, and the result pushed.
TEST_F(escape_operands, CountsBeyondTheStackPopEverythingThere) {
  struct count_case {
    int16_t number;
    std::vector<int32_t> operands;  // pushed in this order: the last is the top
    uint32_t result;
  };
  const count_case cases[] = {
      {ESC_ARRAY_DIM, {1, 3, 5, 4}, 4},               // lower, upper, 5 dimensions, element size
      {ESC_ARRAY_REDIM, {1, 3, 5, 0}, 0},             // ..., descriptor
      {ESC_ARRAY_ELEMENT, {7, 7, 5, 0}, 4},           // two indices, 5 wanted, descriptor
      {ESC_FIELD, {8, 8, 5, 1}, 4},                   // two widths, 5 members, file 1
      {ESC_FIXED_CLEAR_RECORDS, {2, 8, 5, 8, 1, 0}, 0},  // one member pair, 5 members, size, records, base
  };
  for (const count_case& c : cases) {
    vm.sp = top();
    for (int32_t v : c.operands) push_long(v);
    EXPECT_EQ(run_escape(c.number), ERR_UNDERFLOW) << escape_name(c.number);
    EXPECT_EQ(top() - vm.sp, c.result) << escape_name(c.number);
  }
}

// Error trapping state is program control: a missing operand leaves it as it was, and
// RESUME to a missing target keeps the 2033 instead of leaving the handler.
TEST_F(escape_operands, TrapStatementsKeepTheirStateWhenTheOperandIsMissing) {
  push32(0x1234);
  ASSERT_EQ(run_escape(ESC_ON_ERROR), 0);
  EXPECT_EQ(run_escape(ESC_ON_ERROR), ERR_UNDERFLOW);
  EXPECT_EQ(error_handler_address, 0x1234u);

  in_error_handler = -1;
  vm.ip = 0x40;
  escape_dispatch(ESC_RESUME_AT);
  EXPECT_EQ(current_error_number(false), ERR_UNDERFLOW);
  EXPECT_EQ(in_error_handler, -1);
  EXPECT_EQ(vm.ip, 0x40u);
}
}  // namespace
