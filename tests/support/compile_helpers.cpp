// Compiling BASIC text in tests and reading back the code the compiler linked.
#include "tests/support/compile_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "compiler/codegen/emitter.h"
#include "compiler/lexer/keywords.h"
#include "compiler/linker/linker.h"
#include "compiler/parser/driver.h"
#include "vm/disassemble.h"
#include "vm/error.h"
#include "vm/memory.h"

// Memory, the error state and the keyword table are rebuilt on every call, so one compile does not
// see state left by a previous one.
int compile_source(const std::string& source, std::string* message) {
  memory_init();
  clear_all_errors();
  build_keyword_table();
  // One file per process: test runs of other checkouts share the temporary directory.
  const std::string path = testing::TempDir() + "tw_compile_helper_" + std::to_string(getpid()) + ".bas";
  {
    std::ofstream out(path, std::ios::binary);
    out << source << "\n";
  }
  compile_program(path, false);
  // The temporary file is removed before the error is read, so it is gone whether or not the
  // compile failed.
  std::remove(path.c_str());
  // The number and message are read before clear_all_errors below wipes them.
  const int number = current_error_number(false);
  if (message) *message = current_error_message(false);
  clear_all_errors();
  return number;
}

std::string program_listing() {
  const program_record& r = compiled_program_record();
  std::istringstream lines(tvm_disassemble(static_cast<uint32_t>(r.code_address),
                                           static_cast<uint32_t>(r.code_address + r.code_size)));
  std::string line, out;
  while (std::getline(lines, line)) {
    if (!out.empty()) out += "; ";
    // Drops the first 10 characters of each disassembly line, which carry the address, and keeps
    // the instruction text.
    out += line.substr(10);
  }
  return out;
}

std::string last_statement_code(const std::string& source) {
  EXPECT_EQ(compile_source(source), 0) << source;
  std::string code = program_listing();
  const std::string mark = "ESC ESC_STATEMENT_END; ";
  // The last statement is whatever follows the last statement-end escape. With no such mark, the
  // whole listing is returned.
  const size_t at = code.rfind(mark);
  if (at == std::string::npos) return code;
  code = code.substr(at + mark.size());
  const std::string end = "; HALT";
  // Strips a trailing "; HALT" so only the statement's own code remains.
  if (code.size() >= end.size() && code.compare(code.size() - end.size(), end.size(), end) == 0)
    code.erase(code.size() - end.size());
  return code;
}
