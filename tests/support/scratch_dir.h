// A fresh folder under /tmp for one test, removed with all it holds when the test ends
// (also when an assertion returns early), so tests never share or leave files.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

struct scratch_dir {
  std::filesystem::path path;

  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  std::string file(const std::string& name) const { return (path / name).string(); }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
};

// Runs the rest of a test inside a folder and returns to the old working folder after.
struct working_dir {
  std::filesystem::path previous;
  explicit working_dir(const std::filesystem::path& folder);
  ~working_dir();
  working_dir(const working_dir&) = delete;
  working_dir& operator=(const working_dir&) = delete;
};
