// File channels through their escapes: OPEN modes and errors, limits, RANDOM-file
// arithmetic, FIELD, KILL wildcards and CLOSE, in a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/console.h"
#include "rtl/files.h"
#include "rtl/strings.h"
#include "rtl/system.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "tests/support/vm_stack.h"
#include "tests/support/scratch_dir.h"

namespace {
namespace fs = std::filesystem;
// Test stack size in bytes, passed to test_stack_reset before every test.
constexpr uint32_t STACK_BYTES = 4096;

// Each test starts with a fresh stack, console output captured into screen and the file layer
// freshly initialised. It ends with every file closed and no error left pending, so no test sees
// channels or errors from another.
class file_channels : public ::testing::Test {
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
  // Pushes the name, mode, file number and record length in that order, runs OPEN and returns its
  // error number, 0 on success. The record length defaults to 128 when a test gives none.
  static int16_t open(const std::string& name, int mode, int32_t f, int32_t length = 128) {
    push32(text(name));
    push16(mode);
    push16(f);
    push_long(length);
    return run(ESC_OPEN);
  }
  static int16_t close(int32_t f) {
    push16(f);
    return run(ESC_CLOSE);
  }
  // EOF, LOF or LOC: the value, or the error number negated.
  static int32_t info(int16_t number, int32_t f) {
    push16(f);
    escape_dispatch(number);
    // The value is popped even when the escape failed, so the stack stays balanced for the next
    // call.
    const int32_t value = pop_long();
    const int16_t e = current_error_number(false);
    // Clears the error so the next call starts with none pending; the negated number lets one
    // int32 carry either result.
    clear_all_errors();
    return e != 0 ? -e : value;
  }
  // Serves PUT and GET alike: count, address and file number are pushed in that order, and count
  // bytes move between VM memory at address and the channel.
  static int16_t transfer(int16_t number, int32_t f, uint32_t address, int32_t count) {
    push_long(count);
    push32(address);
    push16(f);
    return run(number);
  }
  static int16_t seek(int32_t f, int32_t position) {
    push_long(position);
    push16(f);
    return run(ESC_SEEK);
  }
  static int32_t freefile() {
    escape_dispatch(ESC_FREEFILE);
    return pop_long();
  }
  static uint32_t bytes(const std::string& s) {
    // Copies the bytes into freshly allocated VM memory and returns their address, so PUT can read
    // them from the VM side.
    const uint32_t at = heap_alloc(static_cast<uint32_t>(s.size()));
    mem_write(at, s.data(), static_cast<uint32_t>(s.size()));
    return at;
  }
  static std::string read(uint32_t at, uint32_t n) {
    std::string s(n, '\0');
    mem_read(at, s.data(), n);
    return s;
  }
  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void make(const std::string& name, const std::string& data) { std::ofstream(name, std::ios::binary) << data; }
  static int16_t kill(const std::string& spec) {
    push32(text(spec));
    return run(ESC_KILL);
  }

  std::string screen;
  scratch_dir scratch;
  // Members are built in declaration order, so scratch exists before inside takes its path, and
  // directory copies the same path.
  working_dir inside{scratch.path};
  const fs::path directory = scratch.path;
};

TEST_F(file_channels, EachModeOpensAsItSays) {
  // OUTPUT creates, PUT writes at the position.
  ASSERT_EQ(open("a.dat", MODE_OUTPUT, 1), 0);
  EXPECT_EQ(transfer(ESC_PUT, 1, bytes("hello"), 5), 0);
  // LOC is one-based here: after five bytes the next position is 6.
  EXPECT_EQ(info(ESC_LOC, 1), 6);
  EXPECT_EQ(close(1), 0);
  EXPECT_EQ(contents("a.dat"), "hello");

  // INPUT reads an existing file; EOF turns -1 once everything is read.
  ASSERT_EQ(open("a.dat", MODE_INPUT, 2), 0);
  EXPECT_EQ(info(ESC_LOF, 2), 5);
  EXPECT_EQ(info(ESC_EOF, 2), 0);
  const uint32_t area = heap_alloc(5);
  EXPECT_EQ(transfer(ESC_GET, 2, area, 5), 0);
  EXPECT_EQ(read(area, 5), "hello");
  EXPECT_EQ(info(ESC_EOF, 2), -1);
  EXPECT_EQ(close(2), 0);

  // APPEND writes at the end; BINARY keeps the contents and writes where SEEK says.
  ASSERT_EQ(open("a.dat", MODE_APPEND, 3), 0);
  EXPECT_EQ(transfer(ESC_PUT, 3, bytes("!!"), 2), 0);
  EXPECT_EQ(close(3), 0);
  ASSERT_EQ(open("a.dat", MODE_BINARY, 4), 0);
  // SEEK is one-based: position 3 is the third byte, so "hello!!" becomes "heXlo!!".
  EXPECT_EQ(seek(4, 3), 0);
  EXPECT_EQ(transfer(ESC_PUT, 4, bytes("X"), 1), 0);
  EXPECT_EQ(close(4), 0);
  EXPECT_EQ(contents("a.dat"), "heXlo!!");

  // OUTPUT empties an existing file; RANDOM creates a missing one.
  ASSERT_EQ(open("a.dat", MODE_OUTPUT, 5), 0);
  EXPECT_EQ(info(ESC_LOF, 5), 0);
  ASSERT_EQ(open("new.dat", MODE_RANDOM, 6), 0);
  EXPECT_TRUE(fs::exists("new.dat"));
  // Only #5 and #6 are open; #1 to #4 were closed above.
  EXPECT_EQ(open_file_count(), 2);

  // A file-layer failure leaves the number closed and the count unchanged.
  EXPECT_EQ(open("missing.dat", MODE_INPUT, 7), ERR_FILE_NOT_FOUND);
  // The failed OPEN leaves #7 unopened, so EOF(7) reports file not open.
  EXPECT_EQ(info(ESC_EOF, 7), -ERR_FILE_NOT_OPEN);
  EXPECT_EQ(open("no/such/dir.dat", MODE_OUTPUT, 7), ERR_PATH_NOT_FOUND);
  EXPECT_EQ(open_file_count(), 2);
}

TEST_F(file_channels, OpenAndChannelErrors) {
  ASSERT_EQ(open("taken.dat", MODE_OUTPUT, 1), 0);
  struct error_case {
    const char* what;
    int16_t expected;
    int16_t got;
  };
  // A braced array initialises its elements in order, so each call below runs from top to bottom
  // against the state the earlier ones left. "open number" relies on #1 from the ASSERT above
  // still being open.
  const error_case cases[] = {
      {"empty name", ERR_INVALID_FILE_NAME, open("", MODE_OUTPUT, 2)},
      {"number 256", ERR_BAD_FILE_NUMBER, open("x.dat", MODE_OUTPUT, 256)},
      {"number -3", ERR_BAD_FILE_NUMBER, open("x.dat", MODE_OUTPUT, -3)},
      {"mode 6", ERR_BAD_FILE_MODE, open("x.dat", 6, 2)},
      {"mode 0", ERR_BAD_FILE_MODE, open("x.dat", 0, 2)},
      {"LEN 0", ERR_BAD_RECORD_LENGTH, open("x.dat", MODE_RANDOM, 2, 0)},
      {"open number", ERR_FILE_ALREADY_OPEN, open("x.dat", MODE_OUTPUT, 1)},
      {"console number", ERR_FILE_ALREADY_OPEN, open("x.dat", MODE_OUTPUT, -1)},
      {"EOF(-1)", ERR_ILLEGAL_FUNCTION, static_cast<int16_t>(-info(ESC_EOF, -1))},
      {"LOF(-2)", ERR_ILLEGAL_FUNCTION, static_cast<int16_t>(-info(ESC_LOF, -2))},
      {"LOC(9) not open", ERR_FILE_NOT_OPEN, static_cast<int16_t>(-info(ESC_LOC, 9))},
      {"CLOSE 9 not open", ERR_FILE_NOT_OPEN, close(9)},
      {"GET on the console", ERR_ILLEGAL_FUNCTION, transfer(ESC_GET, -1, 0, 0)},
      {"SEEK on the DATA list", ERR_ILLEGAL_FUNCTION, seek(-2, 1)},
  };
  for (const error_case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // Nine of these cases named x.dat, and the file must not exist afterwards.
  EXPECT_FALSE(fs::exists("x.dat"));  // no failed OPEN touched the file system
  EXPECT_EQ(open_file_count(), 1);
}

TEST_F(file_channels, FourteenFilesAtMost) {
  // Fourteen channels fill up; the number range goes up to 255 and has no link to this limit.
  for (int32_t f = 1; f <= 14; ++f) ASSERT_EQ(open("f" + std::to_string(f), MODE_OUTPUT, f), 0) << f;
  EXPECT_EQ(open("f15", MODE_OUTPUT, 15), ERR_TOO_MANY_FILES);
  EXPECT_FALSE(fs::exists("f15"));
  // FREEFILE answers 0 when no channel is left, and after CLOSE 5 it gives back 5.
  EXPECT_EQ(freefile(), 0);
  EXPECT_EQ(close(5), 0);
  EXPECT_EQ(freefile(), 5);
  EXPECT_EQ(open("f15", MODE_OUTPUT, 200), 0);  // the freed channel serves any number
  EXPECT_EQ(freefile(), 0);
}

TEST_F(file_channels, RandomFileCountsRecordsRoundingHalfToEven) {
  make("r.dat", std::string(250, 'x'));
  ASSERT_EQ(open("r.dat", MODE_RANDOM, 1, 100), 0);
  // 250 bytes in 100-byte records is 2.5 records, and halving to even rounds that down to 2.
  EXPECT_EQ(info(ESC_LOF, 1), 2);  // 2.5 records
  const uint32_t area = heap_alloc(150);
  EXPECT_EQ(transfer(ESC_GET, 1, area, 150), 0);
  EXPECT_EQ(info(ESC_LOC, 1), 2);  // (151 - 1) / 100 + 1 = 2.5
  EXPECT_EQ(transfer(ESC_GET, 1, area, 100), 0);
  // 250 bytes read, next position 251: (251 - 1) / 100 + 1 = 3.5, and halving to even rounds that
  // up to 4.
  EXPECT_EQ(info(ESC_LOC, 1), 4);  // 3.5

  // Records: SEEK to record 2, PUT the buffer, GET record 3 past the end reads zeros.
  const uint32_t buffer = static_cast<uint32_t>(channel_info(1, INFO_BUFFER));
  mem_write(buffer, std::string(100, 'R').data(), 100);
  EXPECT_EQ(seek(1, 2), 0);
  push16(1);
  EXPECT_EQ(run(ESC_PUT_RECORD), 0);
  // Record 3 covers bytes 200 to 299, but only 50 exist, so the rest of the buffer comes back as
  // zeros and the file stays 250 bytes long.
  EXPECT_EQ(seek(1, 3), 0);
  push16(1);
  EXPECT_EQ(run(ESC_GET_RECORD), 0);
  EXPECT_EQ(read(buffer, 100), std::string(50, 'x') + std::string(50, '\0'));
  EXPECT_EQ(close(1), 0);
  // Record 2 (bytes 100 to 199) was replaced; the bytes before it and after it are unchanged.
  EXPECT_EQ(contents("r.dat"), std::string(100, 'x') + std::string(100, 'R') + std::string(50, 'x'));
}

TEST_F(file_channels, FieldMapsTheRecordBuffer) {
  ASSERT_EQ(open("f.dat", MODE_RANDOM, 1, 40), 0);
  // Pushes the widths, their count and the file number, then returns the map address FIELD leaves,
  // 0 on failure.
  const auto field = [](std::initializer_list<int32_t> widths) {
    for (int32_t w : widths) push_long(w);
    push_long(static_cast<int32_t>(widths.size()));
    push16(1);
    escape_dispatch(ESC_FIELD);
    return static_cast<uint32_t>(pop_long());
  };
  // These widths cover 30 of the 40 record bytes, and the test expects FIELD to refuse them with
  // the bad-record-length error.
  EXPECT_EQ(field({20, 10}), 0u);
  EXPECT_EQ(current_error_number(false), ERR_BAD_RECORD_LENGTH);
  clear_all_errors();
  EXPECT_EQ(field({50, -10}), 0u);  // the sum fits, but a member would leave the record
  EXPECT_EQ(current_error_number(false), ERR_BAD_RECORD_LENGTH);
  clear_all_errors();
  // An empty stack shows that each failed FIELD popped all its arguments, including the width
  // list.
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);

  const uint32_t map = field({30, 10});
  ASSERT_NE(map, 0u);
  const uint32_t buffer = static_cast<uint32_t>(channel_info(1, INFO_BUFFER));
  // Pushes a member index and the map, then returns the value the escape leaves: the member's
  // address for FIELD_OFFSET, its width for FIELD_WIDTH.
  const auto member = [map](int16_t number, int32_t index) {
    push_long(index);
    push32(map);
    escape_dispatch(number);
    return pop_long();
  };
  EXPECT_EQ(member(ESC_FIELD_OFFSET, 0), static_cast<int32_t>(buffer));
  // Members are laid out one after another from the buffer's start, so member 1 begins after
  // member 0's 30 bytes.
  EXPECT_EQ(member(ESC_FIELD_OFFSET, 1), static_cast<int32_t>(buffer + 30));
  EXPECT_EQ(member(ESC_FIELD_WIDTH, 1), 10);
  EXPECT_EQ(current_error_number(false), 0);
  // Only indices 0 and 1 exist for two widths, so index 2 raises the bad-record-length error.
  member(ESC_FIELD_WIDTH, 2);
  EXPECT_EQ(current_error_number(false), ERR_BAD_RECORD_LENGTH);
  clear_all_errors();
  push32(map);
  EXPECT_EQ(run(ESC_FIELD_FREE), 0);
}

TEST_F(file_channels, KillMatchesWildcardsInTheLastComponent) {
  for (const char* name : {"a.txt", "b.txt", "c.dat", "noext", "sub/d.txt", "ab.dat"}) {
    // Creates each parent directory first; names with no directory part use ".", which already
    // exists.
    fs::create_directories(fs::path(name).parent_path().empty() ? "." : fs::path(name).parent_path());
    make(name, "x");
  }
  fs::create_directory("dir.txt");
  EXPECT_EQ(kill("*.txt"), 0);
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_FALSE(fs::exists("b.txt"));
  EXPECT_TRUE(fs::exists("dir.txt"));    // only regular files
  EXPECT_TRUE(fs::exists("sub/d.txt"));  // only in the named directory
  // "?" matches exactly one character, so c.dat goes but ab.dat stays.
  EXPECT_EQ(kill("?.dat"), 0);
  EXPECT_FALSE(fs::exists("c.dat"));
  EXPECT_TRUE(fs::exists("ab.dat"));
  EXPECT_EQ(kill("sub/*.*"), 0);
  EXPECT_FALSE(fs::exists("sub/d.txt"));
  // "*.*" also matches a name with no dot, such as noext.
  EXPECT_EQ(kill("*.*"), 0);  // with and without an extension
  EXPECT_FALSE(fs::exists("noext"));
  EXPECT_FALSE(fs::exists("ab.dat"));
  EXPECT_EQ(kill("*.zzz"), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(kill("gone"), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(kill("nodir/*.txt"), ERR_PATH_NOT_FOUND);
  // A directory never counts as a match, even when named exactly.
  EXPECT_EQ(kill("dir.txt"), ERR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::exists("dir.txt"));
}

TEST_F(file_channels, CloseAllLeavesNumberZeroAndTheConsoleAlone) {
  // File number 0 is opened like any other here; CLOSE ALL below must leave it open.
  ASSERT_EQ(open("zero.dat", MODE_OUTPUT, 0), 0);
  ASSERT_EQ(open("one.dat", MODE_OUTPUT, 1), 0);
  EXPECT_EQ(run(ESC_CLOSE_ALL), 0);
  // Number 0 is still open and its file is empty, so LOF(0) is 0 rather than an error.
  EXPECT_EQ(info(ESC_LOF, 0), 0);
  EXPECT_EQ(info(ESC_LOF, 1), -ERR_FILE_NOT_OPEN);
  EXPECT_EQ(open_file_count(), 1);

  // Closing the console and DATA numbers changes nothing about them.
  EXPECT_EQ(close(-1), 0);
  EXPECT_EQ(close(-2), 0);
  EXPECT_EQ(info(ESC_EOF, -1), -ERR_ILLEGAL_FUNCTION);
  EXPECT_EQ(info(ESC_EOF, -2), -ERR_ILLEGAL_FUNCTION);
  // On the console, SEEK sets the column, and LOC(-1) reads it back.
  EXPECT_EQ(seek(-1, 10), 0);  // the console column
  EXPECT_EQ(info(ESC_LOC, -1), 10);
  EXPECT_EQ(open_file_count(), 1);
  // 0 is taken, so FREEFILE gives 1, the number CLOSE ALL freed.
  EXPECT_EQ(freefile(), 1);
}

// LOF answers from the size the channels keep, so it must follow what every channel on
// the same file does, and what a SHELL command did to it.
TEST_F(file_channels, LengthFollowsOtherChannelsOnTheFileAndChildProcesses) {
  ASSERT_EQ(open("a.dat", MODE_OUTPUT, 1), 0);
  EXPECT_EQ(transfer(ESC_PUT, 1, bytes("hello"), 5), 0);
  ASSERT_EQ(open("a.dat", MODE_INPUT, 2), 0);
  EXPECT_EQ(info(ESC_LOF, 2), 5);
  // LOF must count bytes still waiting in #1's buffer, on #1 and on #2 alike; the GET from #2
  // below also sees them.
  EXPECT_EQ(transfer(ESC_PUT, 1, bytes("abc"), 3), 0);  // still in #1's buffer
  EXPECT_EQ(info(ESC_LOF, 1), 8);
  EXPECT_EQ(info(ESC_LOF, 2), 8);
  const uint32_t area = heap_alloc(8);
  EXPECT_EQ(transfer(ESC_GET, 2, area, 8), 0);
  EXPECT_EQ(read(area, 8), "helloabc");

  // An OUTPUT open empties the file after the bytes that waited in #1's buffer.
  EXPECT_EQ(transfer(ESC_PUT, 1, bytes("!"), 1), 0);
  // The "!" waiting in #1's buffer must reach the file before this OPEN empties it, or a later
  // flush would bring it back; the empty contents show it did not come back.
  ASSERT_EQ(open("a.dat", MODE_OUTPUT, 3), 0);
  EXPECT_EQ(info(ESC_LOF, 1), 0);
  EXPECT_EQ(info(ESC_LOF, 2), 0);
  EXPECT_EQ(contents("a.dat"), "");

  // A child process appends outside the channels, and LOF on both open channels must follow it.
  run_shell_command("printf xyz >> a.dat");
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(info(ESC_LOF, 3), 3);
  EXPECT_EQ(info(ESC_LOF, 2), 3);
  EXPECT_EQ(close(2), 0);
  EXPECT_EQ(close(3), 0);
  EXPECT_EQ(transfer(ESC_PUT, 1, bytes("Q"), 1), 0);  // #1 alone on the file now
  // #1 still writes at its own position, after the nine bytes it put earlier, so the three-byte
  // file grows to 10.
  EXPECT_EQ(info(ESC_LOF, 1), 10);
}

TEST_F(file_channels, ChdirChangesTheDirectoryFilesAreOpenedIn) {
  fs::create_directory("inner");
  push32(text("inner"));
  EXPECT_EQ(run(ESC_CHDIR), 0);
  ASSERT_EQ(open("here.dat", MODE_OUTPUT, 1), 0);
  // The relative name resolves against the directory CHDIR chose, not the one the test started in.
  EXPECT_TRUE(fs::exists(directory / "inner" / "here.dat"));
  push32(text("missing"));
  // A CHDIR that fails raises path not found.
  EXPECT_EQ(run(ESC_CHDIR), ERR_PATH_NOT_FOUND);
}
}  // namespace
