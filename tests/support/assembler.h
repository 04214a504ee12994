// A small test-side TVM assembler built on the opcode list, and a helper that places
// code in the store and sets up the machine so tests can run it with vm_run.
//
//   assembler a = asm_begin(test_machine_reset());
//   asm_op(a, op::PUSH8, 7);
//   asm_op(a, op::PUSH8, 2);
//   asm_op(a, op::DIVL);
//   asm_op(a, op::HALT);
//   test_machine_load(asm_finish(a));
//   vm_run(-1);  // stops with 2032 pending; pop_long() gives 3
//
// Labels are names; a reference may come before its definition. Every reference
// becomes the label's absolute address, origin + offset. For an image whose code
// is placed later, assemble with origin 0 and turn `references` into fixup records
// (location offset, target offset, both relative to the code's start).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vm/opcodes.h"

struct assembler {
  uint32_t origin = 0;                                 // address of bytes[0]
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> labels;              // name -> offset
  std::vector<std::pair<uint32_t, std::string>> uses;  // 4-byte slot offset -> label
  std::vector<std::pair<uint32_t, uint32_t>> references;  // filled by asm_finish
};

assembler asm_begin(uint32_t origin);

// An opcode with its inline operand (the opcode's own size, little-endian). Not for
// JTAB, JSEL, CALLTAB or CALLSEL: use asm_jtab / asm_jsel.
void asm_op(assembler& a, op code, int64_t operand = 0);
// PUSHSNG / PUSHDBL of a value.
void asm_push_single(assembler& a, float value);
void asm_push_double(assembler& a, double value);
// PUSH32 of a label's address (the usual way to give a jump its target).
void asm_push_label(assembler& a, const std::string& label);
// ESC with a signed 16-bit escape number.
void asm_esc(assembler& a, int16_t number);

// Defines a label at the current offset.
void asm_label(assembler& a, const std::string& label);
// Raw data: one byte, one 4-byte word, or a label's address as a 4-byte word.
void asm_byte(assembler& a, uint8_t value);
void asm_word(assembler& a, int32_t value);
void asm_label_word(assembler& a, const std::string& label);

// JTAB or CALLTAB: lo, hi, one target per value lo..hi, then the default target.
void asm_jtab(assembler& a, op code, int32_t lo, int32_t hi, const std::vector<std::string>& targets,
              const std::string& default_target);
// JSEL or CALLSEL: n, the (key, target) pairs, then (default_key, default target);
// default_key is 0 in every well-formed table.
void asm_jsel(assembler& a, op code, const std::vector<std::pair<int32_t, std::string>>& cases,
              const std::string& default_target, int32_t default_key = 0);

// Resolves every label use (an undefined label aborts) and returns the bytes.
std::vector<uint8_t> asm_finish(assembler& a);
// The absolute address of a defined label.
uint32_t asm_address(const assembler& a, const std::string& label);

// Resets the store and the error state and reserves the segments: code (room for
// code_capacity bytes), data (data_size zero bytes) and stack. Returns the code base,
// the origin to assemble at.
uint32_t test_machine_reset(uint32_t code_capacity = 65536, uint32_t data_size = 4096,
                            uint32_t stack_size = 4096);
// Copies code to the code base, sets CS to its size, IP to its start, SP and FP to an
// empty stack, and clears the error state.
void test_machine_load(const std::vector<uint8_t>& code);
