// The look ahead of the one pass: the FUNCTION and SUB headers of the main file and its
// includes, read as text before compiling, so a call before the definition is a call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct scanned_parameter {
  std::string name;         // upper-cased, with its suffix; "" for a bare type
  bool by_value = false;    // BYVAL
  bool array = false;       // name()
  std::string type_name;    // upper-cased word after AS ("" without AS)
  int32_t length = 0;       // n of STRING * n
};

struct scanned_function {
  bool sub = false;  // a SUB: no result
  std::string name;  // upper-cased, with its suffix
  std::vector<scanned_parameter> parameters;
  std::string result_type_name;  // after AS, "" without
  int32_t result_length = 0;
};

// Reads the file and every file it includes ($INCLUDE), keeping each FUNCTION and SUB
// header that starts a line. Files that cannot be read are passed over: compiling reports them.
void scan_function_headers(const std::string& main_path);
// The header of the FUNCTION or SUB of that upper-cased name, or nullptr.
const scanned_function* scanned_function_named(const std::string& name);
