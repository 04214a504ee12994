// The host's file calls as the runtime, the loader and the tools use them: every
// failure is raised as the BASIC error of its errno.
#pragma once
#include <cstdint>
#include <string>

#include "host/files.h"

// Returns a host handle, or -1 with the error raised. Directories are refused (ERR_FILE_ACCESS).
int file_open(const std::string& name, file_mode mode);
// Reads up to n bytes at the current position; returns the count read (0 at the end),
// or -1 with the error raised.
int64_t file_read(int handle, void* buffer, int64_t n);
// Reads exactly n bytes; a short read raises ERR_END_OF_FILE_BASIC "End of file". True on success.
bool file_read_exact(int handle, void* buffer, int64_t n);
// Writes all n bytes; true on success.
bool file_write(int handle, const void* data, int64_t n);
// Moves to a 0-based byte offset from the start; true on success.
bool file_seek(int handle, int64_t offset);
// Current 0-based byte offset, or -1 with the error raised.
int64_t file_tell(int handle);
// Size in bytes, or -1 with the error raised.
int64_t file_size(int handle);
// Size in bytes and the file's identity, or -1 with the error raised.
int64_t file_status(int handle, file_identity& identity);
void file_close(int handle);
void file_delete(const std::string& name);
// Whether name exists (any kind of file); raises nothing.
inline bool file_exists(const std::string& name) { return host_file_exists(name); }

// The BASIC error number of a host errno (ENOENT gives ERR_FILE_NOT_FOUND).
int16_t file_error_of_errno(int err);
// The same for a failure on a path: ENOENT with a missing parent directory gives 76.
int16_t file_error_of_path(int err, const std::string& name);
// The same for a directory given by name: ENOENT gives 76.
int16_t file_error_of_directory(int err);
