// The image writer and the search along PATH that finds the stub it copies first.
#include "image/image_writer.h"

#include <cstdio>
#include <vector>

#include "host/console.h"
#include "host/files.h"
#include "host/process.h"
#include "image/image_format.h"
#include "rtl/file_calls.h"
#include "vm/error.h"
#include "vm/memory.h"
#include "vm/table.h"
#include "vm/word_list.h"

namespace {

void say(const std::string& line) { console_write(line + "\n"); }

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The 0-based write position as a 1-based file position.
int32_t position_of(int handle) { return static_cast<int32_t>(file_tell(handle) + 1); }

// Copies n bytes of the memory store to the file, in pieces.
void write_from_store(int handle, uint32_t address, int32_t n) {
  std::vector<uint8_t> piece;
  for (int32_t done = 0; done < n;) {
    const int32_t size = n - done < 65536 ? n - done : 65536;
    piece.assign(static_cast<size_t>(size), 0);
    mem_read(address + static_cast<uint32_t>(done), piece.data(), static_cast<uint32_t>(size));
    file_write(handle, piece.data(), size);
    done += size;
  }
}

// Writes every element of a memory table in order; written gets the byte count.
void write_table(int handle, uint32_t table, int32_t& written) {
  written = 0;
  if (table == 0) return;
  const int32_t count = table_count(table);
  const int32_t element = table_element_size(table);
  if (count <= 0 || element <= 0) return;
  const uint64_t bytes = uint64_t(count) * uint64_t(element);
  if (bytes > 0x7FFFFFFF) {
    raise_error(ERR_MEMORY);
    return;
  }
  // Elements lie back to back from element 0.
  write_from_store(handle, table_element_address(table, 0), static_cast<int32_t>(bytes));
  written = static_cast<int32_t>(bytes);
}

// An installed toolchain keeps its stubs in lib/tarnwick next to bin/, so MAKE works
// from any directory without the stub on PATH.
std::string find_installed_stub(const std::string& name) {
  const std::string self = executable_path();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos || name.find('/') != std::string::npos) return "";
  const std::string candidate = self.substr(0, slash) + "/../lib/tarnwick/" + name;
  return file_exists(candidate) ? candidate : "";
}

// Copies the stub's bytes to the output; false when it cannot be used.
bool copy_stub(int output, const std::string& stub_name, int32_t& stub_size) {
  stub_size = 0;
  std::string path = find_on_path(stub_name);
  if (path.empty()) path = find_installed_stub(stub_name);
  if (path.empty()) {
    raise_error(ERR_NO_FILE);
    set_error_message("Could not find runtime library " + stub_name);
    return false;
  }
  const int input = file_open(path, file_mode::read);
  if (input < 0) {
    clear_pending_error();
    raise_error(ERR_NO_FILE);
    set_error_message("Could not find DOS runtime library");
    return false;
  }
  std::vector<uint8_t> piece(65536);
  int64_t copied = 0;
  for (;;) {
    const int64_t n = file_read(input, piece.data(), static_cast<int64_t>(piece.size()));
    if (n <= 0) break;
    if (!file_write(output, piece.data(), n)) break;
    copied += n;
    if (copied > 0x7FFFFFFF) {  // positions in the map are 32-bit
      raise_error(ERR_FILE_ACCESS);
      break;
    }
  }
  file_close(input);
  stub_size = static_cast<int32_t>(copied);
  return !error_pending();
}

// A regular or new output file is written under a unique name beside it and renamed
// over it only when complete, so a failed MAKE (no stub, a full disk) leaves the old file
// as it was. Anything else (a device, a link), or a folder where nothing new can be
// created, is written in place as named.
int open_output(const std::string& name, std::string& partial) {
  partial.clear();
  int handle = -1;
  if (host_file_kind(name) != file_kind::other &&
      host_file_create_unique(name + ".", partial, handle) == 0) {
    return handle;
  }
  partial.clear();
  if (file_exists(name)) {
    const bool was_pending = error_pending();
    file_delete(name);
    forget_expected_error(was_pending);
  }
  return file_open(name, file_mode::write);
}

// Closes the output and, when it was written under a partial name, moves it into place
// on success or removes it on failure. True when the output is complete.
bool finish_output(int output, const std::string& partial, const std::string& name) {
  file_close(output);
  if (partial.empty()) return !error_pending();
  if (!error_pending()) {
    const int err = host_file_rename(partial, name);
    if (err == 0) return true;
    raise_error(file_error_of_path(err, name));
  }
  host_file_delete(partial);
  return false;
}

}  // namespace

std::string find_on_path(const std::string& name) {
  std::vector<std::string> directories;
  if (name.find('/') != std::string::npos) {
    directories.push_back("");  // a path is not searched: tried as written
  } else {
    directories = split_words(std::string(".:") + environment_value("PATH"), ':', true);
  }
  for (const std::string& directory : directories) {
    std::string candidate = directory;
    if (!candidate.empty() && candidate.back() != '/') candidate += '/';
    else if (candidate.empty() && name.find('/') == std::string::npos) continue;
    candidate += name;
    const bool was_pending = error_pending();
    const int handle = file_open(candidate, file_mode::read);
    if (handle >= 0) {
      file_close(handle);
      return candidate;
    }
    forget_expected_error(was_pending);
  }
  return "";
}

void write_program_image(const std::string& output_name, const std::string& stub_name,
                         program_record& record, bool verbose) {
  if (verbose) say("Generating executable file");
  std::string partial;
  const int output = open_output(output_name, partial);
  if (verbose) say("Creating " + output_name);
  if (output < 0) {
    if (verbose) say("ERROR: Could not create " + output_name);
    return;
  }
  if (verbose) say("Output sizes:");
  int32_t stub_size = 0;
  if (stub_name != "NULL" && !copy_stub(output, stub_name, stub_size)) {
    if (verbose) say("ERROR: Could not use RTL " + stub_name);
    finish_output(output, partial, output_name);
    return;
  }
  if (verbose) say("RTL:       " + hex8(static_cast<uint32_t>(stub_size)));

  const int32_t code_offset = position_of(output);
  if (record.code_size > 0) write_from_store(output, static_cast<uint32_t>(record.code_address), record.code_size);
  if (verbose) say("Code:      " + hex8(static_cast<uint32_t>(record.code_size)));

  const int32_t data_offset = position_of(output);
  if (record.data_size > 0) write_from_store(output, static_cast<uint32_t>(record.data_address), record.data_size);
  if (verbose) say("Data:      " + hex8(static_cast<uint32_t>(record.data_size)));

  const int32_t fix_offset = position_of(output);
  int32_t fix_size = 0;
  if (!error_pending()) write_table(output, static_cast<uint32_t>(record.fixups), fix_size);
  if (verbose) say("Fixups:    " + hex8(static_cast<uint32_t>(fix_size)));

  const int32_t stmt_offset = position_of(output);
  int32_t stmt_size = 0;
  write_table(output, static_cast<uint32_t>(record.statements), stmt_size);
  if (verbose) say("Statments: " + hex8(static_cast<uint32_t>(stmt_size)));

  int32_t coe_offset = 0, coe_size = 0;
  if (record.coe_address != 0) {
    coe_offset = position_of(output);
    coe_size = mem_read16(static_cast<uint32_t>(record.coe_address)) + 2;
    write_from_store(output, static_cast<uint32_t>(record.coe_address), coe_size);
  }

  image_map map;
  map.code_offset = code_offset;
  map.code_size = record.code_size;
  map.data_offset = data_offset;
  map.data_size = record.data_size;
  map.bss_size = record.bss_size;
  map.stack_size = record.stack_size;
  map.fix_offset = fix_offset;
  map.fix_size = fix_size;
  map.stmt_offset = stmt_offset;
  map.stmt_size = stmt_size;
  map.coe_offset = coe_offset;
  map.coe_size = coe_size;
  map.flags = record.flags;
  const std::vector<uint8_t> map_bytes = encode_image_map(map);
  file_write(output, map_bytes.data(), static_cast<int64_t>(map_bytes.size()));
  if (verbose) console_write(tbe_dump_text(map));
  if (finish_output(output, partial, output_name) && stub_name != "NULL") host_make_executable(output_name);
}
