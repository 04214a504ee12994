/*
 * scratch_dir creates a uniquely named folder under /tmp with mkdtemp when constructed, and
 * removes it with everything in it when destroyed. write and read transfer whole files of bytes,
 * by name, inside that folder. working_dir changes the process's working folder for its own
 * lifetime and changes it back on destruction, ignoring any error.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  char pattern[] = "/tmp/tw_test_XXXXXX";
  // mkdtemp replaces the XXXXXX in pattern in place with the unique name it created.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a scratch folder in /tmp");
  path = pattern;
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path, ignored);
}

void scratch_dir::write(const std::string& name, std::string_view bytes) const {
  // Opening in binary mode truncates any existing file of that name.
  std::ofstream(file(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string scratch_dir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  // Reads the whole file. A missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

working_dir::working_dir(const fs::path& folder) : previous(fs::current_path()) { fs::current_path(folder); }

working_dir::~working_dir() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
}
