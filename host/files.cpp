// Raw-byte host file access over POSIX descriptors; failures are returned as errno.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// A name with a zero byte cannot reach the host: the host would see a shorter name.
bool name_is_valid(const std::string& name) { return name.find('\0') == std::string::npos; }
}  // namespace

bool host_parent_exists(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current directory
  // Only a leading slash leaves the root as parent: "/x" checks "/", while "a/b/c" checks "a/b".
  const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
  struct stat info;
  // stat follows links, so a link to a directory counts; an existing parent that is no directory
  // gives false.
  return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int host_file_open(const std::string& name, file_mode mode, int& handle) {
  handle = -1;
  if (!name_is_valid(name)) return EILSEQ;
  int flags = O_CLOEXEC;  // SHELL children must not inherit the program's files
  switch (mode) {
    case file_mode::read: flags |= O_RDONLY; break;
    case file_mode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case file_mode::append: flags |= O_WRONLY | O_CREAT; break;
    case file_mode::read_write: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  // Retried while a signal interrupts the open; 0666 is trimmed by the umask when the file is
  // created.
  do fd = ::open(name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat info;
  // Opening a directory for reading succeeds on POSIX, so its kind is checked after the open; a
  // failed fstat is reported as EISDIR too.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  // Not O_APPEND: the position starts at the end but SEEK may still move it.
  if (mode == file_mode::append && ::lseek(fd, 0, SEEK_END) < 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  handle = fd;
  return 0;
}

int host_file_read(int handle, void* buffer, int64_t n, int64_t& got) {
  got = 0;
  // read may return fewer bytes than asked, so it loops; a 0 return is the end of the file and
  // stops the loop with got below n and no error.
  while (got < n) {
    const ssize_t part = ::read(handle, static_cast<char*>(buffer) + got, static_cast<size_t>(n - got));
    if (part < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (part == 0) break;
    got += part;
  }
  return 0;
}

int host_file_write(int handle, const void* data, int64_t n) {
  int64_t done = 0;
  // write may take only part of the data, so the rest is sent again from done; EINTR retries the
  // same slice.
  while (done < n) {
    const ssize_t put = ::write(handle, static_cast<const char*>(data) + done, static_cast<size_t>(n - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += put;
  }
  return 0;
}

int host_file_seek(int handle, int64_t offset) {
  if (offset < 0) return EINVAL;
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int host_file_tell(int handle, int64_t& offset) {
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  offset = at < 0 ? -1 : static_cast<int64_t>(at);
  return at < 0 ? errno : 0;
}

int host_file_size(int handle, int64_t& size) {
  struct stat info;
  // size is -1 until fstat succeeds, so a failed call leaves no stale value.
  size = -1;
  if (::fstat(handle, &info) != 0) return errno;
  size = static_cast<int64_t>(info.st_size);
  return 0;
}

int host_file_status(int handle, int64_t& size, file_identity& identity) {
  struct stat info;
  size = -1;
  if (::fstat(handle, &info) != 0) return errno;
  size = static_cast<int64_t>(info.st_size);
  // Two handles on one file, even opened by different names or through a link, give equal device
  // and inode.
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  return 0;
}

int host_file_close(int handle) { return ::close(handle) != 0 && errno != EINTR ? errno : 0; }

int host_file_delete(const std::string& name) {
  if (!name_is_valid(name)) return EILSEQ;
  return ::unlink(name.c_str()) != 0 ? errno : 0;
}

int host_file_create_unique(const std::string& prefix, std::string& name, int& handle) {
  handle = -1;
  name.clear();
  if (!name_is_valid(prefix)) return EILSEQ;
  std::string pattern = prefix + "XXXXXX";
  // mkostemp replaces the six X characters in place, so pattern becomes the created name.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // mkstemp's 0600 would differ from a plain create
  name = pattern;
  handle = fd;
  return 0;
}

int host_file_rename(const std::string& from, const std::string& to) {
  if (!name_is_valid(from) || !name_is_valid(to)) return EILSEQ;
  return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

// stat follows links, so a dangling symbolic link is not found here, though host_file_kind reports
// it as other.
bool host_file_exists(const std::string& name) {
  struct stat info;
  return name_is_valid(name) && ::stat(name.c_str(), &info) == 0;
}

file_kind host_file_kind(const std::string& name) {
  struct stat info;
  // lstat: a symbolic link is other even when it points at a regular file.
  if (!name_is_valid(name) || ::lstat(name.c_str(), &info) != 0) return file_kind::missing;
  return S_ISREG(info.st_mode) ? file_kind::regular : file_kind::other;
}

int host_directory_names(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  if (!name_is_valid(directory)) return EILSEQ;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return 0;
}

int host_change_directory(const std::string& path) {
  if (!name_is_valid(path)) return EILSEQ;
  return ::chdir(path.c_str()) != 0 ? errno : 0;
}

int host_renumber_file(int handle, int& moved) {
  // The lowest free number at 3 or above, with close-on-exec set, so the copy never takes 0, 1 or
  // 2.
  moved = ::fcntl(handle, F_DUPFD_CLOEXEC, 3);
  const int err = moved < 0 ? errno : 0;
  ::close(handle);
  return err;
}

void host_make_executable(const std::string& name) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(name.c_str(), 0755 & ~mask);
}
