// Raw-byte host file access over POSIX descriptors. Nothing here knows BASIC: each
// call returns 0 or the errno of its failure, and the runtime library maps that to a
// BASIC error (rtl/file_calls.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class file_mode { read, write, append, read_write };

// write creates or truncates; append creates and positions at the end; read_write
// creates when missing and keeps the contents. A name holding a zero byte is EILSEQ
// (the host would see a shorter name); a directory is EISDIR.
int host_file_open(const std::string& name, file_mode mode, int& handle);
// Reads up to n bytes at the current position; got is the count read (0 at the end).
int host_file_read(int handle, void* buffer, int64_t n, int64_t& got);
// Writes all n bytes.
int host_file_write(int handle, const void* data, int64_t n);
// Moves to a 0-based byte offset from the start; a negative offset is EINVAL.
int host_file_seek(int handle, int64_t offset);
int host_file_tell(int handle, int64_t& offset);
int host_file_size(int handle, int64_t& size);
// What a file is on its device, so two handles can be told to be on one file.
struct file_identity {
  uint64_t device = 0, inode = 0;
  bool operator==(const file_identity&) const = default;
};
// The size and the identity in one call.
int host_file_status(int handle, int64_t& size, file_identity& identity);
// A failed close still releases the descriptor; an interrupted one is no failure.
int host_file_close(int handle);
int host_file_delete(const std::string& name);
// Creates a new empty file named prefix plus six unique characters, open for writing,
// with the permissions a plain create gives (0666 less the umask).
int host_file_create_unique(const std::string& prefix, std::string& name, int& handle);
// Moves a file to another name, replacing what was there in one step.
int host_file_rename(const std::string& from, const std::string& to);
// Whether name exists (any kind of file).
bool host_file_exists(const std::string& name);
// Whether the directory part of name exists (true when it has none).
bool host_parent_exists(const std::string& name);

enum class file_kind { missing, regular, other };
// What name is, without following a symbolic link.
file_kind host_file_kind(const std::string& name);
// The entry names of a directory, "." and ".." left out.
int host_directory_names(const std::string& directory, std::vector<std::string>& names);
int host_change_directory(const std::string& path);
// Moves a descriptor to the lowest free number from 3 up, closing the original.
int host_renumber_file(int handle, int& moved);
// rwxr-xr-x before the umask, as a linker leaves its output.
void host_make_executable(const std::string& name);
