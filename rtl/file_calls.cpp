// The host's file calls with each failure raised as its BASIC error.
#include "rtl/file_calls.h"

#include <cerrno>

#include "vm/error.h"

namespace {
// Raises the error of err when there is one; true when there is none.
bool check(int err) {
  if (err != 0) raise_error(file_error_of_errno(err));
  return err == 0;
}
}  // namespace

// Any errno not listed here falls back to ERR_FILE_ACCESS; EACCES, EPERM and EROFS all give
// ERR_PERMISSION_DENIED.
int16_t file_error_of_errno(int err) {
  switch (err) {
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR: return ERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERR_PERMISSION_DENIED;
    case ENOSPC:
    case EDQUOT: return ERR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERR_TOO_MANY_FILES_BASIC;
    case ENAMETOOLONG:
    case EILSEQ: return ERR_INVALID_FILE_NAME_BASIC;
    case EIO: return ERR_DEVICE_IO;
    default: return ERR_FILE_ACCESS;
  }
}

int16_t file_error_of_path(int err, const std::string& name) {
  // ENOENT is split by whether the parent directory exists: opening "a/b.txt" with no directory
  // "a" gives ERR_PATH_NOT_FOUND, while a missing "b.txt" in an existing "a" gives
  // ERR_FILE_NOT_FOUND.
  if (err == ENOENT && !host_parent_exists(name)) return ERR_PATH_NOT_FOUND;
  return file_error_of_errno(err);
}

int16_t file_error_of_directory(int err) {
  return err == ENOENT ? int16_t{ERR_PATH_NOT_FOUND} : file_error_of_errno(err);
}

int file_open(const std::string& name, file_mode mode) {
  int handle = -1;
  const int err = host_file_open(name, mode, handle);
  if (err != 0) raise_error(file_error_of_path(err, name));
  return handle;
}

int64_t file_read(int handle, void* buffer, int64_t n) {
  int64_t got = 0;
  // On failure the count the host reported is discarded and -1 is returned, since check has
  // already raised the error.
  return check(host_file_read(handle, buffer, n, got)) ? got : -1;
}

bool file_read_exact(int handle, void* buffer, int64_t n) {
  const int64_t got = file_read(handle, buffer, n);
  if (got < 0) return false;
  // A read that returns 0 at the end of the file counts as short whenever n is above 0; with n
  // equal to 0 nothing is raised.
  if (got < n) {
    raise_error(ERR_END_OF_FILE_BASIC);
    return false;
  }
  return true;
}

bool file_write(int handle, const void* data, int64_t n) { return check(host_file_write(handle, data, n)); }

bool file_seek(int handle, int64_t offset) { return check(host_file_seek(handle, offset)); }

int64_t file_tell(int handle) {
  int64_t at = -1;
  // The result of check is not tested: a caller learns of a failure from the raised error and from
  // whatever value at holds.
  check(host_file_tell(handle, at));
  return at;
}

int64_t file_size(int handle) {
  int64_t size = -1;
  check(host_file_size(handle, size));
  return size;
}

int64_t file_status(int handle, file_identity& identity) {
  int64_t size = -1;
  check(host_file_status(handle, size, identity));
  return size;
}

// The error of a failed close is raised, but nothing is returned, so callers test error_pending.
void file_close(int handle) { check(host_file_close(handle)); }

void file_delete(const std::string& name) {
  const int err = host_file_delete(name);
  if (err != 0) raise_error(file_error_of_path(err, name));
}
