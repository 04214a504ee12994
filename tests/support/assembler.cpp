// The test-side TVM assembler and the test machine set-up.
#include "tests/support/assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/error.h"
#include "vm/memory.h"
#include "vm/numeric_loop.h"

namespace {
// Writes the low size bytes of value, least significant first: 0x1234 with size 2 appends 0x34
// then 0x12, and size 0 appends nothing.
void put_le(assembler& a, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) a.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Records where a 4-byte zero placeholder starts, together with the label name. asm_finish later
// overwrites the slot with the label's address, which is why a label may be used before it is
// defined.
void use_label(assembler& a, const std::string& label) {
  a.uses.emplace_back(static_cast<uint32_t>(a.bytes.size()), label);
  put_le(a, 0, 4);
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "assembler: %s %s\n", what, detail.c_str());
  std::abort();
}

// Where test_machine_reset put the segments.
uint32_t code_base = 0, code_capacity_bytes = 0;
// Set by test_machine_reset and read by test_machine_load, so a load is only meaningful after a
// reset in the same process.
uint32_t stack_base = 0, stack_bytes = 0;
}  // namespace

assembler asm_begin(uint32_t origin) {
  assembler a;
  a.origin = origin;
  return a;
}

void asm_op(assembler& a, op code, int64_t operand) {
  const opcode_info& info = info_of(code);
  // A negative size marks the table opcodes, whose operands have no fixed length and must be laid
  // out by asm_jtab or asm_jsel.
  if (info.operand_size < 0) fail("table opcode through asm_op:", info.name);
  a.bytes.push_back(static_cast<uint8_t>(code));
  // Only the low operand_size bytes are kept, so an operand of 0x1FF with a 1-byte size is written
  // as 0xFF.
  put_le(a, static_cast<uint64_t>(operand), info.operand_size);
}

void asm_push_single(assembler& a, float value) {
  uint32_t bits;
  // memcpy copies the float's bit pattern unchanged instead of converting the number to an
  // integer.
  std::memcpy(&bits, &value, 4);
  asm_op(a, op::PUSHSNG, bits);
}

void asm_push_double(assembler& a, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // The opcode byte is followed by the 8 bytes of the double's bit pattern, least significant
  // first.
  a.bytes.push_back(static_cast<uint8_t>(op::PUSHDBL));
  put_le(a, bits, 8);
}

void asm_push_label(assembler& a, const std::string& label) {
  a.bytes.push_back(static_cast<uint8_t>(op::PUSH32));
  // The PUSH32 operand starts as a placeholder and gets the label's absolute address in
  // asm_finish.
  use_label(a, label);
}

void asm_esc(assembler& a, int16_t number) { asm_op(a, op::ESC, number); }

void asm_label(assembler& a, const std::string& label) {
  // The map stores the offset from bytes[0], not the absolute address. emplace reports a clash
  // when the name already exists, and that clash aborts.
  if (!a.labels.emplace(label, static_cast<uint32_t>(a.bytes.size())).second) fail("label defined twice:", label);
}

void asm_byte(assembler& a, uint8_t value) { a.bytes.push_back(value); }
void asm_word(assembler& a, int32_t value) { put_le(a, static_cast<uint32_t>(value), 4); }
void asm_label_word(assembler& a, const std::string& label) { use_label(a, label); }

void asm_jtab(assembler& a, op code, int32_t lo, int32_t hi, const std::vector<std::string>& targets,
              const std::string& default_target) {
  if (info_of(code).operand_size != OPERAND_RANGE_TABLE) fail("not a range table opcode:", info_of(code).name);
  a.bytes.push_back(static_cast<uint8_t>(code));
  asm_word(a, lo);
  asm_word(a, hi);
  // Targets are written in the order given, one per value from lo upward, each as a 4-byte label
  // slot.
  for (const std::string& target : targets) use_label(a, target);
  use_label(a, default_target);
}

void asm_jsel(assembler& a, op code, const std::vector<std::pair<int32_t, std::string>>& cases,
              const std::string& default_target, int32_t default_key) {
  if (info_of(code).operand_size != OPERAND_KEY_TABLE) fail("not a key table opcode:", info_of(code).name);
  a.bytes.push_back(static_cast<uint8_t>(code));
  // The count n written here is the number of (key, target) pairs, not counting the default pair.
  asm_word(a, static_cast<int32_t>(cases.size()));
  for (const auto& [key, target] : cases) {
    asm_word(a, key);
    use_label(a, target);
  }
  asm_word(a, default_key);
  use_label(a, default_target);
}

uint32_t asm_address(const assembler& a, const std::string& label) {
  auto found = a.labels.find(label);
  if (found == a.labels.end()) fail("undefined label:", label);
  // The address is origin plus offset: origin 0x1000 with a label at offset 12 gives 0x100C.
  return a.origin + found->second;
}

std::vector<uint8_t> asm_finish(assembler& a) {
  // Cleared first so that a second call does not append every reference again.
  a.references.clear();
  for (const auto& [at, label] : a.uses) {
    const uint32_t target = asm_address(a, label);
    // Overwrites the 4-byte placeholder in place, least significant byte first.
    for (int i = 0; i < 4; ++i) a.bytes[at + i] = static_cast<uint8_t>(target >> (8 * i));
    // Both values are relative to bytes[0]: the slot offset, and the target minus origin.
    a.references.emplace_back(at, target - a.origin);
  }
  return a.bytes;
}

uint32_t test_machine_reset(uint32_t code_capacity, uint32_t data_size, uint32_t stack_size) {
  // memory_init must run before the heap_alloc calls below. vm is then replaced by a fresh state,
  // so no register or segment survives from an earlier test.
  enable_numeric_loops();
  memory_init();
  clear_all_errors();
  vm = vm_state{};
  code_base = heap_alloc(code_capacity);
  code_capacity_bytes = code_capacity;
  vm.ds.base = heap_alloc(data_size);
  vm.ds.size = data_size;
  stack_base = heap_alloc(stack_size);
  stack_bytes = stack_size;
  return code_base;
}

void test_machine_load(const std::vector<uint8_t>& code) {
  // The code must fit in the capacity reserved by test_machine_reset.
  if (code.size() > code_capacity_bytes) fail("code larger than the code segment", "");
  if (!code.empty()) mem_write(code_base, code.data(), static_cast<uint32_t>(code.size()));
  vm.cs.base = code_base;
  vm.cs.size = static_cast<uint32_t>(code.size());
  vm.ss.base = stack_base;
  vm.ss.size = stack_bytes;
  // SP starts at the top end of the stack segment, which represents an empty stack, and FP starts
  // equal to it.
  vm.sp = stack_base + stack_bytes;
  vm.fp = vm.sp;
  vm.ip = code_base;
  vm.current = code_base;
  // Errors are cleared again so the run begins with none pending, whatever earlier steps left.
  clear_all_errors();
}
