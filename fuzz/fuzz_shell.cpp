// Fuzz target: shell command lines, one per input line, run as at the Ok> prompt next to
// a small program they may compile, run or make.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "rtl/files.h"
#include "shell/shell.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {
const char PROGRAM[] = "DIM a(3)\nFOR i = 1 TO 3: a(i) = i * i: NEXT\nPRINT a(2); \"x\"; MID$(\"hello\", 2)\n";

// EDIT starts an editor; the fuzzer must not start arbitrary programs.
bool starts_editor(const std::string& line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.size() - start < 4) return false;
  std::string word = line.substr(start, 4);
  for (char& c : word) c = static_cast<char>(c & ~0x20);
  return word == "EDIT" && (line.size() == start + 4 || line[start + 4] == ' ');
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  fuzz_write_file("P.BAS", reinterpret_cast<const uint8_t*>(PROGRAM), sizeof PROGRAM - 1);
  shell = shell_state{};
  memory_init();
  clear_all_errors();
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size() && !shell.ending) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (starts_editor(line)) continue;
    fuzz_arm_alarm();
    execute_command(line);
    finish_command();
  }
  clear_all_errors();
  close_every_file();
  clear_all_errors();
  return 0;
}
