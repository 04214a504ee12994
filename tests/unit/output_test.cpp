// PRINT, WRITE, TAB and WIDTH on the console and in files, and the screen escapes as
// the terminal receives them, all driven through the data stack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "host/console.h"
#include "rtl/files.h"
#include "rtl/output.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "tests/support/vm_stack.h"

namespace {
namespace fs = std::filesystem;
constexpr uint32_t STACK_BYTES = 4096;

class channel_output : public ::testing::Test {
 protected:
  void SetUp() override {
    test_stack_reset(STACK_BYTES);
    console_capture(&screen, false);
    files_init();
  }
  void TearDown() override {
    close_every_file();
    clear_all_errors();
    console_capture(nullptr, false);
  }

  static uint32_t text(std::string_view s) { return test_string(s); }
  static int16_t run(int16_t number) { return run_escape(number); }

  // One PRINT or WRITE item as the compiler pushes it: the value, then f on top.
  using item = std::variant<int32_t, float, double, std::string>;
  static int16_t print(int32_t f, const item& value, bool write = false) {
    int16_t number;
    if (const int32_t* x = std::get_if<int32_t>(&value)) {
      push_long(*x);
      number = write ? ESC_WRITE_LONG : ESC_PRINT_LONG;
    } else if (const float* s = std::get_if<float>(&value)) {
      push_single(*s);
      number = write ? ESC_WRITE_SINGLE : ESC_PRINT_SINGLE;
    } else if (const double* d = std::get_if<double>(&value)) {
      push_double(*d);
      number = write ? ESC_WRITE_DOUBLE : ESC_PRINT_DOUBLE;
    } else {
      push32(text(std::get<std::string>(value)));
      number = write ? ESC_WRITE_STRING : ESC_PRINT_STRING;
    }
    push16(f);
    return run(number);
  }
  static int16_t plain(int16_t number, int32_t f) {
    push16(f);
    return run(number);
  }
  static int16_t width(int32_t f, int32_t n) {
    push_long(n);
    push16(f);
    return run(ESC_WIDTH_CHANNEL);
  }
  static std::string tab(int32_t n) {
    const uint32_t result = text("");
    push32(result);
    push_long(n);
    push16(-1);
    escape_dispatch(ESC_TAB);
    return string_get(result);
  }
  static int32_t console_column_tracked() { return channels[CONSOLE_CHANNEL].column; }

  std::string screen;
};

TEST_F(channel_output, PrintItemsAndZones) {
  // PRINT 1; -2; "x"
  print(-1, 1);
  print(-1, -2);
  print(-1, std::string("x"));
  plain(ESC_PRINT_NEWLINE, -1);
  EXPECT_EQ(screen, " 1-2x\n");
  EXPECT_EQ(console_column_tracked(), 1);

  // PRINT "a", "b", then a comma at column 14 pads a whole zone.
  screen.clear();
  print(-1, std::string("a"));
  plain(ESC_PRINT_ZONE, -1);
  EXPECT_EQ(console_column_tracked(), 14);
  print(-1, std::string("b"));
  EXPECT_EQ(screen, "a" + std::string(12, ' ') + "b");
  screen.clear();
  push_long(14);
  push16(-1);
  run(ESC_SEEK);
  plain(ESC_PRINT_ZONE, -1);
  EXPECT_EQ(screen, std::string(14, ' '));

  // Numbers of each type, and the INPUT prompt mark.
  screen.clear();
  print(-1, 2.5f);
  print(-1, -0.25);
  plain(ESC_PRINT_QUERY, -1);
  EXPECT_EQ(screen, " 2.5-.25?");
}

TEST_F(channel_output, WriteQuotesStringsAndDropsNumberBlanks) {
  print(-1, 1, true);
  plain(ESC_WRITE_COMMA, -1);
  print(-1, std::string("a b"), true);
  plain(ESC_WRITE_COMMA, -1);
  print(-1, 2.5, true);
  plain(ESC_WRITE_COMMA, -1);
  print(-1, std::string("say \"hi\""), true);  // inner quotes are not doubled
  plain(ESC_PRINT_NEWLINE, -1);
  EXPECT_EQ(screen, "1,\"a b\",2.5,\"say \"hi\"\"\n");
}

TEST_F(channel_output, WidthWrapsAtTheChannelWidth) {
  EXPECT_EQ(width(-1, 10), 0);
  print(-1, std::string(25, 'x'));
  EXPECT_EQ(screen, std::string(10, 'x') + "\n" + std::string(10, 'x') + "\n" + std::string(5, 'x'));
  EXPECT_EQ(console_column_tracked(), 6);

  // Exactly the width writes no line end; the next text gets it first.
  screen.clear();
  plain(ESC_PRINT_NEWLINE, -1);
  screen.clear();
  print(-1, std::string(10, 'y'));
  EXPECT_EQ(screen, std::string(10, 'y'));
  print(-1, std::string("z"));
  EXPECT_EQ(screen, std::string(10, 'y') + "\nz");

  // A negative width is refused and the width stays; width 0 ends wrapping.
  EXPECT_EQ(width(-1, -1), ERR_ILLEGAL_FUNCTION_CALL);
  push16(-1);
  escape_dispatch(ESC_WIDTH_OF);
  EXPECT_EQ(pop_long(), 10);
  EXPECT_EQ(width(-1, 0), 0);
  screen.clear();
  print(-1, std::string(30, 'w'));
  EXPECT_EQ(screen, std::string(30, 'w'));
}

TEST_F(channel_output, TabCountsFromTheTrackedColumn) {
  push16(10);
  push16(5);
  run(ESC_LOCATE);
  print(-1, std::string("x"));
  EXPECT_EQ(tab(20), std::string(18, ' '));
  EXPECT_EQ(tab(1), "");
}

TEST_F(channel_output, BadChannelsAreRefused) {
  struct error_case {
    const char* what;
    int16_t expected;
    int16_t got;
  };
  const error_case cases[] = {
      {"PRINT #-2", ERR_ILLEGAL_FUNCTION, print(-2, std::string("x"))},
      {"PRINT #-2 newline", ERR_ILLEGAL_FUNCTION, plain(ESC_PRINT_NEWLINE, -2)},
      {"WIDTH #-2", ERR_ILLEGAL_FUNCTION, width(-2, 10)},
      {"PRINT #5 not open", ERR_FILE_NOT_OPEN, print(5, 1)},
      {"PRINT #256", ERR_BAD_FILE_NUMBER, print(256, 1)},
  };
  for (const error_case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(screen, "");
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);  // every operand was taken
}

TEST_F(channel_output, FilesEndLinesWithCarriageReturnLineFeed) {
  char name[] = "/tmp/tw_output_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  push32(text(name));
  push16(MODE_OUTPUT);
  push16(3);
  push_long(128);
  ASSERT_EQ(run(ESC_OPEN), 0);
  print(3, std::string("a"));
  plain(ESC_PRINT_ZONE, 3);
  print(3, 7);
  plain(ESC_PRINT_NEWLINE, 3);
  width(3, 4);
  print(3, std::string("abcdef"), true);
  plain(ESC_PRINT_NEWLINE, 3);
  plain(ESC_CLOSE, 3);
  std::ifstream in(name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "a" + std::string(12, ' ') + " 7\r\n\"abc\r\ndef\"\r\n");
  EXPECT_EQ(screen, "");
  std::remove(name);
}

TEST_F(channel_output, ScreenEscapesReachOnlyATerminal) {
  std::string terminal;
  console_capture(&terminal, true);
  const auto colour = [](int16_t number, int32_t c) {
    push16(c);
    escape_dispatch(number);
  };
  colour(ESC_COLOR_FG, 14);
  colour(ESC_COLOR_BG, -1);  // COLOR 14, -1: foreground only
  EXPECT_EQ(terminal, "\x1b[93m");
  EXPECT_EQ(console_attribute(), 0x0E);
  terminal.clear();
  colour(ESC_COLOR_FG, 20);  // out of range: nothing changes
  colour(ESC_COLOR_BORDER, 3);
  EXPECT_EQ(terminal, "");
  colour(ESC_COLOR_FG, 1);  // console blue is ANSI 4, console red ANSI 1
  colour(ESC_COLOR_BG, 4);
  EXPECT_EQ(terminal, "\x1b[34m\x1b[41m");
  EXPECT_EQ(console_attribute(), 0x41);

  terminal.clear();
  push16(5);
  push16(10);
  run(ESC_LOCATE);  // LOCATE 5, 10
  push16(0);
  run(ESC_CURSOR_SHOW);
  EXPECT_EQ(terminal, "\x1b[5;10H\x1b[?25l");
  escape_dispatch(ESC_CURSORY);
  escape_dispatch(ESC_CURSORX);
  EXPECT_EQ(pop_long(), 10);
  EXPECT_EQ(pop_long(), 5);
  push16(-1);
  push16(30);
  run(ESC_LOCATE);  // LOCATE , 30 keeps the row; a row of 99 is outside the screen
  push16(99);
  push16(-1);
  run(ESC_LOCATE);
  EXPECT_EQ(console_row(), 5);
  EXPECT_EQ(console_column(), 30);

  terminal.clear();
  run(ESC_CLS);
  EXPECT_EQ(terminal, "\x1b[2J\x1b[H");
  EXPECT_EQ(console_row(), 1);
  EXPECT_EQ(console_column(), 1);

  // The shadow cursor follows the text, wrapping at the screen's edge.
  print(-1, std::string(85, 'x'));
  EXPECT_EQ(console_row(), 2);
  EXPECT_EQ(console_column(), 6);

  terminal.clear();
  console_restore();
  EXPECT_EQ(terminal, "\x1b[0m\x1b[?25h");

  // Redirected, the same statements write nothing but keep the shadow cursor.
  std::string file;
  console_capture(&file, false);
  colour(ESC_COLOR_FG, 2);
  push16(3);
  push16(4);
  run(ESC_LOCATE);
  run(ESC_CLS);
  run(ESC_BEEP);
  print(-1, std::string("ok"));
  EXPECT_EQ(file, "ok");
  EXPECT_EQ(console_column(), 3);
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);
}
}  // namespace
