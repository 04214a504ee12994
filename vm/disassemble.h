// A readable listing of TVM code, for debugging and code generator tests.
#pragma once
#include <cstdint>
#include <string>

// One line per instruction from address from up to (not including) to:
//   "00000014  PUSH32 42"         decoded inline operand (decimal, floats as values)
//   "0000001C  ESC ESC_PRINT_LONG" escapes by name, or their number in hex
//   "00000020  JTAB 1 3 [00000030 00000038 00000040] 00000048"
//   "00000050  JSEL 2 [5:00000030 7:00000038] 0:00000040"
//   "00000060  ?? 0D"             a byte that is not an opcode
// Reading never raises an error: bytes outside the store read as 0.
std::string tvm_disassemble(uint32_t from, uint32_t to);
// The opcode names only, one per line, for comparing generated code.
std::string tvm_opcode_names(uint32_t from, uint32_t to);
