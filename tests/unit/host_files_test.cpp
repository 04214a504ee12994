// Host file access: modes, positioning, and the BASIC error of each host failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "rtl/file_calls.h"
#include "vm/error.h"
#include "tests/support/scratch_dir.h"

namespace {
class HostFiles : public testing::Test {
 protected:
  scratch_dir scratch;
  const std::string dir = scratch.path.string();
  void SetUp() override { clear_all_errors(); }
  void TearDown() override { clear_all_errors(); }
  // The error a failed open raised, cleared afterwards.
  int16_t open_error(const std::string& name, file_mode mode) {
    const int handle = file_open(name, mode);
    EXPECT_EQ(handle, -1) << name;
    const int16_t number = current_error_number(false);
    clear_all_errors();
    return number;
  }
};

TEST_F(HostFiles, WritesAppendsAndReadsBack) {
  const std::string name = dir + "/f.bin";
  int h = file_open(name, file_mode::write);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(file_write(h, "hello", 5));
  file_close(h);
  h = file_open(name, file_mode::append);
  // Append mode positions at the end of the existing five bytes.
  EXPECT_EQ(file_tell(h), 5);
  EXPECT_TRUE(file_write(h, "!", 1));
  file_close(h);
  h = file_open(name, file_mode::read_write);
  EXPECT_EQ(file_size(h), 6);
  EXPECT_TRUE(file_seek(h, 4));
  char two[2];
  EXPECT_TRUE(file_read_exact(h, two, 2));
  EXPECT_EQ(std::string(two, 2), "o!");
  // A plain read at the end returns 0 and raises nothing; the exact read below treats the same
  // shortfall as the end-of-file error.
  EXPECT_EQ(file_read(h, two, 2), 0);         // at the end: nothing, no error
  EXPECT_FALSE(file_read_exact(h, two, 1));   // but an exact read is short
  EXPECT_EQ(current_error_number(false), ERR_END_OF_FILE_BASIC);
  clear_all_errors();
  file_close(h);
  EXPECT_TRUE(file_exists(name));
  file_delete(name);
  EXPECT_FALSE(error_pending());
  EXPECT_FALSE(file_exists(name));
}

TEST_F(HostFiles, FailuresRaiseTheirBasicError) {
  EXPECT_EQ(open_error(dir + "/missing", file_mode::read), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(open_error(dir + "/no/such/dir/f", file_mode::write), ERR_PATH_NOT_FOUND);
  // Opening the directory itself for reading fails with the access error, not file not found.
  EXPECT_EQ(open_error(dir, file_mode::read), ERR_FILE_ACCESS);  // a directory is not a file
  // A 300-character name component is reported as an invalid file name.
  EXPECT_EQ(open_error(dir + "/" + std::string(300, 'n'), file_mode::read), ERR_INVALID_FILE_NAME_BASIC);
  // An embedded NUL makes the name invalid as well.
  EXPECT_EQ(open_error(std::string("a\0b", 3), file_mode::read), ERR_INVALID_FILE_NAME_BASIC);
  const std::string plain = dir + "/plain";
  file_close(file_open(plain, file_mode::write));
  // A path that passes through a plain file fails with ENOTDIR, which maps to path not found.
  EXPECT_EQ(open_error(plain + "/under", file_mode::read), ERR_PATH_NOT_FOUND);  // ENOTDIR
  if (geteuid() != 0) {  // root passes permission checks
    chmod(plain.c_str(), 0);
    EXPECT_EQ(open_error(plain, file_mode::read), ERR_PERMISSION_DENIED);
  }
  // Deleting a missing file raises file not found.
  file_delete(dir + "/missing");
  EXPECT_EQ(current_error_number(false), ERR_FILE_NOT_FOUND);
}

TEST(HostFileErrors, MapsEveryListedErrno) {
  const std::pair<int, int16_t> cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70}, {EROFS, 70}, {ENOSPC, 61},
      {EDQUOT, 61}, {EMFILE, 67},  {ENFILE, 67}, {ENAMETOOLONG, 64}, {EIO, 57}, {EBUSY, 75},
  };
  for (const auto& [err, number] : cases) EXPECT_EQ(file_error_of_errno(err), number) << "errno " << err;
  // The same ENOENT maps to the ENOTDIR number when a directory in the path is missing, and to the
  // plain not-found number when only the file is.
  EXPECT_EQ(file_error_of_path(ENOENT, "/no/such/dir/f"), 76);
  EXPECT_EQ(file_error_of_path(ENOENT, "/tmp/missing-file"), 53);
}
}  // namespace
