// Raw-byte host file access over POSIX descriptors, with errno mapped to BASIC errors.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vm/error.h"

namespace {
// A name with a zero byte cannot reach the host: the host would see a shorter name.
bool name_is_valid(const std::string& name) { return name.find('\0') == std::string::npos; }

bool parent_exists(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info;
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void raise_path_error(int err, const std::string& name) { raise_error(file_error_of_path(err, name)); }
}  // namespace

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
  if (err == ENOENT && !parent_exists(name)) return ERR_PATH_NOT_FOUND;
  return file_error_of_errno(err);
}

int file_open(const std::string& name, file_mode mode) {
  if (!name_is_valid(name)) {
    raise_error(ERR_INVALID_FILE_NAME_BASIC);
    return -1;
  }
  int flags = O_CLOEXEC;  // SHELL children must not inherit the program's files
  switch (mode) {
    case file_mode::read: flags |= O_RDONLY; break;
    case file_mode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case file_mode::append: flags |= O_WRONLY | O_CREAT; break;
    case file_mode::read_write: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do fd = ::open(name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    raise_path_error(errno, name);
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    raise_error(ERR_FILE_ACCESS);
    return -1;
  }
  // Not O_APPEND: the position starts at the end but SEEK may still move it.
  if (mode == file_mode::append && ::lseek(fd, 0, SEEK_END) < 0) {
    raise_error(file_error_of_errno(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int64_t file_read(int handle, void* buffer, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(handle, static_cast<char*>(buffer) + done, static_cast<size_t>(n - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      raise_error(file_error_of_errno(errno));
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool file_read_exact(int handle, void* buffer, int64_t n) {
  const int64_t got = file_read(handle, buffer, n);
  if (got < 0) return false;
  if (got < n) {
    raise_error(ERR_END_OF_FILE_BASIC);
    return false;
  }
  return true;
}

bool file_write(int handle, const void* data, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(handle, static_cast<const char*>(data) + done, static_cast<size_t>(n - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      raise_error(file_error_of_errno(errno));
      return false;
    }
    done += put;
  }
  return true;
}

bool file_seek(int handle, int64_t offset) {
  if (offset < 0) {
    raise_error(ERR_FILE_ACCESS);
    return false;
  }
  if (::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    raise_error(file_error_of_errno(errno));
    return false;
  }
  return true;
}

int64_t file_tell(int handle) {
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) raise_error(file_error_of_errno(errno));
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t file_size(int handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) {
    raise_error(file_error_of_errno(errno));
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

void file_close(int handle) {
  // A failed close still releases the descriptor; only a lost write is worth reporting.
  if (::close(handle) != 0 && errno != EINTR) raise_error(file_error_of_errno(errno));
}

void file_delete(const std::string& name) {
  if (!name_is_valid(name)) {
    raise_error(ERR_INVALID_FILE_NAME_BASIC);
    return;
  }
  if (::unlink(name.c_str()) != 0) raise_path_error(errno, name);
}

bool file_exists(const std::string& name) {
  struct stat info;
  return name_is_valid(name) && ::stat(name.c_str(), &info) == 0;
}
