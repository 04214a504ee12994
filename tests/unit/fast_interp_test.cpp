// The interpreter's fast loop (vm_run without a limit) against the reference step
// (vm_run one instruction at a time): the same results, errors, addresses and stacks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/attention.h"
#include "host/keyboard.h"
#include "compiler/linker/linker.h"
#include "tests/support/assembler.h"
#include "tests/support/compile_helpers.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/interp.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/numeric_loop.h"
#include "vm/translate.h"

namespace {
using emitter = std::function<void(assembler&)>;

// Everything one run leaves that the two runs must agree on: the pending error's number, address
// and message, the three registers, the whole stack segment and the start of the data segment. The
// stack is taken whole rather than only up to sp, so values a path wrote and then popped still
// count: a fused path must leave the same dead bytes below sp as the plain instructions it stands
// for.
struct outcome {
  int16_t error;
  int32_t address;
  std::string message;
  uint32_t ip, sp, fp;
  std::vector<uint8_t> stack;  // the whole stack segment
  std::vector<uint8_t> data;   // the first bytes of the data segment
};

// Ends the code with HALT and a tail of NOPs, so that the fast loop, which leaves the
// last bytes of the code to the reference step, runs every byte before them, and loads
// it; with control_c, Ctrl+C is due from the start.
void finish_and_load(assembler& a, bool control_c) {
  // HALT stops a case that falls off its last instruction; both runs then report
  // ERR_PROGRAM_TERMINATED, as the single tests below expect after a HALT.
  asm_op(a, op::HALT);
  // "end" names the first NOP after the HALT, so a case that jumps, calls or returns to "end"
  // lands in the tail instead of on the HALT.
  asm_label(a, "end");
  // Sixteen one-byte NOPs; the single tests that load a program without this helper add the same
  // tail by hand.
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  // asm_finish gives the code bytes and test_machine_load puts them into the machine that
  // test_machine_reset prepared for this run.
  test_machine_load(asm_finish(a));
  // Set after loading, so the Ctrl+C is pending from the first instruction on; run_case comes here
  // for each of the two runs, so both start with the same pending break.
  if (control_c) {
    control_c_flag = 1;
    request_attention();
  }
}

// Builds one case on a fresh machine and runs it one way: stepwise runs the reference step an
// instruction at a time, otherwise the fast loop runs with no limit. Each call resets the machine
// first, so the emitter runs twice per comparison and must emit the same bytes both times; labels
// are resolved anew in each assembler.
outcome run_case(const emitter& emit, bool stepwise, uint32_t stack_size, bool control_c = false) {
  // test_machine_reset takes stack_size as its third size, the other two being the same for every
  // case; the assembler starts from what the reset returns, so labels resolve to this machine's
  // addresses.
  assembler a = asm_begin(test_machine_reset(65536, 4096, stack_size));
  emit(a);
  finish_and_load(a, control_c);
  // Runs until an error is pending; every way a case stops, HALT included, shows as a pending
  // error, so every case must end in one or this loop does not return.
  if (stepwise) {
    while (!error_pending()) vm_run(1);
  } else {
    // -1 sets no limit on instructions, so the fast loop runs until the program stops on its own.
    vm_run(-1);
  }
  // Read right after the run; ip, sp and fp are taken as the run left them, before the two segment
  // copies below.
  outcome o{current_error_number(false), current_error_address(false), current_error_message(false),
            vm.ip, vm.sp, vm.fp, {}, {}};
  // store is indexed by absolute address, so the stack segment is the bytes from its base for its
  // size: 4096 bytes for most cases, as few as 8 for those that test a full stack.
  o.stack.assign(store + vm.ss.base, store + vm.ss.base + vm.ss.size);
  // 256 bytes are cells 0 to 63, which hold the variables, small_array's descriptor at cell 8 and
  // its elements from cell 32 on; eleven 8-byte elements end at byte 128 + 88 = 216, still inside.
  o.data.assign(store + vm.ds.base, store + vm.ds.base + 256);  // the variables and small_array's elements
  return o;
}

// Runs the fast loop first and the reference step second, each on a freshly reset machine, then
// compares every field; afterwards the machine holds what the reference run left, which the Ctrl+C
// table below reads.
void expect_same_as_reference(const char* text, const emitter& emit, uint32_t stack_size = 4096,
                              bool control_c = false) {
  // Every failure inside carries the case's text, since the loops below call this once per case.
  SCOPED_TRACE(text);
  const outcome fast = run_case(emit, false, stack_size, control_c);
  const outcome slow = run_case(emit, true, stack_size, control_c);
  // Number, address and message must agree exactly, so a fused path must report an error at the
  // address of the very instruction that raises it, not at the start of its sequence.
  EXPECT_EQ(fast.error, slow.error);
  EXPECT_EQ(fast.address, slow.address);
  EXPECT_EQ(fast.message, slow.message);
  EXPECT_EQ(fast.ip, slow.ip);
  EXPECT_EQ(fast.sp, slow.sp);
  EXPECT_EQ(fast.fp, slow.fp);
  // The whole segment, so the bytes below sp that the plain instructions wrote and popped must
  // match too.
  EXPECT_EQ(fast.stack, slow.stack);
  // Only the first 256 data bytes; the table cases keep their variables, descriptors, elements and
  // markers inside them.
  EXPECT_EQ(fast.data, slow.data);
}

// A named piece of code run both ways, on a stack of stack_size bytes.
struct reference_case {
  const char* text;
  emitter emit;
  // Cases that test a full stack give a small size such as 8, 12 or 16 bytes, which two to four
  // values fill.
  uint32_t stack_size = 4096;
};

// Returns the lambda as an emitter, so each case's braced initializer gets a std::function
// whatever lambda type it holds.
emitter code(std::function<void(assembler&)> f) { return f; }
// Always PUSH32 with a 4-byte operand, whatever the value; constant() below picks the narrowest
// push instead, so the two reach one value through different instructions.
void push(assembler& a, int32_t v) { asm_op(a, op::PUSH32, v); }
// Emits each opcode without an operand, in the given order.
void ops(assembler& a, std::initializer_list<op> codes) {
  for (op c : codes) asm_op(a, c);
}
}  // namespace

// Single instructions and short runs of them, each also at the failures it can raise: division by
// zero, a quotient that overflows, stack underflow and overflow, addresses outside the store or
// the code, and an undefined opcode.
TEST(fast_interp, every_fast_path_and_its_failures_match_the_reference_step) {
  // Most cases here are one line long and end at their first failure; the longer ones keep every
  // result on the stack so all of them are compared.
  const reference_case cases[] = {
      {"integer arithmetic and tests, each result kept", code([](assembler& a) {
         // Each binary operation on a large negative value and a small positive one, in both
         // orders; the results stay on the stack, 72 bytes for nine operations, so every one is
         // compared at the end.
         for (op o : {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL, op::ANDL, op::ORL, op::XORL, op::CMPL}) {
           push(a, -1000003), push(a, 77), asm_op(a, o);
           push(a, 77), push(a, -1000003), asm_op(a, o);
         }
         // Each test and unary operation on a negative, zero and a positive value, so every
         // outcome of a sign test is met.
         for (op t : {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ, op::SIGNL, op::NEGL, op::NOTL}) {
           for (int32_t v : {-5, 0, 5}) push(a, v), asm_op(a, t);
         }
         // 200 is above the largest signed byte, so how PUSH8 widens its operand is compared too;
         // then a swap, a copy and a drop of 4-byte values.
         asm_op(a, op::PUSH8, 200), asm_op(a, op::PUSH16, -3), ops(a, {op::SWAP44, op::DUP4, op::DROP4});
       }), 4096},
      {"floating arithmetic, conversions and shuffles", code([](assembler& a) {
         // A DOUBLE made LONG and back, which loses the fraction of 2.5 in whatever way CVTDL
         // rounds.
         asm_push_double(a, 2.5), ops(a, {op::CVTDL}), ops(a, {op::CVTLD});
         // The DOUBLE grows by 0.1 and a product by 3, and DUP8 keeps a copy for the lines after.
         asm_push_double(a, 0.1), ops(a, {op::ADDD}), asm_push_double(a, 3), ops(a, {op::MULD, op::DUP8});
         asm_push_double(a, 7), ops(a, {op::DIVD, op::SUBD, op::NEGD, op::DUP8, op::SIGND});
         // SWAP48 and SWAP84 exchange a 4-byte and an 8-byte item in both directions, followed by
         // conversions among DOUBLE, SINGLE and LONG.
         ops(a, {op::SWAP48, op::SWAP84, op::DROP4, op::DUP8, op::CVTDS, op::DUP4, op::CVTSL, op::CVTLS});
         // The same arithmetic in SINGLE with 0.3, 3 and 7.
         asm_push_single(a, 0.3f), ops(a, {op::ADDS}), asm_push_single(a, 3), ops(a, {op::MULS});
         asm_push_single(a, 7), ops(a, {op::DIVS, op::DUP4, op::NEGS, op::SUBS, op::DUP4, op::SIGNS, op::DROP4});
         // Compares of a value with its own copy, in SINGLE and in DOUBLE, their results dropped
         // or kept.
         ops(a, {op::DUP4, op::CMPS, op::DROP4, op::CVTSD, op::DUP8, op::CMPD, op::DROP4, op::DUP8});
         ops(a, {op::SWAP88});
         asm_push_double(a, 1e308), ops(a, {op::DUP8, op::MULD, op::CVTDS});  // to infinity
       }), 4096},
      {"division by zero in every type", code([](assembler& a) {
         // 1 divided by 0 in LONG; the DOUBLE and SINGLE divisions by zero are the separate cases
         // that follow.
         push(a, 1), push(a, 0), ops(a, {op::DIVL});
       }), 4096},
      {"remainder by zero", code([](assembler& a) { push(a, 1), push(a, 0), ops(a, {op::MODL}); }), 4096},
      {"quotient by -1", code([](assembler& a) {
         // INT32_MIN divided by -1 does not fit 32 bits; if the DIVL raises nothing, its result
         // then meets MODL by -1.
         push(a, INT32_MIN), push(a, -1), ops(a, {op::DIVL}), push(a, -1), ops(a, {op::MODL});
       }), 4096},
      {"double by zero", code([](assembler& a) { asm_push_double(a, 1), asm_push_double(a, 0), ops(a, {op::DIVD}); }), 4096},
      {"single by zero", code([](assembler& a) { asm_push_single(a, 1), asm_push_single(a, 0), ops(a, {op::DIVS}); }), 4096},
      {"pop from the empty stack", code([](assembler& a) { ops(a, {op::ADDL}); }), 4096},
      {"double pop with one item", code([](assembler& a) { push(a, 1), ops(a, {op::ADDD}); }), 4096},
      {"push onto a full stack", code([](assembler& a) {
         // A stack of 16 bytes holds four 4-byte values, so the fifth PUSH32 has no room.
         for (int i = 0; i < 5; ++i) push(a, i);
       }), 16},
      {"loads and stores inside and outside the store", code([](assembler& a) {
         // 0x6400000 - 3 is an address the 4-byte load begins below 0x6400000 and ends at it; the
         // fused case below that loads at 0x6400000 itself is named as outside the store.
         push(a, 0x6400000 - 3), ops(a, {op::LOAD32});
       }), 4096},
      {"store outside", code([](assembler& a) { push(a, 2), push(a, 7), ops(a, {op::STORE16}); }), 4096},
      {"load64 at the top", code([](assembler& a) { push(a, 0x6400000 - 6), ops(a, {op::LOAD64}); }), 4096},
      {"jump outside the code", code([](assembler& a) { push(a, 8), ops(a, {op::JMP}); }), 4096},
      {"taken JZ outside the code", code([](assembler& a) { push(a, 0), push(a, 8), ops(a, {op::JZ}); }), 4096},
      {"untaken JNZ to nowhere", code([](assembler& a) { push(a, 0), push(a, 8), ops(a, {op::JNZ}); }), 4096},
      {"call and RETN", code([](assembler& a) {
         // The caller passes 11 and calls f; back from it, a JNZ on 0 is not taken and the HALT
         // after it ends the run.
         push(a, 11), asm_push_label(a, "f"), ops(a, {op::CALL}), push(a, 0), asm_push_label(a, "end");
         ops(a, {op::JNZ, op::HALT});
         // f enters, reserves 8 bytes of locals and reads FRAMEADDR 8, the slot above the return
         // address at FRAMEADDR 4, which holds the argument 11.
         asm_label(a, "f"), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 8), asm_op(a, op::FRAMEADDR, 8);
         // The argument is stored in the local at FRAMEADDR -4; SWAP44 puts the address under the
         // value, as stores take them.
         ops(a, {op::LOAD32}), asm_op(a, op::FRAMEADDR, -4), ops(a, {op::SWAP44, op::STORE32});
         // DROPN 8 frees the locals, LEAVE undoes ENTER and RETN 4 returns while dropping the
         // 4-byte argument, so the caller's stack is as it was before the push of 11.
         asm_op(a, op::DROPN, 8), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
       }), 4096},
      {"RETN dropping more than the stack", code([](assembler& a) {
         // The return address is "end", and RETN then drops 64 bytes from a stack that holds
         // nothing more.
         asm_push_label(a, "end"), asm_op(a, op::RETN, 64);
       }), 4096},
      {"RET outside", code([](assembler& a) { push(a, -1), ops(a, {op::RET}); }), 4096},
      {"escape that fails", code([](assembler& a) { push(a, 200000000), asm_esc(a, ESC_ALLOC); }), 4096},
      {"statement end", code([](assembler& a) { push(a, 1), asm_esc(a, ESC_STATEMENT_END), push(a, 2); }), 4096},
      {"fused loads and jumps", code([](assembler& a) {
         // LOAD32, LOAD64 and LOAD16 at "v", the HALT's own byte, so bytes of the code are read as
         // data; the JNZ on 0 after them is not taken.
         asm_push_label(a, "v"), ops(a, {op::LOAD32}), asm_push_label(a, "v"), ops(a, {op::LOAD64});
         asm_push_label(a, "v"), ops(a, {op::LOAD16}), push(a, 0), asm_push_label(a, "end"), ops(a, {op::JNZ});
         // The JNZ on 1 is taken, jumping over the HALT at "v" to "past".
         push(a, 1), asm_push_label(a, "past"), ops(a, {op::JNZ}), asm_label(a, "v"), ops(a, {op::HALT});
         // After a JMP to "frame", an ENTER followed by loads at FRAMEADDR 0, each a frame address
         // with its load right after it.
         asm_label(a, "past"), asm_push_label(a, "frame"), ops(a, {op::JMP}), asm_label(a, "frame");
         ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 0), ops(a, {op::LOAD32});
         asm_op(a, op::FRAMEADDR, 0), ops(a, {op::LOAD64});
       }), 4096},
      {"fused constant operands", code([](assembler& a) {
         // Each operation with a PUSH16 constant as its right operand; every result stays on the
         // stack.
         for (op o : {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL, op::CMPL}) {
           push(a, -1000003), asm_op(a, op::PUSH16, 77), asm_op(a, o);
         }
         // Each test after CMPL of 5 with 5 and after CMPD of 2 with 1, so every test meets an
         // equal pair and an unequal one.
         for (op t : {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ}) {
           push(a, 5), asm_op(a, op::PUSH16, 5), ops(a, {op::CMPL, t});
           asm_push_double(a, 2), asm_push_double(a, 1), ops(a, {op::CMPD, t});
         }
         // Stores 4 into "cell", a zero word placed in the code after the HALT, leaving 9 beneath,
         // so the program writes over its own code.
         push(a, 9), asm_push_label(a, "cell"), push(a, 4), ops(a, {op::STORE32});
         // After a statement end, STORE16 of 5 over the same code word, then a NOP.
         asm_esc(a, ESC_STATEMENT_END), asm_push_label(a, "cell"), push(a, 5), ops(a, {op::STORE16, op::NOP});
         // The HALT ends the run before "cell"; asm_word puts there the 4 bytes the stores
         // overwrite.
         ops(a, {op::HALT}), asm_label(a, "cell"), asm_word(a, 0);
       }), 4096},
      {"fused load from outside the store", code([](assembler& a) { push(a, 0x6400000), ops(a, {op::LOAD32}); }), 4096},
      {"fused frame load from outside", code([](assembler& a) { asm_op(a, op::FRAMEADDR, 0x7000000), ops(a, {op::LOAD64}); }), 4096},
      {"fused remainder by zero", code([](assembler& a) { push(a, 7), asm_op(a, op::PUSH16, 0), ops(a, {op::MODL}); }), 4096},
      {"fused quotient by -1", code([](assembler& a) { push(a, INT32_MIN), asm_op(a, op::PUSH16, -1), ops(a, {op::DIVL}); }), 4096},
      {"fused taken jump outside", code([](assembler& a) { push(a, 1), push(a, 8), ops(a, {op::JNZ}); }), 4096},
      {"fused jump with an empty stack", code([](assembler& a) { asm_push_label(a, "end"), ops(a, {op::JZ}); }), 4096},
      {"fused push onto a full stack", code([](assembler& a) {
         // A 12-byte stack holds the three PUSH32 values, so the PUSH16 has no room, before the
         // ADDL runs.
         push(a, 1), push(a, 2), push(a, 3), asm_op(a, op::PUSH16, 4), ops(a, {op::ADDL});
       }), 12},
      {"loop test by the sign of the step", code([](assembler& a) {
         // 10 times SIGNL of -3, 0 and 3, the way a loop's test scales the distance to its limit
         // by the step's sign.
         for (int32_t step : {-3, 0, 3}) push(a, 10), push(a, step), ops(a, {op::SIGNL, op::MULL});
       }), 4096},
      {"reserve beyond the stack", code([](assembler& a) { asm_op(a, op::RESERVE, 4093); }), 4096},
      {"negative reserve", code([](assembler& a) { asm_op(a, op::RESERVE, -4); }), 4096},
      {"drop beyond the stack", code([](assembler& a) { push(a, 1), asm_op(a, op::DROPN, 8); }), 4096},
      {"negative drop", code([](assembler& a) { push(a, 1), asm_op(a, op::DROPN, -4); }), 4096},
      {"call outside the code", code([](assembler& a) { push(a, 8), ops(a, {op::CALL}); }), 4096},
      {"undefined opcode", code([](assembler& a) { push(a, 1), asm_byte(a, 0x0D); }), 4096},
  };
  // Each case runs both ways on its own stack size.
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

// An error in the second instruction of a pair the fast loop may take as one.
TEST(fast_interp, an_error_inside_a_fused_pair_is_reported_at_its_own_instruction) {
  assembler a = asm_begin(test_machine_reset());
  push(a, 0x7000000);
  asm_op(a, op::LOAD32);  // fails: the address is outside the store
  asm_op(a, op::HALT);
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  // PUSH32 takes 5 bytes, its opcode and a 4-byte operand, so the LOAD32 sits at cs.base + 5; the
  // error must name it, not the PUSH32 that begins the pair.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 5));
}

// The only check of a write into code already run: the pass after the write must see the new byte.
TEST(fast_interp, a_program_runs_the_code_it_writes_over_itself) {
  // The loop's PUSH8 operand is rewritten on the first pass: the sum is 1 + 50 + 50.
  assembler a = asm_begin(test_machine_reset());
  // Two values: the sum beneath, the count of passes on top.
  push(a, 0);  // sum
  push(a, 3);  // passes
  asm_label(a, "loop");
  // SWAP44 brings the sum to the top for the add; the second SWAP44 below puts the count back on
  // top.
  ops(a, {op::SWAP44});
  asm_label(a, "patched");
  // "patched" names this PUSH8's opcode, so the operand byte the loop rewrites is at "patched" +
  // 1.
  asm_op(a, op::PUSH8, 1);
  ops(a, {op::ADDL});
  asm_push_label(a, "patched");
  // The address of the operand byte: "patched" plus 1.
  push(a, 1), ops(a, {op::ADDL});
  // STORE8 writes 50 over the operand after the first add, so the first pass adds 1 and the other
  // two add 50.
  asm_op(a, op::PUSH8, 50), ops(a, {op::STORE8});
  ops(a, {op::SWAP44});
  // count - 1, duplicated so JNZ consumes the copy and the count stays for the next pass.
  push(a, 1), ops(a, {op::SUBL, op::DUP4});
  asm_push_label(a, "loop");
  // When the count reaches 0 the JNZ falls through, DROP4 drops it and only the sum remains.
  ops(a, {op::JNZ, op::DROP4, op::HALT});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  // HALT shows as ERR_PROGRAM_TERMINATED.
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  // pop_long pops the machine's stack: the sum, 1 + 50 + 50.
  EXPECT_EQ(pop_long(), 101);
}

// With a break due from the start, the first statement end is where the fast loop must stop.
TEST(fast_interp, attention_word_sends_the_statement_end_to_its_slow_path) {
  assembler a = asm_begin(test_machine_reset());
  push(a, 1);
  asm_esc(a, ESC_STATEMENT_END);
  push(a, 2);
  finish_and_load(a, true);
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
  // After the 5-byte PUSH32 the statement end sits at cs.base + 5, and the error is reported
  // there.
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(vm.cs.base + 5));
  EXPECT_EQ(attention, 0) << "nothing left due";
  // Taking the break clears the Ctrl+C flag as well as the attention word.
  EXPECT_EQ(control_c_flag, 0);
}

namespace {
// Signal handler: sets the same two things finish_and_load sets for control_c, so the signal makes
// a break due in the middle of a run.
void interrupt_now(int) {
  control_c_flag = 1;
  request_attention();
}

// Runs the loaded program until it stops, Ctrl+C coming as a signal after 10 ms.
void run_with_ctrl_c_soon() {
  // Both are zero-initialised, so on_alarm has only its handler and an empty mask; saved receives
  // the handler that was there.
  struct sigaction on_alarm {}, saved {};
  on_alarm.sa_handler = interrupt_now;
  sigemptyset(&on_alarm.sa_mask);
  // ASSERT_EQ in a void function returns from it on failure, before the timer is armed.
  ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &saved), 0);
  // One shot after 10000 microseconds, 10 ms; the zero interval means no repeat, and off disarms
  // the timer.
  const itimerval soon{{0, 0}, {0, 10000}}, off{};
  // Armed only after the handler is installed, so the alarm cannot meet SIGALRM's default action,
  // which ends the process.
  setitimer(ITIMER_REAL, &soon, nullptr);
  vm_run(-1);
  // Disarmed before the old handler comes back, for the same reason, in case the run ended before
  // the alarm.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
}
}  // namespace

// A loop of escapes and statement ends run by the fast loop, stopped by a real signal rather than
// by a break set in advance.
TEST(fast_interp, ctrl_c_stops_a_loop_of_services_at_its_statement_end) {
  // Ctrl+C comes as a signal while services run; the countdown in the data segment is
  // far longer than the timer, so that a missed interrupt fails instead of hanging.
  assembler a = asm_begin(test_machine_reset());
  // The countdown is the data segment's first word, set by the program itself.
  const uint32_t countdown = vm.ds.base;
  // 20000000 passes to count down.
  push(a, static_cast<int32_t>(countdown)), push(a, 20000000), ops(a, {op::STORE32});
  asm_label(a, "top");
  // FREEFILE and ERL take no operands; their sum is dropped, so each pass leaves the stack as it
  // found it.
  asm_esc(a, ESC_FREEFILE), asm_esc(a, ESC_ERL), ops(a, {op::ADDL, op::DROP4});
  // "here" names the loop's only statement end, the only place the break may be taken.
  asm_label(a, "here"), asm_esc(a, ESC_STATEMENT_END);
  push(a, static_cast<int32_t>(countdown)), push(a, static_cast<int32_t>(countdown)), ops(a, {op::LOAD32});
  asm_op(a, op::PUSH16, 1), ops(a, {op::SUBL, op::STORE32});
  // The loop goes on while the countdown read back is nonzero.
  push(a, static_cast<int32_t>(countdown)), ops(a, {op::LOAD32}), asm_push_label(a, "top"), ops(a, {op::JNZ});
  finish_and_load(a, false);
  run_with_ctrl_c_soon();
  EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "here")));
  EXPECT_GT(mem_read32(countdown), 0u) << "stopped by the countdown, not by Ctrl+C";
  // The break was taken, so nothing remains due.
  EXPECT_EQ(attention, 0);
}

namespace {
// Cells of the data segment, the variables of the fused sequences.
uint32_t cell(int i) { return vm.ds.base + 4 * static_cast<uint32_t>(i); }
// Stores v at address: the address pushed first, the value on top, as STORE32 takes them.
void set(assembler& a, uint32_t address, int32_t v) { push(a, static_cast<int32_t>(address)), push(a, v), ops(a, {op::STORE32}); }
// Pushes the address and then replaces it with the 4-byte value there.
void load(assembler& a, uint32_t address) { push(a, static_cast<int32_t>(address)), ops(a, {op::LOAD32}); }
// ESC_STATEMENT_END: the ESC opcode and a 2-byte number, three bytes, as rewritten_service lays an
// escape out by hand.
void statement_end(assembler& a) { asm_esc(a, ESC_STATEMENT_END); }

// The counted loop as the compiler emits it: FOR cell 0 = start TO limit STEP step,
// adding the counter to cell 3 in the body.
void counted_loop(assembler& a, int32_t start, int32_t limit, int32_t step, const std::string& name) {
  set(a, cell(0), start), set(a, cell(1), limit), set(a, cell(2), step);
  // The test: (counter - limit) times the sign of the step is above zero once the counter has
  // passed the limit in the step's direction. For 1 TO 10 STEP 3 the counter takes 1, 4, 7 and 10;
  // at 13 the test gives 3 and the loop ends.
  asm_label(a, name + "test");
  load(a, cell(0)), load(a, cell(1)), ops(a, {op::SUBL}), load(a, cell(2)), ops(a, {op::SIGNL, op::MULL});
  // CMPL with 0 and GTZ leave the truth; JNZ goes to the exit when it holds.
  asm_op(a, op::PUSH16, 0), ops(a, {op::CMPL, op::GTZ}), asm_push_label(a, name + "exit"), ops(a, {op::JNZ});
  // The statement end after the test, as after every compiled statement.
  statement_end(a);
  // The body: cell 3 = cell 3 + cell 0.
  push(a, static_cast<int32_t>(cell(3))), load(a, cell(3)), load(a, cell(0)), ops(a, {op::ADDL, op::STORE32});
  statement_end(a);
  // The NEXT: counter + step stored back, then a jump to the test.
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), load(a, cell(2)), ops(a, {op::ADDL, op::STORE32});
  asm_push_label(a, name + "test"), ops(a, {op::JMP});
  asm_label(a, name + "exit");
}

// The head of FOR cell 0 = start TO cell 4 STEP cell 2 as the compiler emits it, up to
// the body (labels name + "test", "limit", the test's limit operand, and "body"), and
// its NEXT (label name + "exit" after it).
void loop_head(assembler& a, int32_t start, int32_t step, const std::string& name) {
  set(a, cell(0), start), set(a, cell(2), step);
  // The caller must set cell 4, the limit, before this; loop_head writes only the start and the
  // step.
  asm_label(a, name + "test");
  load(a, cell(0));
  // The PUSH32 is laid out by hand so that "limit" names its 4-byte operand, cell 4's address,
  // which tests below overwrite to make the test read another cell.
  asm_byte(a, static_cast<uint8_t>(op::PUSH32)), asm_label(a, name + "limit"), asm_word(a, static_cast<int32_t>(cell(4)));
  // LOAD32 through that address gives the limit; from here the test is counted_loop's.
  ops(a, {op::LOAD32, op::SUBL}), load(a, cell(2)), ops(a, {op::SIGNL, op::MULL});
  asm_op(a, op::PUSH16, 0), ops(a, {op::CMPL, op::GTZ}), asm_push_label(a, name + "exit"), ops(a, {op::JNZ});
  statement_end(a);
  // "body" follows the test's 3-byte statement end, so that statement end sits at "body" - 3.
  asm_label(a, name + "body");
}
// The NEXT: counter + step, a jump to "test", and "exit" just past it.
void loop_next(assembler& a, const std::string& name) {
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), load(a, cell(2)), ops(a, {op::ADDL, op::STORE32});
  asm_push_label(a, name + "test"), ops(a, {op::JMP});
  asm_label(a, name + "exit");
}

// That loop whose whole body is a(cell 0) = k, stored by store_op; label name + "here"
// at the statement end after the store.
void element_loop(assembler& a, int32_t start, int32_t step, op store_op, int32_t k, const std::string& name) {
  // The body writes k into a(cell 0) through ESC_ARRAY_ELEMENT, which takes the index, a count of
  // 1 and the descriptor's address from cell 1, so small_array must have run first.
  loop_head(a, start, step, name);
  load(a, cell(0)), push(a, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
  // store_op pops k and the element's address; STORE32 on 2-byte elements writes a(i) and a(i + 1)
  // together.
  asm_op(a, op::PUSH16, k), ops(a, {store_op}), asm_label(a, name + "here"), statement_end(a);
  loop_next(a, name);
}

// That loop whose body is a search as the compiler emits IF a(cell 0) <test> operand
// THEN cell 3 = cell 3 + 1: the element branch jumps to the END IF's statement end
// (label name + "endif") and the NEXT. With halt_on_find the THEN part begins with HALT.
void scan_loop(assembler& a, int32_t start, int32_t step, op load_op, const emitter& operand, op test, op jump,
               const std::string& name, bool halt_on_find = false) {
  loop_head(a, start, step, name);
  // The element read with load_op and compared with the operand; the test's truth decides the jump
  // to "endif".
  load(a, cell(0)), push(a, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT), ops(a, {load_op}), operand(a);
  ops(a, {op::CMPL, test}), asm_push_label(a, name + "endif"), ops(a, {jump}), statement_end(a);
  // With halt_on_find the THEN part begins by stopping, so the run ends at the first element that
  // passes the test.
  if (halt_on_find) ops(a, {op::HALT});
  // The THEN part: cell 3 = cell 3 + 1.
  push(a, static_cast<int32_t>(cell(3))), load(a, cell(3)), asm_op(a, op::PUSH16, 1), ops(a, {op::ADDL, op::STORE32});
  statement_end(a);
  // Both ways meet at the END IF's own statement end.
  asm_label(a, name + "endif"), statement_end(a);
  loop_next(a, name);
}

// FOR cell 0 = start TO cell 4 STEP cell 2, the three read and stored as 16 bits when
// narrow, whose whole body is `body` and its statement end (at name + "here"); also
// labels name + "test", "tested" (its statement end), "body", "next", "limit" (the
// test's limit operand) and "exit". With enter the loop is entered at that label, as a
// GOTO into it would.
void loop_of(assembler& a, const std::string& name, int32_t start, int32_t limit, int32_t step, bool narrow,
             const emitter& body, const char* enter = nullptr) {
  // narrow chooses 16-bit reads of counter, limit and step, and a 16-bit store of the counter in
  // the NEXT.
  const op load_op = narrow ? op::LOAD16 : op::LOAD32;
  // INTEGER variables get upper halves that a 32-bit read would see.
  const auto value = [&](int32_t v) { return narrow ? static_cast<int32_t>((v & 0xFFFF) | 0x12340000) : v; };
  set(a, cell(0), value(start)), set(a, cell(4), value(limit)), set(a, cell(2), value(step));
  // The jump skips the first test, as a GOTO would: 9 TO 4 entered at "body" runs the body once
  // with counter 9, and the NEXT makes it 10, which the test ends.
  if (enter != nullptr) asm_push_label(a, name + enter), ops(a, {op::JMP});
  asm_label(a, name + "test");
  push(a, static_cast<int32_t>(cell(0))), ops(a, {load_op});
  // "limit" names the PUSH32's operand, as in loop_head.
  asm_byte(a, static_cast<uint8_t>(op::PUSH32)), asm_label(a, name + "limit"), asm_word(a, static_cast<int32_t>(cell(4)));
  ops(a, {load_op, op::SUBL}), push(a, static_cast<int32_t>(cell(2))), ops(a, {load_op, op::SIGNL, op::MULL});
  asm_op(a, op::PUSH16, 0), ops(a, {op::CMPL, op::GTZ}), asm_push_label(a, name + "exit"), ops(a, {op::JNZ});
  // "tested" is the test's statement end, where a break due after a NEXT is taken.
  asm_label(a, name + "tested"), statement_end(a);
  // "here" is the statement end after the body.
  asm_label(a, name + "body"), body(a), asm_label(a, name + "here"), statement_end(a);
  asm_label(a, name + "next");
  // With narrow, STORE16 writes only the low half, so the 0x1234 upper half stays in the cell from
  // pass to pass.
  push(a, static_cast<int32_t>(cell(0))), push(a, static_cast<int32_t>(cell(0))), ops(a, {load_op});
  push(a, static_cast<int32_t>(cell(2))), ops(a, {load_op, op::ADDL, narrow ? op::STORE16 : op::STORE32});
  asm_push_label(a, name + "test"), ops(a, {op::JMP});
  asm_label(a, name + "exit");
}

// target = left op x, each address read or stored by the operation given.
emitter assignment(uint32_t target, op store_op, uint32_t left, op left_load, const emitter& x, op last) {
  // Emits target = left last x: the target's address, left's value, x's code, then last and
  // store_op. assignment(cell(3), STORE32, cell(3), LOAD32, constant(1), ADDL) is cell 3 = cell 3
  // + 1. Everything is captured by value, so the emitter outlives its arguments.
  return [=](assembler& a) {
    push(a, static_cast<int32_t>(target)), push(a, static_cast<int32_t>(left)), ops(a, {left_load});
    x(a), ops(a, {last, store_op});
  };
}
emitter constant(int32_t k) {
  // The narrowest push that keeps k: PUSH8 when k is 0 to 255, PUSH16 when it fits a signed 16-bit
  // value, else PUSH32. 200 takes PUSH8, -3 PUSH16, and 70000 and -70000 PUSH32.
  return [=](assembler& a) { k == static_cast<uint8_t>(k) ? asm_op(a, op::PUSH8, k) : k == static_cast<int16_t>(k) ? asm_op(a, op::PUSH16, k) : push(a, k); };
}
emitter variable(uint32_t address, op load_op = op::LOAD32) {
  // A variable's value: its address pushed, then read with load_op.
  return [=](assembler& a) { push(a, static_cast<int32_t>(address)), ops(a, {load_op}); };
}
emitter variable_with(uint32_t address, op load_op, int32_t k, op operation) {
  // variable op k, with k pushed by constant().
  return [=](assembler& a) { variable(address, load_op)(a), constant(k)(a), ops(a, {operation}); };
}

// A one-dimensional INTEGER array 0 TO 10 at cell 8, its descriptor's address in cell 1
// and the index in cell 0; used gives the descriptor's count of dimensions.
void small_array(assembler& a, int32_t index, int32_t used) {
  const uint32_t descriptor = cell(8);
  set(a, descriptor, static_cast<int32_t>(cell(32))), set(a, descriptor + 12, 2);
  set(a, descriptor + 16, 2), set(a, descriptor + 20, used);
  set(a, descriptor + 24, 0), set(a, descriptor + 28, 10), set(a, descriptor + 32, 1);
  set(a, cell(1), static_cast<int32_t>(descriptor)), set(a, cell(0), index);
}
void element_at(assembler& a, int index_cell) {
  load(a, cell(index_cell)), push(a, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
}
void element(assembler& a) { element_at(a, 0); }
// small_array made 0 TO 3 by 0 TO 4 (row-major), the second index in cell 2.
void small_matrix(assembler& a, int32_t i, int32_t j) {
  small_array(a, i, 2), set(a, cell(8) + 32, 5), set(a, cell(8) + 36, 0), set(a, cell(8) + 40, 4);
  set(a, cell(8) + 44, 1), set(a, cell(2), j);
}
void element2(assembler& a) {
  load(a, cell(0)), load(a, cell(2)), asm_op(a, op::PUSH16, 2), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
}
// The element at cell 0 plus k, by ADDL (or SUBL of -k).
void element_plus(assembler& a, int32_t k, bool by_sub) {
  load(a, cell(0)), asm_op(a, op::PUSH16, by_sub ? -k : k), ops(a, {by_sub ? op::SUBL : op::ADDL});
  asm_op(a, op::PUSH16, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
}
// A compare of the element with the right operand pushed by operand, and a jump past a marker.
void element_branch(assembler& a, op load_op, const emitter& operand, op test, op jump, const std::string& past) {
  element(a), ops(a, {load_op}), operand(a), ops(a, {op::CMPL, test}), asm_push_label(a, past), ops(a, {jump});
  statement_end(a), push(a, 1), asm_label(a, past);
}
// Two passes over a service (FREEFILE, 1) added to cell 0; between them an escape copies
// ERL's number (0) from cell 1 over the service's own, so the sum is 1.
void rewritten_service(assembler& a) {
  set(a, cell(0), 0), set(a, cell(1), ESC_ERL), set(a, cell(2), 2);
  asm_label(a, "top");
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0));
  asm_byte(a, static_cast<uint8_t>(op::ESC)), asm_label(a, "number");
  asm_byte(a, ESC_FREEFILE & 0xFF), asm_byte(a, ESC_FREEFILE >> 8);
  ops(a, {op::ADDL, op::STORE32}), statement_end(a);
  asm_op(a, op::PUSH16, 2), asm_push_label(a, "number"), asm_op(a, op::PUSH16, 2), push(a, static_cast<int32_t>(cell(1)));
  asm_esc(a, ESC_FIXED_COPY), statement_end(a);
  push(a, static_cast<int32_t>(cell(2))), load(a, cell(2)), asm_op(a, op::PUSH16, 1), ops(a, {op::SUBL, op::STORE32});
  load(a, cell(2)), asm_push_label(a, "top"), ops(a, {op::JNZ});
}
}  // namespace

TEST(fast_interp, a_service_rewritten_by_an_escape_runs_as_rewritten) {
  assembler a = asm_begin(test_machine_reset());
  rewritten_service(a);
  finish_and_load(a, false);
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(mem_read32(cell(0)), 1u);
}

TEST(fast_interp, every_fused_sequence_and_its_failures_match_the_reference_step) {
  const reference_case cases[] = {
      {"variable operands", code([](assembler& a) {
         set(a, cell(0), -1000003), set(a, cell(1), 77), set(a, cell(2), -6);
         load(a, cell(0)), push(a, static_cast<int32_t>(cell(1))), ops(a, {op::LOAD16});
         push(a, static_cast<int32_t>(cell(0))), ops(a, {op::LOAD64});
         push(a, 5), load(a, cell(1));
         for (op o : {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL}) {
           load(a, cell(0)), asm_op(a, op::PUSH16, 77), asm_op(a, o);
           load(a, cell(0)), push(a, -7), asm_op(a, o);
           load(a, cell(0)), asm_op(a, op::PUSH8, 200), asm_op(a, o);
         }
         for (op o : {op::ADDL, op::SUBL, op::MULL}) load(a, cell(0)), load(a, cell(2)), asm_op(a, o);
         for (op o : {op::ADDL, op::SUBL, op::MULL}) asm_op(a, op::PUSH16, 3), load(a, cell(2)), asm_op(a, o);
       }), 4096},
      {"variable remainder by zero", code([](assembler& a) { load(a, cell(0)), asm_op(a, op::PUSH16, 0), ops(a, {op::MODL}); }), 4096},
      {"variable quotient by -1", code([](assembler& a) {
         set(a, cell(0), INT32_MIN), load(a, cell(0)), asm_op(a, op::PUSH16, -1), ops(a, {op::DIVL});
       }), 4096},
      {"assignments and their tails", code([](assembler& a) {
         set(a, cell(0), 10), set(a, cell(1), 3);
         push(a, static_cast<int32_t>(cell(2))), load(a, cell(0)), asm_op(a, op::PUSH16, 5), ops(a, {op::ADDL, op::STORE32});
         statement_end(a);
         push(a, static_cast<int32_t>(cell(2))), load(a, cell(2)), load(a, cell(1)), ops(a, {op::SUBL, op::STORE32});
         push(a, 1);
         push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), load(a, cell(1)), ops(a, {op::ADDL, op::STORE32});
         asm_push_label(a, "j"), ops(a, {op::JMP}), push(a, 99), asm_label(a, "j");
         push(a, static_cast<int32_t>(cell(3))), load(a, cell(0)), push(a, -4), ops(a, {op::SUBL, op::STORE32});
         asm_push_label(a, "k"), ops(a, {op::JMP}), push(a, 98), asm_label(a, "k");
       }), 4096},
      {"compare and branch, every test both ways", code([](assembler& a) {
         int n = 0;
         set(a, cell(1), 5);
         for (int32_t first : {3, 5, 7}) {
           set(a, cell(0), first);
           for (op test : {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ}) {
             for (op jump : {op::JZ, op::JNZ}) {
               const auto branch = [&](int marker) {
                 const std::string past = "past" + std::to_string(n++);
                 ops(a, {op::CMPL, test}), asm_push_label(a, past), ops(a, {jump}), push(a, marker), asm_label(a, past);
               };
               load(a, cell(0)), asm_op(a, op::PUSH16, 5), branch(1);
               load(a, cell(0)), load(a, cell(1)), branch(2);
               push(a, first), asm_op(a, op::PUSH16, 5), branch(3);
               push(a, first), load(a, cell(1)), branch(4);
             }
           }
         }
       }), 4096},
      {"counted loops up, down and not at all", code([](assembler& a) {
         counted_loop(a, 1, 10, 3, "up");
         counted_loop(a, 4, -5, -2, "down");
         counted_loop(a, 5, 4, 1, "none");
         load(a, cell(3));
       }), 4096},
      {"array elements", code([](assembler& a) {
         small_array(a, 3, 1);
         element(a), asm_op(a, op::PUSH16, -7), ops(a, {op::STORE16});
         statement_end(a);
         element(a), ops(a, {op::LOAD16}), element(a), ops(a, {op::LOAD32}), element(a);
         set(a, cell(0), 10), element(a), ops(a, {op::LOAD16});
       }), 4096},
      {"array index above the bounds", code([](assembler& a) { small_array(a, 11, 1), element(a), ops(a, {op::LOAD16}); }), 4096},
      {"array index below the bounds", code([](assembler& a) { small_array(a, -1, 1), element(a); }), 4096},
      {"array of two dimensions given one index", code([](assembler& a) { small_array(a, 1, 2), element(a), ops(a, {op::LOAD32}); }), 4096},
      {"array without a descriptor", code([](assembler& a) { small_array(a, 1, 1), set(a, cell(1), 0), element(a); }), 4096},
      {"array element outside the store", code([](assembler& a) {
         small_array(a, 1, 1), set(a, cell(8), 0x6400000 - 2), element(a), ops(a, {op::LOAD32});
       }), 4096},
      {"array elements by a computed index", code([](assembler& a) {
         small_array(a, 3, 1);
         const auto computed = [&](int32_t plus) {
           load(a, cell(0)), asm_op(a, op::PUSH16, plus), ops(a, {op::ADDL});
           asm_op(a, op::PUSH16, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
         };
         computed(1), asm_op(a, op::PUSH16, 300), ops(a, {op::STORE16}), statement_end(a);
         computed(1), ops(a, {op::LOAD16}), computed(0), ops(a, {op::LOAD32}), computed(2);
         computed(8), ops(a, {op::LOAD16});
       }), 4096},
      {"computed index above the bounds", code([](assembler& a) {
         small_array(a, 10, 1), load(a, cell(0)), asm_op(a, op::PUSH16, 1), ops(a, {op::ADDL});
         asm_op(a, op::PUSH16, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT), ops(a, {op::LOAD32});
       }), 4096},
      {"two-dimensional elements", code([](assembler& a) {
         // 0 TO 3 by 0 TO 4, row-major.
         small_array(a, 0, 2), set(a, cell(8) + 32, 5), set(a, cell(8) + 36, 0), set(a, cell(8) + 40, 4);
         set(a, cell(8) + 44, 1);
         for (int32_t i : {0, 2, 3}) {
           for (int32_t j : {0, 4}) push(a, i), push(a, j), push(a, 2), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
         }
         push(a, 3), push(a, 5), push(a, 2), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
       }), 4096},
      {"more indices than inlined", code([](assembler& a) {
         small_array(a, 0, 9);
         for (int i = 0; i < 9; ++i) push(a, 0);
         push(a, 9), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
       }), 4096},
      {"assignment ends", code([](assembler& a) {
         set(a, cell(1), 11);
         for (op o : {op::ADDL, op::SUBL, op::MULL}) {
           push(a, static_cast<int32_t>(cell(2))), push(a, 3), load(a, cell(1)), ops(a, {o, op::STORE32});
           statement_end(a);
         }
         push(a, static_cast<int32_t>(cell(4))), asm_push_double(a, 1.5), ops(a, {op::STORE64});
         for (op o : {op::ADDD, op::SUBD, op::MULD}) {
           push(a, static_cast<int32_t>(cell(6))), asm_push_double(a, 1.25), asm_push_double(a, -3);
           ops(a, {o, op::STORE64}), statement_end(a);
         }
       }), 4096},
      {"constants stored", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(0))), asm_op(a, op::PUSH16, -2), ops(a, {op::STORE16}), statement_end(a);
         push(a, static_cast<int32_t>(cell(1))), push(a, 70000), ops(a, {op::STORE32});
         push(a, static_cast<int32_t>(cell(2))), asm_op(a, op::PUSH8, 200), ops(a, {op::STORE32}), statement_end(a);
         small_array(a, 4, 1), element(a), asm_op(a, op::PUSH16, 9), ops(a, {op::STORE16}), statement_end(a);
         push(a, static_cast<int32_t>(cell(0))), ops(a, {op::LOAD32});
       }), 4096},
      {"constant stored outside", code([](assembler& a) { push(a, 2), asm_op(a, op::PUSH16, 1), ops(a, {op::STORE32}); }), 4096},
      {"assignment end storing outside", code([](assembler& a) {
         push(a, 0x7000000), push(a, 1), push(a, 2), ops(a, {op::ADDL, op::STORE32}), statement_end(a);
       }), 4096},
      {"frame loads", code([](assembler& a) {
         push(a, -2), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD16});
         asm_op(a, op::FRAMEADDR, 0), ops(a, {op::LOAD32}), asm_op(a, op::FRAMEADDR, 0), ops(a, {op::LOAD64});
       }), 4096},
      {"frame load outside the store", code([](assembler& a) { asm_op(a, op::FRAMEADDR, 0x7000000), ops(a, {op::LOAD16}); }), 4096},
      {"variable load onto a full stack", code([](assembler& a) { push(a, 1), load(a, cell(0)), load(a, cell(0)); }), 8},
      {"assignment without room", code([](assembler& a) {
         push(a, 1), push(a, static_cast<int32_t>(cell(2))), load(a, cell(0)), asm_op(a, op::PUSH16, 5);
         ops(a, {op::ADDL, op::STORE32});
       }), 12},
      {"element without room", code([](assembler& a) { small_array(a, 1, 1), push(a, 1), element(a); }), 12},
      {"loop test without room", code([](assembler& a) { push(a, 1), counted_loop(a, 1, 2, 1, "x"); }), 8},
      {"double variables", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(4))), asm_push_double(a, 1.5), ops(a, {op::STORE64});
         push(a, static_cast<int32_t>(cell(6))), asm_push_double(a, std::bit_cast<double>(uint64_t{0x7FF0000000000001})), ops(a, {op::STORE64});
         push(a, static_cast<int32_t>(cell(8))), asm_push_double(a, -1e300), ops(a, {op::STORE64});
         for (op o : {op::ADDD, op::SUBD, op::MULD}) {
           push(a, static_cast<int32_t>(cell(4))), ops(a, {op::LOAD64}), push(a, static_cast<int32_t>(cell(8))), ops(a, {op::LOAD64, o});
           push(a, static_cast<int32_t>(cell(8))), ops(a, {op::LOAD64}), push(a, static_cast<int32_t>(cell(8))), ops(a, {op::LOAD64, o});
           asm_push_double(a, 2), push(a, static_cast<int32_t>(cell(6))), ops(a, {op::LOAD64, o});
           push(a, static_cast<int32_t>(cell(6))), ops(a, {op::LOAD64}), push(a, static_cast<int32_t>(cell(4))), ops(a, {op::LOAD64, o});
         }
         push(a, 1), push(a, static_cast<int32_t>(cell(6))), ops(a, {op::LOAD64});
       }), 4096},
      {"a procedure with a parameter by reference", code([](assembler& a) {
         set(a, cell(0), 20);
         asm_push_label(a, "main"), ops(a, {op::JMP});
         asm_label(a, "g"), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 0), statement_end(a);
         asm_op(a, op::DROPN, 0), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
         asm_label(a, "f"), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 8), statement_end(a);
         asm_op(a, op::FRAMEADDR, 8), ops(a, {op::LOAD32, op::LOAD32}), asm_op(a, op::PUSH16, 1), ops(a, {op::SUBL});
         asm_op(a, op::FRAMEADDR, -4), ops(a, {op::SWAP44, op::STORE32});
         asm_op(a, op::FRAMEADDR, -8), asm_op(a, op::FRAMEADDR, -4), ops(a, {op::LOAD32, op::STORE32});
         asm_op(a, op::FRAMEADDR, -8), asm_push_label(a, "g"), ops(a, {op::CALL});
         asm_op(a, op::FRAMEADDR, 8), ops(a, {op::LOAD32}), asm_op(a, op::FRAMEADDR, -8), ops(a, {op::LOAD32, op::STORE32});
         asm_op(a, op::DROPN, 8), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
         asm_label(a, "main"), push(a, static_cast<int32_t>(cell(0))), asm_push_label(a, "f"), ops(a, {op::CALL});
         load(a, cell(0));
       }), 4096},
      {"return outside the code", code([](assembler& a) {
         push(a, 8), ops(a, {op::ENTER}), asm_op(a, op::DROPN, 0), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 0);
       }), 4096},
      {"procedure frame without room", code([](assembler& a) {
         push(a, 1), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 16), statement_end(a);
       }), 16},
      {"reference parameter outside the store", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD32, op::LOAD32});
       }), 4096},
      {"elements by an index plus a constant, loaded or not", code([](assembler& a) {
         small_array(a, 4, 1);
         element_plus(a, 2, false), asm_op(a, op::PUSH16, -300), ops(a, {op::STORE16}), statement_end(a);
         element_plus(a, 2, true), ops(a, {op::LOAD16}), element_plus(a, -2, false), ops(a, {op::LOAD32});
         element_plus(a, 6, false), element_plus(a, 4, true), ops(a, {op::LOAD16});
       }), 4096},
      {"index plus a constant below the bounds", code([](assembler& a) { small_array(a, 4, 1), element_plus(a, -5, true); }), 4096},
      {"two-dimensional elements by variables", code([](assembler& a) {
         small_matrix(a, 2, 3);
         element2(a), asm_op(a, op::PUSH16, 77), ops(a, {op::STORE16}), statement_end(a);
         element2(a), ops(a, {op::LOAD16}), element2(a), ops(a, {op::LOAD32}), element2(a);
         set(a, cell(0), 3), set(a, cell(2), 4), element2(a), ops(a, {op::LOAD16});
       }), 4096},
      {"two-dimensional second index above the bounds", code([](assembler& a) {
         small_matrix(a, 1, 5), element2(a), ops(a, {op::LOAD16});
       }), 4096},
      {"two-dimensional element without room", code([](assembler& a) { small_matrix(a, 1, 1), push(a, 1), element2(a); }), 20},
      {"constants stored in elements", code([](assembler& a) {
         small_array(a, 2, 1);
         element(a), push(a, -70000), ops(a, {op::STORE32}), statement_end(a);
         set(a, cell(0), 9), element(a), asm_op(a, op::PUSH8, 200), ops(a, {op::STORE32});
         set(a, cell(0), 5), element(a), asm_op(a, op::PUSH16, -5), ops(a, {op::STORE16});
       }), 4096},
      {"a constant stored as a loop's whole body, up and down, then past the bounds", code([](assembler& a) {
         small_array(a, 0, 1), set(a, cell(4), 10);
         element_loop(a, 0, 3, op::STORE16, -7, "up");
         set(a, cell(4), 1), element_loop(a, 9, -4, op::STORE32, -300, "down");
         set(a, cell(4), 14), element_loop(a, 6, 2, op::STORE16, 5, "past");
       }), 4096},
      {"a loop's stores reaching its own limit", code([](assembler& a) {
         // a(0 TO 4) from cell 3 on: a(2) is the limit's low half, made 2 on the third pass.
         small_array(a, 0, 1), set(a, cell(8), static_cast<int32_t>(cell(3))), set(a, cell(8) + 28, 4);
         set(a, cell(4), 10), element_loop(a, 0, 1, op::STORE16, 2, "x");
       }), 4096},
      {"searches up and down, by a constant and a variable, 16 and 32 bits", code([](assembler& a) {
         small_array(a, 2, 1), element(a), asm_op(a, op::PUSH16, 5), ops(a, {op::STORE16});
         set(a, cell(0), 7), element(a), asm_op(a, op::PUSH16, 5), ops(a, {op::STORE16});
         set(a, cell(5), 5), set(a, cell(4), 10);
         const auto five = code([](assembler& b) { asm_op(b, op::PUSH16, 5); });
         const auto variable = code([](assembler& b) { load(b, cell(5)); });
         scan_loop(a, 0, 1, op::LOAD16, five, op::EQZ, op::JZ, "a");
         set(a, cell(4), 0), scan_loop(a, 10, -3, op::LOAD16, variable, op::EQZ, op::JZ, "b");
         set(a, cell(4), 9), scan_loop(a, 0, 2, op::LOAD32, five, op::LTZ, op::JNZ, "c");
         set(a, cell(4), 8), scan_loop(a, 1, 1, op::LOAD32, variable, op::GEZ, op::JNZ, "d");
         set(a, cell(4), 10), scan_loop(a, 3, 1, op::LOAD16, five, op::EQZ, op::JZ, "e", true);
       }), 4096},
      {"a search running past the bounds", code([](assembler& a) {
         small_array(a, 0, 1), set(a, cell(4), 14);
         scan_loop(a, 3, 2, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 1); }), op::EQZ, op::JZ, "x");
       }), 4096},
      {"a search over its own counter and limit", code([](assembler& a) {
         // The elements from cell 0 on: a(0) is the counter's low half, a(8) the limit's.
         small_array(a, 0, 1), set(a, cell(8), static_cast<int32_t>(cell(0))), set(a, cell(4), 10);
         scan_loop(a, 0, 1, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 9); }), op::NEZ, op::JNZ, "x");
       }), 4096},
      {"a search without room", code([](assembler& a) {
         small_array(a, 0, 1), set(a, cell(4), 10), push(a, 1);
         scan_loop(a, 0, 1, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 1); }), op::EQZ, op::JZ, "x");
       }), 20},
      {"a constant stored as a loop's whole body without room", code([](assembler& a) {
         small_array(a, 0, 1), set(a, cell(4), 10), push(a, 1), element_loop(a, 0, 1, op::STORE16, 1, "x");
       }), 16},
      {"constant stored in an element outside the store", code([](assembler& a) {
         small_array(a, 1, 1), set(a, cell(8), 0x6400000 - 3), element(a), asm_op(a, op::PUSH16, 1), ops(a, {op::STORE32});
       }), 4096},
      {"constant stored at an index above the bounds", code([](assembler& a) {
         small_array(a, 11, 1), element(a), asm_op(a, op::PUSH16, 1), ops(a, {op::STORE16}), statement_end(a);
       }), 4096},
      {"elements copied to variables and elements", code([](assembler& a) {
         small_array(a, 3, 1);
         element(a), push(a, -123456), ops(a, {op::STORE32});
         push(a, static_cast<int32_t>(cell(4))), element(a), ops(a, {op::LOAD32, op::STORE32}), statement_end(a);
         push(a, static_cast<int32_t>(cell(5))), element(a), ops(a, {op::LOAD16, op::STORE16}), statement_end(a);
         element_plus(a, 1, false), element(a), ops(a, {op::LOAD32, op::STORE32}), statement_end(a);
         element_plus(a, 3, false), element(a), ops(a, {op::LOAD16, op::STORE16});
       }), 4096},
      {"elements copied to elements, an index plus or minus a constant or not", code([](assembler& a) {
         small_array(a, 4, 1), element(a), push(a, 0x12345678), ops(a, {op::STORE32});
         element_plus(a, 2, false), element(a), ops(a, {op::LOAD32, op::STORE32}), statement_end(a);
         element_plus(a, 3, true), element(a), ops(a, {op::LOAD16, op::STORE16});
         set(a, cell(5), 6), set(a, cell(0), 1), element(a), element_at(a, 5), ops(a, {op::LOAD16, op::STORE16});
         statement_end(a), set(a, cell(0), 4), element(a), element(a), ops(a, {op::LOAD32, op::STORE32});
       }), 4096},
      {"element copied to an index out of bounds", code([](assembler& a) {
         small_array(a, 9, 1), element_plus(a, 2, false), element(a), ops(a, {op::LOAD32, op::STORE32});
       }), 4096},
      {"element copied from an index out of bounds", code([](assembler& a) {
         small_array(a, 10, 1), set(a, cell(5), 11), element_plus(a, -1, false), element_at(a, 5);
         ops(a, {op::LOAD16, op::STORE16});
       }), 4096},
      {"element copied to an element without room", code([](assembler& a) {
         small_array(a, 3, 1), push(a, 1), push(a, 2), element_plus(a, 1, false), element(a);
         ops(a, {op::LOAD32, op::STORE32});
       }), 20},
      {"element copied outside the store", code([](assembler& a) {
         small_array(a, 3, 1), push(a, 0x7000000), element(a), ops(a, {op::LOAD32, op::STORE32}), statement_end(a);
       }), 4096},
      {"element copied from an index below the bounds", code([](assembler& a) {
         small_array(a, -1, 1), push(a, static_cast<int32_t>(cell(4))), element(a), ops(a, {op::LOAD16, op::STORE16});
       }), 4096},
      {"element copied without room", code([](assembler& a) {
         small_array(a, 3, 1), push(a, static_cast<int32_t>(cell(4))), element(a), ops(a, {op::LOAD32, op::STORE32});
       }), 12},
      {"elements compared and branched on", code([](assembler& a) {
         int n = 0;
         small_array(a, 2, 1), element(a), push(a, 70000), ops(a, {op::STORE32});
         set(a, cell(5), 70000), set(a, cell(0), 3), element(a), asm_op(a, op::PUSH16, 4), ops(a, {op::STORE16});
         for (int32_t index : {2, 3}) {
           set(a, cell(0), index);
           for (op test : {op::EQZ, op::GTZ, op::LEZ}) {
             for (op jump : {op::JZ, op::JNZ}) {
               element_branch(a, op::LOAD32, code([](assembler& b) { load(b, cell(5)); }), test, jump, "p" + std::to_string(n++));
               element_branch(a, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 4); }), test, jump, "p" + std::to_string(n++));
               element_branch(a, op::LOAD16, code([](assembler& b) { load(b, cell(5)); }), test, jump, "p" + std::to_string(n++));
               element_branch(a, op::LOAD32, code([](assembler& b) { push(b, 70000); }), test, jump, "p" + std::to_string(n++));
             }
           }
         }
       }), 4096},
      {"element branched on at an index above the bounds", code([](assembler& a) {
         small_array(a, 11, 1);
         element_branch(a, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 1); }), op::EQZ, op::JZ, "x");
       }), 4096},
      {"element branched on without room", code([](assembler& a) {
         small_array(a, 1, 1), push(a, 1);
         element_branch(a, op::LOAD32, code([](assembler& b) { load(b, cell(5)); }), op::EQZ, op::JZ, "x");
       }), 12},
      {"assignments ending in a variable's operation with a constant", code([](assembler& a) {
         set(a, cell(0), -1000003), set(a, cell(1), 77);
         for (op last : {op::ADDL, op::SUBL, op::MULL}) {
           for (op first : {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL}) {
             push(a, static_cast<int32_t>(cell(2))), load(a, cell(1)), load(a, cell(0)), asm_op(a, op::PUSH16, 7);
             ops(a, {first, last, op::STORE32}), statement_end(a);
             push(a, static_cast<int32_t>(cell(3))), load(a, cell(2)), load(a, cell(0)), push(a, -3);
             ops(a, {first, last, op::STORE32}), statement_end(a);
           }
         }
       }), 4096},
      {"that assignment by zero and outside the store", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(2))), load(a, cell(1)), load(a, cell(0)), asm_op(a, op::PUSH16, 0);
         ops(a, {op::MODL, op::ADDL, op::STORE32}), statement_end(a);
         push(a, 0x7000000), load(a, cell(1)), load(a, cell(0)), asm_op(a, op::PUSH16, 3);
         ops(a, {op::MODL, op::ADDL, op::STORE32}), statement_end(a);
       }), 4096},
      {"assignment, statement end and jump", code([](assembler& a) {
         set(a, cell(0), 3);
         asm_label(a, "top");
         load(a, cell(0)), asm_op(a, op::PUSH16, 0), ops(a, {op::CMPL, op::GTZ}), asm_push_label(a, "done"), ops(a, {op::JZ});
         statement_end(a);
         push(a, static_cast<int32_t>(cell(1))), load(a, cell(1)), load(a, cell(0)), ops(a, {op::ADDL, op::STORE32});
         statement_end(a);
         push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), asm_op(a, op::PUSH16, 1), ops(a, {op::SUBL, op::STORE32});
         statement_end(a), asm_push_label(a, "top"), ops(a, {op::JMP});
         asm_label(a, "done");
       }), 4096},
      {"DOUBLE elements loaded", code([](assembler& a) {
         // small_array's elements made 8 bytes wide, 0 TO 10.
         small_array(a, 2, 1), set(a, cell(8) + 12, 8), set(a, cell(2), 1);
         push(a, static_cast<int32_t>(cell(32) + 16)), asm_push_double(a, -2.75), ops(a, {op::STORE64});
         element(a), ops(a, {op::LOAD64}), element_plus(a, 1, false), ops(a, {op::LOAD64});
         set(a, cell(0), 10), element(a), ops(a, {op::LOAD64});
         small_matrix(a, 1, 1), element2(a), ops(a, {op::LOAD64});
       }), 4096},
      {"DOUBLE element outside the store", code([](assembler& a) {
         small_array(a, 1, 1), set(a, cell(8), 0x6400000 - 12), set(a, cell(8) + 12, 8), element(a), ops(a, {op::LOAD64});
       }), 4096},
      {"DOUBLE element without room", code([](assembler& a) {
         small_array(a, 1, 1), push(a, 1), element_plus(a, 1, true), ops(a, {op::LOAD64});
       }), 12},
      {"fields of records at fixed addresses and on the stack", code([](assembler& a) {
         set(a, cell(4), -123456), set(a, cell(5), 0x7FFF8001);
         for (op load : {op::NOP, op::LOAD16, op::LOAD32}) {
           push(a, static_cast<int32_t>(cell(4))), asm_op(a, op::PUSH8, 4), ops(a, {op::ADDL, load});
           push(a, static_cast<int32_t>(cell(3))), push(a, 4), ops(a, {op::ADDL, load});
           push(a, static_cast<int32_t>(cell(5))), asm_op(a, op::PUSH16, 4), ops(a, {op::ADDL, load});
           push(a, static_cast<int32_t>(cell(4))), ops(a, {op::DUP4}), push(a, 4), ops(a, {op::ADDL, load});
           asm_op(a, op::PUSH16, -2), ops(a, {op::ADDL, load});
         }
         push(a, 0x6400000 - 8), asm_op(a, op::PUSH8, 6), ops(a, {op::ADDL, op::LOAD32});
       }), 4096},
      // What a field sequence leaves below the stack shows when it comes last.
      {"field at a fixed address, last", code([](assembler& a) {
         set(a, cell(5), -5), push(a, static_cast<int32_t>(cell(4))), asm_op(a, op::PUSH8, 4), ops(a, {op::ADDL, op::LOAD16});
       }), 4096},
      {"field on the stack, last", code([](assembler& a) {
         set(a, cell(5), -5), push(a, static_cast<int32_t>(cell(4))), ops(a, {op::DUP4}), push(a, 4), ops(a, {op::ADDL, op::LOAD32});
       }), 4096},
      {"field address on the stack, last", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(4))), ops(a, {op::DUP4}), asm_op(a, op::PUSH16, 4), ops(a, {op::ADDL});
       }), 4096},
      {"field on the stack outside the store", code([](assembler& a) {
         push(a, 0x6400000 - 8), ops(a, {op::DUP4}), asm_op(a, op::PUSH8, 6), ops(a, {op::ADDL, op::LOAD32});
       }), 4096},
      {"field without room", code([](assembler& a) { push(a, 1), push(a, static_cast<int32_t>(cell(4))), push(a, 4), ops(a, {op::ADDL}); }), 8},
      {"branch on an empty stack", code([](assembler& a) {
         asm_op(a, op::PUSH16, 5), ops(a, {op::CMPL, op::EQZ}), asm_push_label(a, "end"), ops(a, {op::JZ});
       }), 4096},
      {"a service whose number an escape rewrites between passes", code([](assembler& a) { rewritten_service(a); }), 4096},
      {"a service popping an empty stack", code([](assembler& a) { asm_esc(a, ESC_LEN); }), 4096},
      {"an escape of no family", code([](assembler& a) { push(a, 1), asm_esc(a, 0x0B01); }), 4096},
      {"an escape no member of its family has", code([](assembler& a) { push(a, 1), asm_esc(a, 0x04FF); }), 4096},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

TEST(fast_interp, a_counted_loop_of_one_assignment_matches_the_reference_step) {
  // Each case ends with its loop, so the bytes it leaves below the stack are compared.
  std::vector<reference_case> cases;
  std::deque<std::string> names;  // the cases' texts point into it
  const auto add = [&](std::string text, emitter emit, uint32_t stack_size = 4096) {
    names.push_back(std::move(text));
    cases.push_back({names.back().c_str(), std::move(emit), stack_size});
  };
  struct form {
    const char* text;
    emitter (*x)();  // made once the machine is set up, which places the cells
  };
  const form forms[] = {
      {"a constant", [] { return constant(200); }},
      {"a variable", [] { return variable(cell(5)); }},
      {"a variable plus", [] { return variable_with(cell(0), op::LOAD32, 7, op::ADDL); }},
      {"a variable minus", [] { return variable_with(cell(0), op::LOAD32, -70000, op::SUBL); }},
      {"a variable times", [] { return variable_with(cell(5), op::LOAD32, 3, op::MULL); }},
      {"a variable divided", [] { return variable_with(cell(0), op::LOAD32, -3, op::DIVL); }},
      {"a variable's remainder", [] { return variable_with(cell(0), op::LOAD32, 7, op::MODL); }},
  };
  for (const form& f : forms) {
    for (op last : {op::ADDL, op::SUBL, op::MULL}) {
      const auto body = [=] { return assignment(cell(3), op::STORE32, cell(3), op::LOAD32, f.x(), last); };
      add(std::string("up by ") + f.text, [=](assembler& a) { set(a, cell(3), 5), set(a, cell(5), -9), loop_of(a, "", 1, 10, 3, false, body()); });
      add(std::string("down by ") + f.text, [=](assembler& a) { set(a, cell(3), -2), set(a, cell(5), 11), loop_of(a, "", 4, -5, -2, false, body()); });
    }
  }
  add("INTEGER counter and sum, wrapping", [](assembler& a) {
    set(a, cell(3), 30000);
    loop_of(a, "", -3, 300, 7, true, assignment(cell(3), op::STORE16, cell(3), op::LOAD16, variable(cell(0), op::LOAD16), op::MULL));
  });
  add("INTEGER counter down, LONG sum of an INTEGER remainder", [](assembler& a) {
    set(a, cell(5), -77);
    loop_of(a, "", 20, -20, -3, true, assignment(cell(3), op::STORE32, cell(3), op::LOAD32,
                                                 variable_with(cell(5), op::LOAD16, 6, op::MODL), op::SUBL));
  });
  // Bodies of two statements leave the test and the NEXT records of their own.
  const auto two_statements = [](op load_op, op store_op) {
    return code([=](assembler& a) {
      assignment(cell(3), store_op, cell(3), load_op, variable(cell(0), load_op), op::ADDL)(a);
      statement_end(a);
      assignment(cell(5), op::STORE32, cell(5), op::LOAD32, constant(1), op::ADDL)(a);
    });
  };
  add("INTEGER loops of two statements, up (wrapping) and down", [=](assembler& a) {
    loop_of(a, "up", -4, 30000, 4999, true, two_statements(op::LOAD16, op::STORE16));
    loop_of(a, "down", 5, -30000, -7000, true, two_statements(op::LOAD16, op::STORE16));
  });
  add("a LONG loop of two statements", [=](assembler& a) {
    loop_of(a, "", 1, 10, 2, false, two_statements(op::LOAD32, op::STORE32));
  });
  add("an INTEGER loop without room", [=](assembler& a) {
    push(a, 1), loop_of(a, "", 1, 3, 1, true, two_statements(op::LOAD16, op::STORE16));
  }, 12);
  add("INTEGER stored from a LONG sum", [](assembler& a) {
    set(a, cell(5), 123456);
    loop_of(a, "", 1, 5, 1, false, assignment(cell(3), op::STORE16, cell(5), op::LOAD32, variable(cell(0)), op::ADDL));
  });
  add("the counter assigned", [](assembler& a) {
    loop_of(a, "", 1, 20, 1, false, assignment(cell(0), op::STORE32, cell(0), op::LOAD32, constant(2), op::ADDL));
  });
  add("the limit assigned", [](assembler& a) {
    loop_of(a, "", 1, 20, 2, false, assignment(cell(4), op::STORE32, cell(4), op::LOAD32, constant(1), op::SUBL));
  });
  add("the step assigned", [](assembler& a) {
    loop_of(a, "", 1, 40, 1, false, assignment(cell(2), op::STORE32, cell(2), op::LOAD32, constant(2), op::MULL));
  });
  add("the counter's upper half assigned", [](assembler& a) {
    loop_of(a, "", 1, 70000, 1, false, assignment(cell(0) + 2, op::STORE16, cell(3), op::LOAD32, constant(1), op::ADDL));
  });
  add("a loop that is not run", [](assembler& a) {
    loop_of(a, "", 5, 4, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, variable(cell(0)), op::ADDL));
  });
  add("a loop entered at its body", [](assembler& a) {
    loop_of(a, "", 9, 4, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, variable(cell(0)), op::ADDL), "body");
  });
  // small_array's elements, indexed by the counter.
  const auto elements = [](assembler& a, int32_t size) {
    small_array(a, 0, 1), set(a, cell(8) + 12, size);
    for (int i = 0; i < 11; ++i) set(a, cell(32 + i), (i * 7919) ^ (i << 18));
  };
  const auto element_of = [](op index_load, op element_load) {
    return code([=](assembler& a) {
      variable(cell(0), index_load)(a), asm_op(a, op::PUSH16, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
      ops(a, {element_load});
    });
  };
  add("a sum of INTEGER elements", [=](assembler& a) {
    elements(a, 2);
    loop_of(a, "", 0, 10, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, element_of(op::LOAD32, op::LOAD16), op::ADDL));
  });
  add("LONG elements subtracted by an INTEGER counter going down", [=](assembler& a) {
    elements(a, 4);
    loop_of(a, "", 10, 0, -3, true, assignment(cell(3), op::STORE16, cell(3), op::LOAD16, element_of(op::LOAD16, op::LOAD32), op::SUBL));
  });
  add("elements summed past the bounds", [=](assembler& a) {
    elements(a, 4);
    loop_of(a, "", 7, 12, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, element_of(op::LOAD32, op::LOAD32), op::ADDL));
  });
  add("elements summed outside the store", [=](assembler& a) {
    elements(a, 4), set(a, cell(8), 0x6400000 - 12);
    loop_of(a, "", 0, 5, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, element_of(op::LOAD32, op::LOAD32), op::ADDL));
  });
  add("elements summed without room", [=](assembler& a) {
    elements(a, 2), push(a, 1);
    loop_of(a, "", 0, 5, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, element_of(op::LOAD32, op::LOAD16), op::ADDL));
  }, 24);
  add("a remainder by zero", [](assembler& a) {
    loop_of(a, "", 1, 3, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32,
                                              variable_with(cell(0), op::LOAD32, 0, op::MODL), op::ADDL));
  });
  add("a loop without room", [](assembler& a) {
    push(a, 1), loop_of(a, "", 1, 3, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32,
                                                          variable_with(cell(0), op::LOAD32, 3, op::DIVL), op::ADDL));
  }, 20);
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

namespace {
// A FUNCTION of one reference parameter as the compiler emits it: f(n) is n below 2,
// else f(n - 1) + f(n + -2), its result in the slot the caller reserved.
void recursive_function(assembler& a) {
  const auto reference = [&] { asm_op(a, op::FRAMEADDR, 8), ops(a, {op::LOAD32, op::LOAD32}); };
  const auto call_with = [&](int32_t k, op o, int32_t slot) {
    asm_op(a, op::RESERVE, 4), reference(), asm_op(a, op::PUSH16, k), ops(a, {o});
    asm_op(a, op::FRAMEADDR, slot), ops(a, {op::SWAP44, op::STORE32});
    asm_op(a, op::FRAMEADDR, slot), asm_push_label(a, "f"), ops(a, {op::CALL});
  };
  asm_label(a, "f"), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 12), statement_end(a);
  reference(), asm_op(a, op::PUSH16, 2), ops(a, {op::CMPL, op::LTZ}), asm_push_label(a, "else"), ops(a, {op::JZ});
  statement_end(a);
  asm_op(a, op::FRAMEADDR, -4), reference(), ops(a, {op::STORE32}), statement_end(a);
  asm_push_label(a, "endif"), ops(a, {op::JMP});
  asm_label(a, "else"), statement_end(a);
  asm_op(a, op::FRAMEADDR, -4), call_with(1, op::SUBL, -8), call_with(-2, op::ADDL, -12);
  ops(a, {op::ADDL, op::STORE32}), statement_end(a);
  asm_label(a, "endif"), statement_end(a);
  asm_op(a, op::FRAMEADDR, 12), asm_op(a, op::FRAMEADDR, -4), ops(a, {op::LOAD32, op::STORE32});
  asm_op(a, op::DROPN, 12), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
}
// cell 2 = f(cell 1), the call as a statement of the main program.
void call_recursive(assembler& a, int32_t n) {
  set(a, cell(1), n), asm_push_label(a, "main"), ops(a, {op::JMP});
  recursive_function(a);
  asm_label(a, "main"), push(a, static_cast<int32_t>(cell(2))), asm_op(a, op::RESERVE, 4);
  push(a, static_cast<int32_t>(cell(1))), asm_push_label(a, "f"), ops(a, {op::CALL, op::STORE32});
  load(a, cell(2));
}
// A return whose frame holds a return address of 8, outside the code.
void return_outside(assembler& a, bool with_statement_end) {
  push(a, 8), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 4);
  if (with_statement_end) statement_end(a);
  asm_op(a, op::FRAMEADDR, -4), asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD32, op::STORE32});
  asm_op(a, op::DROPN, 4), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 0);
}
// A frame whose reference parameter (FRAMEADDR 8) is reference and whose return address
// is 8, outside the code, with a result slot at FRAMEADDR -4.
void frame_returning_outside(assembler& a, int32_t reference) {
  push(a, reference), push(a, 8), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 4);
}
// A FUNCTION's end: its last statement end, then the result slot returned to FRAMEADDR 12.
void function_end(assembler& a) {
  asm_label(a, "return"), statement_end(a);
  asm_op(a, op::FRAMEADDR, 12), asm_op(a, op::FRAMEADDR, -4), ops(a, {op::LOAD32, op::STORE32});
  asm_op(a, op::DROPN, 4), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
}
// The result slot gets the reference parameter's value, then the jump to the end.
void result_copied(assembler& a) {
  asm_op(a, op::FRAMEADDR, -4), asm_op(a, op::FRAMEADDR, 8), ops(a, {op::LOAD32, op::LOAD32, op::STORE32});
  statement_end(a), asm_push_label(a, "return"), ops(a, {op::JMP});
}
// The result slot gets 3 + 3, maybe with a statement end of its own before the end's.
void result_summed(assembler& a, bool own_statement_end) {
  asm_op(a, op::FRAMEADDR, -4), asm_op(a, op::PUSH16, 3), ops(a, {op::DUP4, op::ADDL, op::STORE32});
  if (own_statement_end) statement_end(a);
}
// RESERVE 4, then a call on the value of the reference parameter at FRAMEADDR reference
// less 1, passed in the frame slot at slot; with target, FRAMEADDR -4 is pushed first.
void call_on_reference(assembler& a, int32_t reference, int32_t slot, bool target = false) {
  if (target) asm_op(a, op::FRAMEADDR, -4);
  asm_op(a, op::RESERVE, 4), asm_op(a, op::FRAMEADDR, reference), ops(a, {op::LOAD32, op::LOAD32});
  asm_op(a, op::PUSH16, 1), ops(a, {op::SUBL}), asm_op(a, op::FRAMEADDR, slot), ops(a, {op::SWAP44, op::STORE32});
  asm_op(a, op::FRAMEADDR, slot), asm_push_label(a, "end"), ops(a, {op::CALL});
}
// A procedure's entry that tests its reference parameter at FRAMEADDR 4.
void entry_on_reference(assembler& a) {
  ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 4), statement_end(a), asm_op(a, op::FRAMEADDR, 4);
  ops(a, {op::LOAD32, op::LOAD32}), asm_op(a, op::PUSH16, 2), ops(a, {op::CMPL, op::LTZ});
  asm_push_label(a, "end"), ops(a, {op::JZ});
}
}  // namespace

TEST(fast_interp, fused_calls_and_their_failures_match_the_reference_step) {
  const reference_case cases[] = {
      {"a recursive function", code([](assembler& a) { call_recursive(a, 7); }), 4096},
      {"a recursive function beyond the stack", code([](assembler& a) { call_recursive(a, 12); }), 256},
      {"a return outside the code", code([](assembler& a) { return_outside(a, false); }), 4096},
      {"a return outside the code after a statement end", code([](assembler& a) { return_outside(a, true); }), 4096},
      {"a return dropping beyond the stack", code([](assembler& a) {
         push(a, 1), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, -4), asm_op(a, op::FRAMEADDR, 0);
         ops(a, {op::LOAD32, op::STORE32}), asm_op(a, op::DROPN, 0), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 64);
       }), 4096},
      {"a return from slots outside the store", code([](assembler& a) {
         push(a, 1), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 0x7000000), asm_op(a, op::FRAMEADDR, 0);
         ops(a, {op::LOAD32, op::STORE32}), asm_op(a, op::DROPN, 0), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 0);
       }), 4096},
      {"a reference outside the store, compared", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD32, op::LOAD32});
         asm_op(a, op::PUSH16, 2), ops(a, {op::CMPL, op::LTZ}), asm_push_label(a, "end"), ops(a, {op::JZ});
       }), 4096},
      {"a reference outside the store, with a constant", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD32, op::LOAD32});
         asm_op(a, op::PUSH16, 2), ops(a, {op::SUBL});
       }), 4096},
      {"a reference outside the store, copied", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, -4), asm_op(a, op::FRAMEADDR, 4);
         ops(a, {op::LOAD32, op::LOAD32, op::STORE32}), statement_end(a);
       }), 4096},
      {"an argument slot outside the store", code([](assembler& a) {
         push(a, 5), asm_op(a, op::FRAMEADDR, 0x7000000), ops(a, {op::SWAP44, op::STORE32});
         asm_op(a, op::FRAMEADDR, 0x7000000), asm_push_label(a, "end"), ops(a, {op::CALL});
       }), 4096},
      {"an argument call without room", code([](assembler& a) {
         ops(a, {op::ENTER}), push(a, 5), asm_op(a, op::FRAMEADDR, -8), ops(a, {op::SWAP44, op::STORE32});
         asm_op(a, op::FRAMEADDR, -8), asm_push_label(a, "end"), ops(a, {op::CALL});
       }), 8},
      {"a call on a reference outside the store", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), call_on_reference(a, 4, -12);
       }), 4096},
      {"a call passing a slot outside the store", code([](assembler& a) {
         set(a, cell(1), 9), push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER});
         call_on_reference(a, 4, 0x7000000);
       }), 4096},
      {"a call passing a slot under the stack", code([](assembler& a) {
         set(a, cell(1), 9), push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER}), call_on_reference(a, 4, -8);
       }), 4096},
      {"a call with room for its result only", code([](assembler& a) {
         set(a, cell(1), 9), push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER}), call_on_reference(a, 4, -8);
       }), 16},
      {"a call with room for its target and result only", code([](assembler& a) {
         set(a, cell(1), 9), push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER});
         call_on_reference(a, 4, -12, true);
       }), 16},
      {"a call on a reference outside the store, its target first", code([](assembler& a) {
         push(a, 0x7000000), ops(a, {op::ENTER}), call_on_reference(a, 4, -12, true);
       }), 4096},
      {"an entry testing a reference outside the store", code([](assembler& a) {
         push(a, 0x7000000), entry_on_reference(a);
       }), 4096},
      {"an entry without room for its locals", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(1))), entry_on_reference(a);
       }), 8},
      {"a result copied and returned outside the code", code([](assembler& a) {
         set(a, cell(1), 9), frame_returning_outside(a, static_cast<int32_t>(cell(1))), result_copied(a);
         function_end(a);
       }), 4096},
      {"a result copied from outside the store", code([](assembler& a) {
         frame_returning_outside(a, 0x7000000), result_copied(a), function_end(a);
       }), 4096},
      {"a sum stored and returned outside the code", code([](assembler& a) {
         frame_returning_outside(a, 0), result_summed(a, false), function_end(a);
       }), 4096},
      {"a sum stored, its statement end and a return outside the code", code([](assembler& a) {
         frame_returning_outside(a, 0), result_summed(a, true), function_end(a);
       }), 4096},
      {"a return dropping beyond the stack after a sum", code([](assembler& a) {
         frame_returning_outside(a, 0), result_summed(a, true), statement_end(a);
         asm_op(a, op::FRAMEADDR, 12), asm_op(a, op::FRAMEADDR, -4), ops(a, {op::LOAD32, op::STORE32});
         asm_op(a, op::DROPN, 4), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4096);
       }), 4096},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

namespace {
// DOUBLE cells 4, 6 and 8 (1.5, a NaN, -1e300) and the INTEGER cell 0.
void double_cells(assembler& a) {
  const auto set_double = [&](int i, double v) {
    push(a, static_cast<int32_t>(cell(i))), asm_push_double(a, v), ops(a, {op::STORE64});
  };
  set_double(4, 1.5), set_double(6, std::bit_cast<double>(uint64_t{0x7FF0000000000001})), set_double(8, -1e300);
}
void load_double(assembler& a, int i) { push(a, static_cast<int32_t>(cell(i))), ops(a, {op::LOAD64}); }
// An INTEGER constant times (or plus, minus) a DOUBLE variable.
void constant_with(assembler& a, int32_t k, int i, op o) {
  push(a, k), load_double(a, i), ops(a, {op::SWAP48, op::CVTLD, op::SWAP88, o});
}
// A marker that leaves the next test whole, then the label past: cell 2 = cell 2 * 3 + a
// number of the label records the run of outcomes, so one wrong outcome shows in the end.
void mark_and_label(assembler& a, const std::string& past) {
  const auto mark = static_cast<int32_t>(std::hash<std::string>{}(past) & 0x3FFF);
  push(a, static_cast<int32_t>(cell(2))), load(a, cell(2)), asm_op(a, op::PUSH16, 3);
  ops(a, {op::MULL}), asm_op(a, op::PUSH16, mark), ops(a, {op::ADDL, op::STORE32}), asm_label(a, past);
}
// The loop condition cell 0 < 50 AND cell i + cell j <= 4 (or another operation and
// test, or without the AND), then a jump past a marker.
void loop_condition(assembler& a, int i, int j, op test, op jump, const std::string& past, op o = op::ADDD,
                    bool with_and = true) {
  if (with_and) load(a, cell(0)), asm_op(a, op::PUSH16, 50), ops(a, {op::CMPL, op::LTZ});
  load_double(a, i), load_double(a, j), ops(a, {o}), asm_op(a, op::PUSH16, 4);
  ops(a, {op::CVTLD, op::CMPD, test});
  if (with_and) ops(a, {op::ANDL});
  asm_push_label(a, past), ops(a, {jump});
  statement_end(a), mark_and_label(a, past);
}
// cell 10 = the first operand (cell i, or the constant k when i is 0) and then each of
// cells with its operation, as an assignment ending in its statement end.
void double_chain(assembler& a, int i, int32_t k, std::initializer_list<std::pair<int, op>> rest) {
  push(a, static_cast<int32_t>(cell(10)));
  bool first = true;
  for (auto [j, o] : rest) {
    if (first && i == 0) {
      push(a, k), load_double(a, j), ops(a, {op::SWAP48, op::CVTLD, op::SWAP88, o});
    } else {
      if (first) load_double(a, i);
      load_double(a, j), ops(a, {o});
    }
    first = false;
  }
  ops(a, {op::STORE64}), statement_end(a);
}
// cell 10 = cell 0 / k, in SINGLE, as the compiler emits an INTEGER divided by a constant.
void ratio(assembler& a, int32_t k) {
  push(a, static_cast<int32_t>(cell(10))), load(a, cell(0)), asm_op(a, op::PUSH16, k);
  ops(a, {op::CVTLS, op::SWAP44, op::CVTLS, op::SWAP44, op::DIVS, op::CVTSD, op::STORE64}), statement_end(a);
}
}  // namespace

TEST(fast_interp, fused_double_sequences_and_their_failures_match_the_reference_step) {
  const reference_case cases[] = {
      {"DOUBLE assignments, constant operands and functions", code([](assembler& a) {
         double_cells(a);
         for (op o : {op::ADDD, op::SUBD, op::MULD}) {
           for (int i : {4, 6, 8}) {
             const auto assign = [&](const std::function<void()>& first, bool plus_cell_8) {
               push(a, static_cast<int32_t>(cell(10))), first(), load_double(a, i), ops(a, {o});
               if (plus_cell_8) load_double(a, 8), ops(a, {op::ADDD});
               ops(a, {op::STORE64}), statement_end(a), load_double(a, 10);
             };
             assign([&] { load_double(a, 4); }, false);
             assign([&] { load_double(a, 4); }, true);
             assign([&] { asm_push_double(a, 0.1); }, false);
             constant_with(a, 3, i, o), constant_with(a, 2000000000, i, o);  // the last overflows
           }
         }
         for (double x : {2.0, -2.0, 1e300, 0.0}) {
           asm_push_double(a, x), asm_esc(a, ESC_SQR), asm_push_double(a, x), asm_esc(a, ESC_SIN);
         }
       }), 4096},
      {"loop conditions both ways", code([](assembler& a) {
         double_cells(a);
         int n = 0;
         for (int32_t count : {3, 50, 70}) {
           set(a, cell(0), count);
           for (int j : {4, 6, 8}) {
             for (op test : {op::LEZ, op::GTZ}) {
               for (op jump : {op::JZ, op::JNZ}) loop_condition(a, 4, j, test, jump, "past" + std::to_string(n++));
             }
           }
         }
       }), 4096},
      {"counted loop conditions, constants that fit the record and ones that do not", code([](assembler& a) {
         double_cells(a), set(a, cell(0), 7);
         int n = 0;
         for (int32_t count : {8, 7, -7, -40000, 40000}) {
           const std::function<void()> limits[] = {[&] { asm_op(a, op::PUSH16, 4), ops(a, {op::CVTLD}); },
                                                   [&] { asm_push_double(a, 2.5); },
                                                   [&] { asm_push_double(a, -0.0); },
                                                   [&] { asm_push_double(a, 3.0); }};
           for (const auto& limit : limits) {
             for (int j : {4, 6, 8}) {  // false, NaN and true
               const std::string past = "past" + std::to_string(n++);
               load(a, cell(0)), push(a, count), ops(a, {op::CMPL, op::GEZ}), load_double(a, 4), load_double(a, j);
               ops(a, {op::SUBD}), limit(), ops(a, {op::CMPD, op::GTZ, op::ANDL}), asm_push_label(a, past);
               ops(a, {op::JNZ}), statement_end(a), mark_and_label(a, past);
             }
           }
         }
       }), 4096},
      {"counted loop condition without room", code([](assembler& a) {
         push(a, 1), double_cells(a), loop_condition(a, 4, 4, op::LEZ, op::JZ, "past");
       }), 20},
      {"DOUBLE assignment storing outside", code([](assembler& a) {
         double_cells(a), push(a, 0x7000000), asm_push_double(a, 1), load_double(a, 4);
         ops(a, {op::ADDD, op::STORE64}), statement_end(a);
       }), 4096},
      {"DOUBLE assignment, the last statement", code([](assembler& a) {
         double_cells(a), push(a, static_cast<int32_t>(cell(10))), load_double(a, 4), load_double(a, 8);
         ops(a, {op::SUBD, op::STORE64}), statement_end(a);
       }), 4096},
      {"DOUBLE operation, the last instruction", code([](assembler& a) {
         double_cells(a), push(a, static_cast<int32_t>(cell(10))), load_double(a, 4), load_double(a, 8);
         ops(a, {op::MULD});
       }), 4096},
      {"DOUBLE assignment without room", code([](assembler& a) {
         push(a, 1), push(a, static_cast<int32_t>(cell(10))), load_double(a, 4), load_double(a, 4);
         ops(a, {op::MULD, op::STORE64}), statement_end(a);
       }), 20},
      {"DOUBLE compared with a constant on an empty stack", code([](assembler& a) {
         asm_op(a, op::PUSH16, 4), ops(a, {op::CVTLD, op::CMPD, op::LEZ});
       }), 4096},
      {"DOUBLE constant operand without room", code([](assembler& a) {
         push(a, 1), constant_with(a, 3, 4, op::MULD);
       }), 16},
      {"AND and jump with one item", code([](assembler& a) {
         push(a, 1), ops(a, {op::ANDL}), asm_push_label(a, "end"), ops(a, {op::JZ});
       }), 4096},
      {"a function of a DOUBLE on an empty stack", code([](assembler& a) { asm_esc(a, ESC_SQR); }), 4096},
      {"DOUBLE chains of every operation", code([](assembler& a) {
         double_cells(a);
         const op all[] = {op::ADDD, op::SUBD, op::MULD};
         for (op o : all) {
           for (op p : all) {
             double_chain(a, 4, 0, {{8, o}, {4, p}}), double_chain(a, 8, 0, {{8, o}, {6, p}, {4, o}});
             double_chain(a, 0, 2, {{4, o}}), double_chain(a, 0, -3, {{8, o}, {8, p}});  // -1e300 squared overflows
             double_chain(a, 0, 2, {{4, o}, {10, p}, {8, o}}), double_chain(a, 10, 0, {{10, p}, {10, o}});
           }
         }
         double_chain(a, 4, 0, {{4, op::ADDD}, {4, op::ADDD}, {4, op::ADDD}, {4, op::ADDD}});  // longer than fused
         // Products by small constants skip the exactness test: NaN, overflow, zero and the
         // limits, each result kept on the stack.
         for (int32_t k : {2047, -2047, 2048, 0, 1}) {
           double_chain(a, 0, k, {{6, op::MULD}}), load_double(a, 10);
           double_chain(a, 0, k, {{8, op::MULD}, {8, op::MULD}}), load_double(a, 10);
           double_chain(a, 0, k, {{4, op::MULD}, {8, op::ADDD}}), load_double(a, 10);
         }
       }), 4096},
      {"DOUBLE chain without room", code([](assembler& a) {
         push(a, 1), double_chain(a, 4, 0, {{4, op::MULD}, {4, op::ADDD}});
       }), 20},
      {"DOUBLE tests with and without AND, every operation", code([](assembler& a) {
         double_cells(a);
         int n = 0;
         for (op o : {op::ADDD, op::SUBD, op::MULD}) {
           for (int j : {4, 6, 8}) {
             for (op test : {op::LTZ, op::GEZ, op::EQZ}) {
               for (op jump : {op::JZ, op::JNZ}) {
                 loop_condition(a, 4, j, test, jump, "past" + std::to_string(n++), o, false);
                 loop_condition(a, j, 4, test, jump, "past" + std::to_string(n++), o, true);
               }
             }
           }
         }
       }), 4096},
      {"DOUBLE tests against DOUBLE constants", code([](assembler& a) {
         double_cells(a);
         int n = 0;
         for (double k : {2.75, -1e300, std::bit_cast<double>(uint64_t{0x7FF0000000000001})}) {
           for (int j : {4, 8}) {
             const std::string past = "past" + std::to_string(n++);
             load_double(a, 4), load_double(a, j), ops(a, {op::SUBD}), asm_push_double(a, k);
             ops(a, {op::CMPD, op::LTZ}), asm_push_label(a, past), ops(a, {op::JNZ});
             statement_end(a), set(a, cell(20 + n), n), asm_label(a, past);
           }
         }
       }), 4096},
      {"DOUBLE variables compared with variables and constants", code([](assembler& a) {
         double_cells(a);
         int n = 0;
         const std::function<void(int)> rights[] = {[&](int j) { load_double(a, j); },
                                                    [&](int) { asm_op(a, op::PUSH16, 2), ops(a, {op::CVTLD}); },
                                                    [&](int) { asm_push_double(a, 1.5); }};
         for (int i : {4, 6, 8}) {
           for (const auto& right : rights) {
             for (op test : {op::LEZ, op::NEZ}) {
               for (bool with_and : {false, true}) {
                 const std::string past = "past" + std::to_string(n++);
                 if (with_and) asm_op(a, op::PUSH16, -1);
                 load_double(a, i), right(i == 4 ? 8 : 4), ops(a, {op::CMPD, test});
                 if (with_and) ops(a, {op::ANDL});
                 asm_push_label(a, past), ops(a, {with_and ? op::JZ : op::JNZ});
                 statement_end(a), set(a, cell(20 + n), n), asm_label(a, past);
               }
             }
           }
         }
       }), 4096},
      {"DOUBLE compare without room", code([](assembler& a) {
         push(a, 1), load_double(a, 4), load_double(a, 4), ops(a, {op::CMPD, op::EQZ});
         asm_push_label(a, "end"), ops(a, {op::JNZ});
       }), 16},
      {"DOUBLE test without room", code([](assembler& a) {
         push(a, 1), loop_condition(a, 4, 4, op::LEZ, op::JZ, "past", op::MULD, false);
       }), 16},
      {"DOUBLE test ANDed with nothing beneath", code([](assembler& a) {
         load_double(a, 4), load_double(a, 4), ops(a, {op::ADDD}), asm_op(a, op::PUSH16, 4);
         ops(a, {op::CVTLD, op::CMPD, op::LEZ, op::ANDL}), asm_push_label(a, "end"), ops(a, {op::JZ});
       }), 4096},
      {"INTEGER by constant ratios", code([](assembler& a) {
         for (int32_t i : {1, -7, 2147483647, INT32_MIN, 16777219}) {  // the last rounds as SINGLE first
           for (int32_t k : {16, -3, 7}) set(a, cell(0), i), ratio(a, k), load_double(a, 10);
         }
         set(a, cell(0), 5), ratio(a, 0);  // by zero: not fused, the error as DIVS raises it
       }), 4096},
      {"ratio without room", code([](assembler& a) { push(a, 1), ratio(a, 16); }), 12},
      {"DOUBLE constants stored and functions of DOUBLE variables", code([](assembler& a) {
         for (int32_t k : {0, -7, 2000000000}) {
           push(a, static_cast<int32_t>(cell(10))), asm_op(a, op::PUSH16, k), ops(a, {op::CVTLD, op::STORE64});
           statement_end(a), push(a, static_cast<int32_t>(cell(12))), push(a, k), ops(a, {op::CVTLD, op::STORE64});
           statement_end(a);
         }
         for (double x : {0.1, -0.0, std::bit_cast<double>(uint64_t{0x7FF0000000000001})}) {
           push(a, static_cast<int32_t>(cell(10))), asm_push_double(a, x), ops(a, {op::STORE64}), statement_end(a);
         }
         double_cells(a);
         for (int i : {4, 6, 8}) load_double(a, i), asm_esc(a, ESC_SQR), load_double(a, i), asm_esc(a, ESC_SIN);
       }), 4096},
      {"DOUBLE constant stored without room", code([](assembler& a) {
         push(a, 1), push(a, static_cast<int32_t>(cell(10))), asm_push_double(a, 2), ops(a, {op::STORE64});
         statement_end(a);
       }), 12},
      {"function of a DOUBLE variable without room", code([](assembler& a) {
         push(a, 1), load_double(a, 4), asm_esc(a, ESC_SIN);
       }), 8},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

namespace {
// small_array made an array of 8-byte records, element 3 holding known bytes.
void record_array(assembler& a, int32_t index) {
  small_array(a, index, 1), set(a, cell(8) + 12, 8);
  set(a, cell(32) + 24, static_cast<int32_t>(0x89ABCDEF)), set(a, cell(32) + 28, 0x40091EB8);
}
void field_of_element(assembler& a, int32_t offset, std::initializer_list<op> after) {
  element(a), constant(offset)(a), ops(a, {op::ADDL}), ops(a, after);
}
// The element of the indices on the stack, the count pushed as a constant.
void element_of_indices(assembler& a, std::initializer_list<int32_t> indices, std::initializer_list<op> after) {
  for (int32_t i : indices) push(a, i);
  constant(static_cast<int32_t>(indices.size()))(a), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT), ops(a, after);
}
// small_array made 0 TO 1 by 0 TO 2 by 0 TO 3.
void small_cube(assembler& a) {
  small_array(a, 0, 3);
  const int32_t bounds[] = {0, 1, 12, 0, 2, 4, 0, 3, 1};
  for (int i = 0; i < 9; ++i) set(a, cell(8) + 24 + 4 * static_cast<uint32_t>(i), bounds[i]);
  for (int i = 0; i < 24; ++i) set(a, cell(32) + 2 * static_cast<uint32_t>(i), i * 0x10001 - 7);
}
// A / B as the compiler divides two LONGs: both made SINGLE, then DIVS.
void ratio_ops(assembler& a, bool to_double) {
  ops(a, {op::CVTLS, op::SWAP44, op::CVTLS, op::SWAP44, op::DIVS});
  if (to_double) ops(a, {op::CVTSD});
}
}  // namespace

TEST(fast_interp, fields_elements_by_stacked_indices_quotients_and_pushes_match_the_reference_step) {
  const reference_case cases[] = {
      {"fields of an element, each width", code([](assembler& a) {
         record_array(a, 3);
         for (int32_t offset : {0, 2, 4}) {
           field_of_element(a, offset, {});
           for (op load_op : {op::LOAD16, op::LOAD32, op::LOAD64}) field_of_element(a, offset, {load_op});
         }
         field_of_element(a, 2, {}), asm_op(a, op::PUSH16, -9), ops(a, {op::STORE16}), statement_end(a);
         field_of_element(a, 200000, {});
         field_of_element(a, 0, {op::LOAD32});
       }), 4096},
      {"field of an element above the bounds", code([](assembler& a) {
         record_array(a, 11), field_of_element(a, 2, {op::LOAD16});
       }), 4096},
      {"field outside the store", code([](assembler& a) {
         record_array(a, 0), set(a, cell(8), 0x6400000 - 8), field_of_element(a, 4, {op::LOAD64});
       }), 4096},
      {"field without room", code([](assembler& a) { record_array(a, 1), push(a, 1), field_of_element(a, 2, {op::LOAD64}); }), 12},
      {"elements by indices on the stack, each width", code([](assembler& a) {
         small_cube(a);
         for (const auto& after : {std::initializer_list<op>{}, {op::LOAD16}, {op::LOAD32}, {op::LOAD64}}) {
           element_of_indices(a, {1, 2, 3}, after), element_of_indices(a, {0, 1, 0}, after);
         }
         element_of_indices(a, {1, 0, 2}, {}), asm_op(a, op::PUSH16, 99), ops(a, {op::STORE16}), statement_end(a);
         small_matrix(a, 0, 0), element_of_indices(a, {3, 4}, {op::LOAD16}), element_of_indices(a, {2, 1}, {op::LOAD64});
       }), 4096},
      {"indices on the stack above the bounds", code([](assembler& a) { small_cube(a), element_of_indices(a, {1, 3, 0}, {op::LOAD16}); }), 4096},
      {"indices on the stack for another rank", code([](assembler& a) { small_cube(a), element_of_indices(a, {1, 1}, {}); }), 4096},
      {"element by indices outside the store", code([](assembler& a) {
         small_cube(a), set(a, cell(8), 0x6400000 - 4), element_of_indices(a, {0, 0, 1}, {op::LOAD64});
       }), 4096},
      {"indices missing from the stack", code([](assembler& a) {
         small_cube(a), push(a, 1), asm_op(a, op::PUSH8, 3), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
       }), 4096},
      {"indices on a full stack", code([](assembler& a) { small_cube(a), push(a, 9), element_of_indices(a, {0, 0}, {}); }), 12},
      {"quotients of LONGs as SINGLE and DOUBLE", code([](assembler& a) {
         for (const auto& [x, y] : {std::pair{7, 2}, {-7, 3}, {INT32_MAX, -1}, {1, 3}, {16777217, 7}, {0, -5}}) {
           for (bool to_double : {false, true}) {
             push(a, x), push(a, y), ratio_ops(a, to_double);
             push(a, x), constant(y)(a), ratio_ops(a, to_double);
           }
         }
       }), 4096},
      {"quotient by zero", code([](assembler& a) { push(a, 1), push(a, 0), ratio_ops(a, true); }), 4096},
      {"quotient by the constant zero", code([](assembler& a) { push(a, 1), asm_op(a, op::PUSH8, 0), ratio_ops(a, false); }), 4096},
      {"quotient of one operand", code([](assembler& a) { push(a, 1), ratio_ops(a, false); }), 4096},
      {"constant quotient without room", code([](assembler& a) { push(a, 1), push(a, 9), asm_op(a, op::PUSH16, 4), ratio_ops(a, true); }), 8},
      {"pushes onto a full stack", code([](assembler& a) { push(a, 1), push(a, 2), push(a, 3), ops(a, {op::ADDL}); }), 8},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

namespace {
// SINGLE variables in cells 0 to 2: 1.5, -0.1 and a quiet NaN with a payload.
void single_cells(assembler& a) {
  set(a, cell(0), static_cast<int32_t>(std::bit_cast<uint32_t>(1.5f)));
  set(a, cell(1), static_cast<int32_t>(std::bit_cast<uint32_t>(-0.1f)));
  set(a, cell(2), static_cast<int32_t>(0x7FC01234));
}
// The ways a SINGLE constant k is pushed, each between before and after: PUSHSNG, an
// INTEGER made SINGLE, or negated first.
void single_constants(assembler& a, const std::function<void()>& before, float k, const std::function<void()>& after) {
  before(), asm_push_single(a, k), after();
  before(), constant(static_cast<int32_t>(k))(a), ops(a, {op::CVTLS}), after();
  before(), constant(static_cast<int32_t>(-k))(a), ops(a, {op::NEGL, op::CVTLS}), after();
}
}  // namespace

TEST(fast_interp, single_arithmetic_compares_and_cases_match_the_reference_step) {
  const reference_case cases[] = {
      {"SINGLE operations on a variable, a constant or the stack, stored or kept", code([](assembler& a) {
         single_cells(a);
         for (op o : {op::ADDS, op::SUBS, op::MULS}) {
           for (int v : {1, 2}) load(a, cell(0)), load(a, cell(v)), ops(a, {o});
           single_constants(a, [] {}, 3, [&] { load(a, cell(0)), ops(a, {op::SWAP44, o}); });
           single_constants(a, [&] { load(a, cell(0)); }, 7, [&] { ops(a, {o}); });
           push(a, static_cast<int32_t>(cell(3))), load(a, cell(0)), load(a, cell(1)), ops(a, {o, op::STORE32});
           statement_end(a);
           push(a, static_cast<int32_t>(cell(4))), load(a, cell(3)), asm_push_single(a, 0.5f), ops(a, {o, op::STORE32});
           statement_end(a);
           push(a, static_cast<int32_t>(cell(5))), load(a, cell(4)), load(a, cell(0)), load(a, cell(1)), ops(a, {op::MULS, o});
           ops(a, {op::STORE32}), statement_end(a);
         }
         asm_push_single(a, 3e38f), asm_push_single(a, 10), ops(a, {op::MULS});  // to infinity
       }), 4096},
      {"SINGLE stored outside", code([](assembler& a) {
         single_cells(a), push(a, 0x7000000), load(a, cell(0)), load(a, cell(1)), ops(a, {op::ADDS, op::STORE32});
         statement_end(a);
       }), 4096},
      {"SINGLE stored with nothing beneath", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(3))), asm_push_single(a, 1), ops(a, {op::ADDS, op::STORE32}), statement_end(a);
       }), 4096},
      {"SINGLE operand without room", code([](assembler& a) { push(a, 1), load(a, cell(0)), load(a, cell(1)), ops(a, {op::ADDS}); }), 8},
      {"SINGLE compares and branches, every test both ways", code([](assembler& a) {
         single_cells(a);
         int n = 0;
         for (int v : {0, 2}) {
           for (op test : {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ}) {
             for (op jump : {op::JZ, op::JNZ}) {
               const auto branch = [&] {
                 const std::string past = "past" + std::to_string(n++);
                 ops(a, {op::CMPS, test}), asm_push_label(a, past), ops(a, {jump}), statement_end(a), push(a, n);
                 asm_label(a, past);
               };
               for (float k : {1.5f, 2.0f}) single_constants(a, [&] { load(a, cell(v)); }, k, branch);
             }
             // The truth kept, then ORed with the next.
             single_constants(a, [&] { load(a, cell(v)); }, 2, [&] { ops(a, {op::CMPS, test, op::ORL}); });
           }
         }
       }), 4096},
      {"SINGLE compare without room", code([](assembler& a) {
         push(a, 1), load(a, cell(0)), asm_push_single(a, 1), ops(a, {op::CMPS, op::EQZ}), asm_push_label(a, "end");
         ops(a, {op::JZ});
       }), 8},
      {"CASE tests on INTEGER and LONG selectors", code([](assembler& a) {
         set(a, cell(0), 5), set(a, cell(1), 0x1234FFFB);  // the INTEGER is -5
         int n = 0;
         for (const auto& [selector, load_op] : {std::pair{0, op::LOAD32}, {1, op::LOAD16}}) {
           for (int32_t k : {-5, 5, 6, 70000}) {
             for (op test : {op::EQZ, op::GEZ, op::LEZ}) {
               const std::string past = "case" + std::to_string(n++);
               constant(k)(a), push(a, static_cast<int32_t>(cell(selector))), ops(a, {load_op, op::SWAP44, op::CMPL, test});
               asm_push_label(a, past), ops(a, {op::JZ}), statement_end(a), push(a, n), asm_label(a, past);
             }
           }
         }
       }), 4096},
      {"CASE test without room", code([](assembler& a) {
         push(a, 1), asm_op(a, op::PUSH8, 1), load(a, cell(0)), ops(a, {op::SWAP44, op::CMPL, op::EQZ});
         asm_push_label(a, "end"), ops(a, {op::JZ});
       }), 8},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

TEST(fast_interp, a_write_into_a_field_offset_changes_the_field_read) {
  // The field at offset 0 is read, then the offset in the code is made 4 by a store.
  assembler a = asm_begin(test_machine_reset());
  record_array(a, 3);
  asm_push_label(a, "read"), ops(a, {op::CALL});
  asm_push_label(a, "offset"), asm_op(a, op::PUSH16, 4), ops(a, {op::STORE16});
  asm_push_label(a, "read"), ops(a, {op::CALL, op::HALT});
  asm_label(a, "read");
  element(a), asm_byte(a, static_cast<uint8_t>(op::PUSH16)), asm_label(a, "offset"), asm_byte(a, 0), asm_byte(a, 0);
  ops(a, {op::ADDL, op::LOAD32, op::SWAP44, op::RET});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 0x40091EB8);
  EXPECT_EQ(pop_long(), static_cast<int32_t>(0x89ABCDEF));
}

TEST(fast_interp, a_statement_end_inside_a_fused_sequence_takes_a_due_break_at_its_own_address) {
  // Ctrl+C is pending from the start: the first statement end stops the program.
  const reference_case cases[] = {
      {"after an untaken branch", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4);
         ops(a, {op::LOAD32, op::LOAD32}), asm_op(a, op::PUSH16, 2), ops(a, {op::CMPL, op::GEZ});
         asm_push_label(a, "else"), ops(a, {op::JNZ}), statement_end(a), asm_label(a, "else"), statement_end(a);
       })},
      {"at a taken branch's target", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, 4);
         ops(a, {op::LOAD32, op::LOAD32}), asm_op(a, op::PUSH16, 2), ops(a, {op::CMPL, op::LTZ});
         asm_push_label(a, "else"), ops(a, {op::JNZ}), statement_end(a), asm_label(a, "else"), statement_end(a);
       })},
      {"after a copy, before its jump", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(1))), ops(a, {op::ENTER}), asm_op(a, op::FRAMEADDR, -4);
         asm_op(a, op::FRAMEADDR, 4), ops(a, {op::LOAD32, op::LOAD32, op::STORE32}), statement_end(a);
         asm_push_label(a, "end"), ops(a, {op::JMP});
       })},
      {"before a return", code([](assembler& a) { return_outside(a, true); })},
      {"after a result copied, before its return", code([](assembler& a) {
         set(a, cell(1), 9), push(a, static_cast<int32_t>(cell(1))), push(a, 8), ops(a, {op::ENTER});
         result_copied(a), function_end(a);
       })},
      {"after a sum stored, before its return", code([](assembler& a) {
         frame_returning_outside(a, 0), result_summed(a, true), function_end(a);
       })},
      {"in a recursive function", code([](assembler& a) { call_recursive(a, 3); })},
      {"after a loop condition", code([](assembler& a) {
         double_cells(a), loop_condition(a, 4, 4, op::LEZ, op::JZ, "past");
       })},
      {"after a DOUBLE chain", code([](assembler& a) {
         double_cells(a), double_chain(a, 0, 2, {{4, op::MULD}, {4, op::MULD}, {8, op::ADDD}});
       })},
      {"after a DOUBLE test", code([](assembler& a) {
         double_cells(a), loop_condition(a, 4, 4, op::GTZ, op::JNZ, "past", op::ADDD, false);
       })},
      {"after a ratio", code([](assembler& a) { ratio(a, 16); })},
      {"after a DOUBLE constant", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(10))), asm_op(a, op::PUSH8, 1), ops(a, {op::CVTLD, op::STORE64});
         statement_end(a);
       })},
      {"after a DOUBLE assignment", code([](assembler& a) {
         double_cells(a), push(a, static_cast<int32_t>(cell(10))), load_double(a, 4), load_double(a, 8);
         ops(a, {op::MULD, op::STORE64}), statement_end(a);
       })},
  };
  for (const auto& c : cases) {
    expect_same_as_reference(c.text, c.emit, 4096, true);
    EXPECT_EQ(current_error_number(false), ERR_CONTROL_C) << c.text;
  }
}

TEST(fast_interp, an_error_inside_a_fused_sequence_is_reported_at_its_own_instruction) {
  assembler a = asm_begin(test_machine_reset());
  small_array(a, 12, 1);
  asm_label(a, "element");
  element(a);  // PUSH32, LOAD32, PUSH32, PUSH32, LOAD32, then the escape that fails
  asm_op(a, op::HALT);
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_INVALID_SUBSCRIPT);
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "element") + 17));
}

TEST(fast_interp, a_write_into_a_fused_sequence_changes_what_it_runs) {
  // cell 0 = cell 0 + K runs three times; K is 1, then 50 by a store, then 7 by an escape.
  assembler a = asm_begin(test_machine_reset());
  set(a, cell(0), 0), set(a, cell(1), 7);
  asm_push_label(a, "add"), ops(a, {op::CALL});
  asm_push_label(a, "k"), asm_op(a, op::PUSH16, 50), ops(a, {op::STORE16});
  asm_push_label(a, "add"), ops(a, {op::CALL});
  asm_op(a, op::PUSH16, 2), asm_push_label(a, "k"), asm_op(a, op::PUSH16, 2), push(a, static_cast<int32_t>(cell(1)));
  asm_esc(a, ESC_FIXED_COPY);
  asm_push_label(a, "add"), ops(a, {op::CALL});
  load(a, cell(0)), ops(a, {op::HALT});
  asm_label(a, "add");
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0));
  asm_byte(a, static_cast<uint8_t>(op::PUSH16)), asm_label(a, "k"), asm_byte(a, 1), asm_byte(a, 0);
  ops(a, {op::ADDL, op::STORE32, op::RET});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 58);
}

TEST(fast_interp, a_string_stored_over_code_changes_what_it_runs) {
  // A descriptor whose text block lies on the code (a program can make one with POKE):
  // storing its text must reach the translation as any other write does. The new text
  // is the routine's own code with K = 50 instead of 1, so cell 0 ends as 1 + 2 + 50.
  assembler a = asm_begin(test_machine_reset());
  set(a, cell(0), 0);
  asm_push_label(a, "add"), ops(a, {op::CALL});
  push(a, static_cast<int32_t>(cell(4))), push(a, static_cast<int32_t>(cell(8)));
  asm_esc(a, ESC_STR_FROM_CONST);
  asm_push_label(a, "add"), ops(a, {op::CALL});
  load(a, cell(0)), ops(a, {op::HALT});
  asm_label(a, "add");
  push(a, static_cast<int32_t>(cell(0)));
  // The text's length lands on this operand and is added too.
  asm_byte(a, static_cast<uint8_t>(op::PUSH16)), asm_label(a, "text"), asm_byte(a, 0), asm_byte(a, 0);
  load(a, cell(0));
  asm_byte(a, static_cast<uint8_t>(op::PUSH16)), asm_label(a, "k"), asm_byte(a, 1), asm_byte(a, 0);
  ops(a, {op::ADDL, op::ADDL, op::STORE32, op::RET});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  const std::vector<uint8_t> program = asm_finish(a);
  const uint32_t text = asm_address(a, "text"), k = asm_address(a, "k");
  test_machine_load(program);
  std::vector<uint8_t> counted(program.begin() + (text + 2 - a.origin), program.begin() + (k + 2 - a.origin));
  counted[counted.size() - 2] = 50;
  counted.insert(counted.begin(), {static_cast<uint8_t>(counted.size()), 0});
  mem_write(cell(8), counted.data(), static_cast<uint32_t>(counted.size()));
  const uint32_t descriptor[3] = {64, 0, text};
  mem_write(cell(4), descriptor, sizeof descriptor);
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 1 + static_cast<int32_t>(counted.size()) - 2 + 50);
}

TEST(fast_interp, new_code_loaded_over_old_code_is_run_afresh) {
  // Two programs of one size at one address: the second must not run the first's records.
  for (int32_t k : {5, 9}) {
    assembler a = asm_begin(test_machine_reset());
    set(a, cell(0), 1);
    load(a, cell(0)), asm_op(a, op::PUSH16, k), ops(a, {op::ADDL, op::HALT});
    for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
    test_machine_load(asm_finish(a));
    vm_run(-1);
    EXPECT_EQ(pop_long(), 1 + k);
  }
}

TEST(fast_interp, a_write_into_a_loop_test_reaches_the_next_that_runs_it) {
  // FOR cell 0 = 1 TO cell 1 (10): each pass writes the test's limit address from cell 6,
  // which the first pass sets to cell 5 (3), so the NEXT made then must see the change.
  assembler a = asm_begin(test_machine_reset());
  set(a, cell(0), 1), set(a, cell(1), 10), set(a, cell(2), 1), set(a, cell(3), 0), set(a, cell(5), 3);
  set(a, cell(6), static_cast<int32_t>(cell(1)));
  asm_label(a, "test");
  load(a, cell(0));
  asm_byte(a, static_cast<uint8_t>(op::PUSH32)), asm_label(a, "limit"), asm_word(a, static_cast<int32_t>(cell(1)));
  ops(a, {op::LOAD32, op::SUBL}), load(a, cell(2)), ops(a, {op::SIGNL, op::MULL});
  asm_op(a, op::PUSH16, 0), ops(a, {op::CMPL, op::GTZ}), asm_push_label(a, "exit"), ops(a, {op::JNZ});
  statement_end(a);
  push(a, static_cast<int32_t>(cell(3))), load(a, cell(3)), load(a, cell(0)), ops(a, {op::ADDL, op::STORE32});
  asm_push_label(a, "limit"), load(a, cell(6)), ops(a, {op::STORE32});
  set(a, cell(6), static_cast<int32_t>(cell(5)));
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), load(a, cell(2)), ops(a, {op::ADDL, op::STORE32});
  asm_push_label(a, "test"), ops(a, {op::JMP});
  asm_label(a, "exit");
  load(a, cell(3)), ops(a, {op::HALT});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(pop_long(), 1 + 2 + 3);
}

namespace {
// Ends a program whose loop starts at "again" and whose test reads its limit at
// "looplimit": after the first run the limit becomes cell 5 and the loop runs again
// (cell 6 counts the runs). Runs it and gives the value of `result` at its end.
int32_t run_again_with_limit_cell_5(assembler& a, uint32_t result) {
  asm_push_label(a, "looplimit"), push(a, static_cast<int32_t>(cell(5))), ops(a, {op::STORE32});
  load(a, cell(6)), asm_push_label(a, "done"), ops(a, {op::JNZ});
  set(a, cell(6), 1), asm_push_label(a, "again"), ops(a, {op::JMP});
  asm_label(a, "done"), load(a, result), ops(a, {op::HALT});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  return pop_long();
}
}  // namespace

TEST(fast_interp, a_write_into_a_loop_test_reaches_the_element_store_or_search_of_its_body) {
  // FOR cell 0 = 0 TO cell 4 (10) STEP 3: a(cell 0) = 7 (or a search for 1 in the zeroed
  // array): NEXT, run twice; in between the program makes the test's limit cell 5 (2),
  // which the fused body and NEXT must see.
  for (const bool search : {false, true}) {
    SCOPED_TRACE(search ? "search" : "element store");
    assembler a = asm_begin(test_machine_reset());
    small_array(a, 0, 1), set(a, cell(4), 10), set(a, cell(5), 2), set(a, cell(6), 0);
    asm_label(a, "again");
    if (search) {
      scan_loop(a, 0, 3, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 1); }), op::EQZ, op::JZ, "loop");
    } else {
      element_loop(a, 0, 3, op::STORE16, 7, "loop");
    }
    EXPECT_EQ(run_again_with_limit_cell_5(a, cell(0)), 3) << "the second run ended after one pass";
  }
}

TEST(fast_interp, a_write_into_a_loop_test_reaches_the_assignment_that_is_its_body) {
  // FOR cell 0 = 1 TO cell 4 (10): cell 3 = cell 3 + 1: NEXT, run twice; in between the
  // program makes the test's limit cell 5 (2), which the fused loop must see.
  assembler a = asm_begin(test_machine_reset());
  set(a, cell(5), 2), set(a, cell(6), 0);
  asm_label(a, "again");
  loop_of(a, "loop", 1, 10, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, constant(1), op::ADDL));
  EXPECT_EQ(run_again_with_limit_cell_5(a, cell(3)), 10 + 2);
}

TEST(fast_interp, counted_loops_are_recognised_whole) {
  // A loop that silently loses its fused form runs right but slowly, which the tables
  // above cannot see: the records made for the loops' offsets are checked here.
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "INTEGER" : "LONG");
    const op load_op = narrow ? op::LOAD16 : op::LOAD32, store_op = narrow ? op::STORE16 : op::STORE32;
    assembler a = asm_begin(test_machine_reset());
    loop_of(a, "one", 1, 10, 1, narrow, assignment(cell(3), store_op, cell(3), load_op, variable(cell(0), load_op), op::ADDL));
    loop_of(a, "two", 1, 10, 1, narrow, code([&](assembler& b) {
      assignment(cell(3), store_op, cell(3), load_op, constant(1), op::ADDL)(b), statement_end(b);
      assignment(cell(5), store_op, cell(5), load_op, constant(1), op::ADDL)(b);
    }));
    finish_and_load(a, false);
    const translation_scope scope{store, vm.cs.base, vm.cs.size, vm.ss.base, vm.ss.base + vm.ss.size};
    const auto record = [&](const std::string& label) { return translate_at(scope, asm_address(a, label) - vm.cs.base); };
    const auto kind = [](fused f) { return static_cast<uint16_t>(FUSED_BASE + static_cast<uint16_t>(f)); };
    EXPECT_EQ(record("onebody").kind, kind(fused::COUNTED_ASSIGN));
    EXPECT_EQ(record("twotest").kind, kind(narrow ? fused::FOR_TEST16 : fused::FOR_TEST));
    const translated next = record("twonext");
    EXPECT_EQ(next.kind, kind(narrow ? fused::FOR_NEXT16 : fused::FOR_NEXT));
    EXPECT_EQ(next.e, asm_address(a, "twobody"));
    EXPECT_EQ(next.d, asm_address(a, "twoexit"));
  }
}

TEST(fast_interp, a_due_break_after_a_next_stops_at_its_loop_test) {
  for (bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "INTEGER" : "LONG");
    const op load_op = narrow ? op::LOAD16 : op::LOAD32, store_op = narrow ? op::STORE16 : op::STORE32;
    assembler a = asm_begin(test_machine_reset());
    loop_of(a, "x", 1, 10, 1, narrow, code([&](assembler& b) {
      assignment(cell(3), store_op, cell(3), load_op, constant(1), op::ADDL)(b), statement_end(b);
      assignment(cell(5), store_op, cell(5), load_op, constant(1), op::ADDL)(b);
    }), "next");
    finish_and_load(a, true);
    vm_run(-1);
    EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "xtested")));
  }
}

TEST(fast_interp, a_write_into_a_return_reaches_the_copy_that_jumps_to_it) {
  // f(cell 1) copies its parameter's value to its result and jumps to its return, far
  // away. Between two calls the program makes the return copy the parameter's address.
  assembler a = asm_begin(test_machine_reset());
  set(a, cell(1), 9), asm_push_label(a, "main"), ops(a, {op::JMP});
  asm_label(a, "f"), ops(a, {op::ENTER}), asm_op(a, op::RESERVE, 4), statement_end(a), result_copied(a);
  for (int i = 0; i < 64; ++i) asm_op(a, op::NOP);
  asm_label(a, "return"), statement_end(a), asm_op(a, op::FRAMEADDR, 12);
  asm_byte(a, static_cast<uint8_t>(op::FRAMEADDR)), asm_label(a, "source"), asm_word(a, -4);
  ops(a, {op::LOAD32, op::STORE32}), asm_op(a, op::DROPN, 4), ops(a, {op::LEAVE}), asm_op(a, op::RETN, 4);
  asm_label(a, "main");
  for (int result : {2, 3}) {
    push(a, static_cast<int32_t>(cell(result))), asm_op(a, op::RESERVE, 4), push(a, static_cast<int32_t>(cell(1)));
    asm_push_label(a, "f"), ops(a, {op::CALL, op::STORE32});
    asm_push_label(a, "source"), push(a, 8), ops(a, {op::STORE32});
  }
  ops(a, {op::HALT});
  for (int i = 0; i < 16; ++i) asm_op(a, op::NOP);
  test_machine_load(asm_finish(a));
  vm_run(-1);
  EXPECT_EQ(current_error_number(false), ERR_PROGRAM_TERMINATED);
  EXPECT_EQ(mem_read32(cell(2)), 9u);
  EXPECT_EQ(mem_read32(cell(3)), cell(1));
}

TEST(fast_interp, a_statement_end_inside_a_fused_sequence_stops_there_when_attention_is_due) {
  // Each case ends with the statement end at "here"; Ctrl+C pending is reported there.
  const reference_case cases[] = {
      {"assignment then jump", code([](assembler& a) {
         asm_label(a, "top"), push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), asm_op(a, op::PUSH16, 1);
         ops(a, {op::SUBL, op::STORE32}), asm_label(a, "here"), statement_end(a), asm_push_label(a, "top"), ops(a, {op::JMP});
       })},
      {"branch not taken", code([](assembler& a) {
         load(a, cell(0)), asm_op(a, op::PUSH16, 5), ops(a, {op::CMPL, op::EQZ}), asm_push_label(a, "end");
         ops(a, {op::JNZ}), asm_label(a, "here"), statement_end(a);
       })},
      {"constant stored in an element", code([](assembler& a) {
         small_array(a, 1, 1), element(a), asm_op(a, op::PUSH16, 3), ops(a, {op::STORE16}), asm_label(a, "here");
         statement_end(a);
       })},
      {"constant stored as a loop's whole body", code([](assembler& a) {
         // Entered at its body, so the statement end after the store is the first one met.
         small_array(a, 1, 1), set(a, cell(4), 10), asm_push_label(a, "body"), ops(a, {op::JMP});
         element_loop(a, 1, 1, op::STORE16, 3, "");
       })},
      {"element copied", code([](assembler& a) {
         small_array(a, 1, 1), push(a, static_cast<int32_t>(cell(4))), element(a), ops(a, {op::LOAD16, op::STORE16});
         asm_label(a, "here"), statement_end(a);
       })},
      {"element branched on", code([](assembler& a) {
         small_array(a, 1, 1), element(a), ops(a, {op::LOAD16}), asm_op(a, op::PUSH16, 1), ops(a, {op::CMPL, op::EQZ});
         asm_push_label(a, "end"), ops(a, {op::JNZ}), asm_label(a, "here"), statement_end(a);
       })},
      {"an assignment as a loop's whole body", code([](assembler& a) {
         loop_of(a, "", 1, 10, 1, false, assignment(cell(3), op::STORE32, cell(3), op::LOAD32, constant(1), op::ADDL), "body");
       })},
      {"variable and constant operand of an assignment", code([](assembler& a) {
         push(a, static_cast<int32_t>(cell(2))), load(a, cell(1)), load(a, cell(0)), asm_op(a, op::PUSH16, 7);
         ops(a, {op::MODL, op::ADDL, op::STORE32}), asm_label(a, "here"), statement_end(a);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    assembler a = asm_begin(test_machine_reset());
    c.emit(a);
    finish_and_load(a, true);
    vm_run(-1);
    EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "here")));
  }
}

TEST(fast_interp, ctrl_c_stops_a_counted_loop_of_one_assignment_at_either_statement_end_with_its_stack_bytes) {
  // FOR cell 0 = 1 TO 2000000000: cell 3 = cell 3 + cell 0 MOD 7: NEXT, which a signal
  // interrupts long before its end, after the assignment or after the loop's test.
  assembler a = asm_begin(test_machine_reset());
  loop_of(a, "", 1, 2000000000, 1, false,
          assignment(cell(3), op::STORE32, cell(3), op::LOAD32, variable_with(cell(0), op::LOAD32, 7, op::MODL), op::ADDL));
  finish_and_load(a, false);
  run_with_ctrl_c_soon();
  ASSERT_EQ(current_error_number(false), ERR_CONTROL_C);
  const uint32_t counter = mem_read32(cell(0)), top = vm.sp;
  ASSERT_LT(counter, 2000000000u) << "stopped by the loop's end, not by Ctrl+C";
  const auto sum_to = [](uint32_t n) { return 21 * (n / 7) + (n % 7) * (n % 7 + 1) / 2; };
  EXPECT_EQ(mem_read32(top - 16), 7u);
  if (current_error_address(false) == static_cast<int32_t>(asm_address(a, "here"))) {
    EXPECT_EQ(mem_read32(cell(3)), sum_to(counter));
    EXPECT_EQ(mem_read32(top - 4), cell(3));
    EXPECT_EQ(mem_read32(top - 8), sum_to(counter));
    EXPECT_EQ(mem_read32(top - 12), counter % 7);
  } else {
    EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "tested")));
    EXPECT_EQ(mem_read32(cell(3)), sum_to(counter - 1));
    EXPECT_EQ(mem_read32(top - 4), 0u);  // the loop goes on
    EXPECT_EQ(mem_read32(top - 8), asm_address(a, "exit"));
    EXPECT_EQ(mem_read32(top - 12), 1u);  // the step
  }
}

TEST(fast_interp, ctrl_c_stops_a_search_and_a_fill_at_a_statement_end_with_their_stack_bytes) {
  // Loops over 20 million elements far above the segments, which a signal interrupts
  // long before their end; each stops at the statement end it tests on every pass, with
  // the stack bytes that pass leaves.
  constexpr int32_t upper = 20000000;
  constexpr uint32_t data = 0x1000000;
  for (const bool search : {true, false}) {
    SCOPED_TRACE(search ? "search" : "fill");
    assembler a = asm_begin(test_machine_reset());
    small_array(a, 0, 1), set(a, cell(8), static_cast<int32_t>(data)), set(a, cell(8) + 28, upper);
    set(a, cell(4), upper);
    if (search) {
      scan_loop(a, 0, 1, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, 1); }), op::EQZ, op::JZ, "");
    } else {
      element_loop(a, 0, 1, op::STORE16, 7, "");
    }
    finish_and_load(a, false);
    run_with_ctrl_c_soon();
    EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
    const uint32_t counter = mem_read32(cell(0)), top = vm.sp;
    EXPECT_LT(counter, static_cast<uint32_t>(upper)) << "stopped by the loop's end, not by Ctrl+C";
    if (search) {
      EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "endif")));
      EXPECT_EQ(mem_read32(top - 4), 0u);  // the zero test's truth
      EXPECT_EQ(mem_read32(top - 8), asm_address(a, "endif"));
      EXPECT_EQ(mem_read32(top - 12), cell(8));
    } else {
      EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "body") - 3));
      EXPECT_EQ(mem_read32(top - 4), 0u);  // the loop goes on
      EXPECT_EQ(mem_read32(top - 8), asm_address(a, "exit"));
      EXPECT_EQ(mem_read32(top - 12), 1u);  // the step
      EXPECT_EQ(mem_read16(data + 2 * (counter - 1)), 7u);
      EXPECT_EQ(mem_read16(data + 2 * counter), 0u);
    }
  }
}

namespace {
// WHILE a(i) <test> operand: a(i + plus) = a(i): i = i + by: WEND as the compiler emits
// it, over small_array (load_op gives its elements' size), i in cell index; labels
// name + "top", "tested" (the statement end after the test) and "exit".
void shift_loop(assembler& a, op load_op, const emitter& operand, op test, int32_t plus, int32_t by,
                const std::string& name, int index = 0) {
  asm_label(a, name + "top");
  element_at(a, index), ops(a, {load_op}), operand(a), ops(a, {op::CMPL, test}), asm_push_label(a, name + "exit");
  ops(a, {op::JZ}), asm_label(a, name + "tested"), statement_end(a);
  load(a, cell(index)), asm_op(a, op::PUSH16, plus), ops(a, {op::ADDL});
  asm_op(a, op::PUSH16, 1), load(a, cell(1)), asm_esc(a, ESC_ARRAY_ELEMENT);
  element_at(a, index), ops(a, {load_op, load_op == op::LOAD16 ? op::STORE16 : op::STORE32});
  statement_end(a);
  push(a, static_cast<int32_t>(cell(index))), load(a, cell(index)), asm_op(a, op::PUSH16, by < 0 ? -by : by);
  ops(a, {by < 0 ? op::SUBL : op::ADDL, op::STORE32}), statement_end(a);
  asm_push_label(a, name + "top"), ops(a, {op::JMP});
  asm_label(a, name + "exit");
}
// small_array with elements of size bytes, a(i) = first + i * step, and the index.
void graded_array(assembler& a, int32_t size, int32_t first, int32_t step, int32_t index) {
  small_array(a, index, 1), set(a, cell(8) + 12, size);
  for (int32_t i = 0; i <= 10; ++i) {
    push(a, static_cast<int32_t>(cell(32)) + i * size), push(a, first + i * step);
    ops(a, {size == 2 ? op::STORE16 : op::STORE32});
  }
}

// FOR cell 0 = start TO cell 4 STEP cell 2 on SINGLE variables as the compiler emits it,
// its body adding the counter to cell 3 in SINGLE; labels name + "tested" (the test's
// statement end) and "next". With enter the loop is entered at that label.
void single_loop(assembler& a, const std::string& name, float start, float limit, float step,
                 const char* enter = nullptr) {
  const auto set_single = [&](uint32_t at, float v) { push(a, static_cast<int32_t>(at)), asm_push_single(a, v), ops(a, {op::STORE32}); };
  set_single(cell(0), start), set_single(cell(4), limit), set_single(cell(2), step);
  if (enter != nullptr) asm_push_label(a, name + enter), ops(a, {op::JMP});
  asm_label(a, name + "test");
  load(a, cell(0)), load(a, cell(4)), ops(a, {op::SUBS}), load(a, cell(2)), ops(a, {op::SIGNS, op::CVTLS, op::MULS});
  asm_op(a, op::PUSH16, 0), ops(a, {op::CVTLS, op::CMPS, op::GTZ}), asm_push_label(a, name + "exit"), ops(a, {op::JNZ});
  asm_label(a, name + "tested"), statement_end(a);
  push(a, static_cast<int32_t>(cell(3))), load(a, cell(3)), load(a, cell(0)), ops(a, {op::ADDS, op::STORE32});
  statement_end(a);
  asm_label(a, name + "next");
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), load(a, cell(2)), ops(a, {op::ADDS, op::STORE32});
  asm_push_label(a, name + "test"), ops(a, {op::JMP});
  asm_label(a, name + "exit");
}
}  // namespace

TEST(fast_interp, shift_loops_and_single_counted_loops_match_the_reference_step) {
  // Each case ends with its loop, so the bytes it leaves below the stack are compared.
  // A shift loop runs its first pass a record at a time and the others in place.
  const auto k = [](int32_t v) { return code([=](assembler& b) { asm_op(b, op::PUSH16, v); }); };
  const auto v5 = code([](assembler& b) { load(b, cell(5)); });
  const reference_case cases[] = {
      {"LONG elements shifted up past a variable", code([=](assembler& a) {
         graded_array(a, 4, -70000, 30000, 9), set(a, cell(5), 20000), shift_loop(a, op::LOAD32, v5, op::GTZ, 1, -1, "");
       })},
      {"INTEGER elements shifted up past a constant", code([=](assembler& a) {
         graded_array(a, 2, -500, 97, 8), shift_loop(a, op::LOAD16, k(-200), op::GTZ, 1, -1, "");
       })},
      {"elements shifted down while below a variable", code([=](assembler& a) {
         graded_array(a, 4, 10, 1, 1), set(a, cell(5), 16), shift_loop(a, op::LOAD32, v5, op::LTZ, -1, 1, "");
       })},
      {"a shift over a distance of two, by steps of two", code([=](assembler& a) {
         graded_array(a, 2, 0, 10, 8), shift_loop(a, op::LOAD16, k(25), op::GEZ, 2, -2, "");
       })},
      {"a shift running below the bounds", code([=](assembler& a) {
         graded_array(a, 2, 100, 1, 9), shift_loop(a, op::LOAD16, k(0), op::GTZ, 1, -1, "");
       })},
      {"a shift storing above the bounds", code([=](assembler& a) {
         graded_array(a, 4, 100, 1, 6), shift_loop(a, op::LOAD32, k(0), op::GTZ, 1, 1, "");
       })},
      {"a shift over its own index", code([=](assembler& a) {
         // The elements from cell 2 on: a(8) is the low half of the index in cell 6,
         // which the second pass stores 12 in.
         graded_array(a, 2, 0, 0, 0), set(a, cell(8), static_cast<int32_t>(cell(2)));
         set(a, cell(4), 0x00030000), set(a, cell(5), 12), set(a, cell(6), 5);
         shift_loop(a, op::LOAD16, k(1), op::GTZ, 2, 1, "", 6);
       })},
      {"a shift over its own descriptor and operand", code([=](assembler& a) {
         // The elements from cell 4 on: a(1) is the operand, a(4) the descriptor's data address.
         graded_array(a, 4, 0, 0, 9), set(a, cell(5), -1), set(a, cell(8), static_cast<int32_t>(cell(4)));
         shift_loop(a, op::LOAD32, v5, op::GTZ, 1, -1, "");
       })},
      {"a shift over the code", code([=](assembler& a) {
         // The elements are the NOPs after the program's end.
         graded_array(a, 2, 0, 0, 6), set(a, cell(8) + 28, 7);
         push(a, static_cast<int32_t>(cell(8))), asm_push_label(a, "end"), ops(a, {op::STORE32});
         shift_loop(a, op::LOAD16, k(-1), op::GTZ, 1, -1, "");
       })},
      {"a shift without room", code([=](assembler& a) {
         graded_array(a, 4, 0, 10, 9), push(a, 1), shift_loop(a, op::LOAD32, k(5), op::GTZ, 1, -1, "");
       }), 16},
      {"a SINGLE loop up by halves", code([](assembler& a) { single_loop(a, "", 1, 10, 0.5f); })},
      {"a SINGLE loop down, its steps rounded", code([](assembler& a) { single_loop(a, "", 3, -2, -0.7f); })},
      {"a SINGLE loop by tenths, its end rounded", code([](assembler& a) { single_loop(a, "", 0, 1, 0.1f); })},
      {"a SINGLE loop whose steps round to even near 2^24", code([](assembler& a) {
         single_loop(a, "", 16777210, 16777222, 1.5f);
       })},
      {"a SINGLE loop not run", code([](assembler& a) { single_loop(a, "", 5, 4, 1); })},
      {"a SINGLE loop entered at its NEXT", code([](assembler& a) { single_loop(a, "", 9, 4, 1, "next"); })},
      {"a SINGLE loop without room", code([](assembler& a) { push(a, 1), single_loop(a, "", 1, 3, 1); }), 16},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

TEST(fast_interp, the_inner_loop_of_an_insertion_sort_and_single_loops_are_recognised_as_compiled) {
  // A loop that silently loses its fused form runs right but slowly: the records made
  // for the linked code of these programs are checked here.
  const auto kinds_of = [](const std::string& source) {
    EXPECT_EQ(compile_source(source), 0) << source;
    program_record r = compiled_program_record();
    start_program(r);
    const uint32_t base = static_cast<uint32_t>(current_program.code_address);
    const uint32_t stack = static_cast<uint32_t>(current_program.stack_address);
    const translation_scope scope{store, base, static_cast<uint32_t>(current_program.code_size), stack,
                                  stack + static_cast<uint32_t>(current_program.stack_size)};
    std::vector<uint16_t> kinds;
    for (uint32_t off = 0; off < scope.size; ++off) kinds.push_back(translate_at(scope, off).kind);
    return kinds;
  };
  const auto has = [](const std::vector<uint16_t>& kinds, fused f) {
    return std::find(kinds.begin(), kinds.end(), FUSED_BASE + static_cast<uint16_t>(f)) != kinds.end();
  };
  const auto sort = kinds_of(
      "DIM a&(100)\nFOR i& = 1 TO 100: a&(i&) = (i& * 37) MOD 101: NEXT\na&(0) = -1\n"
      "FOR i& = 2 TO 100\n v& = a&(i&)\n j& = i& - 1\n WHILE a&(j&) > v&\n  a&(j& + 1) = a&(j&)\n"
      "  j& = j& - 1\n WEND\n a&(j& + 1) = v&\nNEXT i&");
  EXPECT_TRUE(has(sort, fused::ELEMENT1_SHIFT32_VAR));
  const auto integers = kinds_of(
      "DIM a%(10)\nj& = 9\nWHILE a%(j&) < 5\n a%(j& - 1) = a%(j&)\n j& = j& + 1\nWEND");
  EXPECT_TRUE(has(integers, fused::ELEMENT1_SHIFT16_K));
  const auto singles = kinds_of("FOR x! = 1 TO 10 STEP 0.5\n s! = s! + x!\n t& = t& + 1\nNEXT x!");
  EXPECT_TRUE(has(singles, fused::FOR_NEXTS));
}

TEST(fast_interp, ctrl_c_stops_a_shift_loop_after_its_test_with_its_stack_bytes) {
  // WHILE a(j) > -1: a(j + 1) = a(j): j = j - 1: WEND over 20 million INTEGER zeros far
  // above the segments, which a signal interrupts long before its end.
  constexpr int32_t upper = 20000000;
  constexpr uint32_t data = 0x1000000;
  assembler a = asm_begin(test_machine_reset());
  small_array(a, upper - 1, 1), set(a, cell(8), static_cast<int32_t>(data)), set(a, cell(8) + 28, upper);
  push(a, static_cast<int32_t>(data + 2 * (upper - 1))), asm_op(a, op::PUSH16, 5), ops(a, {op::STORE16});
  shift_loop(a, op::LOAD16, code([](assembler& b) { asm_op(b, op::PUSH16, -1); }), op::GTZ, 1, -1, "");
  finish_and_load(a, false);
  run_with_ctrl_c_soon();
  EXPECT_EQ(current_error_number(false), ERR_CONTROL_C);
  const uint32_t index = mem_read32(cell(0)), top = vm.sp;
  EXPECT_GT(index, 0u) << "stopped by the loop's end, not by Ctrl+C";
  EXPECT_LT(index, static_cast<uint32_t>(upper - 2)) << "fewer than two passes ran";
  EXPECT_EQ(current_error_address(false), static_cast<int32_t>(asm_address(a, "tested")));
  EXPECT_EQ(mem_read32(top - 4), 0xFFFFFFFFu);  // the test's truth
  EXPECT_EQ(mem_read32(top - 8), asm_address(a, "exit"));
  EXPECT_EQ(mem_read32(top - 12), cell(8));
  EXPECT_EQ(mem_read32(top - 16), cell(8));  // the last copy's descriptor
  EXPECT_EQ(mem_read16(data + 2 * upper), 5u);
  EXPECT_EQ(mem_read16(data + 2 * (index + 1)), 0u);
}
namespace {
// Numeric loops: DO WHILE cell 0 < limit AND cell 8 + cell 10 <= bound (DOUBLEs at
// cells 4 to 14, two cells each), the body, LOOP, as the compiler emits them.
void assign_double(assembler& a, int target, const std::function<void()>& value) {
  push(a, static_cast<int32_t>(cell(target))), value(), ops(a, {op::STORE64}), statement_end(a);
}
void numeric_loop_of(assembler& a, const std::string& name, int32_t limit, double bound,
                     const std::function<void()>& body, op jump = op::JZ) {
  asm_label(a, name + "test");
  load(a, cell(0)), asm_label(a, name + "limit"), push(a, limit), ops(a, {op::CMPL, op::LTZ});
  load_double(a, 8), load_double(a, 10), ops(a, {op::ADDD}), asm_push_double(a, bound);
  ops(a, {op::CMPD, jump == op::JZ ? op::LEZ : op::GTZ, op::ANDL});
  asm_push_label(a, name + "exit"), ops(a, {jump}), statement_end(a);
  asm_label(a, name + "body");
  body();
  asm_push_label(a, name + "test"), ops(a, {op::JMP});
  asm_label(a, name + "exit"), statement_end(a);
}
// The float benchmark's inner loop: zi = 2 * zr * zi + ci, zr = zr2 - zi2 + cr,
// zr2 = zr * zr, zi2 = zi * zi, it = it + 1 (zr 4, zi 6, zr2 8, zi2 10, cr 12, ci 14).
void escape_time(assembler& a) {
  assign_double(a, 6, [&] { constant_with(a, 2, 4, op::MULD), load_double(a, 6), ops(a, {op::MULD}), load_double(a, 14), ops(a, {op::ADDD}); });
  assign_double(a, 4, [&] { load_double(a, 8), load_double(a, 10), ops(a, {op::SUBD}), load_double(a, 12), ops(a, {op::ADDD}); });
  assign_double(a, 8, [&] { load_double(a, 4), load_double(a, 4), ops(a, {op::MULD}); });
  assign_double(a, 10, [&] { load_double(a, 6), load_double(a, 6), ops(a, {op::MULD}); });
  push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), asm_op(a, op::PUSH16, 1), ops(a, {op::ADDL, op::STORE32});
  statement_end(a);
}
void set_doubles(assembler& a, std::initializer_list<std::pair<int, double>> values) {
  for (auto [i, v] : values) push(a, static_cast<int32_t>(cell(i))), asm_push_double(a, v), ops(a, {op::STORE64});
}
// Statements of every kind the loops take: INTEGER at cell 16 (2 bytes), a LONG made a
// DOUBLE, a result swapped under a converted LONG, a copy, ORs and SUBL and MULL.
void mixed_body(assembler& a) {
  escape_time(a);
  push(a, static_cast<int32_t>(cell(16))), push(a, static_cast<int32_t>(cell(16))), ops(a, {op::LOAD16});
  asm_op(a, op::PUSH16, 12345), ops(a, {op::MULL, op::STORE16}), statement_end(a);
  assign_double(a, 18, [&] { load(a, cell(0)), ops(a, {op::CVTLD}); });
  assign_double(a, 20, [&] {
    push(a, static_cast<int32_t>(cell(16))), ops(a, {op::LOAD16}), load_double(a, 4), load_double(a, 6);
    ops(a, {op::ADDD, op::SWAP48, op::CVTLD, op::SWAP88, op::MULD});
  });
  assign_double(a, 22, [&] { load_double(a, 20); });
  push(a, static_cast<int32_t>(cell(24))), load(a, cell(0)), load(a, cell(24)), ops(a, {op::CMPL, op::GTZ});
  load(a, cell(0)), asm_op(a, op::PUSH8, 3), ops(a, {op::SUBL, op::ORL}), load(a, cell(0)), ops(a, {op::MULL});
  ops(a, {op::STORE32}), statement_end(a);
}
}  // namespace

TEST(fast_interp, numeric_loops_and_their_failures_match_the_reference_step) {
  const reference_case cases[] = {
      {"escape counts, in and out of the set", code([](assembler& a) {
         int n = 0;
         for (auto [cr, ci] : {std::pair{-0.5, 0.25}, {0.3, 0.5}, {-1.25, 0.1}, {2.0, 2.0}, {-0.75, 0.1}}) {
           set(a, cell(0), 0), set_doubles(a, {{4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, cr}, {14, ci}});
           numeric_loop_of(a, "p" + std::to_string(n++), 50, 4, [&] { escape_time(a); });
         }
       })},
      {"every kind of statement, overflow and NaN", code([](assembler& a) {
         set(a, cell(0), -5), set(a, cell(24), 7), set_doubles(a, {{4, 1e200}, {6, 3}, {8, 0}, {10, 0}, {12, -1e300}, {14, 0.5}});
         push(a, static_cast<int32_t>(cell(16))), asm_op(a, op::PUSH16, 300), ops(a, {op::STORE16});
         numeric_loop_of(a, "m", 40, 1e308, [&] { mixed_body(a); });
         set(a, cell(0), 0), set_doubles(a, {{4, 0.1}, {6, 0.2}, {8, 0}, {10, 0}, {12, 1.5}, {14, 1.5}});
         numeric_loop_of(a, "j", 30, 4, [&] { mixed_body(a); }, op::JNZ);  // leaves when the test holds
       })},
      {"a NaN with a payload doubled", code([](assembler& a) {
         const double payload = std::bit_cast<double>(uint64_t{0x7FF0000000000001});
         set(a, cell(0), 0), set_doubles(a, {{4, payload}, {6, 1}, {8, 0}, {10, 0}, {12, 0}, {14, payload}});
         numeric_loop_of(a, "n", 3, 4, [&] {
           assign_double(a, 12, [&] { constant_with(a, -3, 14, op::MULD); });
           push(a, static_cast<int32_t>(cell(0))), load(a, cell(0)), asm_op(a, op::PUSH16, 1), ops(a, {op::ADDL, op::STORE32});
           statement_end(a);
         });
       })},
      {"a loop without room for its stack bytes", code([](assembler& a) {
         push(a, 1), set(a, cell(0), 0), numeric_loop_of(a, "r", 5, 4, [&] { escape_time(a); });
       }), 20},
      {"a loop whose variables overlap", code([](assembler& a) {
         set(a, cell(0), 0), set_doubles(a, {{4, 0.5}, {6, 0.5}, {8, 0}, {10, 0}, {12, 0.1}, {14, 0.1}});
         numeric_loop_of(a, "o", 9, 4, [&] {
           escape_time(a);
           push(a, static_cast<int32_t>(cell(5))), load(a, cell(0)), ops(a, {op::STORE32}), statement_end(a);
         });
       })},
  };
  for (const auto& c : cases) expect_same_as_reference(c.text, c.emit, c.stack_size);
}

TEST(fast_interp, a_numeric_loop_that_writes_its_own_code_runs_what_it_wrote) {
  // The loop's last statement stores over its own test's constant (cell 0 < 50 becomes
  // < 3): such a loop is not run as one, and runs what it wrote.
  expect_same_as_reference("writes its test", code([](assembler& a) {
    set(a, cell(0), 0), set_doubles(a, {{4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0.1}, {14, 0.1}});
    numeric_loop_of(a, "w", 50, 4, [&] {
      escape_time(a);
      asm_push_label(a, "wlimit"), push(a, static_cast<int32_t>(op::PUSH32) | 3 << 8), ops(a, {op::STORE32});
      statement_end(a);
    });
  }));
}

TEST(fast_interp, the_float_benchmarks_inner_loop_is_one_numeric_loop) {
  // A loop that loses its form runs right but slowly, which no table above can see.
  assembler a = asm_begin(test_machine_reset());
  numeric_loop_of(a, "", 50, 4, [&] { escape_time(a); });
  numeric_loop_of(a, "mixed", 50, 4, [&] { mixed_body(a); });
  finish_and_load(a, false);
  const translation_scope scope{store, vm.cs.base, vm.cs.size, vm.ss.base, vm.ss.base + vm.ss.size};
  static numeric_loop loop;
  ASSERT_TRUE(decode_numeric_loop(scope, asm_address(a, "body") - vm.cs.base, loop));
  EXPECT_EQ(loop.head, asm_address(a, "test"));
  EXPECT_EQ(loop.n_stored, 5u);
  EXPECT_FALSE(loop.replay_on_leaving);  // the test writes every byte the body does
  EXPECT_TRUE(decode_numeric_loop(scope, asm_address(a, "mixedbody") - vm.cs.base, loop));
  EXPECT_FALSE(decode_numeric_loop(scope, asm_address(a, "test") - vm.cs.base, loop));
}

TEST(fast_interp, ctrl_c_stops_a_numeric_loop_at_a_statement_end_with_the_plain_codes_stack_bytes) {
  // A loop of 2 billion passes that a signal stops at one of its statement ends; the
  // reference step, run to that statement end of the same pass, leaves the same bytes.
  const auto emit = [](assembler& a) {
    set(a, cell(0), 0), set(a, cell(24), 7), set_doubles(a, {{4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {14, 0}});
    push(a, static_cast<int32_t>(cell(16))), asm_op(a, op::PUSH16, 3), ops(a, {op::STORE16});
    numeric_loop_of(a, "", 2000000000, 4, [&] { mixed_body(a); });
  };
  assembler a = asm_begin(test_machine_reset());
  emit(a);
  finish_and_load(a, false);
  run_with_ctrl_c_soon();
  ASSERT_EQ(current_error_number(false), ERR_CONTROL_C);
  const uint32_t stopped_at = static_cast<uint32_t>(current_error_address(false)), passes = mem_read32(cell(0));
  ASSERT_LT(passes, 2000000000u) << "stopped by the loop's end, not by Ctrl+C";
  ASSERT_GE(stopped_at, asm_address(a, "test"));
  ASSERT_LT(stopped_at, asm_address(a, "exit"));
  const std::vector<uint8_t> stack(store + vm.ss.base, store + vm.ss.base + vm.ss.size);
  const std::vector<uint8_t> data(store + vm.ds.base, store + vm.ds.base + 256);
  const uint32_t sp = vm.sp;

  assembler b = asm_begin(test_machine_reset());
  emit(b);
  finish_and_load(b, false);
  while (!error_pending() && !(vm.ip == stopped_at && mem_read32(cell(0)) == passes)) vm_run(1);
  ASSERT_FALSE(error_pending());
  EXPECT_EQ(vm.sp, sp);
  EXPECT_EQ(std::vector<uint8_t>(store + vm.ss.base, store + vm.ss.base + vm.ss.size), stack);
  EXPECT_EQ(std::vector<uint8_t>(store + vm.ds.base, store + vm.ds.base + 256), data);
}
