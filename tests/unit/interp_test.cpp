// The interpreter: instruction results, errors and their addresses, control flow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "tests/support/assembler.h"
#include "vm/disassemble.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/interp.h"
#include "vm/memory.h"

namespace {
using emitter = std::function<void(assembler&)>;

// Assembles the case's code, appends HALT, runs it to its end and returns the error
// that ended it; the stack is left for the test to pop.
int16_t run(const emitter& emit, uint32_t stack_size = 4096) {
  // Each case gets a freshly reset machine, so no stack contents or pending error carry over from
  // the case before. The third argument is the stack size, which a case can shrink: the full-stack
  // test passes 8 so that a third PUSH32 overflows.
  assembler a = asm_begin(test_machine_reset(65536, 4096, stack_size));
  emit(a);
  asm_op(a, op::HALT);
  test_machine_load(asm_finish(a));
  // A budget of -1 runs until an error stops the machine. The appended HALT stops it with
  // ERR_PROGRAM_TERMINATED, so any other result is an error the case itself raised.
  vm_run(-1);
  // The machine is not reset after the run, so the caller can still pop the case's result from the
  // stack.
  return current_error_number(false);
}

// Each factory captures its operand by value, so the returned emitter stays valid after the
// factory returns and can be stored in a case table.
emitter push_l(int32_t a) { return [=](assembler& x) { asm_op(x, op::PUSH32, a); }; }
emitter push_d(double a) { return [=](assembler& x) { asm_push_double(x, a); }; }
emitter push_s(float a) { return [=](assembler& x) { asm_push_single(x, a); }; }
// The emitters run in vector order. A case such as seq({push_l(7), push_l(2), ops({op::SUBL})})
// leaves 7 below 2 before SUBL runs.
emitter seq(std::vector<emitter> parts) {
  return [=](assembler& x) {
    for (const emitter& p : parts) p(x);
  };
}
// This emits only opcodes without operands; opcodes that take an operand go through asm_op with
// the value directly.
emitter ops(std::vector<op> codes) {
  return [=](assembler& x) {
    for (op c : codes) asm_op(x, c);
  };
}

// The text doubles as the SCOPED_TRACE label. The expected value is compared with a 32-bit pop
// after the run.
struct long_case {
  const char* text;
  emitter code;
  int32_t expected;
};

struct double_case {
  const char* text;
  emitter code;
  double expected;  // NaN: expect a NaN
};

// NaN never compares equal, even to itself, so a NaN in expected switches the comparison to
// std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(interp, integer_and_conversion_results) {
  // Operands are pushed left to right and the opcode works on a op b, with b on top. So "7 2 SUBL"
  // is 7-2=5, and "-7 2 DIVL" truncates to -3 with remainder -1, which takes the sign of a. CVTDL
  // and CVTSL round ties to even (2.5→2, 3.5→4), and any value out of range, or NaN, gives
  // INT32_MIN. Comparisons with NaN give 0, and tests give -1 for true and 0 for false.
  const long_case cases[] = {
      {"PUSH8 0xFF pushes 255", [](assembler& a) { asm_op(a, op::PUSH8, 0xFF); }, 255},
      {"PUSH16 0xFFFF pushes -1", [](assembler& a) { asm_op(a, op::PUSH16, 0xFFFF); }, -1},
      {"7 2 SUBL", seq({push_l(7), push_l(2), ops({op::SUBL})}), 5},
      {"7 2 DIVL", seq({push_l(7), push_l(2), ops({op::DIVL})}), 3},
      {"7 2 MODL", seq({push_l(7), push_l(2), ops({op::MODL})}), 1},
      {"-7 2 DIVL", seq({push_l(-7), push_l(2), ops({op::DIVL})}), -3},
      {"-7 2 MODL", seq({push_l(-7), push_l(2), ops({op::MODL})}), -1},
      {"7 -2 MODL keeps the sign of a", seq({push_l(7), push_l(-2), ops({op::MODL})}), 1},
      {"-2147483648 -1 DIVL", seq({push_l(INT32_MIN), push_l(-1), ops({op::DIVL})}), INT32_MIN},
      {"-2147483648 -1 MODL", seq({push_l(INT32_MIN), push_l(-1), ops({op::MODL})}), 0},
      {"2147483647 1 ADDL wraps", seq({push_l(INT32_MAX), push_l(1), ops({op::ADDL})}), INT32_MIN},
      {"-2147483648 1 SUBL wraps", seq({push_l(INT32_MIN), push_l(1), ops({op::SUBL})}), INT32_MAX},
      {"65536 65537 MULL keeps the low bits", seq({push_l(65536), push_l(65537), ops({op::MULL})}), 65536},
      {"-2147483648 NEGL wraps", seq({push_l(INT32_MIN), ops({op::NEGL})}), INT32_MIN},
      {"12 10 ANDL", seq({push_l(12), push_l(10), ops({op::ANDL})}), 8},
      {"12 10 ORL", seq({push_l(12), push_l(10), ops({op::ORL})}), 14},
      {"12 10 XORL", seq({push_l(12), push_l(10), ops({op::XORL})}), 6},
      {"0 NOTL", seq({push_l(0), ops({op::NOTL})}), -1},
      {"SIGNL of 0 gives 1", seq({push_l(0), ops({op::SIGNL})}), 1},
      {"SIGNL of -5", seq({push_l(-5), ops({op::SIGNL})}), -1},
      {"SIGND of -0.0 gives 1", seq({push_d(-0.0), ops({op::SIGND})}), 1},
      {"SIGNS of -2.5", seq({push_s(-2.5f), ops({op::SIGNS})}), -1},
      {"1 2 CMPL", seq({push_l(1), push_l(2), ops({op::CMPL})}), -1},
      {"-1 -2 CMPL", seq({push_l(-1), push_l(-2), ops({op::CMPL})}), 1},
      {"2.0 2.0 CMPD", seq({push_d(2), push_d(2), ops({op::CMPD})}), 0},
      {"NaN 1.0 CMPD", seq({push_d(NaN), push_d(1), ops({op::CMPD})}), 0},
      {"NaN 1.0 CMPS", seq({push_s(NAN), push_s(1), ops({op::CMPS})}), 0},
      {"1.0 NaN CMPS", seq({push_s(1), push_s(NAN), ops({op::CMPS})}), 0},
      {"1.5 2.5 CMPS", seq({push_s(1.5f), push_s(2.5f), ops({op::CMPS})}), -1},
      {"0 EQZ", seq({push_l(0), ops({op::EQZ})}), -1},
      {"5 EQZ", seq({push_l(5), ops({op::EQZ})}), 0},
      {"5 NEZ", seq({push_l(5), ops({op::NEZ})}), -1},
      {"-1 LTZ", seq({push_l(-1), ops({op::LTZ})}), -1},
      {"0 LTZ", seq({push_l(0), ops({op::LTZ})}), 0},
      {"0 LEZ", seq({push_l(0), ops({op::LEZ})}), -1},
      {"0 GTZ", seq({push_l(0), ops({op::GTZ})}), 0},
      {"0 GEZ", seq({push_l(0), ops({op::GEZ})}), -1},
      {"CVTDL of 2.5 gives 2", seq({push_d(2.5), ops({op::CVTDL})}), 2},
      {"CVTDL of 3.5 gives 4", seq({push_d(3.5), ops({op::CVTDL})}), 4},
      {"CVTDL of -2.5 gives -2", seq({push_d(-2.5), ops({op::CVTDL})}), -2},
      {"CVTDL of 2147483647.4", seq({push_d(2147483647.4), ops({op::CVTDL})}), INT32_MAX},
      {"CVTDL of 2147483647.5 is out of range", seq({push_d(2147483647.5), ops({op::CVTDL})}), INT32_MIN},
      {"CVTDL of -2147483648.5 rounds to even, in range", seq({push_d(-2147483648.5), ops({op::CVTDL})}), INT32_MIN},
      {"CVTDL of 1e300", seq({push_d(1e300), ops({op::CVTDL})}), INT32_MIN},
      {"CVTDL of NaN", seq({push_d(NaN), ops({op::CVTDL})}), INT32_MIN},
      {"CVTSL of 0.5 gives 0", seq({push_s(0.5f), ops({op::CVTSL})}), 0},
      {"CVTSL of 1.5 gives 2", seq({push_s(1.5f), ops({op::CVTSL})}), 2},
      {"CVTSL of 3e9", seq({push_s(3e9f), ops({op::CVTSL})}), INT32_MIN},
      {"DUP4 SUBL", seq({push_l(9), ops({op::DUP4, op::SUBL})}), 0},
      {"7 2 SWAP44 SUBL", seq({push_l(7), push_l(2), ops({op::SWAP44, op::SUBL})}), -5},
      {"FRAMEADDR adds a signed offset to FP",
       [](assembler& a) {
         // ENTER gives FP a defined value, so the next two FRAMEADDR results are both relative to
         // one frame.
         asm_op(a, op::ENTER);
         asm_op(a, op::FRAMEADDR, -8);
         asm_op(a, op::FRAMEADDR, 0);
         // (FP-8) - FP = -8 wherever FP happens to lie, so the case checks the signed offset
         // without knowing the stack's address.
         asm_op(a, op::SUBL);
       },
       -8},
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case must end at the appended HALT; an error raised by the case itself would show here
    // instead of ERR_PROGRAM_TERMINATED.
    EXPECT_EQ(run(c.code), ERR_PROGRAM_TERMINATED);
    EXPECT_EQ(pop_long(), c.expected);
  }
}

TEST(interp, floating_point_results) {
  // POWD with a negative base rounds the power to a whole number, and its parity picks the sign:
  // -2^2.6 becomes -2^3 = -8. An infinite power counts as even, so (-0.5)^-inf = +inf. NOTD rounds
  // first with ties to even, so both 2.4 and 2.5 become 2, and NOT 2 = -3.
  const double_case cases[] = {
      {"2.0 3.0 POWD gives 8", seq({push_d(2), push_d(3), ops({op::POWD})}), 8},
      {"-2.0 3.0 POWD: odd power keeps the sign", seq({push_d(-2), push_d(3), ops({op::POWD})}), -8},
      {"-2.0 2.6 POWD: the power rounds to 3", seq({push_d(-2), push_d(2.6), ops({op::POWD})}), -8},
      {"-2.0 2.4 POWD: the power rounds to 2", seq({push_d(-2), push_d(2.4), ops({op::POWD})}), 4},
      {"-0.5 inf POWD: an infinite power is even", seq({push_d(-0.5), push_d(-HUGE_VAL), ops({op::POWD})}), HUGE_VAL},
      {"-1 NaN POWD is NaN", seq({push_d(-1), push_d(NaN), ops({op::POWD})}), NaN},
      {"0 -1 POWD is NaN", seq({push_d(0), push_d(-1), ops({op::POWD})}), NaN},
      {"0 2 POWD", seq({push_d(0), push_d(2), ops({op::POWD})}), 0},
      {"NaN 0 POWD gives 1", seq({push_d(NaN), push_d(0), ops({op::POWD})}), 1},
      {"4 0.5 POWD", seq({push_d(4), push_d(0.5), ops({op::POWD})}), 2},
      {"7.5 2 MODD", seq({push_d(7.5), push_d(2), ops({op::MODD})}), 1.5},
      {"-7.5 2 MODD keeps the sign of a", seq({push_d(-7.5), push_d(2), ops({op::MODD})}), -1.5},
      {"1 3 DIVD", seq({push_d(1), push_d(3), ops({op::DIVD})}), 1.0 / 3.0},
      {"0.1 0.2 ADDD", seq({push_d(0.1), push_d(0.2), ops({op::ADDD})}), 0.1 + 0.2},
      {"1 3 SUBD", seq({push_d(1), push_d(3), ops({op::SUBD})}), -2},
      {"1e308 10 MULD overflows to infinity", seq({push_d(1e308), push_d(10), ops({op::MULD})}), HUGE_VAL},
      {"2.5 NEGD", seq({push_d(2.5), ops({op::NEGD})}), -2.5},
      {"2.4 NOTD: NOT 2", seq({push_d(2.4), ops({op::NOTD})}), -3},
      {"2.5 NOTD: NOT 2 (ties to even)", seq({push_d(2.5), ops({op::NOTD})}), -3},
      {"3.5 IDIVFIXD truncates", seq({push_d(3.5), ops({op::IDIVFIXD})}), 3},
      {"-3.5 IDIVFIXD truncates", seq({push_d(-3.5), ops({op::IDIVFIXD})}), -3},
      {"-5 CVTLD", seq({push_l(-5), ops({op::CVTLD})}), -5},
      {"0.1f CVTSD is exact", seq({push_s(0.1f), ops({op::CVTSD})}), static_cast<double>(0.1f)},
      {"LOAD64 of a stored double",
       [](assembler& a) {
         // The address goes below the value, the same order STORE32 uses. The store lands eight
         // bytes into the data segment.
         asm_op(a, op::PUSH32, vm.ds.base + 8);
         asm_push_double(a, 6.25);
         asm_op(a, op::STORE64);
         asm_op(a, op::PUSH32, vm.ds.base + 8);
         // LOAD64 replaces the address on top with the 8 bytes stored there, so the pop in the
         // loop reads 6.25 back.
         asm_op(a, op::LOAD64);
       },
       6.25},
      {"DUP8 ADDD", seq({push_d(1.25), ops({op::DUP8, op::ADDD})}), 2.5},
      {"1 2 SWAP88 SUBD", seq({push_d(1), push_d(2), ops({op::SWAP88, op::SUBD})}), 1},
  };
  for (const double_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.code), ERR_PROGRAM_TERMINATED);
    // Every case must leave exactly an 8-byte result on top, or pop_double reads the wrong bytes.
    const double got = pop_double();
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << got;
    else EXPECT_EQ(got, c.expected);
  }
}

TEST(interp, single_results_are_rounded_to_single) {
  struct single_case {
    const char* text;
    emitter code;
    float expected;
  };
  // Each expected value is computed in float, so an exact comparison shows the result was rounded
  // to single. 16777217 has no single form and becomes 16777216, and sums past the float range
  // become infinity.
  const single_case cases[] = {
      {"0.1f 0.2f ADDS", seq({push_s(0.1f), push_s(0.2f), ops({op::ADDS})}), 0.1f + 0.2f},
      {"1 3 DIVS", seq({push_s(1), push_s(3), ops({op::DIVS})}), 1.0f / 3.0f},
      {"2 10 POWS", seq({push_s(2), push_s(10), ops({op::POWS})}), 1024.0f},
      {"16777217 CVTLS: nearest single", seq({push_l(16777217), ops({op::CVTLS})}), 16777216.0f},
      {"1e300 CVTDS overflows to infinity", seq({push_d(1e300), ops({op::CVTDS})}), HUGE_VALF},
      {"-1e300 CVTDS", seq({push_d(-1e300), ops({op::CVTDS})}), -HUGE_VALF},
      {"0.1 CVTDS", seq({push_d(0.1), ops({op::CVTDS})}), 0.1f},
      {"3e38 3e38 ADDS overflows to infinity", seq({push_s(3e38f), push_s(3e38f), ops({op::ADDS})}), HUGE_VALF},
      {"-7.5 2 MODS", seq({push_s(-7.5f), push_s(2), ops({op::MODS})}), -1.5f},
      {"0 NOTS", seq({push_s(0), ops({op::NOTS})}), -1.0f},
      {"2.5 NEGS", seq({push_s(2.5f), ops({op::NEGS})}), -2.5f},
      {"7 MULS 3", seq({push_s(7), push_s(3), ops({op::MULS})}), 21.0f},
      {"7 SUBS 3", seq({push_s(7), push_s(3), ops({op::SUBS})}), 4.0f},
      {"-2.5 IDIVFIXS", seq({push_s(-2.5f), ops({op::IDIVFIXS})}), -2.0f},
  };
  for (const single_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.code), ERR_PROGRAM_TERMINATED);
    // The result is popped as a 4-byte single. A case that left a double would fail the
    // comparison, not pass by widening.
    EXPECT_EQ(pop_single(), c.expected);
  }
}

TEST(interp, division_by_zero_raises_2048_and_pushes_0_for_every_type) {
  const struct {
    const char* text;
    emitter code;
  } cases[] = {
      {"DIVL", seq({push_l(5), push_l(0), ops({op::DIVL})})},
      {"MODL", seq({push_l(5), push_l(0), ops({op::MODL})})},
      {"DIVS", seq({push_s(5), push_s(0), ops({op::DIVS})})},
      {"MODS", seq({push_s(5), push_s(0), ops({op::MODS})})},
      {"DIVD", seq({push_d(5), push_d(0), ops({op::DIVD})})},
      {"MODD", seq({push_d(5), push_d(-0.0), ops({op::MODD})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.code), ERR_DIVISION_BY_ZERO);
    // The type comes from the last letter of the case text: "DIVD" and "MODD" leave an 8-byte
    // zero. The long and single cases leave 4 bytes, and a single +0.0 also has all bits clear,
    // which is why pop32 compares with 0u.
    const bool is_double = std::string(c.text).back() == 'D';
    if (is_double) {
      EXPECT_EQ(pop_double(), 0.0);
    }
    else EXPECT_EQ(pop32(), 0u);
    // SP back at the top of the stack segment means the two operands were replaced by exactly one
    // result of the operand width.
    EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size) << "exactly one result pushed";
  }
}

TEST(interp, stack_shuffles_of_mixed_sizes) {
  // x d -- d x
  ASSERT_EQ(run(seq({push_l(5), push_d(2.5), ops({op::SWAP48})})), ERR_PROGRAM_TERMINATED);
  // SWAP48 left the long on top, so it comes off first and the double below it second.
  EXPECT_EQ(pop_long(), 5);
  EXPECT_EQ(pop_double(), 2.5);
  // d x -- x d
  ASSERT_EQ(run(seq({push_d(2.5), push_l(5), ops({op::SWAP84})})), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_double(), 2.5);
  EXPECT_EQ(pop_long(), 5);
  // DROP1 and DROP2 move SP by bytes; DROPN by its operand.
  ASSERT_EQ(run([](assembler& a) {
              asm_op(a, op::PUSH32, 1);
              asm_op(a, op::PUSH32, 2);
              // Trace: two longs make 8 bytes. DROP1, DROP2 and DROP1 remove 1+2+1 = 4 bytes, the
              // long 2. DROPN 4 then removes the 4-byte 3, which leaves only the 1.
              asm_op(a, op::DROP1);
              asm_op(a, op::DROP2);
              asm_op(a, op::DROP1);
              asm_op(a, op::PUSH32, 3);
              asm_op(a, op::DROPN, 4);
            }),
            ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 1);
}

TEST(interp, loads_and_stores_use_the_width_and_extension_of_the_opcode) {
  ASSERT_EQ(run([](assembler& a) {
              const uint32_t d = vm.ds.base;
              asm_op(a, op::PUSH32, d);
              // The word is stored little-endian, so bytes d..d+3 hold FF FF 34 12.
              asm_op(a, op::PUSH32, 0x1234FFFF);
              asm_op(a, op::STORE32);
              asm_op(a, op::PUSH32, d);
              asm_op(a, op::LOAD8);  // 255, zero-extended
              asm_op(a, op::PUSH32, d);
              // LOAD16 reads FF FF and sign-extends it to -1, while LOAD8 above zero-extends its
              // FF to 255.
              asm_op(a, op::LOAD16);  // -1, sign-extended
              asm_op(a, op::PUSH32, d + 4);
              asm_op(a, op::PUSH32, 0x11223344);
              // Only 0x3344 is written, at d+4 and d+5. The 0x1122 half is dropped.
              asm_op(a, op::STORE16);  // low 16 bits only
              asm_op(a, op::PUSH32, d + 6);
              asm_op(a, op::PUSH32, 0x55);
              asm_op(a, op::STORE8);
              asm_op(a, op::PUSH32, d + 4);
              // The word at d+4 is 44 33 55 00, read little-endian as 0x00553344. The top byte
              // stays zero because no store touched d+7.
              asm_op(a, op::LOAD32);
            }),
            ERR_PROGRAM_TERMINATED);
  // Results come off in the reverse order of the loads: LOAD32 first, then LOAD16, then LOAD8.
  EXPECT_EQ(pop32(), 0x00553344u);
  EXPECT_EQ(pop_long(), -1);
  EXPECT_EQ(pop_long(), 255);

  EXPECT_EQ(run(seq({push_l(0), ops({op::LOAD32})})), ERR_MEMORY);
  // The four bytes run from MEMORY_HIGH-2 through MEMORY_HIGH+1. A store that only partly leaves
  // memory is still refused as a whole.
  EXPECT_EQ(run(seq({push_l(static_cast<int32_t>(MEMORY_HIGH - 2)), push_l(1), ops({op::STORE32})})), ERR_MEMORY);
}

TEST(interp, sixty_four_bit_integer_operations_raise_2029) {
  const op q_ops[] = {op::PUSH64, op::CVTLQ, op::CVTQL, op::CVTQS, op::CVTQD, op::CVTSQ, op::CVTDQ,
                      op::ADDQ,   op::SUBQ,  op::MULQ,  op::DIVQ,  op::MODQ,  op::NEGQ,  op::ANDQ,
                      op::ORQ,    op::XORQ,  op::NOTQ,  op::SIGNQ, op::CMPQ};
  for (op code : q_ops) {
    SCOPED_TRACE(info_of(code).name);
    EXPECT_EQ(run(ops({code})), ERR_FEATURE_UNAVAILABLE);
    // Each 64-bit opcode is the case's first instruction, so the recorded address is the code
    // segment base itself.
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base));
  }
}

TEST(interp, every_byte_that_is_not_an_opcode_raises_2035) {
  int undefined = 0;
  for (int byte = 0; byte < 256; ++byte) {
    // An opcode_table entry with no name marks a byte with no instruction. Only those bytes are
    // fed to the machine.
    if (opcode_table[byte].name != nullptr) continue;
    ++undefined;
    SCOPED_TRACE(byte);
    EXPECT_EQ(run([=](assembler& a) { asm_byte(a, static_cast<uint8_t>(byte)); }), ERR_ILLEGAL_OPERATION);
  }
  // The count pins the table's layout: a newly defined opcode lowers it, and this expectation must
  // change with the table.
  EXPECT_EQ(undefined, 149);  // 0, 1, 13-15, 27-31, 40-47, 62, 63, 108-111, 118-127, 133, 141-143, 145-255
}

TEST(interp, machine_errors) {
  const struct {
    const char* text;
    emitter code;
    int16_t error;
  } cases[] = {
      {"BREAK", ops({op::BREAK}), ERR_BREAKPOINT},
      {"ADDL on an empty stack", ops({op::ADDL}), ERR_UNDERFLOW},
      {"DROP4 on an empty stack", ops({op::DROP4}), ERR_UNDERFLOW},
      {"DROPN of a negative count", [](assembler& a) { asm_op(a, op::DROPN, -4); }, ERR_INTERNAL},
      {"RESERVE beyond the stack segment", [](assembler& a) { asm_op(a, op::RESERVE, 4097); }, ERR_OVERFLOW},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.code), c.error);
  }
}

TEST(interp, push_onto_a_full_stack_raises_2034_and_leaves_sp) {
  // An 8-byte stack holds two longs, so only the third PUSH32 overflows.
  EXPECT_EQ(run(seq({push_l(1), push_l(2), push_l(3)}), 8), ERR_OVERFLOW);
  // SP stays at the segment base where the second push left it. The failed push moves nothing.
  EXPECT_EQ(vm.sp, vm.ss.base);
  // The third PUSH32 is the failing instruction; it starts 10 bytes in, after two 5-byte PUSH32s.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 10));
}

TEST(interp, reserve_zeroes_the_locals_and_checks_the_segment) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::RESERVE, 12);
  asm_op(a, op::HALT);
  test_machine_load(asm_finish(a));
  // A nonzero word is planted at the spot the 12 reserved bytes will cover, so a RESERVE that left
  // old bytes in place would show up here.
  mem_write32(vm.sp - 8, 0xDEADBEEF);  // stale bytes below the stack
  vm_run(-1);
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size - 12);
  // SP+4 is top-8, the planted word's address, and it now reads zero.
  EXPECT_EQ(mem_read32(vm.sp + 4), 0u);

  EXPECT_EQ(run([](assembler& x) { asm_op(x, op::RESERVE, 4097); }), ERR_OVERFLOW);
  // The refused RESERVE leaves SP at the top of the stack, and reserves no partial space.
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size) << "a refused RESERVE changes nothing";
}

TEST(interp, conditional_jumps_and_calls) {
  // JZ and JNZ: each taken branch adds its own marker.
  ASSERT_EQ(run([](assembler& a) {
              // Trace: the accumulator starts at 0. The taken JZ skips +1000 and the +1 brings it
              // to 1. The JNZ on 0 falls through, the JNZ on 7 skips the second +1000, and the +10
              // gives 11.
              asm_op(a, op::PUSH32, 0);
              asm_op(a, op::PUSH32, 0);
              // The target label is pushed after the condition, so the jump finds the target on
              // top.
              asm_push_label(a, "zero");
              asm_op(a, op::JZ);
              asm_op(a, op::PUSH32, 1000);  // skipped
              asm_op(a, op::ADDL);
              asm_label(a, "zero");
              asm_op(a, op::PUSH32, 1);
              asm_op(a, op::ADDL);
              asm_op(a, op::PUSH32, 0);
              asm_push_label(a, "never");
              asm_op(a, op::JNZ);  // not taken
              asm_op(a, op::PUSH32, 7);
              asm_push_label(a, "nonzero");
              asm_op(a, op::JNZ);
              asm_label(a, "never");
              asm_op(a, op::PUSH32, 1000);
              asm_op(a, op::ADDL);
              asm_label(a, "nonzero");
              asm_op(a, op::PUSH32, 10);
              asm_op(a, op::ADDL);
            }),
            ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 11);
}

TEST(interp, procedure_frame_with_argument_local_and_result) {
  // FUNCTION f(x) with one local: result = x + 1 via the local.
  ASSERT_EQ(run([](assembler& a) {
              // The result slot is pushed before the argument, so it stays on the stack after RETN
              // 4 drops the argument.
              asm_op(a, op::PUSH32, 0);   // result slot
              asm_op(a, op::PUSH32, 41);  // argument
              asm_push_label(a, "f");
              asm_op(a, op::CALL);
              asm_push_label(a, "end");
              asm_op(a, op::JMP);
              asm_label(a, "f");
              // From here on the frame is: FP-4 the local, FP+8 the argument, and FP+12 the result
              // slot, which is what the FRAMEADDR offsets below rely on.
              asm_op(a, op::ENTER);
              asm_op(a, op::RESERVE, 4);
              asm_op(a, op::FRAMEADDR, -4);  // local = x + 1
              asm_op(a, op::FRAMEADDR, 8);
              asm_op(a, op::LOAD32);
              asm_op(a, op::PUSH8, 1);
              asm_op(a, op::ADDL);
              asm_op(a, op::STORE32);
              asm_op(a, op::FRAMEADDR, 12);  // result = local
              asm_op(a, op::FRAMEADDR, -4);
              asm_op(a, op::LOAD32);
              asm_op(a, op::STORE32);
              // This releases the 4-byte local that RESERVE made, before LEAVE runs.
              asm_op(a, op::DROPN, 4);
              asm_op(a, op::LEAVE);
              // RETN 4 returns and also drops the 4-byte argument, which leaves only the result,
              // 42, above the empty stack.
              asm_op(a, op::RETN, 4);
              asm_label(a, "end");
            }),
            ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 42);
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);
  EXPECT_EQ(vm.fp, vm.ss.base + vm.ss.size) << "LEAVE restored the caller's FP";
}

TEST(interp, call_pushes_the_next_instruction_and_ret_returns_to_it) {
  assembler a = asm_begin(test_machine_reset());
  asm_push_label(a, "sub");
  asm_op(a, op::CALL);
  asm_label(a, "back");
  asm_op(a, op::HALT);
  asm_label(a, "sub");
  // The return address pushed by CALL is duplicated: RET consumes one copy, and the other stays
  // for the test to check.
  asm_op(a, op::DUP4);
  asm_op(a, op::RET);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  // The HALT at "back" is the instruction that stopped the run, so its address is the one
  // recorded.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "back")));
  EXPECT_EQ(pop32(), asm_address(a, "back"));
}

TEST(interp, jtab_picks_the_entry_or_the_default) {
  const struct {
    int32_t v;
    int32_t marker;
  } cases[] = {{0, 99}, {1, 101}, {2, 102}, {3, 103}, {4, 99}, {INT32_MIN, 99}, {INT32_MAX, 99}};
  for (op code : {op::JTAB, op::CALLTAB}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(info_of(code).name) + " v=" + std::to_string(c.v));
      assembler a = asm_begin(test_machine_reset());
      asm_op(a, op::PUSH32, c.v);
      // The table covers the values 1 to 3 with targets t1 to t3. Any other value goes to "other",
      // including 0, 4 and both int32 extremes.
      asm_jtab(a, code, 1, 3, {"t1", "t2", "t3"}, "other");
      asm_label(a, "after");
      for (int i = 1; i <= 3; ++i) {
        asm_label(a, "t" + std::to_string(i));
        asm_op(a, op::PUSH32, 100 + i);
        asm_op(a, op::HALT);
      }
      asm_label(a, "other");
      asm_op(a, op::PUSH32, 99);
      asm_op(a, op::HALT);
      test_machine_load(asm_finish(a));
      vm_run(-1);
      EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
      EXPECT_EQ(pop_long(), c.marker);
      if (code == op::CALLTAB) {
        // CALLTAB pushes the address just past its table, the "after" label, below the marker
        // pushed by the target.
        EXPECT_EQ(pop32(), asm_address(a, "after")) << "return address past the table";
      }
      // An empty stack afterwards shows the dispatch value itself was consumed.
      EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size);
    }
  }
}

TEST(interp, jsel_matches_keys_in_order_and_checks_the_default_key) {
  const struct {
    int32_t v;
    int32_t default_key;
    int16_t error;
    int32_t marker;
  } cases[] = {
      {7, 0, ERR_PROGRAM_TERMINATED, 2},  {5, 0, ERR_PROGRAM_TERMINATED, 1},
      {6, 0, ERR_PROGRAM_TERMINATED, 9},  {7, 3, ERR_PROGRAM_TERMINATED, 2},
      {6, 3, ERR_ILLEGAL_OPERATION, 0},
  };
  for (op code : {op::JSEL, op::CALLSEL}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(info_of(code).name) + " v=" + std::to_string(c.v) +
                   " default key=" + std::to_string(c.default_key));
      assembler a = asm_begin(test_machine_reset());
      asm_op(a, op::PUSH32, c.v);
      // Key 7 appears twice; the marker 2 for v=7 shows the first match, "seven", wins. The last
      // argument is the default key: with 0 an unmatched 6 reaches "other", with 3 it raises
      // ERR_ILLEGAL_OPERATION, and a matched value ignores it.
      asm_jsel(a, code, {{5, "five"}, {7, "seven"}, {7, "other"}}, "other", c.default_key);
      asm_label(a, "after");
      asm_op(a, op::HALT);
      asm_label(a, "five");
      asm_op(a, op::PUSH32, 1);
      asm_op(a, op::HALT);
      asm_label(a, "seven");
      asm_op(a, op::PUSH32, 2);
      asm_op(a, op::HALT);
      asm_label(a, "other");
      asm_op(a, op::PUSH32, 9);
      asm_op(a, op::HALT);
      test_machine_load(asm_finish(a));
      vm_run(-1);
      EXPECT_EQ(current_error_number(false), c.error);
      if (c.error != ERR_PROGRAM_TERMINATED) {
        // The failing instruction is the JSEL or CALLSEL itself, which follows the 5-byte PUSH32.
        EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 5));
        continue;
      }
      EXPECT_EQ(pop_long(), c.marker);
      if (code == op::CALLSEL) {
        EXPECT_EQ(pop32(), asm_address(a, "after"));
      }
    }
  }
}

TEST(interp, jump_outside_the_code_segment_names_the_target) {
  const struct {
    const char* text;
    op code;
  } cases[] = {{"JMP", op::JMP}, {"CALL", op::CALL}, {"RET", op::RET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    assembler a = asm_begin(test_machine_reset());
    asm_push_label(a, "end");
    asm_op(a, c.code);
    asm_label(a, "after");
    asm_op(a, op::HALT);
    // The target is exactly one byte past the code, the first address outside it. For RET it is
    // taken from the stack as a return address.
    asm_label(a, "end");  // CS base + CS size: one past the last code byte
    test_machine_load(asm_finish(a));
    vm_run(-1);
    char expected[64];
    // The message prints the target in uppercase hex, without a prefix or leading zeros.
    std::snprintf(expected, sizeof expected, "Invalid Target Address: %X", asm_address(a, "end"));
    EXPECT_EQ(current_error_number(false), ERR_OUTSIDE_CODE);
    EXPECT_EQ(current_error_message(false), expected);
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 5));
    // The failed transfer leaves IP just past the jump, not at the target.
    EXPECT_EQ(vm.ip, asm_address(a, "after")) << "IP stays after the instruction";
  }
  // A RETN to a bad address keeps its arguments on the stack.
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::PUSH32, 1);
  asm_op(a, op::PUSH32, 0x10);
  // RETN finds 0x10 as its return address. Because the return fails, the 4 bytes of arguments stay
  // on the stack.
  asm_op(a, op::RETN, 4);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_OUTSIDE_CODE);
  EXPECT_EQ(current_error_message(false), "Invalid Target Address: 10");
  EXPECT_EQ(pop_long(), 1);
}

TEST(interp, ip_outside_code_and_truncated_operands_raise_2030) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  // IP is set directly, far outside the code segment, so the very next fetch fails and the message
  // names that address.
  vm.ip = 0x6400000;
  vm_step();
  EXPECT_EQ(current_error_number(false), ERR_OUTSIDE_CODE);
  EXPECT_EQ(current_error_message(false), "Invalid Target Address: 6400000");

  // PUSH32 whose operand runs past the end of the code: no message text.
  a = asm_begin(test_machine_reset());
  asm_op(a, op::NOP);
  // The operand is cut off: the PUSH32 opcode is followed by only two of its four bytes.
  asm_byte(a, static_cast<uint8_t>(op::PUSH32));
  asm_byte(a, 1);
  asm_byte(a, 2);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_OUTSIDE_CODE);
  EXPECT_EQ(current_error_message(false), "");
  // The error address is the truncated PUSH32 at offset 1, after the NOP, and not the end of the
  // code.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 1));
  EXPECT_EQ(vm.sp, vm.ss.base + vm.ss.size) << "nothing pushed";
}

TEST(interp, escapes_dispatch_and_report_at_the_esc_instruction) {
  const struct {
    const char* text;
    int16_t number;
    int16_t error;
  } cases[] = {
      {"family 0x0B00 does not exist", 0x0B00, ERR_ILLEGAL_OPERATION},
      {"-1 is no family", -1, ERR_ILLEGAL_OPERATION},
      {"0 is no family", 0, ERR_ILLEGAL_OPERATION},
      {"0x0150 is no member of family 0x100", 0x0150, ERR_ILLEGAL_FUNCTION},
      {"0x106 is reserved", 0x106, ERR_ILLEGAL_FUNCTION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run([&](assembler& a) {
                // The NOP moves the ESC one byte in, so the recorded address base+1 shows the
                // error belongs to the ESC and not to the start of the code.
                asm_op(a, op::NOP);
                asm_esc(a, c.number);
              }),
              c.error);
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 1));
  }
  // A real service that fails: allocating more than the store holds.
  EXPECT_EQ(run([](assembler& a) {
              asm_op(a, op::PUSH32, 1);
              // The 1 is pushed only to sit below the request; the 200000000 is the size the
              // allocation asks for.
              asm_op(a, op::PUSH32, 200000000);
              asm_esc(a, ESC_ALLOC);
              asm_op(a, op::PUSH32, 2);  // never runs
            }),
            ERR_MEMORY);
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 10));
  // The failed ESC_ALLOC still pushed its 0 result. PUSH32 2 never ran, so 0 is on top, with the 1
  // below it.
  EXPECT_EQ(pop_long(), 0) << "the failed allocation pushed 0";
}

TEST(interp, memory_escapes_allocate_move_and_release) {
  ASSERT_EQ(run([](assembler& a) {
              asm_op(a, op::PUSH32, 8);
              asm_esc(a, ESC_ALLOC);  // -- block
              asm_op(a, op::DUP4);
              asm_op(a, op::PUSH32, 0x01020304);
              asm_op(a, op::STORE32);
              asm_op(a, op::DUP4);
              asm_op(a, op::PUSH32, 64);
              // Stack: block, block, 64. REALLOC takes the block and the new size, and pushes the
              // moved block above the original address.
              asm_esc(a, ESC_REALLOC);  // block size -- moved
            }),
            ERR_PROGRAM_TERMINATED);
  // The moved block kept the stored word.
  const uint32_t moved = pop32();
  EXPECT_EQ(mem_read32(moved), 0x01020304u);
  // The grown block's capacity sits 16 bytes before it, and the test reads it there.
  EXPECT_EQ(mem_read32(moved - 16), 64u) << "capacity of the grown block";
  // The block's address from ALLOC lies below the moved one on the stack and differs from it.
  EXPECT_NE(pop32(), moved) << "growth moved the block";

  // ESC_MEMMOVE of overlapping ranges, then ESC_FREE.
  ASSERT_EQ(run([](assembler& a) {
              const uint32_t d = vm.ds.base;
              asm_op(a, op::PUSH32, d);
              asm_op(a, op::PUSH32, 0x44332211);
              asm_op(a, op::STORE32);
              // The ranges overlap by three bytes. A plain forward byte copy would spread the 0x11
              // across them; the expected 0x44332211 at d+1 shows the full source survived.
              asm_op(a, op::PUSH32, d + 1);  // destination
              asm_op(a, op::PUSH32, d);      // source
              asm_op(a, op::PUSH32, 4);      // count
              asm_esc(a, ESC_MEMMOVE);
              asm_op(a, op::PUSH32, d);
              asm_esc(a, ESC_FREE);
            }),
            ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(mem_read32(vm.ds.base + 1), 0x44332211u);
  // After ESC_FREE the word 12 bytes before the block, which the test treats as the size in use,
  // reads zero.
  EXPECT_EQ(mem_read32(vm.ds.base - 12), 0u) << "size in use cleared by the release";
}

TEST(interp, vm_run_counts_steps_and_stops_before_the_next_instruction) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::PUSH8, 1);
  asm_op(a, op::PUSH8, 2);
  asm_op(a, op::PUSH8, 3);
  asm_op(a, op::HALT);
  test_machine_load(asm_finish(a));
  // Two steps run the two 2-byte PUSH8s and stop with IP at offset 4, before the third PUSH8 and
  // with no error pending.
  vm_run(2);
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(vm.ip, vm.cs.base + 4);
  EXPECT_EQ(pop_long(), 2);
  // A budget of zero executes nothing, so IP stays where it was.
  vm_run(0);
  EXPECT_EQ(vm.ip, vm.cs.base + 4);

  // The step that raises is the last one; its address is recorded.
  EXPECT_EQ(run(seq({push_l(1), push_l(0), ops({op::DIVL}), push_l(5)})), ERR_DIVISION_BY_ZERO);
  // DIVL starts at offset 10, after two 5-byte PUSH32s. Its address is recorded, and no later
  // instruction ran.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 10));
  EXPECT_EQ(pop_long(), 0) << "PUSH32 5 never ran";
}

TEST(interp, disassembler_lists_names_operands_and_escapes) {
  assembler a = asm_begin(test_machine_reset());
  asm_op(a, op::PUSH16, -2);
  asm_push_double(a, 2.5);
  asm_esc(a, ESC_ALLOC);
  asm_esc(a, 0x0B00);
  asm_op(a, op::PUSH32, 5);
  asm_jtab(a, op::JTAB, 1, 2, {"x", "x"}, "x");
  asm_label(a, "x");
  asm_jsel(a, op::CALLSEL, {{7, "x"}}, "x");
  asm_byte(a, 0x0D);
  test_machine_load(asm_finish(a));
  const uint32_t x = asm_address(a, "x");
  char t[16];
  std::snprintf(t, sizeof t, "%08X", x);
  const std::string X = t;
  char expected[1024];
  // The addresses follow from the sizes: PUSH16 is 3 bytes, PUSHDBL 9, each ESC 3 and PUSH32 5.
  // JTAB starts at base+23, and the lone byte follows CALLSEL at x+21. A known escape is listed by
  // name, and an unknown one as four hex digits.
  std::snprintf(expected, sizeof expected,
                "%08X  PUSH16 -2\n%08X  PUSHDBL 2.5\n%08X  ESC ESC_ALLOC\n%08X  ESC 0B00\n%08X  PUSH32 5\n"
                "%08X  JTAB 1 2 [%s %s] %s\n%08X  CALLSEL 1 [7:%s] 0:%s\n%08X  ?? 0D\n",
                vm.cs.base, vm.cs.base + 3, vm.cs.base + 12, vm.cs.base + 15, vm.cs.base + 18, vm.cs.base + 23,
                X.c_str(), X.c_str(), X.c_str(), x, X.c_str(), X.c_str(), x + 21);
  EXPECT_EQ(tvm_disassemble(vm.cs.base, vm.cs.base + vm.cs.size), expected);
  // The end bound is exclusive: base+18 is where PUSH32 starts, so only the first four names
  // appear.
  EXPECT_EQ(tvm_opcode_names(vm.cs.base, vm.cs.base + 18), "PUSH16\nPUSHDBL\nESC\nESC\n");
}
