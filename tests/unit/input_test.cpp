// Channel input through its escapes: the item parser on typed lines, numeric items with
// "Redo from start", the end of input, the DATA list with RESTORE, INPUT$ and file lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/keyboard.h"
#include "rtl/files.h"
#include "rtl/input.h"
#include "rtl/strings.h"
#include "tests/support/assembler.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/interp.h"
#include "vm/memory.h"

namespace {
class input : public ::testing::Test {
 protected:
  void SetUp() override {
    code_base = test_machine_reset();
    test_machine_load({});
    console_capture(&screen, false);
    files_init();
    keyboard_test_input(&typed);
    begin_console_input();
  }
  void TearDown() override {
    keyboard_test_input(nullptr);
    close_every_file();
    clear_all_errors();
    console_capture(nullptr, false);
    if (!file_name.empty()) std::remove(file_name.c_str());
  }

  // What ESC_INPUT_BEGIN does to the console's line: the next item reads a new line.
  static void begin_console_input() {
    channels[CONSOLE_CHANNEL].position = 1;
    channels[CONSOLE_CHANNEL].length = 0;
  }
  static int16_t take_error() {
    const int16_t e = current_error_number(false);
    clear_all_errors();
    return e;
  }
  static std::string read_string(int32_t f, int16_t escape) {
    const uint32_t target = string_new();
    push32(target);
    push16(f);
    escape_dispatch(escape);
    return string_get(target);
  }
  static int32_t read_long(int32_t f) {
    push16(f);
    escape_dispatch(ESC_INPUT_LONG);
    return pop_long();
  }
  // A DATA list in the store: (tag, text) entries, then the end tag.
  static uint32_t data_list(const std::vector<std::pair<uint32_t, std::string>>& entries) {
    std::string bytes;
    auto word = [&bytes](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    for (const auto& [tag, text] : entries) {
      word(tag, 4);
      word(static_cast<uint32_t>(text.size()), 2);
      bytes += text;
    }
    word(0, 4);
    const uint32_t at = heap_alloc(static_cast<uint32_t>(bytes.size()));
    mem_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return at;
  }
  static void data_init(uint32_t list) {
    push32(list);
    escape_dispatch(ESC_DATA_INIT);
  }
  static void restore(uint32_t target) {
    push32(target);
    escape_dispatch(ESC_RESTORE);
  }

  uint32_t code_base = 0;
  std::string typed;
  std::string screen;
  std::string file_name;
};

TEST_F(input, ItemsAreSplitAsTyped) {
  struct item_case {
    const char* typed;
    std::vector<std::string> items;
  };
  const item_case cases[] = {
      {"\"say \"\"hi\"\", ok\"\n", {"say \"hi\", ok"}},
      {"  abc  \n", {"abc  "}},
      {"a, b ,c\n", {"a", "b ", "c"}},
      {"\"x\"   , y\n", {"x", "y"}},
      {"\"\",\"unclosed\n", {"", "unclosed"}},
      {"mid\"q,r\"\n", {"mid\"q,r\""}},
      {"\n", {""}},              // an empty line is one empty item
      {"   \nz\n", {"z"}},       // a line of blanks is skipped
      {"1,\n2\n", {"1", "2"}},   // the item after a final comma is on the next line
  };
  for (const item_case& c : cases) {
    SCOPED_TRACE(c.typed);
    typed = c.typed;
    begin_console_input();
    std::vector<std::string> got;
    for (size_t i = 0; i < c.items.size(); ++i) got.push_back(input_next_item(CONSOLE_FILE, false));
    EXPECT_EQ(take_error(), 0);
    EXPECT_EQ(got, c.items);
    EXPECT_EQ(typed, "");
  }
  // Only a refill after a non-empty line shows the continuation mark.
  EXPECT_EQ(screen, "??");

  typed = "a, \"b\"  \n";
  begin_console_input();
  EXPECT_EQ(input_next_item(CONSOLE_FILE, true), "a, \"b\"  ");
  typed = "\"ab\"c\n";
  begin_console_input();
  EXPECT_EQ(input_next_item(CONSOLE_FILE, false), "ab");
  EXPECT_EQ(take_error(), ERR_SYNTAX);
}

// INPUT into one numeric variable, with an extra value below f standing for the
// variable's address, as the compiler leaves it.
TEST_F(input, BadNumbersAtTheKeyboardStartTheStatementAgain) {
  struct number_case {
    int16_t escape;
    const char* typed;
    double value;
    int redos;
  };
  const number_case cases[] = {
      {ESC_INPUT_LONG, "12X\n", 12, 0},         {ESC_INPUT_LONG, "-1.5\n5\n", 5, 1},
      {ESC_INPUT_LONG, "2.5\n", 2, 0},          {ESC_INPUT_LONG, "3.5\n", 4, 0},
      {ESC_INPUT_LONG, "&HFF\n", 255, 0},       {ESC_INPUT_LONG, "\n", 0, 0},
      {ESC_INPUT_LONG, "\"1\"x\n1E5\n7\n", 7, 2}, {ESC_INPUT_SINGLE, "1.5\n", 1.5, 0},
      {ESC_INPUT_DOUBLE, "1.2.3\n0.25\n", 0.25, 1},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.typed);
    assembler a = asm_begin(code_base);
    asm_esc(a, ESC_INPUT_BEGIN);
    asm_op(a, op::PUSH16, 77);
    asm_op(a, op::PUSH16, -1);
    asm_esc(a, c.escape);
    asm_op(a, op::HALT);
    test_machine_load(asm_finish(a));
    typed = c.typed;
    screen.clear();
    vm_run(-1);
    EXPECT_EQ(take_error(), ERR_PROGRAM_TERMINATED);
    double value = c.escape == ESC_INPUT_LONG ? pop_long() : c.escape == ESC_INPUT_SINGLE ? pop_single() : pop_double();
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(pop_long(), 77);  // nothing left over from the runs that were redone
    EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);
    std::string expected;
    for (int i = 0; i < c.redos; ++i) expected += "Redo from start\n";
    EXPECT_EQ(screen, expected);
  }
}

TEST_F(input, EndOfInputIsAnErrorNotABadNumber) {
  assembler a = asm_begin(code_base);
  asm_esc(a, ESC_INPUT_BEGIN);
  asm_op(a, op::PUSH16, -1);
  asm_esc(a, ESC_INPUT_LONG);
  asm_op(a, op::HALT);
  test_machine_load(asm_finish(a));
  typed = "x1.5\n";  // a bad number, then the input ends
  vm_run(-1);
  EXPECT_EQ(take_error(), ERR_END_OF_FILE);
  EXPECT_EQ(screen, "Redo from start\n");

  typed = "";
  begin_console_input();
  EXPECT_EQ(read_string(CONSOLE_FILE, ESC_LINE_INPUT), "");
  EXPECT_EQ(take_error(), ERR_END_OF_FILE);
}

TEST_F(input, InputCharsTakesTheLineEndAsCarriageReturnAndLineFeed) {
  auto input_chars = [](int32_t n, int32_t f) {
    const uint32_t result = string_new();
    push32(result);
    push_long(n);
    push16(f);
    escape_dispatch(ESC_INPUT_CHARS);
    return string_get(result);
  };
  typed = "ab\ncdef\n";
  EXPECT_EQ(input_chars(3, CONSOLE_FILE), "ab\r");
  EXPECT_EQ(input_chars(6, CONSOLE_FILE), "cdef\r\n");
  EXPECT_EQ(take_error(), 0);
  EXPECT_EQ(input_chars(2, CONSOLE_FILE), "");
  EXPECT_EQ(take_error(), ERR_END_OF_FILE);
}

TEST_F(input, ReadWalksTheDataListAndRestoreMovesItsPointer) {
  const uint32_t list = data_list({{100, "1, two ,\"3,x\""}, {200, "   "}, {300, "4,1E5"}});
  data_init(list);
  EXPECT_EQ(read_long(DATA_FILE), 1);
  EXPECT_EQ(read_string(DATA_FILE, ESC_INPUT_STRING), "two ");
  EXPECT_EQ(read_string(DATA_FILE, ESC_INPUT_STRING), "3,x");
  EXPECT_EQ(read_long(DATA_FILE), 4);  // the entry of blanks holds no item
  EXPECT_EQ(take_error(), 0);
  read_long(DATA_FILE);
  EXPECT_EQ(take_error(), ERR_TYPE_MISMATCH);  // no second chance outside the keyboard
  read_long(DATA_FILE);
  EXPECT_EQ(take_error(), ERR_OUT_OF_DATA);

  restore(200);
  EXPECT_EQ(read_long(DATA_FILE), 4);
  restore(0);
  EXPECT_EQ(read_long(DATA_FILE), 1);
  EXPECT_EQ(take_error(), 0);
  restore(250);  // not the start of a DATA statement
  EXPECT_EQ(take_error(), ERR_OUT_OF_DATA);

  // A program without DATA statements starts without error and has nothing to read.
  data_init(data_list({}));
  EXPECT_EQ(take_error(), 0);
  read_long(DATA_FILE);
  EXPECT_EQ(take_error(), ERR_OUT_OF_DATA);
  restore(0);
  EXPECT_EQ(take_error(), ERR_OUT_OF_DATA);
}

TEST_F(input, FileLinesShareOneBufferAndEndWithError) {
  char name[] = "/tmp/tw_input_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  file_name = name;
  std::ofstream(file_name, std::ios::binary) << "1,2\r\n\r\nrest \"of\" line\nlast";
  const uint32_t descriptor = string_new();
  string_set(descriptor, file_name);
  push32(descriptor);
  push16(MODE_INPUT);
  push16(1);
  push_long(128);
  escape_dispatch(ESC_OPEN);
  ASSERT_EQ(take_error(), 0);

  EXPECT_EQ(read_long(1), 1);
  EXPECT_EQ(channel_info(1, INFO_EOF), 0);
  EXPECT_EQ(read_string(1, ESC_LINE_INPUT), "2");  // the rest of the line INPUT # began
  EXPECT_EQ(read_string(1, ESC_LINE_INPUT), "");
  EXPECT_EQ(read_string(1, ESC_LINE_INPUT), "rest \"of\" line");
  EXPECT_EQ(channel_info(1, INFO_EOF), 0);
  EXPECT_EQ(read_string(1, ESC_LINE_INPUT), "last");
  EXPECT_EQ(channel_info(1, INFO_EOF), -1);
  EXPECT_EQ(take_error(), 0);
  read_string(1, ESC_LINE_INPUT);
  EXPECT_EQ(take_error(), ERR_END_OF_FILE);

  // SEEK drops the look-ahead: reading starts again where the file now stands.
  push_long(8);
  push16(1);
  escape_dispatch(ESC_SEEK);
  EXPECT_EQ(read_string(1, ESC_LINE_INPUT), "rest \"of\" line");
  EXPECT_EQ(take_error(), 0);
}
}  // namespace

namespace {
TEST_F(input, ATypedLineTooLongForAStringRaises14AndKeepsTheTarget) {
  for (const int16_t escape : {ESC_INPUT_STRING, ESC_LINE_INPUT}) {
    SCOPED_TRACE(escape);
    typed = std::string(65536, 'k') + "\n";
    begin_console_input();
    const uint32_t target = string_new();
    string_set(target, "kept");
    push32(target);
    push16(CONSOLE_FILE);
    escape_dispatch(escape);
    EXPECT_EQ(take_error(), ERR_OUT_OF_STRING_SPACE);
    EXPECT_EQ(string_get(target), "kept");
  }
}
}  // namespace
