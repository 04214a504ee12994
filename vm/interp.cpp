// The TVM interpreter: one switch case per opcode of the opcode list.
#include "vm/interp.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/opcodes.h"
#include "vm/round.h"

namespace {
using ldouble = long double;

// 64-bit sums: an address near 2^32 cannot wrap back into the segment.
inline bool in_code(uint64_t at, uint64_t n) {
  return at >= vm.cs.base && at + n <= uint64_t{vm.cs.base} + vm.cs.size;
}

void raise_bad_target(uint32_t target) {
  raise_error(ERR_OUTSIDE_CODE);
  char text[40];
  std::snprintf(text, sizeof text, "Invalid Target Address: %X", static_cast<unsigned>(target));
  set_error_message(text);
}

// Reads n little-endian bytes at a code address; false (after 2030) when they are not
// all inside the code segment.
inline bool fetch_at(uint64_t at, uint32_t n, uint32_t& value) {
  if (!in_code(at, n)) {
    raise_error(ERR_OUTSIDE_CODE);
    return false;
  }
  value = 0;
  std::memcpy(&value, store + at, n);  // the host is little-endian like the TVM
  return true;
}

// The inline operand at IP; IP moves past it.
inline bool fetch(uint32_t n, uint32_t& value) {
  if (!fetch_at(vm.ip, n, value)) return false;
  vm.ip += n;
  return true;
}

inline void jump_to(uint32_t target) {
  if (!in_code(target, 1)) {
    raise_bad_target(target);
    return;
  }
  vm.ip = target;
}

// Rounding to the result type without undefined conversions: a value beyond the
// type's largest finite number rounds to an infinity, as the hardware would.
float to_single(ldouble x) {
  constexpr ldouble limit = 0x1.ffffffp+127L;  // FLT_MAX plus half its last place
  if (std::isnan(x)) return std::nanf("");
  if (std::fabs(x) >= limit) return x < 0 ? -HUGE_VALF : HUGE_VALF;
  return static_cast<float>(x);
}

double to_double(ldouble x) {
  if constexpr (LDBL_MANT_DIG > DBL_MANT_DIG) {
    constexpr ldouble limit = 0x1.fffffffffffff8p+1023L;  // DBL_MAX plus half its last place
    if (std::isnan(x)) return std::nan("");
    if (std::fabs(x) >= limit) return x < 0 ? -HUGE_VAL : HUGE_VAL;
  }
  return static_cast<double>(x);
}

// Nearest, ties to even, as a 64-bit integer; NaN and magnitudes of 2^63 or more
// give -2^63.
int64_t to_int64(ldouble x) {
  const ldouble r = std::nearbyint(x);
  if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

ldouble power(ldouble a, ldouble b) {
  if (b == 0) return 1;
  if (a == 0) return b > 0 ? 0 : b < 0 ? NAN : std::pow(a, b);
  if (a < 0) {
    if (std::isnan(b)) return b;
    const ldouble n = std::nearbyint(b);
    const ldouble magnitude = std::pow(-a, n);
    // An infinite power has no parity; it counts as even.
    return std::isfinite(n) && std::fmod(n, ldouble{2}) != 0 ? -magnitude : magnitude;
  }
  return std::pow(a, b);
}

inline void push_cmp(bool less, bool greater) { push_long(less ? -1 : greater ? 1 : 0); }
inline void push_truth(bool v) { push_long(v ? -1 : 0); }

// Pops the operands of a binary operation, the right one (on top) first.
#define BINARY_L           \
  const uint32_t b = pop32(); \
  const uint32_t a = pop32()
#define BINARY_S                                    \
  const ldouble b = pop_single();                   \
  const ldouble a = pop_single()
#define BINARY_D                                    \
  const ldouble b = pop_double();                   \
  const ldouble a = pop_double()

// JTAB and CALLTAB after the opcode byte.
void range_table(bool call) {
  const int32_t v = pop_long();
  uint32_t lo_bits, hi_bits;
  if (!fetch(4, lo_bits) || !fetch(4, hi_bits)) return;
  const int64_t lo = static_cast<int32_t>(lo_bits), hi = static_cast<int32_t>(hi_bits);
  const uint64_t p = vm.ip;
  const uint64_t after = p + static_cast<uint64_t>(4 * (hi - lo + 2));
  if (call) push32(static_cast<uint32_t>(after));
  const int64_t index = lo <= v && v <= hi ? v - lo : hi - lo + 1;
  uint32_t target;
  if (!fetch_at(p + static_cast<uint64_t>(4 * index), 4, target)) return;
  vm.ip = static_cast<uint32_t>(after);
  jump_to(target);
}

// JSEL and CALLSEL after the opcode byte.
void key_table(bool call) {
  const int32_t v = pop_long();
  uint32_t n_bits;
  if (!fetch(4, n_bits)) return;
  const int64_t n = static_cast<int32_t>(n_bits);
  const uint64_t p = vm.ip;
  const uint64_t after = p + static_cast<uint64_t>(8 * (n + 1));
  if (call) push32(static_cast<uint32_t>(after));
  uint32_t key, target;
  // Each fetch is checked, so a wild n ends the walk at the code segment's end.
  for (int64_t i = 0; i < n; ++i) {
    if (!fetch_at(p + 8 * i, 4, key) || !fetch_at(p + 8 * i + 4, 4, target)) return;
    if (static_cast<int32_t>(key) == v) {
      vm.ip = static_cast<uint32_t>(after);
      jump_to(target);
      return;
    }
  }
  const uint64_t last = p + static_cast<uint64_t>(8 * (n < 0 ? 0 : n));
  if (!fetch_at(last, 4, key) || !fetch_at(last + 4, 4, target)) return;
  vm.ip = static_cast<uint32_t>(after);
  if (key != 0) {
    raise_error(ERR_ILLEGAL_OPERATION);
    return;
  }
  jump_to(target);
}
}  // namespace

void vm_step() {
  if (!in_code(vm.ip, 1)) {
    raise_bad_target(vm.ip);
    return;
  }
  vm.current = vm.ip;
  const uint8_t code = store[vm.ip++];
  uint32_t operand = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch-enum"
  switch (static_cast<op>(code)) {
    case op::NOP:
      break;
    case op::BREAK:
      raise_error(ERR_BREAKPOINT);
      break;
    case op::HALT:
      raise_error(ERR_PROGRAM_TERMINATED);
      break;
    case op::PUSH8:
      if (!fetch(1, operand)) return;
      push32(operand & 0xFF);
      break;
    case op::PUSH16:
      if (!fetch(2, operand)) return;
      push16(static_cast<int32_t>(operand));
      break;
    case op::PUSH32:
    case op::PUSHSNG:
      if (!fetch(4, operand)) return;
      push32(operand);
      break;
    case op::PUSHDBL: {
      uint32_t high;
      if (!fetch(4, operand) || !fetch(4, high)) return;
      push64(uint64_t{high} << 32 | operand);
      break;
    }
    case op::RESERVE: {
      if (!fetch(4, operand)) return;
      const int64_t n = static_cast<int32_t>(operand);
      // The compiler never reserves a negative size; treat it as a machine fault.
      if (n < 0) {
        raise_error(ERR_INTERNAL);
        break;
      }
      if (int64_t{vm.sp} - n < int64_t{vm.ss.base} || int64_t{vm.sp} - n < MEMORY_LOW) {
        raise_error(ERR_OVERFLOW);
        break;
      }
      vm.sp -= static_cast<uint32_t>(n);
      mem_zero(vm.sp, static_cast<uint32_t>(n));
      break;
    }
    case op::FRAMEADDR:
      if (!fetch(4, operand)) return;
      push32(vm.fp + operand);  // wraps like the machine's 32-bit address arithmetic
      break;
    case op::DROP1:
      drop(1);
      break;
    case op::DROP2:
      drop(2);
      break;
    case op::DROP4:
      drop(4);
      break;
    case op::DROP8:
      drop(8);
      break;
    case op::DROPN:
      if (!fetch(4, operand)) return;
      drop(static_cast<int32_t>(operand));
      break;
    case op::DUP4: {
      const uint32_t x = pop32();
      push32(x);
      push32(x);
      break;
    }
    case op::DUP8: {
      const uint64_t d = pop64();
      push64(d);
      push64(d);
      break;
    }
    case op::SWAP44: {
      const uint32_t y = pop32(), x = pop32();
      push32(y);
      push32(x);
      break;
    }
    case op::SWAP88: {
      const uint64_t e = pop64(), d = pop64();
      push64(e);
      push64(d);
      break;
    }
    case op::SWAP48: {
      const uint64_t d = pop64();
      const uint32_t x = pop32();
      push64(d);
      push32(x);
      break;
    }
    case op::SWAP84: {
      const uint32_t x = pop32();
      const uint64_t d = pop64();
      push32(x);
      push64(d);
      break;
    }
    case op::LOAD8:
      push32(mem_read8(pop32()));
      break;
    case op::LOAD16:
      push16(static_cast<int16_t>(mem_read16(pop32())));
      break;
    case op::LOAD32:
      push32(mem_read32(pop32()));
      break;
    case op::LOAD64: {
      uint64_t d = 0;
      mem_read(pop32(), &d, 8);
      push64(d);
      break;
    }
    case op::STORE8: {
      const uint32_t x = pop32();
      mem_write8(pop32(), static_cast<uint8_t>(x));
      break;
    }
    case op::STORE16: {
      const uint32_t x = pop32();
      mem_write16(pop32(), static_cast<uint16_t>(x));
      break;
    }
    case op::STORE32: {
      const uint32_t x = pop32();
      mem_write32(pop32(), x);
      break;
    }
    case op::STORE64: {
      const uint64_t d = pop64();
      mem_write(pop32(), &d, 8);
      break;
    }
    case op::CVTLS:
      push_single(to_single(pop_long()));
      break;
    case op::CVTLD:
      push_double(pop_long());
      break;
    case op::CVTSL:
      push_long(round_to_long(pop_single()));
      break;
    case op::CVTSD:
      push_double(pop_single());
      break;
    case op::CVTDL:
      push_long(round_to_long(pop_double()));
      break;
    case op::CVTDS:
      push_single(to_single(pop_double()));
      break;
    // The integer-division operator on floating operands truncates its quotient.
    case op::IDIVFIXS:
      push_single(std::trunc(pop_single()));
      break;
    case op::IDIVFIXD:
      push_double(std::trunc(pop_double()));
      break;
    case op::ADDL: {
      BINARY_L;
      push32(a + b);
      break;
    }
    case op::ADDS: {
      BINARY_S;
      push_single(to_single(a + b));
      break;
    }
    case op::ADDD: {
      BINARY_D;
      push_double(to_double(a + b));
      break;
    }
    case op::SUBL: {
      BINARY_L;
      push32(a - b);
      break;
    }
    case op::SUBS: {
      BINARY_S;
      push_single(to_single(a - b));
      break;
    }
    case op::SUBD: {
      BINARY_D;
      push_double(to_double(a - b));
      break;
    }
    case op::MULL: {
      BINARY_L;
      push32(a * b);
      break;
    }
    case op::MULS: {
      BINARY_S;
      push_single(to_single(a * b));
      break;
    }
    case op::MULD: {
      BINARY_D;
      push_double(to_double(a * b));
      break;
    }
    case op::DIVL: {
      BINARY_L;
      const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
      if (y == 0) {
        raise_error(ERR_DIVISION_BY_ZERO);
        push32(0);
      } else {
        push32(y == -1 ? 0u - a : static_cast<uint32_t>(x / y));  // -2^31 / -1 would trap the host
      }
      break;
    }
    case op::DIVS: {
      BINARY_S;
      if (b == 0) raise_error(ERR_DIVISION_BY_ZERO);
      push_single(b == 0 ? 0.0f : to_single(a / b));
      break;
    }
    case op::DIVD: {
      BINARY_D;
      if (b == 0) raise_error(ERR_DIVISION_BY_ZERO);
      push_double(b == 0 ? 0.0 : to_double(a / b));
      break;
    }
    case op::MODL: {
      BINARY_L;
      const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
      if (y == 0) {
        raise_error(ERR_DIVISION_BY_ZERO);
        push32(0);
      } else {
        push32(y == -1 ? 0u : static_cast<uint32_t>(x % y));
      }
      break;
    }
    // fmod is the exact a - b*trunc(a/b), free of the rounding of a computed quotient.
    case op::MODS: {
      BINARY_S;
      if (b == 0) raise_error(ERR_DIVISION_BY_ZERO);
      push_single(b == 0 ? 0.0f : to_single(std::fmod(a, b)));
      break;
    }
    case op::MODD: {
      BINARY_D;
      if (b == 0) raise_error(ERR_DIVISION_BY_ZERO);
      push_double(b == 0 ? 0.0 : to_double(std::fmod(a, b)));
      break;
    }
    case op::POWS: {
      BINARY_S;
      push_single(to_single(power(a, b)));
      break;
    }
    case op::POWD: {
      BINARY_D;
      push_double(to_double(power(a, b)));
      break;
    }
    case op::NEGL:
      push32(0u - pop32());
      break;
    case op::NEGS:
      push_single(-pop_single());
      break;
    case op::NEGD:
      push_double(-pop_double());
      break;
    case op::ANDL: {
      BINARY_L;
      push32(a & b);
      break;
    }
    case op::ORL: {
      BINARY_L;
      push32(a | b);
      break;
    }
    case op::XORL: {
      BINARY_L;
      push32(a ^ b);
      break;
    }
    case op::NOTL:
      push32(~pop32());
      break;
    case op::NOTS:
      push_single(to_single(static_cast<ldouble>(~to_int64(pop_single()))));
      break;
    case op::NOTD:
      push_double(to_double(static_cast<ldouble>(~to_int64(pop_double()))));
      break;
    case op::SIGNL:
      push_long(pop_long() < 0 ? -1 : 1);
      break;
    case op::SIGNS:
      push_long(pop_single() < 0 ? -1 : 1);
      break;
    case op::SIGND:
      push_long(pop_double() < 0 ? -1 : 1);
      break;
    case op::CMPL: {
      BINARY_L;
      const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
      push_cmp(x < y, x > y);
      break;
    }
    case op::CMPS: {
      BINARY_S;
      push_cmp(a < b, a > b);  // both false for a NaN: 0
      break;
    }
    case op::CMPD: {
      BINARY_D;
      push_cmp(a < b, a > b);
      break;
    }
    case op::EQZ:
      push_truth(pop_long() == 0);
      break;
    case op::NEZ:
      push_truth(pop_long() != 0);
      break;
    case op::LTZ:
      push_truth(pop_long() < 0);
      break;
    case op::LEZ:
      push_truth(pop_long() <= 0);
      break;
    case op::GTZ:
      push_truth(pop_long() > 0);
      break;
    case op::GEZ:
      push_truth(pop_long() >= 0);
      break;
    case op::JMP:
      jump_to(pop32());
      break;
    case op::JZ: {
      const uint32_t target = pop32();
      if (pop32() == 0) jump_to(target);
      break;
    }
    case op::JNZ: {
      const uint32_t target = pop32();
      if (pop32() != 0) jump_to(target);
      break;
    }
    case op::JTAB:
      range_table(false);
      break;
    case op::CALLTAB:
      range_table(true);
      break;
    case op::JSEL:
      key_table(false);
      break;
    case op::CALLSEL:
      key_table(true);
      break;
    case op::CALL: {
      const uint32_t target = pop32();
      push32(vm.ip);
      jump_to(target);
      break;
    }
    case op::RET:
      jump_to(pop32());
      break;
    case op::RETN: {
      if (!fetch(4, operand)) return;
      const uint32_t target = pop32();
      if (!in_code(target, 1)) {
        raise_bad_target(target);
        break;
      }
      vm.ip = target;
      drop(static_cast<int32_t>(operand));
      break;
    }
    case op::ENTER:
      push32(vm.fp);
      vm.fp = vm.sp;
      break;
    case op::LEAVE:
      vm.fp = pop32();
      break;
    case op::ESC:
      if (!fetch(2, operand)) return;
      escape_dispatch(static_cast<int16_t>(operand));
      break;
    case op::PUSH64:
    case op::CVTLQ:
    case op::CVTQL:
    case op::CVTQS:
    case op::CVTQD:
    case op::CVTSQ:
    case op::CVTDQ:
    case op::ADDQ:
    case op::SUBQ:
    case op::MULQ:
    case op::DIVQ:
    case op::MODQ:
    case op::NEGQ:
    case op::ANDQ:
    case op::ORQ:
    case op::XORQ:
    case op::NOTQ:
    case op::SIGNQ:
    case op::CMPQ:
      raise_error(ERR_FEATURE_UNAVAILABLE);
      break;
    default:
      raise_error(ERR_ILLEGAL_OPERATION);
      break;
  }
#pragma GCC diagnostic pop
}

void vm_run(int64_t count) {
  while (count != 0 && !error_pending()) {
    vm_step();
    if (count > 0) --count;
  }
  if (error_pending()) set_error_address(static_cast<int32_t>(vm.current));
}
