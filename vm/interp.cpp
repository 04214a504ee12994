// The TVM interpreter: one switch case per opcode of the opcode list.
#include "vm/interp.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/attention.h"
#include "vm/array_layout.h"
#include "vm/double_ops.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/numeric_loop.h"
#include "vm/opcodes.h"
#include "vm/round.h"
#include "vm/trap.h"
#include "vm/translate.h"

// g++'s straight-line vectoriser packs the fast loop's registers into vector registers
// and spills them between handlers (5% more host instructions on calls and loops).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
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

// Reads n little-endian bytes at a code address; false (after ERR_OUTSIDE_CODE) when they are not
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

// The operation of a fused DOUBLE chain: 0 ADDD, 1 SUBD, 2 MULD.
inline double double_op(uint32_t which, double a, double b) {
  return which == 0 ? add_double(a, b) : which == 1 ? sub_double(a, b) : mul_double(a, b);
}
// The first operation of a chain that starts with a constant, where 3 is MULD by a small
// integer: exact in long double, so only a NaN (made the one quiet NaN) needs that route.
inline double constant_op(uint32_t which, double k, double b) {
  if (which == 3) {
    const double p = k * b;
    return p == p ? p : mul_double(k, b);
  }
  return double_op(which, k, b);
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
#define BINARY_DOUBLE                               \
  const double b = pop_double();                    \
  const double a = pop_double()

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

// The fast loop hands only rare instructions and failing checks to the reference step:
// cold, it is compiled small and kept apart from the hot code.
[[gnu::cold]] void vm_step() {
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
      BINARY_DOUBLE;
      push_double(add_double(a, b));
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
      BINARY_DOUBLE;
      push_double(sub_double(a, b));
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
      BINARY_DOUBLE;
      push_double(mul_double(a, b));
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
      push_single(to_single(static_cast<ldouble>(~round_to_int64(pop_single()))));
      break;
    case op::NOTD:
      push_double(to_double(static_cast<ldouble>(~round_to_int64(pop_double()))));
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

namespace {
inline uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline int32_t rd_long(const uint8_t* p) { return static_cast<int32_t>(rd32(p)); }
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void wr64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline float rd_single(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double rd_double(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void wr_single(uint8_t* p, float v) { std::memcpy(p, &v, 4); }
inline void wr_double(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Zeroes n bytes: a frame's few locals without a call of memset.
inline void zero_bytes(uint8_t* p, uint32_t n) {
  if (n >= 8 && n <= 16) {
    wr64(p, 0);
    wr64(p + n - 8, 0);
  } else if (n >= 4 && n < 8) {
    wr32(p, 0);
    wr32(p + n - 4, 0);
  } else if (n > 16) {
    std::memset(p, 0, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) p[i] = 0;
  }
}

// Whether n bytes at a lie inside the store, as mem_valid, in one unsigned compare.
inline bool fast_valid(uint32_t a, uint32_t n) { return a - MEMORY_LOW <= MEMORY_HIGH + 1 - MEMORY_LOW - n; }

inline int16_t rd16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The zero test code applied to v; false when code is no zero test.
inline bool zero_test(uint8_t code, int32_t v, uint32_t& truth) {
  bool t;
  switch (static_cast<op>(code)) {
    case op::EQZ: t = v == 0; break;
    case op::NEZ: t = v != 0; break;
    case op::LTZ: t = v < 0; break;
    case op::LEZ: t = v <= 0; break;
    case op::GTZ: t = v > 0; break;
    case op::GEZ: t = v >= 0; break;
    default: return false;
  }
  truth = t ? 0xFFFFFFFFu : 0u;
  return true;
}

// The element address the element escape gives for k indices, the last one at
// last_index and the first k - 1 slots above it; false when the escape would fail or
// the descriptor lies partly outside the store (the escape then decides).
[[gnu::always_inline]] inline bool element_address(const uint8_t* mem, uint32_t descriptor, uint32_t k, const uint8_t* last_index,
                            uint32_t& element) {
  if (descriptor == 0 || !fast_valid(descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE * k) ||
      rd32(mem + descriptor + ARRAY_DIMENSIONS_USED) != k)
    return false;
  int64_t sum = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const uint8_t* record = mem + descriptor + ARRAY_RECORDS + ARRAY_RECORD_SIZE * i;
    const int32_t j = rd_long(last_index + 4 * (k - 1 - i));
    const int32_t lower = rd_long(record), upper = rd_long(record + 4);
    if (j < lower || j > upper) return false;
    sum += (int64_t{j} - lower) * rd_long(record + 8);
  }
  element = rd32(mem + descriptor + ARRAY_DATA) + static_cast<uint32_t>(sum) * rd32(mem + descriptor + ARRAY_ELEMENT_SIZE);
  return true;
}
// A one-index array as a loop over its elements sees it while nothing it writes can
// change the descriptor: element j, for j from lower to upper, lies at data + (j - lower)
// * step bytes, all inside the store (element_address gives the same), and the elements
// of n bytes cover [data, end).
struct steady_array {
  uint32_t data, step, end;
  int32_t lower, upper;
};
inline bool steady_array1(const uint8_t* mem, uint32_t descriptor, uint32_t n, steady_array& s) {
  if (descriptor == 0 || !fast_valid(descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE) ||
      rd32(mem + descriptor + ARRAY_DIMENSIONS_USED) != 1)
    return false;
  const uint8_t* record = mem + descriptor + ARRAY_RECORDS;
  s.lower = rd_long(record);
  s.upper = rd_long(record + 4);
  const int32_t stride = rd_long(record + 8);
  const uint64_t step = uint64_t{static_cast<uint32_t>(stride)} * rd32(mem + descriptor + ARRAY_ELEMENT_SIZE);
  s.data = rd32(mem + descriptor + ARRAY_DATA);
  if (s.lower > s.upper || stride <= 0 || step == 0 || step > UINT32_MAX) return false;
  const uint64_t end = s.data + static_cast<uint64_t>(int64_t{s.upper} - s.lower) * step + n;
  if (s.data < MEMORY_LOW || end > uint64_t{MEMORY_HIGH} + 1) return false;
  s.step = static_cast<uint32_t>(step);
  s.end = static_cast<uint32_t>(end);
  return true;
}
// Whether n bytes at a and m bytes at b share none.
inline bool disjoint(uint32_t a, uint32_t n, uint32_t b, uint32_t m) {
  return uint64_t{a} + n <= b || uint64_t{b} + m <= a;
}

// The bytes of an array a loop writes in place lie clear of its descriptor, the stack
// and the code, so no element it stores changes what it or the program runs on.
inline bool array_clear(const steady_array& array, uint32_t descriptor, uint32_t push_lo, uint32_t stack_room) {
  const uint32_t length = array.end - array.data;
  return disjoint(array.data, length, descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE) &&
         disjoint(array.data, length, push_lo, stack_room) &&
         disjoint(array.data, length, code_watch_lo, code_watch_hi - code_watch_lo);
}

// Dimensions the interpreter indexes itself; more go to the escape.
constexpr uint32_t INLINE_DIMENSIONS = 8;

// Bytes an instruction may take with its inline operands (PUSHDBL) without the table ones.
constexpr uint32_t LONGEST_PLAIN = 9;

// The translation of the code segment: one record per offset, zero (untranslated)
// until the offset is first run. It belongs to one code and stack segment; writes into
// the code drop the records they may change (code_written).
struct translation_state {
  translated* records = nullptr;  // inside block, on a multiple of the record size
  void* block = nullptr;
  uint32_t base = 0, size = 0;  // the code bytes with records
  uint32_t stack_lo = 0, stack_hi = 0;
  bool reads_afar = false;  // some record depends on code away from its offset
};
translation_state xl;
}  // namespace

const numeric_loop_services* numeric_loops = nullptr;

namespace {
// Counts the translations dropped: the fast loop works its limits out again only when
// this moved, as after an escape nothing else it derives them from can have changed
// (segment registers are set only between runs, and a new program drops the old
// translation).
uint32_t translation_generation = 0;
}  // namespace

void forget_translation() {
  ++translation_generation;
  std::free(xl.block);
  xl = translation_state{};
  if (numeric_loops != nullptr) numeric_loops->forget();
  code_watch_lo = code_watch_hi = 0;
}

// A fused record covers at most LONGEST_FUSED bytes from its offset, so a write can
// change the records from that far before it up to its end.
void code_written(uint32_t address, uint32_t n) {
  if (xl.records == nullptr) return;
  const uint64_t at = address, base = xl.base;
  uint64_t first = at < base + LONGEST_FUSED ? 0 : at - base - (LONGEST_FUSED - 1);
  uint64_t end = std::min<uint64_t>(at + n - base, xl.size);
  if (xl.reads_afar) {
    first = 0;
    end = xl.size;
    xl.reads_afar = false;
    if (numeric_loops != nullptr) numeric_loops->forget();
  }
  if (first < end) std::memset(xl.records + first, 0, (end - first) * sizeof(translated));
}

namespace {

// The limits the fast loop tests against, taken from the segment registers.
struct fast_limits {
  uint32_t cs_base;
  uint32_t cs_size;  // code offsets with a record (none without records)
  uint32_t cs_fast;  // instructions at offsets below this have LONGEST_PLAIN bytes in code and a record
  uint32_t push_lo;  // a push of k bytes needs sp >= push_lo + k
  uint32_t pop_top;  // a pop of k bytes needs sp + k <= pop_top
  uint32_t stack_room;  // pop_top - push_lo
};

// Makes xl fit the segments (a new, empty translation when they changed) and gives the
// code offsets that have records: none when the records could not be had, or when the
// stack overlaps the code (a push would then change code unseen). One more record past
// the end lets an instruction that ends there be followed without a bounds test.
uint32_t prepare_translation(const fast_limits& l, uint32_t code_size) {
  const uint32_t size = l.cs_base > MEMORY_HIGH ? 0 : std::min(code_size, MEMORY_HIGH + 1 - l.cs_base);
  if (l.push_lo < uint64_t{l.cs_base} + size && l.cs_base < l.pop_top) return 0;
  if (xl.records == nullptr || xl.base != l.cs_base || xl.size != size || xl.stack_lo != l.push_lo ||
      xl.stack_hi != l.pop_top) {
    forget_translation();
    if (size == 0) return 0;
    // One record more to align them: then none straddles two cache lines.
    xl.block = std::calloc(uint64_t{size} + 2, sizeof(translated));
    if (xl.block == nullptr) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(xl.block);
    xl.records = reinterpret_cast<translated*>((at + sizeof(translated) - 1) & ~uintptr_t{sizeof(translated) - 1});
    xl.base = l.cs_base;
    xl.size = size;
    xl.stack_lo = l.push_lo;
    xl.stack_hi = l.pop_top;
    code_watch_lo = xl.base;
    code_watch_hi = xl.base + size;
  }
  return size;
}

fast_limits limits_of_segments() {
  fast_limits l{};
  l.cs_base = vm.cs.base;
  const uint64_t room = (uint64_t{1} << 32) - vm.cs.base;
  l.push_lo = vm.ss.base > MEMORY_LOW ? vm.ss.base : MEMORY_LOW;
  const uint64_t top = uint64_t{vm.ss.base} + vm.ss.size;
  l.pop_top = static_cast<uint32_t>(top < MEMORY_HIGH + 1 ? top : MEMORY_HIGH + 1);
  l.cs_size = prepare_translation(l, static_cast<uint32_t>(vm.cs.size < room ? vm.cs.size : room));
  l.cs_fast = l.cs_size > LONGEST_PLAIN ? l.cs_size - LONGEST_PLAIN : 0;
  l.stack_room = l.pop_top > l.push_lo ? l.pop_top - l.push_lo : 0;
  return l;
}

inline uint32_t rd_sized(const uint8_t* p, bool narrow) {
  return narrow ? static_cast<uint32_t>(int32_t{rd16(p)}) : rd32(p);
}
inline void wr_sized(uint8_t* p, uint32_t v, bool narrow) {
  if (narrow) {
    const uint16_t low = static_cast<uint16_t>(v);
    std::memcpy(p, &low, 2);
  } else {
    wr32(p, v);
  }
}

// A counted loop whose whole body is a COUNTED_ASSIGN, run from the body at `body` until
// it ends or a statement end finds attention due; gives the address to go on at, or body
// when an element is for the reference step. Each pass reads and writes the variables in
// the order of the plain code, so variables that overlap behave alike; the bytes below
// sp (20 of them free) are written once, as the last pass leaves them, but for an
// element's, which lies anywhere and so is read after the bytes that come before it.
[[gnu::noinline]] uint32_t run_counted_assign(uint8_t* mem, const translated& r, uint32_t body, uint32_t sp) {
  // The record's fields in locals: the stores below could alias it for all the compiler knows.
  const uint32_t target = r.a, left_at = r.b, operand = r.c, k = r.d, shape = r.e, limit = r.f;
  const uint8_t* next = mem + body + r.size - FOR_NEXT_BYTES;  // PUSH32 counter; ... PUSH32 step at +11
  const uint32_t counter = rd32(next + 1), step = rd32(next + 12), exit = body + r.size;
  const uint32_t last = shape & 3, form = shape >> COUNTED_FORM_SHIFT & 7;
  const bool store_narrow = shape & COUNTED_STORE16, left_narrow = shape & COUNTED_LEFT16;
  const bool variable_narrow = shape & COUNTED_VARIABLE16, narrow = shape & COUNTED_COUNTER16;
  const bool element_narrow = shape & COUNTED_ELEMENT16;
  uint8_t* const top = mem + sp;
  for (bool first = true;; first = false) {
    const uint32_t left = rd_sized(mem + left_at, left_narrow);
    uint32_t x = form == COUNTED_BY_CONSTANT ? k : rd_sized(mem + operand, variable_narrow);
    if (form == COUNTED_BY_ELEMENT) {
      const uint32_t descriptor = rd32(mem + k);
      wr32(top - 4, target);
      wr32(top - 8, left);
      wr32(top - 12, x);
      wr32(top - 16, 1);
      wr32(top - 20, descriptor);
      uint32_t element;
      if (!element_address(mem, descriptor, 1, top - 12, element) || !fast_valid(element, element_narrow ? 2 : 4)) {
        if (!first) statement_stack_depth = sp;
        return body;
      }
      wr32(top - 12, element);
      x = rd_sized(mem + element, element_narrow);
    } else if (form >= COUNTED_BY_VARIABLE_WITH) {
      switch (form - COUNTED_BY_VARIABLE_WITH) {
        case 0: x += k; break;
        case 1: x -= k; break;
        case 2: x *= k; break;  // k is neither 0 nor -1 for the two below
        case 3: x = static_cast<uint32_t>(static_cast<int32_t>(x) / static_cast<int32_t>(k)); break;
        default: x = static_cast<uint32_t>(static_cast<int32_t>(x) % static_cast<int32_t>(k)); break;
      }
    }
    const uint32_t result = last == 0 ? left + x : last == 1 ? left - x : left * x;
    wr_sized(mem + target, result, store_narrow);
    if (attention != 0) {
      if (form >= COUNTED_BY_VARIABLE_WITH && form != COUNTED_BY_ELEMENT) wr32(top - 16, k);
      wr32(top - 12, x);
      wr32(top - 8, result);
      wr32(top - 4, target);
      return exit - FOR_NEXT_BYTES - 3;
    }
    // NEXT, then the loop's test.
    const uint32_t by = rd_sized(mem + step, narrow);
    wr_sized(mem + counter, rd_sized(mem + counter, narrow) + by, narrow);
    uint32_t difference = rd_sized(mem + counter, narrow) - rd_sized(mem + limit, narrow);
    if (static_cast<int32_t>(rd_sized(mem + step, narrow)) < 0) difference = 0u - difference;
    const bool done = static_cast<int32_t>(difference) > 0;
    if (done || attention != 0) {
      if (form >= COUNTED_BY_VARIABLE_WITH && form != COUNTED_BY_ELEMENT) wr32(top - 16, k);
      wr32(top - 12, by);
      wr32(top - 8, exit);
      wr32(top - 4, done ? 0xFFFFFFFFu : 0u);
      return done ? exit : body - 3;
    }
  }
}

// How the passes of a shift loop ended: at its test (the jump, or attention due at the
// statement end after it), at a compared element outside the bounds, or at a copied one.
enum shift_end : uint32_t { SHIFT_TESTED, SHIFT_COMPARED_OUTSIDE, SHIFT_STORED_OUTSIDE };

// The passes of a shift loop (ELEMENT1_SHIFT*): element i of n bytes compared with
// right, then, while the branch of outcome table mask does not jump, copied to element
// i + plus and i stepped by `by`, i stored at each pass. cmp gets the last comparison,
// passed whether a pass was made.
template <uint32_t n>
[[gnu::noinline]] shift_end run_shift(uint8_t* mem, const steady_array& array, uint32_t index_at, int32_t right,
                                      uint32_t mask, uint32_t plus, uint32_t by, bool& passed, int32_t& cmp) {
  // Locals: the stores below could alias the arguments for all the compiler knows.
  const int32_t lower = array.lower, upper = array.upper;
  uint8_t* const data = mem + array.data;
  const uint32_t stride = array.step;
  const auto inside = [&](uint32_t i) { return static_cast<int32_t>(i) >= lower && static_cast<int32_t>(i) <= upper; };
  uint32_t i = rd32(mem + index_at);
  bool moved = false;
  shift_end end;
  int32_t c;
  for (;;) {
    if (!inside(i)) {
      end = SHIFT_COMPARED_OUTSIDE;
      break;
    }
    const uint8_t* at = data + (i - lower) * stride;
    const int32_t left = n == 2 ? int32_t{rd16(at)} : rd_long(at);
    c = left < right ? -1 : left > right ? 1 : 0;
    end = SHIFT_TESTED;
    if (branch_taken(mask, c) || attention != 0) break;
    const uint32_t target = i + plus;
    if (!inside(target)) {
      end = SHIFT_STORED_OUTSIDE;
      break;
    }
    uint8_t value[n];
    std::memcpy(value, at, n);  // the element may be its own target
    std::memcpy(data + (target - lower) * stride, value, n);
    i += by;
    wr32(mem + index_at, i);
    moved = true;
  }
  passed = moved;
  if (end != SHIFT_COMPARED_OUTSIDE) cmp = c;
  return end;
}

constexpr uint16_t kind_of(fused f) { return static_cast<uint16_t>(FUSED_BASE + static_cast<uint16_t>(f)); }
// From the kind of a loop of element tests to that of its test alone.
constexpr uint16_t SCAN_TO_BRANCH = kind_of(fused::ELEMENT1_SCAN16_K) - kind_of(fused::ELEMENT1_BRANCH16_K);
constexpr uint16_t SHIFT_TO_BRANCH = kind_of(fused::ELEMENT1_SHIFT16_K) - kind_of(fused::ELEMENT1_BRANCH16_K);

// A shift loop at ip, the record r of its element test: while the test does not jump,
// the passes of the copy and the step after it run in run_shift, as long as nothing
// they write (elements, the index) lies in what they read (the descriptor and its
// variable, the index, the operand), in the stack or in the code. The statement end
// after the test is tested at each pass, the two later ones are not (a signal would
// arrive a pass later); the stack bytes are written once, as the last pass leaves them.
// Gives where to go on, or 0 for the test's own record to run (after passes made here,
// as the last one leaves the stack bytes): until the records of the copy and the step
// are made, when anything does not fit, or for the error of an index outside the bounds.
[[gnu::cold]] uint32_t run_shift_loop(uint8_t* mem, const translated* r, uint32_t ip, uint32_t sp, uint32_t push_lo,
                                      uint32_t stack_room) {
  const translated* copy = r + r->size;  // the records of the following code offsets
  const uint32_t n =
      r->kind == kind_of(fused::ELEMENT1_SHIFT16_K) || r->kind == kind_of(fused::ELEMENT1_SHIFT16_VAR) ? 2 : 4;
  const bool by_variable = r->kind >= kind_of(fused::ELEMENT1_SHIFT16_VAR);
  if (sp < push_lo + 16 || copy->kind != kind_of(n == 2 ? fused::ELEMENT1_COPY16 : fused::ELEMENT1_COPY32) ||
      copy->a != r->a || copy->b != r->b || copy->d != r->a || copy->e != r->b || copy->f != TAIL_STATEMENT_END)
    return 0;
  const translated* step = copy + copy->size;
  if ((step->kind != kind_of(fused::ASSIGN_K_ADD) && step->kind != kind_of(fused::ASSIGN_K_SUB)) || step->a != r->a ||
      step->b != r->a || step->d != TAIL_STATEMENT_END_JUMP || step->e != ip)
    return 0;
  const uint32_t descriptor = rd32(mem + r->b), index_at = r->a;
  constexpr uint32_t described = ARRAY_RECORDS + ARRAY_RECORD_SIZE;
  steady_array array;
  if (!steady_array1(mem, descriptor, n, array)) return 0;
  const uint32_t length = array.end - array.data;
  if (!array_clear(array, descriptor, push_lo, stack_room) || !disjoint(descriptor, described, push_lo, stack_room) ||
      !disjoint(array.data, length, r->b, 4) || !disjoint(array.data, length, index_at, 4) ||
      !disjoint(index_at, 4, descriptor, described) || !disjoint(index_at, 4, r->b, 4) ||
      (by_variable && (!disjoint(array.data, length, r->e, 4) || !disjoint(index_at, 4, r->e, 4))))
    return 0;
  const int32_t right = static_cast<int32_t>(by_variable ? rd32(mem + r->e) : r->e);
  const uint32_t by = step->kind == kind_of(fused::ASSIGN_K_ADD) ? step->c : 0u - step->c;
  bool passed = false;
  int32_t cmp = 0;
  const shift_end end = n == 2 ? run_shift<2>(mem, array, index_at, right, r->c, copy->c, by, passed, cmp)
                               : run_shift<4>(mem, array, index_at, right, r->c, copy->c, by, passed, cmp);
  uint8_t* const top = mem + sp;
  if (passed) {
    wr32(top - 16, descriptor);  // the copy's; the others are written again below
    statement_stack_depth = sp;
  }
  if (end == SHIFT_COMPARED_OUTSIDE) return 0;
  wr32(top - 4, branch_truth(r->c, cmp));
  wr32(top - 8, r->d);
  wr32(top - 12, descriptor);
  if (branch_taken(r->c, cmp)) return r->d;
  statement_stack_depth = sp;
  // The copy's record raises its error; a due attention stops at the statement end.
  return end == SHIFT_STORED_OUTSIDE ? ip + r->size : ip + r->size - 3;
}

// A SINGLE counted loop's test, (counter - limit) * SIGN(step) > 0, rounded as SUBS
// rounds it; the product by the sign and its comparison with 0 are exact.
inline bool single_loop_done(const uint8_t* mem, uint32_t counter, uint32_t limit, uint32_t step) {
  const float difference = to_single(ldouble{rd_single(mem + counter)} - ldouble{rd_single(mem + limit)});
  return (rd_single(mem + step) < 0 ? -difference : difference) > 0;
}

// The fast loop keeps push_lo <= sp <= pop_top; with that, its checked pushes and pops
// imply the checks of push32 and pop32 and stay inside the store.
inline bool fast_stack(const fast_limits& l, uint32_t sp) { return l.push_lo <= sp && sp <= l.pop_top; }

// Runs without a limit until an error is pending. Registers live in locals, dispatch is
// threaded, and the common case of each instruction is done here. Whatever is not common
// (a failing check, an error, a rare opcode, the last bytes of the code segment) is
// executed by vm_step from the instruction's start, so every error is raised by the same
// code at the same address as before. The code is read from the store at each step, so
// a program that writes into its own code runs what it wrote. On a cache line of its
// own, its handlers lie alike in every program that links it, and so run alike.
[[gnu::aligned(64)]] void run_fast() {
  uint8_t* const mem = store;
  uint32_t ip = vm.ip, sp = vm.sp, fp = vm.fp;
  fast_limits lim = limits_of_segments();
  uint32_t lim_generation = translation_generation;
  // The record of code address x lies at rbase + 32x: the code base is folded in once
  // (unsigned arithmetic, so the sum may wrap), not subtracted at each dispatch.
  const auto records_base = [&] {
    return reinterpret_cast<uintptr_t>(xl.records) - uintptr_t{lim.cs_base} * sizeof(translated);
  };
  uintptr_t rbase = records_base();
  translated* rec = nullptr;  // the record being run
  uint32_t cur = 0;           // the address slow_at hands to the reference step
  // Handlers lie at offsets from translate, which the zero handler of a new record names.
  const uintptr_t entry = reinterpret_cast<uintptr_t>(&&translate);

#define TW_SYNC() (vm.ip = ip, vm.sp = sp, vm.fp = fp)
// After an escape or a reference step, which seldom drop the translation: the limits
// are worked out again only then (the key of segment registers compared each time cost
// more than most escapes). Without records (none could be had) the reference step
// tries again each time.
#define TW_RELOAD(retry)                                                          \
  ip = vm.ip, sp = vm.sp, fp = vm.fp;                                             \
  if (lim_generation != translation_generation || ((retry) && xl.records == nullptr)) { \
    lim = limits_of_segments();                                                   \
    lim_generation = translation_generation;                                      \
    rbase = records_base();                                                       \
  }
// A service may move ip (a trap, RESUME) and sp; an error ends the run.
#define TW_AFTER_ESCAPE()                    \
  TW_RELOAD(false);                          \
  if (error_pending()) return;               \
  if (!fast_stack(lim, sp)) goto slow_only;  \
  TW_NEXT_CHECKED()
#define TW_NEED(k) if (sp + (k) > lim.pop_top) goto slow
#define TW_ROOM(k) if (sp < lim.push_lo + (k)) goto slow
#define TW_TOP (mem + sp)

  static const void* table[256];
  static const void* kinds[KIND_COUNT];  // by record kind: the plain opcodes, then the fused sequences
  static int32_t handlers[KIND_COUNT];   // the same as offsets from entry, for the records
  static bool table_ready = false;
  if (!table_ready) {
    for (auto& slot : table) slot = &&slow;
#define TW_FAST(id) table[static_cast<uint8_t>(op::id)] = &&op_##id;
    TW_FAST(NOP) TW_FAST(PUSH8) TW_FAST(PUSH16) TW_FAST(PUSH32) TW_FAST(PUSHSNG) TW_FAST(PUSHDBL)
    TW_FAST(FRAMEADDR) TW_FAST(DROP4) TW_FAST(DROP8) TW_FAST(DUP4) TW_FAST(DUP8) TW_FAST(SWAP44)
    TW_FAST(SWAP88) TW_FAST(SWAP48) TW_FAST(SWAP84) TW_FAST(LOAD8) TW_FAST(LOAD16) TW_FAST(LOAD32)
    TW_FAST(LOAD64) TW_FAST(STORE8) TW_FAST(STORE16) TW_FAST(STORE32) TW_FAST(STORE64) TW_FAST(CVTLS)
    TW_FAST(CVTLD) TW_FAST(CVTSL) TW_FAST(CVTSD) TW_FAST(CVTDL) TW_FAST(CVTDS) TW_FAST(ADDL)
    TW_FAST(SUBL) TW_FAST(MULL) TW_FAST(ANDL) TW_FAST(ORL) TW_FAST(XORL) TW_FAST(DIVL) TW_FAST(MODL)
    TW_FAST(ADDS) TW_FAST(SUBS) TW_FAST(MULS) TW_FAST(DIVS) TW_FAST(ADDD) TW_FAST(SUBD) TW_FAST(MULD)
    TW_FAST(DIVD) TW_FAST(NEGL) TW_FAST(NEGS) TW_FAST(NEGD) TW_FAST(NOTL) TW_FAST(SIGNL) TW_FAST(SIGNS)
    TW_FAST(SIGND) TW_FAST(CMPL) TW_FAST(CMPS) TW_FAST(CMPD) TW_FAST(EQZ) TW_FAST(NEZ) TW_FAST(LTZ)
    TW_FAST(LEZ) TW_FAST(GTZ) TW_FAST(GEZ) TW_FAST(JMP) TW_FAST(JZ) TW_FAST(JNZ) TW_FAST(CALL)
    TW_FAST(RET) TW_FAST(RETN) TW_FAST(ENTER) TW_FAST(LEAVE) TW_FAST(ESC) TW_FAST(RESERVE) TW_FAST(DROPN)
#undef TW_FAST
    for (int i = 0; i < 256; ++i) kinds[i] = table[i];
    kinds[UNTRANSLATED] = &&translate;
#define TW_FUSED_LABEL(id) kinds[FUSED_BASE + static_cast<uint16_t>(fused::id)] = &&fused_##id;
    TVM_FUSED(TW_FUSED_LABEL)
#undef TW_FUSED_LABEL
    for (uint32_t i = 0; i < KIND_COUNT; ++i)
      handlers[i] = static_cast<int32_t>(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(kinds[i]) - entry));
    table_ready = true;
  }

// Every way the fast loop moves ip keeps it on a record: a plain instruction runs only
// below cs_fast, a fused one ends inside the code, and jumps test their targets with
// TW_IN_CODE (or were tested when translating). Where ip comes from elsewhere, the
// checked form decides. A handler may move ip before it gives up (goto slow): slow finds
// the instruction's start from rec.
#define TW_NEXT()                                                                \
  do {                                                                           \
    rec = reinterpret_cast<translated*>(rbase + uintptr_t{ip} * sizeof(translated)); \
    goto* reinterpret_cast<void*>(entry + static_cast<uintptr_t>(intptr_t{rec->handler})); \
  } while (0)
#define TW_NEXT_CHECKED()                                                \
  do {                                                                   \
    if (ip - lim.cs_base >= lim.cs_size) {                               \
      cur = ip;                                                          \
      goto slow_at;                                                      \
    }                                                                    \
    TW_NEXT();                                                           \
  } while (0)
#define TW_IN_CODE(t) ((t) - lim.cs_base < lim.cs_size)
// A store the translation must see: the reference step makes it, through note_write.
#define TW_WATCHED(a, n) ((a) < code_watch_hi && (a) + (n) > code_watch_lo)
// n bytes at a inside the stack segment: in the store, and apart from the code while it
// has records. A frame slot elsewhere is for the reference step.
#define TW_IN_STACK(a, n) (uint64_t{(a) - lim.push_lo} + (n) <= lim.stack_room)
// An assignment is mostly followed by its statement end: taken here while nothing is due.
// A fused sequence that ends with a statement end: the attention word sends it to the
// escape's own way, 3 bytes back.
#define TW_STATEMENT_END_TAIL() \
  statement_stack_depth = sp;   \
  if (attention != 0) ip -= 3
// On past the record, through the statement end folded into it when `with_end`.
#define TW_ON(with_end)        \
  ip += rec->size;             \
  if (with_end) {              \
    TW_STATEMENT_END_TAIL();   \
  }                            \
  TW_NEXT()
// A conditional jump's end: to its target, or on as TW_ON goes.
#define TW_JUMP_OR_ON(taken, with_end) \
  if (taken) {                         \
    ip = rec->d;                       \
    TW_NEXT();                         \
  }                                    \
  TW_ON(with_end)
#define TW_STATEMENT_END_AFTER()                                                             \
  if (mem[ip] == static_cast<uint8_t>(op::ESC) && rd16(mem + ip + 1) == ESC_STATEMENT_END && \
      attention == 0) {                                                                      \
    statement_stack_depth = sp;                                                              \
    ip += 3;                                                                                 \
  }

  if (error_pending()) return;
  if (!fast_stack(lim, sp)) goto slow_only;
  TW_NEXT_CHECKED();

#define TW_CMP(x, y) static_cast<uint32_t>((x) < (y) ? -1 : (x) > (y) ? 1 : 0)
// A comparison result on top, turned into a truth value at once by a zero test after it.
#define TW_COMPARED(c)                                                   \
  {                                                                      \
    uint32_t r = (c);                                                    \
    ip += zero_test(mem[ip + 1], static_cast<int32_t>(r), r) ? 2 : 1;    \
    wr32(TW_TOP, r);                                                     \
    TW_NEXT();                                                           \
  }

// The binary operations: a below b on the stack, the result in a's place.
#define TW_BINARY_L(expr)                         \
  {                                               \
    TW_NEED(8);                                   \
    const uint32_t b = rd32(TW_TOP), a = rd32(TW_TOP + 4); \
    sp += 4;                                      \
    wr32(TW_TOP, (expr));                         \
    ip += 1;                                      \
    TW_NEXT();                                    \
  }
#define TW_BINARY_S(expr)                                                     \
  {                                                                           \
    TW_NEED(8);                                                               \
    const ldouble b = rd_single(TW_TOP), a = rd_single(TW_TOP + 4);           \
    sp += 4;                                                                  \
    wr_single(TW_TOP, (expr));                                                \
    ip += 1;                                                                  \
    TW_NEXT();                                                                \
  }
// DOUBLE operands read as type: double, or long double where the operation needs it.
#define TW_BINARY_D(type, expr)                                               \
  {                                                                           \
    TW_NEED(16);                                                              \
    const type b = rd_double(TW_TOP), a = rd_double(TW_TOP + 8);              \
    sp += 8;                                                                  \
    wr_double(TW_TOP, (expr));                                                \
    ip += 1;                                                                  \
    TW_NEXT();                                                                \
  }
// One 4-byte item replaced by another.
#define TW_UNARY_4(type_in, read, write, expr) \
  {                                            \
    TW_NEED(4);                                \
    const type_in a = read(TW_TOP);            \
    write(TW_TOP, (expr));                     \
    ip += 1;                                   \
    TW_NEXT();                                 \
  }
#define TW_PUSH32(value)    \
  {                         \
    TW_ROOM(4);             \
    const uint32_t pushed = (value); \
    sp -= 4;                \
    wr32(TW_TOP, pushed);   \
  }

op_NOP:
  ip += 1;
  TW_NEXT();
op_PUSH8:
  TW_PUSH32(mem[ip + 1]);
  ip += 2;
  TW_NEXT();
op_PUSH16: {
  // A constant operand of the next integer operation is applied at once.
  const int32_t k = rd16(mem + ip + 1);
  TW_ROOM(4);
  if (sp + 4 <= lim.pop_top) {
    const uint8_t next = mem[ip + 3];
    const uint32_t a = rd32(TW_TOP), b = static_cast<uint32_t>(k);
    uint32_t r;
    if (next == static_cast<uint8_t>(op::ADDL)) {
      r = a + b;
    } else if (next == static_cast<uint8_t>(op::SUBL)) {
      r = a - b;
    } else if (next == static_cast<uint8_t>(op::MULL)) {
      r = a * b;
    } else if (next == static_cast<uint8_t>(op::MODL) && k != 0 && k != -1) {
      r = static_cast<uint32_t>(static_cast<int32_t>(a) % k);
    } else if (next == static_cast<uint8_t>(op::DIVL) && k != 0 && k != -1) {
      r = static_cast<uint32_t>(static_cast<int32_t>(a) / k);
    } else if (next == static_cast<uint8_t>(op::CMPL)) {
      r = TW_CMP(static_cast<int32_t>(a), k);
      if (zero_test(mem[ip + 4], static_cast<int32_t>(r), r)) ip += 1;
    } else {
      goto plain_push16;
    }
    wr32(TW_TOP - 4, b);  // the bytes below the stack stay as the pair leaves them
    wr32(TW_TOP, r);
    ip += 4;
    TW_NEXT();
  }
plain_push16:
  TW_PUSH32(static_cast<uint32_t>(k));
  ip += 3;
  TW_NEXT();
}
op_PUSH32:
op_PUSHSNG: {
  // A pushed address or target is used at once by the next load or jump.
  const uint32_t v = rd32(mem + ip + 1);
  TW_ROOM(4);
  const uint8_t next = mem[ip + 5];
  if (next == static_cast<uint8_t>(op::LOAD32) && fast_valid(v, 4)) {
    sp -= 4;
    wr32(TW_TOP, rd32(mem + v));
    ip += 6;
    TW_NEXT();
  }
  if (next == static_cast<uint8_t>(op::JNZ) || next == static_cast<uint8_t>(op::JZ)) {
    if (sp + 4 > lim.pop_top) goto plain_push32;
    const bool taken = (rd32(TW_TOP) != 0) == (next == static_cast<uint8_t>(op::JNZ));
    if (taken && !TW_IN_CODE(v)) goto plain_push32;
    wr32(TW_TOP - 4, v);
    sp += 4;
    ip = taken ? v : ip + 6;
    TW_NEXT();
  }
  if (next == static_cast<uint8_t>(op::CALL) && TW_IN_CODE(v)) {
    sp -= 4;
    wr32(TW_TOP, ip + 6);
    ip = v;
    TW_NEXT();
  }
  if (next == static_cast<uint8_t>(op::JMP) && TW_IN_CODE(v)) {
    wr32(TW_TOP - 4, v);
    ip = v;
    TW_NEXT();
  }
  if (next == static_cast<uint8_t>(op::LOAD64) && fast_valid(v, 8) && sp >= lim.push_lo + 8) {
    sp -= 8;
    wr64(TW_TOP, rd64(mem + v));
    ip += 6;
    TW_NEXT();
  }
  if (next == static_cast<uint8_t>(op::LOAD16) && fast_valid(v, 2)) {
    sp -= 4;
    wr32(TW_TOP, static_cast<uint32_t>(int32_t{rd16(mem + v)}));
    ip += 6;
    TW_NEXT();
  }
plain_push32:
  sp -= 4;
  wr32(TW_TOP, v);
  ip += 5;
  TW_NEXT();
}
op_PUSHDBL:
  TW_ROOM(8);
  sp -= 8;
  wr64(TW_TOP, rd64(mem + ip + 1));
  ip += 9;
  TW_NEXT();
op_FRAMEADDR: {
  const uint32_t v = fp + rd32(mem + ip + 1);  // wraps like the machine's address arithmetic
  TW_ROOM(4);
  const uint8_t next = mem[ip + 5];
  sp -= 4;
  if (next == static_cast<uint8_t>(op::LOAD32) && fast_valid(v, 4)) {
    wr32(TW_TOP, rd32(mem + v));
    ip += 6;
  } else if (next == static_cast<uint8_t>(op::LOAD64) && fast_valid(v, 8) && sp >= lim.push_lo + 4) {
    sp -= 4;
    wr64(TW_TOP, rd64(mem + v));
    ip += 6;
  } else {
    wr32(TW_TOP, v);
    ip += 5;
  }
  TW_NEXT();
}
op_RESERVE: {
  const int32_t n = rd_long(mem + ip + 1);
  if (n < 0 || sp < uint64_t{lim.push_lo} + static_cast<uint32_t>(n)) goto slow;
  sp -= static_cast<uint32_t>(n);
  zero_bytes(TW_TOP, static_cast<uint32_t>(n));
  ip += 5;
  TW_NEXT();
}
op_DROPN: {
  const int32_t n = rd_long(mem + ip + 1);
  if (n < 0 || uint64_t{sp} + static_cast<uint32_t>(n) > lim.pop_top) goto slow;
  sp += static_cast<uint32_t>(n);
  ip += 5;
  TW_NEXT();
}
op_DROP4:
  TW_NEED(4);
  sp += 4;
  ip += 1;
  TW_NEXT();
op_DROP8:
  TW_NEED(8);
  sp += 8;
  ip += 1;
  TW_NEXT();
op_DUP4:
  TW_NEED(4);
  TW_PUSH32(rd32(TW_TOP));
  ip += 1;
  TW_NEXT();
op_DUP8: {
  TW_NEED(8);
  TW_ROOM(8);
  const uint64_t d = rd64(TW_TOP);
  sp -= 8;
  wr64(TW_TOP, d);
  ip += 1;
  TW_NEXT();
}
op_SWAP44: {
  TW_NEED(8);
  const uint32_t y = rd32(TW_TOP), x = rd32(TW_TOP + 4);
  wr32(TW_TOP, x);
  wr32(TW_TOP + 4, y);
  ip += 1;
  TW_NEXT();
}
op_SWAP88: {
  TW_NEED(16);
  const uint64_t e = rd64(TW_TOP), d = rd64(TW_TOP + 8);
  wr64(TW_TOP, d);
  wr64(TW_TOP + 8, e);
  ip += 1;
  TW_NEXT();
}
op_SWAP48: {  // x d -- d x
  TW_NEED(12);
  const uint64_t d = rd64(TW_TOP);
  const uint32_t x = rd32(TW_TOP + 8);
  wr32(TW_TOP, x);
  wr64(TW_TOP + 4, d);
  ip += 1;
  TW_NEXT();
}
op_SWAP84: {  // d x -- x d
  TW_NEED(12);
  const uint32_t x = rd32(TW_TOP);
  const uint64_t d = rd64(TW_TOP + 4);
  wr64(TW_TOP, d);
  wr32(TW_TOP + 8, x);
  ip += 1;
  TW_NEXT();
}
op_LOAD8: {
  TW_NEED(4);
  const uint32_t a = rd32(TW_TOP);
  if (!fast_valid(a, 1)) goto slow;
  wr32(TW_TOP, mem[a]);
  ip += 1;
  TW_NEXT();
}
op_LOAD16: {
  TW_NEED(4);
  const uint32_t a = rd32(TW_TOP);
  if (!fast_valid(a, 2)) goto slow;
  int16_t v;
  std::memcpy(&v, mem + a, 2);
  wr32(TW_TOP, static_cast<uint32_t>(int32_t{v}));
  ip += 1;
  TW_NEXT();
}
op_LOAD32: {
  TW_NEED(4);
  const uint32_t a = rd32(TW_TOP);
  if (!fast_valid(a, 4)) goto slow;
  wr32(TW_TOP, rd32(mem + a));
  ip += 1;
  TW_NEXT();
}
op_LOAD64: {
  TW_NEED(4);
  TW_ROOM(4);
  const uint32_t a = rd32(TW_TOP);
  if (!fast_valid(a, 8)) goto slow;
  sp -= 4;
  wr64(TW_TOP, rd64(mem + a));
  ip += 1;
  TW_NEXT();
}
op_STORE8: {
  TW_NEED(8);
  const uint32_t a = rd32(TW_TOP + 4);
  if (!fast_valid(a, 1) || TW_WATCHED(a, 1)) goto slow;
  mem[a] = static_cast<uint8_t>(rd32(TW_TOP));
  sp += 8;
  ip += 1;
  TW_STATEMENT_END_AFTER();
  TW_NEXT();
}
op_STORE16: {
  TW_NEED(8);
  const uint32_t a = rd32(TW_TOP + 4);
  if (!fast_valid(a, 2) || TW_WATCHED(a, 2)) goto slow;
  std::memcpy(mem + a, TW_TOP, 2);
  sp += 8;
  ip += 1;
  TW_STATEMENT_END_AFTER();
  TW_NEXT();
}
op_STORE32: {
  TW_NEED(8);
  const uint32_t a = rd32(TW_TOP + 4);
  if (!fast_valid(a, 4) || TW_WATCHED(a, 4)) goto slow;
  wr32(mem + a, rd32(TW_TOP));
  sp += 8;
  ip += 1;
  TW_STATEMENT_END_AFTER();
  TW_NEXT();
}
op_STORE64: {
  TW_NEED(12);
  const uint32_t a = rd32(TW_TOP + 8);
  if (!fast_valid(a, 8) || TW_WATCHED(a, 8)) goto slow;
  wr64(mem + a, rd64(TW_TOP));
  sp += 12;
  ip += 1;
  TW_STATEMENT_END_AFTER();
  TW_NEXT();
}
op_CVTLS:
  TW_UNARY_4(int32_t, rd_long, wr_single, to_single(a))
op_CVTSL: {
  TW_NEED(4);
  const float a = rd_single(TW_TOP);
  wr32(TW_TOP, static_cast<uint32_t>(round_to_long(a)));
  ip += 1;
  TW_NEXT();
}
op_CVTLD: {
  TW_NEED(4);
  TW_ROOM(4);
  const int32_t a = static_cast<int32_t>(rd32(TW_TOP));
  sp -= 4;
  wr_double(TW_TOP, a);
  ip += 1;
  TW_NEXT();
}
op_CVTSD: {
  TW_NEED(4);
  TW_ROOM(4);
  const float a = rd_single(TW_TOP);
  sp -= 4;
  wr_double(TW_TOP, a);
  ip += 1;
  TW_NEXT();
}
op_CVTDL: {
  TW_NEED(8);
  const double a = rd_double(TW_TOP);
  sp += 4;
  wr32(TW_TOP, static_cast<uint32_t>(round_to_long(a)));
  ip += 1;
  TW_NEXT();
}
op_CVTDS: {
  TW_NEED(8);
  const double a = rd_double(TW_TOP);
  sp += 4;
  wr_single(TW_TOP, to_single(a));
  ip += 1;
  TW_NEXT();
}
op_ADDL: TW_BINARY_L(a + b)
op_SUBL: TW_BINARY_L(a - b)
op_MULL: TW_BINARY_L(a * b)
op_ANDL: TW_BINARY_L(a & b)
op_ORL: TW_BINARY_L(a | b)
op_XORL: TW_BINARY_L(a ^ b)
op_DIVL: {
  TW_NEED(8);
  const int32_t y = static_cast<int32_t>(rd32(TW_TOP));
  if (y == 0 || y == -1) goto slow;
  const int32_t x = static_cast<int32_t>(rd32(TW_TOP + 4));
  sp += 4;
  wr32(TW_TOP, static_cast<uint32_t>(x / y));
  ip += 1;
  TW_NEXT();
}
op_MODL: {
  TW_NEED(8);
  const int32_t y = static_cast<int32_t>(rd32(TW_TOP));
  if (y == 0 || y == -1) goto slow;
  const int32_t x = static_cast<int32_t>(rd32(TW_TOP + 4));
  sp += 4;
  wr32(TW_TOP, static_cast<uint32_t>(x % y));
  ip += 1;
  TW_NEXT();
}
op_ADDS: TW_BINARY_S(to_single(a + b))
op_SUBS: TW_BINARY_S(to_single(a - b))
op_MULS: TW_BINARY_S(to_single(a * b))
op_DIVS:
  TW_NEED(8);
  if (rd_single(TW_TOP) == 0) goto slow;
  TW_BINARY_S(to_single(a / b))
op_ADDD: TW_BINARY_D(double, add_double(a, b))
op_SUBD: TW_BINARY_D(double, sub_double(a, b))
op_MULD: TW_BINARY_D(double, mul_double(a, b))
op_DIVD:
  TW_NEED(16);
  if (rd_double(TW_TOP) == 0) goto slow;
  TW_BINARY_D(ldouble, to_double(a / b))
op_NEGL: TW_UNARY_4(uint32_t, rd32, wr32, 0u - a)
op_NEGS: TW_UNARY_4(float, rd_single, wr_single, -a)
op_NEGD: {
  TW_NEED(8);
  wr_double(TW_TOP, -rd_double(TW_TOP));
  ip += 1;
  TW_NEXT();
}
op_NOTL: TW_UNARY_4(uint32_t, rd32, wr32, ~a)
op_SIGNL:
  // A loop test multiplies by the step's sign at once.
  if (mem[ip + 1] == static_cast<uint8_t>(op::MULL) && sp + 8 <= lim.pop_top) {
    const bool negative = rd_long(TW_TOP) < 0;
    const uint32_t x = rd32(TW_TOP + 4);
    wr32(TW_TOP, negative ? 0xFFFFFFFFu : 1u);  // the sign stays below the stack, as MULL leaves it
    sp += 4;
    wr32(TW_TOP, negative ? 0u - x : x);
    ip += 2;
    TW_NEXT();
  }
  TW_UNARY_4(int32_t, rd_long, wr32, a < 0 ? 0xFFFFFFFFu : 1u)
op_SIGNS: TW_UNARY_4(float, rd_single, wr32, a < 0 ? 0xFFFFFFFFu : 1u)
op_SIGND: {
  TW_NEED(8);
  const double a = rd_double(TW_TOP);
  sp += 4;
  wr32(TW_TOP, a < 0 ? 0xFFFFFFFFu : 1u);
  ip += 1;
  TW_NEXT();
}
op_CMPL: {
  TW_NEED(8);
  const int32_t b = rd_long(TW_TOP), a = rd_long(TW_TOP + 4);
  sp += 4;
  TW_COMPARED(TW_CMP(a, b));
}
op_CMPS: {
  TW_NEED(8);
  const float b = rd_single(TW_TOP), a = rd_single(TW_TOP + 4);
  sp += 4;
  TW_COMPARED(TW_CMP(a, b));
}
op_CMPD: {
  TW_NEED(16);
  const double b = rd_double(TW_TOP), a = rd_double(TW_TOP + 8);
  sp += 12;
  TW_COMPARED(TW_CMP(a, b));
}
#define TW_TRUTH(test) TW_UNARY_4(int32_t, rd_long, wr32, (test) ? 0xFFFFFFFFu : 0u)
op_EQZ: TW_TRUTH(a == 0)
op_NEZ: TW_TRUTH(a != 0)
op_LTZ: TW_TRUTH(a < 0)
op_LEZ: TW_TRUTH(a <= 0)
op_GTZ: TW_TRUTH(a > 0)
op_GEZ: TW_TRUTH(a >= 0)
op_JMP: {
  TW_NEED(4);
  const uint32_t t = rd32(TW_TOP);
  if (!TW_IN_CODE(t)) goto slow;
  sp += 4;
  ip = t;
  TW_NEXT();
}
op_JZ: {
  TW_NEED(8);
  const uint32_t t = rd32(TW_TOP);
  if (rd32(TW_TOP + 4) == 0) {
    if (!TW_IN_CODE(t)) goto slow;
    ip = t;
  } else {
    ip += 1;
  }
  sp += 8;
  TW_NEXT();
}
op_JNZ: {
  TW_NEED(8);
  const uint32_t t = rd32(TW_TOP);
  if (rd32(TW_TOP + 4) != 0) {
    if (!TW_IN_CODE(t)) goto slow;
    ip = t;
  } else {
    ip += 1;
  }
  sp += 8;
  TW_NEXT();
}
op_CALL: {
  TW_NEED(4);
  const uint32_t t = rd32(TW_TOP);
  if (!TW_IN_CODE(t)) goto slow;
  wr32(TW_TOP, ip + 1);
  ip = t;
  TW_NEXT();
}
op_RET: {
  TW_NEED(4);
  const uint32_t t = rd32(TW_TOP);
  if (!TW_IN_CODE(t)) goto slow;
  sp += 4;
  ip = t;
  TW_NEXT();
}
op_RETN: {
  TW_NEED(4);
  const uint32_t t = rd32(TW_TOP);
  const int32_t n = static_cast<int32_t>(rd32(mem + ip + 1));
  if (!TW_IN_CODE(t) || n < 0 || uint64_t{sp} + 4 + static_cast<uint32_t>(n) > lim.pop_top) goto slow;
  sp += 4 + static_cast<uint32_t>(n);
  ip = t;
  TW_NEXT();
}
op_ENTER:
  TW_PUSH32(fp);
  fp = sp;
  ip += 1;
  TW_NEXT();
op_LEAVE:
  TW_NEED(4);
  fp = rd32(TW_TOP);
  sp += 4;
  ip += 1;
  TW_NEXT();
op_ESC: {
  int16_t number;
  std::memcpy(&number, mem + ip + 1, 2);
  ip += 3;
  if (number == ESC_STATEMENT_END) {
    statement_stack_depth = sp;
    if (attention == 0) TW_NEXT();
    TW_SYNC();
    vm.current = ip - 3;  // where a service's error is reported
    statement_end_slow();
  } else {
    // The common functions of a DOUBLE, as their escapes compute them.
    if ((number == ESC_SQR || number == ESC_SIN) && sp + 8 <= lim.pop_top) {
      const double x = rd_double(TW_TOP);
      wr_double(TW_TOP, number == ESC_SQR ? std::sqrt(x) : std::sin(x));
      TW_NEXT();
    }
    if (number == ESC_ARRAY_ELEMENT && sp + 8 <= lim.pop_top) {
      // The indices lie under the count and the descriptor; the address takes the first's place.
      const uint32_t descriptor = rd32(TW_TOP), k = rd32(TW_TOP + 4);
      uint32_t element;
      if (k - 1 < INLINE_DIMENSIONS && sp + 8 + 4 * k <= lim.pop_top &&
          element_address(mem, descriptor, k, TW_TOP + 8, element)) {
        sp += 4 + 4 * k;
        wr32(TW_TOP, element);
        TW_NEXT();
      }
    }
    TW_SYNC();
    vm.current = ip - 3;
    escape_dispatch(number);
  }
  TW_AFTER_ESCAPE();
}
fused_SERVICE:
  // Found when translating; the number and its place in the table stay as the code is.
  ip += 3;
  TW_SYNC();
  vm.current = ip - 3;
  escape_handlers[rec->a]();
  TW_AFTER_ESCAPE();

translate:
  // First run of this offset: its record is made and run. The last bytes of the code
  // (and the offset past them) stay with the reference step, whose fetches check.
  if (ip - lim.cs_base >= lim.cs_fast) {
    rec->kind = FUSED_BASE + static_cast<uint16_t>(fused::SLOW);
    rec->handler = handlers[rec->kind];
    goto slow;
  }
  *rec = translate_at(translation_scope{mem, xl.base, xl.size, xl.stack_lo, xl.stack_hi}, ip - lim.cs_base);
  if (numeric_loops != nullptr && mem[ip] == static_cast<uint8_t>(op::PUSH32)) {
    uint32_t index;
    if (numeric_loops->make(translation_scope{mem, xl.base, xl.size, xl.stack_lo, xl.stack_hi}, ip - lim.cs_base, index)) {
      rec->kind = FUSED_BASE + static_cast<uint16_t>(fused::NUMERIC_LOOP);
      rec->a = index;
    }
  }
  rec->handler = handlers[rec->kind];
  if (reads_afar(*rec)) xl.reads_afar = true;
  goto* kinds[rec->kind];

// The fused sequences. Each checks what can fail before it changes anything and
// otherwise hands the sequence's first instruction to the reference step. Each leaves
// the bytes below the stack as its instructions would, writing the last value of each
// slot. Absolute addresses in a record were checked when it was made.
fused_SLOW:
  goto slow;
fused_LOAD_ABS32:
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, rd32(mem + rec->a));
  ip += rec->size;
  TW_NEXT();
fused_LOAD_ABS16:
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, static_cast<uint32_t>(int32_t{rd16(mem + rec->a)}));
  ip += rec->size;
  TW_NEXT();
fused_LOAD_ABS64:
  TW_ROOM(8);
  sp -= 8;
  wr64(TW_TOP, rd64(mem + rec->a));
  ip += rec->size;
  TW_NEXT();
// A frame address may lie in the stack bytes the sequence writes: each value is read
// after the writes before it, as the instructions do.
fused_LOAD_FRAME32: {
  const uint32_t a = fp + rec->a;
  if (!fast_valid(a, 4)) goto slow;
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, a);
  wr32(TW_TOP, rd32(mem + a));
  ip += rec->size;
  TW_NEXT();
}
fused_LOAD_FRAME16: {
  const uint32_t a = fp + rec->a;
  if (!fast_valid(a, 2)) goto slow;
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, a);
  wr32(TW_TOP, static_cast<uint32_t>(int32_t{rd16(mem + a)}));
  ip += rec->size;
  TW_NEXT();
}
fused_LOAD_FRAME64: {
  const uint32_t a = fp + rec->a;
  if (!fast_valid(a, 8)) goto slow;
  TW_ROOM(8);
  wr32(TW_TOP - 4, a);
  sp -= 8;
  wr64(TW_TOP, rd64(mem + a));
  ip += rec->size;
  TW_NEXT();
}
fused_FRAME_DEREF32: {
  const uint32_t a = fp + rec->a;
  if (!fast_valid(a, 4)) goto slow;
  TW_ROOM(4);
  wr32(TW_TOP - 4, a);
  const uint32_t b = rd32(mem + a);
  if (!fast_valid(b, 4)) goto slow;
  sp -= 4;
  wr32(TW_TOP, b);
  wr32(TW_TOP, rd32(mem + b));
  ip += rec->size;
  TW_NEXT();
}
// x on top is stored at the frame address fp + a: the swap leaves x and the address behind.
#define TW_STORE_UNDER()                                  \
  const uint32_t at = fp + rec->a;                        \
  if (!fast_valid(at, 4) || TW_WATCHED(at, 4)) goto slow; \
  TW_NEED(4);                                             \
  TW_ROOM(4);                                             \
  const uint32_t v = rd32(TW_TOP);                        \
  wr32(TW_TOP - 4, v);                                    \
  wr32(TW_TOP, at);                                       \
  wr32(mem + at, v)
fused_FRAME_STORE_UNDER: {
  TW_STORE_UNDER();
  sp += 4;
  ip += rec->size;
  TW_NEXT();
}
fused_FRAME_COPY32: {
  const uint32_t a = fp + rec->a, b = fp + rec->b;
  if (!fast_valid(a, 4) || TW_WATCHED(a, 4) || !fast_valid(b, 4)) goto slow;
  TW_ROOM(8);
  wr32(TW_TOP - 4, a);
  wr32(TW_TOP - 8, b);
  const uint32_t v = rd32(mem + b);
  wr32(TW_TOP - 8, v);
  wr32(mem + a, v);
  ip += rec->size;
  TW_NEXT();
}
fused_CALL_FRAME_ARG:
  TW_ROOM(8);
  sp -= 8;
  wr32(TW_TOP + 4, fp + rec->a);
  wr32(TW_TOP, ip + rec->size);
  ip = rec->b;
  TW_NEXT();
// ENTER; RESERVE n: the caller's fp saved and n zero bytes of locals under it.
#define TW_ENTER(n_bytes)                            \
  const uint32_t n = (n_bytes);                      \
  if (sp < uint64_t{lim.push_lo} + 4 + n) goto slow; \
  sp -= 4;                                           \
  wr32(TW_TOP, fp);                                  \
  fp = sp;                                           \
  sp -= n;                                           \
  zero_bytes(TW_TOP, n)
fused_PROLOGUE: {
  TW_ENTER(rec->a);
  ip += rec->size;
  TW_STATEMENT_END_TAIL();
  TW_NEXT();
}
fused_EPILOGUE: {
  const uint32_t n = rec->a, m = rec->b;
  if (uint64_t{sp} + n + 8 + m > lim.pop_top) goto slow;
  const uint32_t saved_fp = rd32(TW_TOP + n), target = rd32(TW_TOP + n + 4);
  if (!TW_IN_CODE(target)) goto slow;
  fp = saved_fp;
  sp += n + 8 + m;
  ip = target;
  TW_NEXT();
}
// A reference parameter's value with a constant added or subtracted: FRAMEADDR, LOAD32,
// LOAD32, PUSHn, op. Each slot gets its last value, each read follows the writes before it.
#define TW_REF_K(expr)                   \
  {                                      \
    const uint32_t at = fp + rec->a;     \
    if (!fast_valid(at, 4)) goto slow;   \
    TW_ROOM(8);                          \
    wr32(TW_TOP - 4, at);                \
    const uint32_t p = rd32(mem + at);   \
    if (!fast_valid(p, 4)) goto slow;    \
    wr32(TW_TOP - 4, p);                 \
    const uint32_t a = rd32(mem + p);    \
    const uint32_t b = rec->b;           \
    sp -= 4;                             \
    wr32(TW_TOP - 4, b);                 \
    wr32(TW_TOP, (expr));                \
    ip += rec->size;                     \
    TW_NEXT();                           \
  }
fused_REF_K_ADD: TW_REF_K(a + b)
fused_REF_K_SUB: TW_REF_K(a - b)
#undef TW_REF_K
// A reference parameter compared with a constant, and the jump on it, from ip (its
// FRAMEADDR) to end; a check that fails hands ip to the reference step.
#define TW_BRANCH_REF_K(end)                                       \
  {                                                                \
    const uint32_t at = fp + rec->a;                               \
    cur = ip;                                                      \
    if (!TW_IN_STACK(at, 4) || sp < lim.push_lo + 8) goto slow_at; \
    wr32(TW_TOP - 4, at);                                          \
    const uint32_t p = rd32(mem + at);                             \
    if (!fast_valid(p, 4)) goto slow_at;                           \
    wr32(TW_TOP - 4, p);                                           \
    const int32_t a = rd_long(mem + p), b = static_cast<int32_t>(rec->b); \
    const int32_t cmp = a < b ? -1 : a > b ? 1 : 0;                \
    wr32(TW_TOP - 4, branch_truth(rec->c, cmp));                   \
    wr32(TW_TOP - 8, rec->d);                                      \
    if (branch_taken(rec->c, cmp)) {                               \
      ip = rec->d;                                                 \
      if (rec->e & BRANCH_END_AT_TARGET) {                         \
        ip += 3;                                                   \
        TW_STATEMENT_END_TAIL();                                   \
      }                                                            \
    } else {                                                       \
      ip = (end);                                                  \
      if (rec->e & BRANCH_END_AFTER) {                             \
        TW_STATEMENT_END_TAIL();                                   \
      }                                                            \
    }                                                              \
    TW_NEXT();                                                     \
  }
fused_BRANCH_REF_K:
  TW_BRANCH_REF_K(ip + rec->size)
fused_ENTRY_BRANCH_REF_K: {
  // PROLOGUE, then at once the IF on a parameter that begins most procedures.
  TW_ENTER(rec->f);
  ip += PROLOGUE_BYTES;
  statement_stack_depth = sp;
  if (attention != 0) {
    ip -= 3;  // the statement end's own way
    TW_NEXT();
  }
  TW_BRANCH_REF_K(ip + rec->size - PROLOGUE_BYTES)
}
#undef TW_BRANCH_REF_K
#undef TW_ENTER
// [FRAMEADDR f;] RESERVE e; a reference parameter plus or minus a constant, stored in
// frame slot c, whose address is passed to the procedure at d (ARG_CALL). Past the
// RESERVE, a check that fails hands the FRAMEADDR after it to the reference step.
#define TW_CALL_REF_K(lead, expr)                                                           \
  {                                                                                         \
    const uint32_t n = rec->e;                                                              \
    if (sp < uint64_t{lim.push_lo} + n + 8 + (lead ? 4 : 0)) goto slow;                     \
    if (lead) {                                                                             \
      sp -= 4;                                                                              \
      wr32(TW_TOP, fp + rec->f);                                                            \
    }                                                                                       \
    sp -= n;                                                                                \
    zero_bytes(TW_TOP, n);                                                                  \
    const uint32_t at = fp + rec->a, slot = fp + rec->c;                                    \
    cur = ip + (lead ? 10 : 5);                                                             \
    if (!TW_IN_STACK(at, 4) || !TW_IN_STACK(slot, 4)) goto slow_at;                         \
    wr32(TW_TOP - 4, at);                                                                   \
    const uint32_t p = rd32(mem + at);                                                      \
    if (!fast_valid(p, 4)) goto slow_at;                                                    \
    wr32(TW_TOP - 4, p);                                                                    \
    const uint32_t a = rd32(mem + p), b = rec->b;                                           \
    wr32(mem + slot, (expr));                                                               \
    wr32(TW_TOP - 4, slot);                                                                 \
    sp -= 8;                                                                                \
    wr32(TW_TOP, ip + rec->size);                                                           \
    ip = rec->d;                                                                            \
    TW_NEXT();                                                                              \
  }
fused_CALL_REF_K_ADD: TW_CALL_REF_K(false, a + b)
fused_CALL_REF_K_SUB: TW_CALL_REF_K(false, a - b)
fused_ADDR_CALL_REF_K_ADD: TW_CALL_REF_K(true, a + b)
fused_ADDR_CALL_REF_K_SUB: TW_CALL_REF_K(true, a - b)
#undef TW_CALL_REF_K
fused_ARG_CALL: {
  // The argument on top is stored in its frame slot, whose address is passed.
  TW_STORE_UNDER();
  wr32(TW_TOP, at);  // pushed again, over the stored value should the slot lie there
  sp -= 4;
  wr32(TW_TOP, ip + rec->size);
  ip = rec->b;
  TW_NEXT();
}
#undef TW_STORE_UNDER
// A frame slot to (fp + to_offset) gets the value of the reference parameter at
// fp + from_offset, as FRAMEADDR; FRAMEADDR; LOAD32; LOAD32; STORE32 leave it.
#define TW_COPY_REF(to_offset, from_offset)                                      \
  const uint32_t to = fp + (to_offset), from = fp + (from_offset);               \
  if (!TW_IN_STACK(to, 4) || !TW_IN_STACK(from, 4)) goto slow;                   \
  TW_ROOM(8);                                                                    \
  wr32(TW_TOP - 4, to);                                                          \
  wr32(TW_TOP - 8, from);                                                        \
  const uint32_t p = rd32(mem + from);                                           \
  if (!fast_valid(p, 4)) goto slow;                                              \
  wr32(TW_TOP - 8, p);                                                           \
  const uint32_t v = rd32(mem + p);                                              \
  wr32(TW_TOP - 8, v);                                                           \
  wr32(mem + to, v)
// A FUNCTION's end from ip (its FRAMEADDR): the result slot fp + to_offset gets slot
// fp + from_offset, then DROPN n; LEAVE; RETN m. A check that fails hands ip, or once
// the copy is done DROPN, to the reference step.
#define TW_RETURN32(to_offset, from_offset, n_bytes, m_bytes)                                          \
  {                                                                                                    \
    const uint32_t to = fp + (to_offset), from = fp + (from_offset), n = (n_bytes), m = (m_bytes);     \
    cur = ip;                                                                                          \
    if (!TW_IN_STACK(to, 4) || !TW_IN_STACK(from, 4) || sp < lim.push_lo + 8 ||                        \
        uint64_t{sp} + n + 8 + m > lim.pop_top)                                                        \
      goto slow_at;                                                                                    \
    wr32(TW_TOP - 4, to);                                                                              \
    wr32(TW_TOP - 8, from);                                                                            \
    const uint32_t v = rd32(mem + from);                                                               \
    wr32(TW_TOP - 8, v);                                                                               \
    wr32(mem + to, v);                                                                                 \
    const uint32_t saved_fp = rd32(TW_TOP + n), target = rd32(TW_TOP + n + 4);                         \
    if (!TW_IN_CODE(target)) {                                                                         \
      cur = ip + RETURN_COPY_BYTES;                                                                    \
      goto slow_at;                                                                                    \
    }                                                                                                  \
    fp = saved_fp;                                                                                     \
    sp += n + 8 + m;                                                                                   \
    ip = target;                                                                                       \
    TW_NEXT();                                                                                         \
  }
fused_COPY_REF32: {
  // A frame slot gets a reference parameter's value; then its statement end and jump.
  TW_COPY_REF(rec->a, rec->b);
  ip += rec->size;
  if (rec->d & COPY_STATEMENT_END) {
    statement_stack_depth = sp;
    if (attention != 0) {
      ip -= rec->d & COPY_JUMP ? STATEMENT_END_JUMP_BYTES : 3;  // the escape's own way, from the statement end
      TW_NEXT();
    }
  }
  if (rec->d & COPY_JUMP) {
    wr32(TW_TOP - 4, rec->e);
    ip = rec->e;
  }
  TW_NEXT();
}
fused_COPY_RETURN32: {
  // COPY_REF32, its statement end and jump, then the return there after its statement
  // end (the stack is as the first left it).
  TW_COPY_REF(rec->a, rec->b);
  ip += rec->size;
  statement_stack_depth = sp;
  if (attention != 0) {
    ip -= STATEMENT_END_JUMP_BYTES;
    TW_NEXT();
  }
  wr32(TW_TOP - 4, rec->e);
  ip = rec->e + 3;  // past the return's statement end, at the same depth with nothing due
  TW_RETURN32(rec->c, rec->d, rec->f & 0xFFFF, rec->f >> 16)
}
fused_RETURN32:
  // [statement end;] the result slot a gets slot b; DROPN c; LEAVE; RETN e.
  if (rec->d != 0) {
    statement_stack_depth = sp;
    if (attention != 0) goto slow;
    ip += 3;
  }
  TW_RETURN32(rec->a, rec->b, rec->c, rec->e)
// An integer operation and STORE32: the result in the left operand's slot and at the
// address under it.
#define TW_OP_STORE32(expr)                                         \
    TW_NEED(12);                                                    \
    const uint32_t target = rd32(TW_TOP + 8);                       \
    if (!fast_valid(target, 4) || TW_WATCHED(target, 4)) goto slow; \
    const uint32_t b = rd32(TW_TOP), a = rd32(TW_TOP + 4);          \
    const uint32_t r = (expr);                                      \
    wr32(TW_TOP + 4, r);                                            \
    wr32(mem + target, r);                                          \
    sp += 12
// The end of an assignment (STORE_ADD) that is a FUNCTION's last, its d statement ends
// and the return.
#define TW_STORE_RETURN(expr)                                       \
  {                                                                 \
    TW_OP_STORE32(expr);                                            \
    ip += 2;                                                        \
    statement_stack_depth = sp;  /* each statement end's, at one depth */ \
    if (attention != 0) TW_NEXT();                                  \
    ip += 3 * rec->d;                                               \
    TW_RETURN32(rec->a, rec->b, rec->c, rec->e)                     \
  }
fused_STORE_RETURN_ADD: TW_STORE_RETURN(a + b)
fused_STORE_RETURN_SUB: TW_STORE_RETURN(a - b)
fused_STORE_RETURN_MUL: TW_STORE_RETURN(a * b)
#undef TW_STORE_RETURN
#undef TW_RETURN32
#undef TW_COPY_REF
// DOUBLE operands: each operation keeps its long double intermediate and rounding.
#define TW_VARD_STORED(expr)                                        \
  {                                                                 \
    TW_NEED(12);                                                    \
    TW_ROOM(8);                                                     \
    const uint32_t target = rd32(TW_TOP + 8);                       \
    if (!fast_valid(target, 8) || TW_WATCHED(target, 8)) goto slow; \
    const uint64_t bits = rd64(mem + rec->a);                       \
    const double a = rd_double(TW_TOP), b = rd_double(mem + rec->a); \
    wr64(TW_TOP - 8, bits);                                         \
    wr_double(TW_TOP, expr);                                        \
    std::memcpy(mem + target, TW_TOP, 8);                           \
    sp += 12;                                                       \
    ip += rec->size;                                                \
    TW_STATEMENT_END_TAIL();                                        \
    TW_NEXT();                                                      \
  }
#define TW_KD_VARD(expr)                                                                  \
  {                                                                                       \
    TW_ROOM(16);                                                                          \
    const uint64_t bits = rd64(mem + rec->a);                                             \
    const double a = static_cast<int32_t>(rec->b), b = rd_double(mem + rec->a);           \
    sp -= 8;                                                                              \
    wr64(TW_TOP - 8, bits);                                                               \
    wr_double(TW_TOP, expr);                                                              \
    ip += rec->size;                                                                      \
    TW_NEXT();                                                                            \
  }
// a = b op c: the address, both operands and the result as the instructions leave them.
#define TW_ADDR_VARD_VARD(expr, store)                                  \
  {                                                                     \
    TW_ROOM(20);                                                        \
    const uint64_t bits = rd64(mem + rec->c);                           \
    const double a = rd_double(mem + rec->b), b = rd_double(mem + rec->c); \
    wr32(TW_TOP - 4, rec->a);                                           \
    wr64(TW_TOP - 20, bits);                                            \
    wr_double(TW_TOP - 12, expr);                                       \
    ip += rec->size;                                                    \
    if (store) {                                                        \
      std::memcpy(mem + rec->a, TW_TOP - 12, 8);                        \
      TW_STATEMENT_END_TAIL();                                          \
    } else {                                                            \
      sp -= 12;                                                         \
    }                                                                   \
    TW_NEXT();                                                          \
  }
fused_ADDR_VARD_VARD_ADD: TW_ADDR_VARD_VARD(add_double(a, b), false)
fused_ADDR_VARD_VARD_SUB: TW_ADDR_VARD_VARD(sub_double(a, b), false)
fused_ADDR_VARD_VARD_MUL: TW_ADDR_VARD_VARD(mul_double(a, b), false)
fused_ASSIGND_ADD: TW_ADDR_VARD_VARD(add_double(a, b), true)
fused_ASSIGND_SUB: TW_ADDR_VARD_VARD(sub_double(a, b), true)
fused_ASSIGND_MUL: TW_ADDR_VARD_VARD(mul_double(a, b), true)
#undef TW_ADDR_VARD_VARD
fused_VARD_STORED_ADD: TW_VARD_STORED(add_double(a, b))
fused_VARD_STORED_SUB: TW_VARD_STORED(sub_double(a, b))
fused_VARD_STORED_MUL: TW_VARD_STORED(mul_double(a, b))
fused_KD_VARD_ADD: TW_KD_VARD(add_double(a, b))
fused_KD_VARD_SUB: TW_KD_VARD(sub_double(a, b))
fused_KD_VARD_MUL: TW_KD_VARD(mul_double(a, b))
#undef TW_VARD_STORED
#undef TW_KD_VARD
fused_VAR_K_TEST: {
  TW_ROOM(8);
  const int32_t a = rd_long(mem + rec->a), b = static_cast<int32_t>(rec->b);
  wr32(TW_TOP - 8, rec->b);
  sp -= 4;
  wr32(TW_TOP, branch_truth(rec->c, a < b ? -1 : a > b ? 1 : 0));
  ip += rec->size;
  TW_NEXT();
}
fused_KD_TEST: {
  // The constant, made a DOUBLE, stays below the stack; a NaN compares as equal.
  TW_NEED(8);
  TW_ROOM(8);
  const double a = rd_double(TW_TOP), b = static_cast<int32_t>(rec->b);
  wr_double(TW_TOP - 8, b);
  sp += 4;
  wr32(TW_TOP, branch_truth(rec->c, a < b ? -1 : a > b ? 1 : 0));
  ip += rec->size;
  TW_NEXT();
}
fused_AND_JUMP: {
  TW_NEED(8);
  const uint32_t v = rd32(TW_TOP) & rd32(TW_TOP + 4);
  wr32(TW_TOP + 4, v);
  wr32(TW_TOP, rec->d);
  sp += 8;
  TW_JUMP_OR_ON((v != 0) == (rec->c != 0), rec->e & BRANCH_END_AFTER);
}
// Chains of DOUBLE operations: the stack keeps the target address, the result and the
// last operand's bits, as the instructions leave them.
#define TW_ASSIGND_CHAIN(result, last)         \
  {                                            \
    TW_ROOM(20);                               \
    const double r = (result);                 \
    wr32(TW_TOP - 4, rec->a);                  \
    wr64(TW_TOP - 20, rd64(mem + rec->last));  \
    wr_double(TW_TOP - 12, r);                 \
    std::memcpy(mem + rec->a, TW_TOP - 12, 8); \
    ip += rec->size;                           \
    TW_STATEMENT_END_TAIL();                   \
    TW_NEXT();                                 \
  }
#define TW_V(field) rd_double(mem + rec->field)
#define TW_OP(n, x, y) double_op(rec->f >> (2 * (n)) & 3, (x), (y))
#define TW_K constant_op(rec->f & 3, static_cast<int32_t>(rec->e), rd_double(mem + rec->b))
fused_ASSIGND_CHAIN2: TW_ASSIGND_CHAIN(TW_OP(1, TW_OP(0, TW_V(b), TW_V(c)), TW_V(d)), d)
fused_ASSIGND_CHAIN3: TW_ASSIGND_CHAIN(TW_OP(2, TW_OP(1, TW_OP(0, TW_V(b), TW_V(c)), TW_V(d)), TW_V(e)), e)
fused_ASSIGND_K_CHAIN1: TW_ASSIGND_CHAIN(TW_K, b)
fused_ASSIGND_K_CHAIN2: TW_ASSIGND_CHAIN(TW_OP(1, TW_K, TW_V(c)), c)
fused_ASSIGND_K_CHAIN3: TW_ASSIGND_CHAIN(TW_OP(2, TW_OP(1, TW_K, TW_V(c)), TW_V(d)), d)
#undef TW_ASSIGND_CHAIN
#undef TW_V
#undef TW_OP
#undef TW_K
// A DOUBLE compared, its zero test, maybe ANDed with the truth beneath, and the jump:
// the right operand stays below the stack, beside what is left of the left one.
#define TW_DTEST_JUMP(left, right)                                    \
  {                                                                   \
    const bool with_and = rec->c & DTEST_AND;                         \
    TW_ROOM(16);                                                      \
    if (with_and) TW_NEED(4);                                         \
    const double x = (left), y = (right);                             \
    uint32_t v = branch_truth(rec->c, x < y ? -1 : x > y ? 1 : 0);    \
    wr_double(TW_TOP - 16, y);                                        \
    wr_double(TW_TOP - 8, x);                                         \
    if (with_and) {                                                   \
      v &= rd32(TW_TOP);                                              \
      wr32(TW_TOP, v);                                                \
      wr32(TW_TOP - 4, rec->d);                                       \
      sp += 4;                                                        \
    } else {                                                          \
      wr32(TW_TOP - 4, v);                                            \
      wr32(TW_TOP - 8, rec->d);                                       \
    }                                                                 \
    TW_JUMP_OR_ON((v != 0) == ((rec->c & DTEST_JUMP_IF_TRUE) != 0),   \
                  rec->c & DTEST_STATEMENT_END);                      \
  }
fused_DTEST_JUMP:
  TW_DTEST_JUMP(double_op(rec->c >> DTEST_OPERATION_SHIFT & 3, rd_double(mem + rec->a), rd_double(mem + rec->b)),
                std::bit_cast<double>(uint64_t{rec->f} << 32 | rec->e))
fused_DCOMPARE_JUMP:
  TW_DTEST_JUMP(rd_double(mem + rec->a),
                rec->b != 0 ? rd_double(mem + rec->b) : std::bit_cast<double>(uint64_t{rec->f} << 32 | rec->e))
#undef TW_DTEST_JUMP
fused_ASSIGND_RATIO: {
  // As CVTLS, CVTLS and DIVS compute it, then made a DOUBLE.
  TW_ROOM(12);
  const ldouble b = to_single(rd_long(mem + rec->b)), c = to_single(static_cast<int32_t>(rec->c));
  wr32(TW_TOP - 4, rec->a);
  wr_double(TW_TOP - 12, to_single(b / c));
  std::memcpy(mem + rec->a, TW_TOP - 12, 8);
  ip += rec->size;
  TW_STATEMENT_END_TAIL();
  TW_NEXT();
}
fused_ASSIGND_CONSTANT: {
  TW_ROOM(12);
  const uint64_t bits = uint64_t{rec->c} << 32 | rec->b;
  wr32(TW_TOP - 4, rec->a);
  wr64(TW_TOP - 12, bits);
  wr64(mem + rec->a, bits);
  ip += rec->size;
  TW_STATEMENT_END_TAIL();
  TW_NEXT();
}
fused_VARD_FUNCTION: {
  // As the escapes compute them.
  TW_ROOM(8);
  const double x = rd_double(mem + rec->a);
  sp -= 8;
  wr_double(TW_TOP, rec->c == 0 ? std::sqrt(x) : std::sin(x));
  ip += rec->size;
  TW_NEXT();
}
fused_COUNT_DTEST_JUMP: {
  // VAR_K_TEST's constant and truth, then the DOUBLE test's operands and their AND over
  // them, as the instructions leave the bytes below the stack.
  TW_ROOM(20);
  const uint32_t c = rec->c;
  const int32_t count = rd_long(mem + rec->a), limit = static_cast<int32_t>(c) >> COUNT_CONSTANT_SHIFT;
  const uint32_t counted = (c >> ((count < limit ? -1 : count > limit ? 1 : 0) + COUNT_TRUTH_SHIFT)) & 1;
  const double x = double_op(c >> COUNT_OPERATION_SHIFT & 3, rd_double(mem + rec->b), rd_double(mem + rec->e));
  const double y = static_cast<int32_t>(rec->f);
  const uint32_t v = branch_truth(c, x < y ? -1 : x > y ? 1 : 0) & (0u - counted);
  wr_double(TW_TOP - 20, y);
  wr32(TW_TOP - 12, static_cast<uint32_t>(std::bit_cast<uint64_t>(x)));
  wr32(TW_TOP - 8, rec->d);
  wr32(TW_TOP - 4, v);
  TW_JUMP_OR_ON((v != 0) == ((c & DTEST_JUMP_IF_TRUE) != 0), c & DTEST_STATEMENT_END);
}
fused_ADDR_LOAD32:
  TW_ROOM(8);
  sp -= 8;
  wr32(TW_TOP + 4, rec->a);
  wr32(TW_TOP, rd32(mem + rec->b));
  ip += rec->size;
  TW_NEXT();

// variable op constant, variable op variable, top op variable.
#define TW_VAR_WITH(operand, expr)         \
  {                                        \
    TW_ROOM(8);                            \
    const uint32_t a = rd32(mem + rec->a); \
    const uint32_t b = (operand);          \
    wr32(TW_TOP - 8, b);                   \
    sp -= 4;                               \
    wr32(TW_TOP, (expr));                  \
    ip += rec->size;                       \
    TW_NEXT();                             \
  }
#define TW_TOP_VAR(expr)                   \
  {                                        \
    TW_NEED(4);                            \
    TW_ROOM(4);                            \
    const uint32_t a = rd32(TW_TOP);       \
    const uint32_t b = rd32(mem + rec->a); \
    wr32(TW_TOP - 4, b);                   \
    wr32(TW_TOP, (expr));                  \
    ip += rec->size;                       \
    TW_NEXT();                             \
  }
fused_VAR_K_ADD: TW_VAR_WITH(rec->b, a + b)
fused_VAR_K_SUB: TW_VAR_WITH(rec->b, a - b)
fused_VAR_K_MUL: TW_VAR_WITH(rec->b, a * b)
fused_VAR_K_DIV: TW_VAR_WITH(rec->b, static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b)))
fused_VAR_K_MOD: TW_VAR_WITH(rec->b, static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(b)))
fused_VAR_VAR_ADD: TW_VAR_WITH(rd32(mem + rec->b), a + b)
fused_VAR_VAR_SUB: TW_VAR_WITH(rd32(mem + rec->b), a - b)
fused_VAR_VAR_MUL: TW_VAR_WITH(rd32(mem + rec->b), a * b)
fused_TOP_VAR_ADD: TW_TOP_VAR(a + b)
fused_TOP_VAR_SUB: TW_TOP_VAR(a - b)
fused_TOP_VAR_MUL: TW_TOP_VAR(a * b)

// a = b op c, then nothing, the statement end or a jump.
// A jump after the statement end waits while the end goes its slow way.
#define TW_ASSIGN(operand, expr)                                \
  {                                                             \
    TW_ROOM(12);                                                \
    const uint32_t a = rd32(mem + rec->b), b = (operand);       \
    const uint32_t r = (expr);                                  \
    wr32(TW_TOP - 12, b);                                       \
    wr32(TW_TOP - 8, r);                                        \
    wr32(mem + rec->a, r);                                      \
    wr32(TW_TOP - 4, rec->a);                                   \
    if (rec->d == TAIL_JUMP) {                                  \
      wr32(TW_TOP - 4, rec->e);                                 \
      ip = rec->e;                                              \
    } else if (rec->d == TAIL_STATEMENT_END_JUMP) {             \
      statement_stack_depth = sp;                               \
      if (attention != 0) {                                     \
        ip += rec->size - STATEMENT_END_JUMP_BYTES;             \
      } else {                                                  \
        wr32(TW_TOP - 4, rec->e);                               \
        ip = rec->e;                                            \
      }                                                         \
    } else {                                                    \
      ip += rec->size;                                          \
      if (rec->d == TAIL_STATEMENT_END) {                       \
        TW_STATEMENT_END_TAIL();                                \
      }                                                         \
    }                                                           \
    TW_NEXT();                                                  \
  }
fused_ASSIGN_K_ADD: TW_ASSIGN(rec->c, a + b)
fused_ASSIGN_K_SUB: TW_ASSIGN(rec->c, a - b)
fused_ASSIGN_V_ADD: TW_ASSIGN(rd32(mem + rec->c), a + b)
fused_ASSIGN_V_SUB: TW_ASSIGN(rd32(mem + rec->c), a - b)
fused_NUMERIC_LOOP: {
  // Made only while the services are there, which they stay.
  const uint32_t to = numeric_loops->run(mem, rec->a, sp, sp - lim.push_lo);
  if (to == 0) goto slow;
  ip = to;
  statement_stack_depth = sp;  // the same at every statement end of the loop
  TW_NEXT();
}
fused_COUNTED_ASSIGN: {
  TW_ROOM(20);
  const uint32_t body = ip;
  ip = run_counted_assign(mem, *rec, body, sp);
  if (ip == body) goto slow;
  statement_stack_depth = sp;  // at each statement end of the loop alike, and one was passed
  TW_NEXT();
}

// Compare, zero test and conditional jump: the truth value and the target stay below
// the stack.
#define TW_BRANCH(depth, a_value, b_value)                    \
  {                                                           \
    const int32_t a = static_cast<int32_t>(a_value);          \
    const int32_t b = static_cast<int32_t>(b_value);          \
    const int32_t cmp = a < b ? -1 : a > b ? 1 : 0;           \
    wr32(TW_TOP + (depth) - 4, branch_truth(rec->c, cmp));    \
    wr32(TW_TOP + (depth) - 8, rec->d);                       \
    sp += (depth);                                            \
    TW_JUMP_OR_ON(branch_taken(rec->c, cmp), rec->c & BRANCH_STATEMENT_END); \
  }
fused_BRANCH_VAR_K:
  TW_ROOM(8);
  TW_BRANCH(0, rd32(mem + rec->a), rec->b)
fused_BRANCH_VAR_VAR:
  TW_ROOM(8);
  TW_BRANCH(0, rd32(mem + rec->a), rd32(mem + rec->b))
fused_BRANCH_TOP_K:
  TW_NEED(4);
  TW_ROOM(4);
  TW_BRANCH(4, rd32(TW_TOP), rec->b)
fused_BRANCH_TOP_VAR:
  TW_NEED(4);
  TW_ROOM(4);
  TW_BRANCH(4, rd32(TW_TOP), rd32(mem + rec->b))

// (counter - limit) * SIGN(step) > 0 leaves the loop; else the statement end follows.
// The variables are INTEGER when narrow.
#define TW_FOR_TEST(narrow)                                                                          \
  {                                                                                                  \
    TW_ROOM(8);                                                                                      \
    const uint32_t difference = rd_sized(mem + rec->a, narrow) - rd_sized(mem + rec->b, narrow);     \
    const uint32_t signed_difference =                                                               \
        static_cast<int32_t>(rd_sized(mem + rec->c, narrow)) < 0 ? 0u - difference : difference;     \
    const bool done = static_cast<int32_t>(signed_difference) > 0;                                   \
    wr32(TW_TOP - 4, done ? 0xFFFFFFFFu : 0u);                                                       \
    wr32(TW_TOP - 8, rec->d);                                                                        \
    TW_JUMP_OR_ON(done, true);                                                                       \
  }
fused_FOR_TEST: TW_FOR_TEST(false)
fused_FOR_TEST16: TW_FOR_TEST(true)
#undef TW_FOR_TEST

// The counter steps and the loop's test follows, reading the variables afresh; the
// room for 12 bytes was tested.
#define TW_COUNTED_NEXT(counter_variable, step_variable, limit_variable, exit, body) \
  TW_SIZED_COUNTED_NEXT(false, counter_variable, step_variable, limit_variable, exit, body)
#define TW_SIZED_COUNTED_NEXT(narrow, counter_variable, step_variable, limit_variable, exit, body) \
  {                                                                                 \
    const uint32_t step = rd_sized(mem + (step_variable), narrow);                  \
    const uint32_t counter = rd_sized(mem + (counter_variable), narrow) + step;     \
    wr32(TW_TOP - 12, step);                                                        \
    wr_sized(mem + (counter_variable), counter, narrow);                            \
    const uint32_t difference =                                                     \
        rd_sized(mem + (counter_variable), narrow) - rd_sized(mem + (limit_variable), narrow); \
    const uint32_t signed_difference =                                              \
        static_cast<int32_t>(rd_sized(mem + (step_variable), narrow)) < 0 ? 0u - difference : difference; \
    const bool done = static_cast<int32_t>(signed_difference) > 0;                  \
    wr32(TW_TOP - 4, done ? 0xFFFFFFFFu : 0u);                                      \
    wr32(TW_TOP - 8, exit);                                                         \
    if (done) {                                                                     \
      ip = (exit);                                                                  \
    } else {                                                                        \
      ip = (body);                                                                  \
      TW_STATEMENT_END_TAIL();                                                      \
    }                                                                               \
    TW_NEXT();                                                                      \
  }
fused_FOR_NEXT:
  TW_ROOM(12);
  TW_COUNTED_NEXT(rec->a, rec->b, rec->c, rec->d, rec->e)
fused_FOR_NEXT16:
  TW_ROOM(12);
  TW_SIZED_COUNTED_NEXT(true, rec->a, rec->b, rec->c, rec->d, rec->e)

// One-index array elements: the index from a variable (pushed first) or on top, then
// 1 and the descriptor; the element's address or value takes the index's place.
#define TW_ELEMENT1(index_slot, load, sp_change)                                          \
  {                                                                                       \
    const uint32_t descriptor = rd32(mem + rec->b);                                       \
    wr32(index_slot - 4, 1);                                                              \
    wr32(index_slot - 8, descriptor);                                                     \
    uint32_t element;                                                                     \
    if (!element_address(mem, descriptor, 1, index_slot, element)) goto slow;             \
    if (load == 2 && !fast_valid(element, 2)) goto slow;                                  \
    if (load == 4 && !fast_valid(element, 4)) goto slow;                                  \
    wr32(index_slot, element);                                                            \
    if (load == 2) wr32(index_slot, static_cast<uint32_t>(int32_t{rd16(mem + element)})); \
    if (load == 4) wr32(index_slot, rd32(mem + element));                                 \
    sp -= (sp_change);                                                                    \
    ip += rec->size;                                                                      \
    TW_NEXT();                                                                            \
  }
#define TW_ELEMENT1_OF_VARIABLE(load)     \
  {                                       \
    TW_ROOM(12);                          \
    wr32(TW_TOP - 4, rd32(mem + rec->a)); \
    TW_ELEMENT1(TW_TOP - 4, load, 4)      \
  }
#define TW_ELEMENT1_OF_TOP(load) \
  {                              \
    TW_NEED(4);                  \
    TW_ROOM(8);                  \
    TW_ELEMENT1(TW_TOP, load, 0) \
  }
fused_ELEMENT1: TW_ELEMENT1_OF_VARIABLE(0)
fused_ELEMENT1_LOAD16: TW_ELEMENT1_OF_VARIABLE(2)
fused_ELEMENT1_LOAD32: TW_ELEMENT1_OF_VARIABLE(4)
fused_ELEMENT1_TOP: TW_ELEMENT1_OF_TOP(0)
fused_ELEMENT1_TOP_LOAD16: TW_ELEMENT1_OF_TOP(2)
fused_ELEMENT1_TOP_LOAD32: TW_ELEMENT1_OF_TOP(4)

// Elements by variable indices, pushed from index_slot down; element gets the address,
// which takes the first index's slot (the count and descriptor stay below it).
#define TW_ELEMENT_ADDRESS(index_slot, k, descriptor_variable)                              \
  const uint32_t descriptor = rd32(mem + (descriptor_variable));                            \
  wr32((index_slot) - 4 * (k), k);                                                          \
  wr32((index_slot) - 4 * (k) - 4, descriptor);                                             \
  uint32_t element;                                                                         \
  if (!element_address(mem, descriptor, k, (index_slot) - 4 * ((k) - 1), element)) goto slow; \
  wr32(index_slot, element)
// The value of n (0, 2, 4 or 8) bytes at the element, sign-extended, into its slot (an
// 8-byte value the slot and the one below), and the stack pointer after it.
#define TW_ELEMENT_VALUE(slot, n)                                                              \
  if ((n) != 0) {                                                                              \
    if (!fast_valid(element, n)) goto slow;                                                    \
    if ((n) == 8) wr64((slot) - 4, rd64(mem + element));                                       \
    else wr32(slot, (n) == 2 ? static_cast<uint32_t>(int32_t{rd16(mem + element)}) : rd32(mem + element)); \
  }                                                                                            \
  sp -= (n) == 8 ? 8 : 4
#define TW_ELEMENT1_PLUS(n)                                  \
  {                                                          \
    TW_ROOM(12);                                             \
    wr32(TW_TOP - 4, rd32(mem + rec->a) + rec->c);           \
    TW_ELEMENT_ADDRESS(TW_TOP - 4, 1, rec->b);               \
    TW_ELEMENT_VALUE(TW_TOP - 4, n);                         \
    ip += rec->size;                                         \
    TW_NEXT();                                               \
  }
#define TW_ELEMENT2(n)                                       \
  {                                                          \
    TW_ROOM(16);                                             \
    wr32(TW_TOP - 4, rd32(mem + rec->a));                    \
    wr32(TW_TOP - 8, rd32(mem + rec->b));                    \
    TW_ELEMENT_ADDRESS(TW_TOP - 4, 2, rec->c);               \
    TW_ELEMENT_VALUE(TW_TOP - 4, n);                         \
    ip += rec->size;                                         \
    TW_NEXT();                                               \
  }
fused_ELEMENT1_LOAD64: {
  TW_ROOM(12);
  wr32(TW_TOP - 4, rd32(mem + rec->a));
  TW_ELEMENT_ADDRESS(TW_TOP - 4, 1, rec->b);
  TW_ELEMENT_VALUE(TW_TOP - 4, 8);
  ip += rec->size;
  TW_NEXT();
}
fused_ELEMENT1_PLUS: TW_ELEMENT1_PLUS(0)
fused_ELEMENT1_PLUS_LOAD16: TW_ELEMENT1_PLUS(2)
fused_ELEMENT1_PLUS_LOAD32: TW_ELEMENT1_PLUS(4)
fused_ELEMENT1_PLUS_LOAD64: TW_ELEMENT1_PLUS(8)
fused_ELEMENT2: TW_ELEMENT2(0)
fused_ELEMENT2_LOAD16: TW_ELEMENT2(2)
fused_ELEMENT2_LOAD32: TW_ELEMENT2(4)
fused_ELEMENT2_LOAD64: TW_ELEMENT2(8)

// A record's field: its address pushed (the offset stays below it) or its value.
#define TW_FIELD(load)                                                             \
  {                                                                                \
    TW_ROOM(8);                                                                    \
    wr32(TW_TOP - 8, rec->b);                                                      \
    if (load == 0) wr32(TW_TOP - 4, rec->a);                                       \
    if (load == 2) wr32(TW_TOP - 4, static_cast<uint32_t>(int32_t{rd16(mem + rec->a)})); \
    if (load == 4) wr32(TW_TOP - 4, rd32(mem + rec->a));                           \
    sp -= 4;                                                                       \
    ip += rec->size;                                                               \
    TW_NEXT();                                                                     \
  }
#define TW_OFFSET(load)                                                            \
  {                                                                                \
    TW_NEED(4);                                                                    \
    TW_ROOM(4);                                                                    \
    const uint32_t address = rd32(TW_TOP) + rec->b;                                \
    if (load != 0 && !fast_valid(address, load)) goto slow;                        \
    wr32(TW_TOP - 4, rec->b);                                                      \
    wr32(TW_TOP, address);                                                         \
    if (load == 2) wr32(TW_TOP, static_cast<uint32_t>(int32_t{rd16(mem + address)})); \
    if (load == 4) wr32(TW_TOP, rd32(mem + address));                              \
    ip += rec->size;                                                               \
    TW_NEXT();                                                                     \
  }
fused_FIELD: TW_FIELD(0)
fused_FIELD_LOAD16: TW_FIELD(2)
fused_FIELD_LOAD32: TW_FIELD(4)
fused_OFFSET: TW_OFFSET(0)
fused_OFFSET_LOAD16: TW_OFFSET(2)
fused_OFFSET_LOAD32: TW_OFFSET(4)
#undef TW_FIELD
#undef TW_OFFSET

// a(i) = constant: the constant stays below the element's address.
#define TW_ELEMENT1_STORE_K_ONLY(n, value_bytes)                           \
  TW_ROOM(12);                                                             \
  wr32(TW_TOP - 4, rd32(mem + rec->a));                                    \
  TW_ELEMENT_ADDRESS(TW_TOP - 4, 1, rec->b);                               \
  if (!fast_valid(element, n) || TW_WATCHED(element, n)) goto slow;        \
  wr32(TW_TOP - 8, rec->c);                                                \
  std::memcpy(mem + element, value_bytes, n)
#define TW_ELEMENT1_STORE_K(n, value_bytes)                                \
  {                                                                        \
    TW_ELEMENT1_STORE_K_ONLY(n, value_bytes);                              \
    TW_ON(rec->d == TAIL_STATEMENT_END);                                   \
  }
fused_ELEMENT1_STORE_K16: {
  const uint16_t k = static_cast<uint16_t>(rec->c);
  TW_ELEMENT1_STORE_K(2, &k)
}
fused_ELEMENT1_STORE_K32: TW_ELEMENT1_STORE_K(4, &rec->c)

// An element's value stored at the address on top: target = a(i).
#define TW_ELEMENT1_MOVE(n)                                              \
  {                                                                      \
    TW_NEED(4);                                                          \
    TW_ROOM(12);                                                         \
    const uint32_t target = rd32(TW_TOP);                                \
    if (!fast_valid(target, n) || TW_WATCHED(target, n)) goto slow;      \
    wr32(TW_TOP - 4, rd32(mem + rec->a));                                \
    TW_ELEMENT_ADDRESS(TW_TOP - 4, 1, rec->b);                           \
    TW_ELEMENT_VALUE(TW_TOP - 4, n);                                     \
    std::memcpy(mem + target, TW_TOP, n);                                \
    sp += 8;                                                             \
    TW_ON(rec->d == TAIL_STATEMENT_END);                                 \
  }
fused_ELEMENT1_MOVE16: TW_ELEMENT1_MOVE(2)
fused_ELEMENT1_MOVE32: TW_ELEMENT1_MOVE(4)

// An element compared with a constant or a variable, and the jump on it.
#define TW_ELEMENT1_BRANCH(n, operand)                                   \
  {                                                                      \
    TW_ROOM(12);                                                         \
    wr32(TW_TOP - 4, rd32(mem + rec->a));                                \
    TW_ELEMENT_ADDRESS(TW_TOP - 4, 1, rec->b);                           \
    TW_ELEMENT_VALUE(TW_TOP - 4, n);                                     \
    TW_BRANCH(4, rd32(TW_TOP), operand)                                  \
  }
fused_ELEMENT1_BRANCH16_K: TW_ELEMENT1_BRANCH(2, rec->e)
fused_ELEMENT1_BRANCH32_K: TW_ELEMENT1_BRANCH(4, rec->e)
fused_ELEMENT1_BRANCH16_VAR: TW_ELEMENT1_BRANCH(2, rd32(mem + rec->e))
fused_ELEMENT1_BRANCH32_VAR: TW_ELEMENT1_BRANCH(4, rd32(mem + rec->e))

// a(i) = constant as the whole body of a counted loop on i, then its NEXT. The loop's
// body starts at this record; the statement end between the two comes first. After the
// first pass, while the elements lie apart from everything the loop reads (descriptor,
// loop variables, stack, code), the passes run here with the descriptor and the limit
// read once; each leaves the stack bytes as the last, so they are written at the end.
// The statement end before each pass is tested; the one after its store is not, which
// only a signal could tell, as arriving a pass later.
#define TW_ELEMENT1_STORE_K_NEXT(n, value_bytes)                                          \
  {                                                                                       \
    TW_ELEMENT1_STORE_K_ONLY(n, value_bytes);                                             \
    statement_stack_depth = sp;                                                           \
    if (attention != 0) {                                                                 \
      ip += rec->size - FOR_NEXT_BYTES - 3;                                               \
      TW_NEXT();                                                                          \
    }                                                                                     \
    const uint32_t step = rd32(mem + rec->e);                                             \
    wr32(TW_TOP - 12, step);                                                              \
    wr32(mem + rec->a, rd32(mem + rec->a) + step);                                        \
    uint32_t counter = rd32(mem + rec->a);                                                \
    const bool down = rd_long(mem + rec->e) < 0;                                          \
    uint32_t difference = counter - rd32(mem + rec->f);                                   \
    wr32(TW_TOP - 8, rec->d);                                                             \
    steady_array array;                                                                   \
    if (static_cast<int32_t>(down ? 0u - difference : difference) <= 0 &&                 \
        steady_array1(mem, descriptor, n, array) &&                                       \
        array_clear(array, descriptor, lim.push_lo, lim.stack_room) &&                   \
        disjoint(array.data, array.end - array.data, rec->a, 4) &&                        \
        disjoint(array.data, array.end - array.data, rec->b, 4) &&                        \
        disjoint(array.data, array.end - array.data, rec->e, 4) &&                        \
        disjoint(array.data, array.end - array.data, rec->f, 4) && disjoint(rec->a, 4, rec->e, 4) && \
        disjoint(rec->a, 4, rec->f, 4) && disjoint(rec->a, 4, descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE) && \
        disjoint(rec->a, 4, rec->b, 4)) {                                                 \
      const uint32_t limit = rd32(mem + rec->f);                                          \
      while (attention == 0 && static_cast<int32_t>(counter) >= array.lower &&            \
             static_cast<int32_t>(counter) <= array.upper) {                              \
        std::memcpy(mem + array.data + (counter - array.lower) * array.step, value_bytes, n); \
        counter += step;                                                                  \
        wr32(mem + rec->a, counter);                                                      \
        difference = counter - limit;                                                     \
        if (static_cast<int32_t>(down ? 0u - difference : difference) > 0) break;         \
      }                                                                                   \
    }                                                                                     \
    if (static_cast<int32_t>(down ? 0u - difference : difference) > 0) {                  \
      wr32(TW_TOP - 4, 0xFFFFFFFFu);                                                      \
      ip = rec->d;                                                                        \
    } else {                                                                              \
      wr32(TW_TOP - 4, 0);                                                                \
      TW_STATEMENT_END_TAIL();                                                            \
    }                                                                                     \
    TW_NEXT();                                                                            \
  }
fused_ELEMENT1_STORE_K16_NEXT: {
  const uint16_t k = static_cast<uint16_t>(rec->c);
  TW_ELEMENT1_STORE_K_NEXT(2, &k)
}
fused_ELEMENT1_STORE_K32_NEXT: TW_ELEMENT1_STORE_K_NEXT(4, &rec->c)

// A search: the element test of a counted loop's body whose taken jump goes to the
// statement end and the NEXT of the loop. While the test jumps, the passes run here
// with the descriptor, the operand, the step and the limit read once, as long as the
// loop writes nothing they lie in (its counter only; its stack bytes, apart from the
// elements, are written as the last pass leaves them). The NEXT's own record gives
// its operands; until that record is made, or when anything does not fit, the branch
// alone runs (branch).
#define TW_ELEMENT1_SCAN(n, operand, var_operand, branch)                                 \
  {                                                                                       \
    const translated* next =                                                              \
        reinterpret_cast<const translated*>(rbase + uintptr_t{rec->d + 3} * sizeof(translated)); \
    if (sp < lim.push_lo + 12 || next->kind != FUSED_BASE + static_cast<uint16_t>(fused::FOR_NEXT) || \
        next->a != rec->a || next->e != ip || mem[rec->d] != static_cast<uint8_t>(op::ESC) || \
        rd16(mem + rec->d + 1) != ESC_STATEMENT_END)                                      \
      goto branch;                                                                        \
    const uint32_t descriptor = rd32(mem + rec->b);                                       \
    const uint32_t counter_at = rec->a;                                                   \
    steady_array array;                                                                   \
    if (!steady_array1(mem, descriptor, n, array) ||                                      \
        !disjoint(array.data, array.end - array.data, lim.push_lo, lim.stack_room) ||     \
        !disjoint(descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE, lim.push_lo, lim.stack_room) || \
        !disjoint(counter_at, 4, descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE) ||        \
        !disjoint(counter_at, 4, rec->b, 4) || !disjoint(counter_at, 4, next->b, 4) ||    \
        !disjoint(counter_at, 4, next->c, 4) || (var_operand && !disjoint(counter_at, 4, rec->e, 4))) \
      goto branch;                                                                        \
    const uint32_t step = rd32(mem + next->b), limit = rd32(mem + next->c);               \
    const bool down = static_cast<int32_t>(step) < 0;                                     \
    const int32_t right = static_cast<int32_t>(operand);                                  \
    uint32_t counter = rd32(mem + counter_at);                                            \
    bool passed = false;                                                                  \
    int32_t cmp;                                                                          \
    for (;;) {                                                                            \
      if (static_cast<int32_t>(counter) < array.lower || static_cast<int32_t>(counter) > array.upper) { \
        if (!passed) goto branch;                                                         \
        wr32(TW_TOP - 4, 0);                                                              \
        wr32(TW_TOP - 8, next->d);                                                        \
        wr32(TW_TOP - 12, step);                                                          \
        goto branch;                                                                      \
      }                                                                                   \
      const uint8_t* at = mem + array.data + (counter - array.lower) * array.step;        \
      const int32_t left = (n) == 2 ? int32_t{rd16(at)} : rd_long(at);                   \
      cmp = left < right ? -1 : left > right ? 1 : 0;                                     \
      if (!branch_taken(rec->c, cmp)) break;                                              \
      if (attention != 0) break; /* the statement end at the target takes it */           \
      statement_stack_depth = sp;                                                         \
      passed = true;                                                                      \
      counter += step;                                                                    \
      wr32(mem + counter_at, counter);                                                    \
      const uint32_t difference = counter - limit;                                        \
      if (static_cast<int32_t>(down ? 0u - difference : difference) > 0) {                \
        wr32(TW_TOP - 4, 0xFFFFFFFFu);                                                    \
        wr32(TW_TOP - 8, next->d);                                                        \
        wr32(TW_TOP - 12, step);                                                          \
        ip = next->d;                                                                     \
        TW_NEXT();                                                                        \
      }                                                                                   \
    }                                                                                     \
    /* the branch of this pass, as it leaves the stack bytes */                          \
    wr32(TW_TOP - 4, branch_truth(rec->c, cmp));                                          \
    wr32(TW_TOP - 8, rec->d);                                                             \
    wr32(TW_TOP - 12, descriptor);                                                        \
    TW_JUMP_OR_ON(branch_taken(rec->c, cmp), rec->c & BRANCH_STATEMENT_END);              \
  }
// One body for the four, so that the runtimes stay small; the element's size is a
// well-predicted test per pass.
fused_ELEMENT1_SCAN16_K:
fused_ELEMENT1_SCAN32_K:
fused_ELEMENT1_SCAN16_VAR:
fused_ELEMENT1_SCAN32_VAR: {
  const bool scan_by_variable = rec->kind >= kind_of(fused::ELEMENT1_SCAN16_VAR);
  const uint32_t scan_size =
      rec->kind == kind_of(fused::ELEMENT1_SCAN16_K) || rec->kind == kind_of(fused::ELEMENT1_SCAN16_VAR) ? 2 : 4;
  TW_ELEMENT1_SCAN(scan_size, scan_by_variable ? rd32(mem + rec->e) : rec->e, scan_by_variable, scan_branch)
scan_branch:
  goto* kinds[rec->kind - SCAN_TO_BRANCH];
}
#undef TW_ELEMENT1_SCAN

// a(i + c) = b(j): both addresses and the value are made before anything is written. The
// source's element and descriptor are read after the stack bytes are written: where
// those could reach them, the reference step decides.
#define TW_ELEMENT1_COPY(n)                                                               \
  {                                                                                       \
    TW_ROOM(16);                                                                          \
    const uint32_t target_index = rd32(mem + rec->a) + rec->c, source_index = rd32(mem + rec->d); \
    const uint32_t source_descriptor = rd32(mem + rec->e);                                \
    uint32_t target, source;                                                              \
    if (!element_address(mem, rd32(mem + rec->b), 1, reinterpret_cast<const uint8_t*>(&target_index), target) || \
        !fast_valid(target, n) || TW_WATCHED(target, n) ||                                \
        !element_address(mem, source_descriptor, 1, reinterpret_cast<const uint8_t*>(&source_index), source) || \
        !fast_valid(source, n) || !disjoint(source, n, lim.push_lo, lim.stack_room) ||    \
        !disjoint(source_descriptor, ARRAY_RECORDS + ARRAY_RECORD_SIZE, lim.push_lo, lim.stack_room)) \
      goto slow;                                                                          \
    const uint32_t value = (n) == 2 ? static_cast<uint32_t>(int32_t{rd16(mem + source)}) : rd32(mem + source); \
    wr32(TW_TOP - 4, target);                                                             \
    wr32(TW_TOP - 8, value);                                                              \
    wr32(TW_TOP - 12, 1);                                                                 \
    wr32(TW_TOP - 16, source_descriptor);                                                 \
    uint8_t bytes[4];                                                                     \
    wr32(bytes, value);                                                                   \
    std::memcpy(mem + target, bytes, n);                                                  \
    TW_ON(rec->f == TAIL_STATEMENT_END);                                                  \
  }
fused_ELEMENT1_COPY16: TW_ELEMENT1_COPY(2)
fused_ELEMENT1_COPY32: TW_ELEMENT1_COPY(4)
#undef TW_ELEMENT1_COPY

// A shift loop (run_shift_loop); when it does not fit, its element test alone runs.
fused_ELEMENT1_SHIFT16_K:
fused_ELEMENT1_SHIFT32_K:
fused_ELEMENT1_SHIFT16_VAR:
fused_ELEMENT1_SHIFT32_VAR: {
  const uint32_t next = run_shift_loop(mem, rec, ip, sp, lim.push_lo, lim.stack_room);
  if (next == 0) goto* kinds[rec->kind - SHIFT_TO_BRANCH];
  ip = next;
  TW_NEXT();
}

// The NEXT of a loop on SINGLE variables and its test, leaving the stack bytes as the
// LONG one does; the counter is stepped as ADDS rounds it.
fused_FOR_NEXTS: {
  TW_ROOM(12);
  const uint32_t step = rd32(mem + rec->b);
  wr32(TW_TOP - 12, step);
  wr_single(mem + rec->a, to_single(ldouble{rd_single(mem + rec->a)} + ldouble{rd_single(mem + rec->b)}));
  const bool done = single_loop_done(mem, rec->a, rec->c, rec->b);
  wr32(TW_TOP - 4, done ? 0xFFFFFFFFu : 0u);
  wr32(TW_TOP - 8, rec->d);
  if (done) {
    ip = rec->d;
  } else {
    ip = rec->e;
    TW_STATEMENT_END_TAIL();
  }
  TW_NEXT();
}
#undef TW_ELEMENT1_STORE_K_NEXT
#undef TW_COUNTED_NEXT
#undef TW_SIZED_COUNTED_NEXT
#undef TW_ELEMENT_ADDRESS
#undef TW_ELEMENT_VALUE
#undef TW_ELEMENT1_PLUS
#undef TW_ELEMENT2
#undef TW_ELEMENT1_STORE_K
#undef TW_ELEMENT1_STORE_K_ONLY
#undef TW_ELEMENT1_MOVE
#undef TW_ELEMENT1_BRANCH

// x = y op (variable op constant): the stack holds x's address and y.
#define TW_VAR_K_STORE(expr)                                          \
  {                                                                   \
    TW_NEED(8);                                                       \
    TW_ROOM(8);                                                       \
    const uint32_t target = rd32(TW_TOP + 4);                         \
    if (!fast_valid(target, 4) || TW_WATCHED(target, 4)) goto slow;   \
    const uint32_t a = rd32(mem + rec->a), b = rec->b;                \
    const uint32_t right = (expr), left = rd32(TW_TOP);               \
    const uint32_t r = rec->c == 0 ? left + right : rec->c == 1 ? left - right : left * right; \
    wr32(TW_TOP - 8, b);                                              \
    wr32(TW_TOP - 4, right);                                          \
    wr32(TW_TOP, r);                                                  \
    wr32(mem + target, r);                                            \
    sp += 8;                                                          \
    ip += rec->size;                                                  \
    TW_STATEMENT_END_TAIL();                                          \
    TW_NEXT();                                                        \
  }
fused_VAR_K_ADD_STORE: TW_VAR_K_STORE(a + b)
fused_VAR_K_SUB_STORE: TW_VAR_K_STORE(a - b)
fused_VAR_K_MUL_STORE: TW_VAR_K_STORE(a * b)
fused_VAR_K_DIV_STORE: TW_VAR_K_STORE(static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b)))
fused_VAR_K_MOD_STORE: TW_VAR_K_STORE(static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(b)))
#undef TW_VAR_K_STORE

// A constant stored at the address on top; the constant stays below the stack.
#define TW_STORE_K(n, value_bytes)                                  \
  {                                                                 \
    TW_NEED(4);                                                     \
    TW_ROOM(4);                                                     \
    const uint32_t target = rd32(TW_TOP);                           \
    if (!fast_valid(target, n) || TW_WATCHED(target, n)) goto slow; \
    wr32(TW_TOP - 4, rec->b);                                       \
    std::memcpy(mem + target, value_bytes, n);                      \
    sp += 4;                                                        \
    TW_ON(rec->d == TAIL_STATEMENT_END);                            \
  }
fused_STORE_K16: {
  const uint16_t k = static_cast<uint16_t>(rec->b);
  TW_STORE_K(2, &k)
}
fused_STORE_K32: TW_STORE_K(4, &rec->b)
#undef TW_STORE_K

// The end of an assignment: operation, store and statement end.
#define TW_STORE_OP(expr)                                           \
  {                                                                 \
    TW_OP_STORE32(expr);                                            \
    ip += rec->size;                                                \
    TW_STATEMENT_END_TAIL();                                        \
    TW_NEXT();                                                      \
  }
#define TW_STORED_OP(expr)                                          \
  {                                                                 \
    TW_NEED(20);                                                    \
    const uint32_t target = rd32(TW_TOP + 16);                      \
    if (!fast_valid(target, 8) || TW_WATCHED(target, 8)) goto slow; \
    const double b = rd_double(TW_TOP), a = rd_double(TW_TOP + 8);  \
    wr_double(TW_TOP + 8, expr);                                    \
    std::memcpy(mem + target, TW_TOP + 8, 8);                       \
    sp += 20;                                                       \
    ip += rec->size;                                                \
    TW_STATEMENT_END_TAIL();                                        \
    TW_NEXT();                                                      \
  }
fused_STORE_ADD: TW_STORE_OP(a + b)
fused_STORE_SUB: TW_STORE_OP(a - b)
fused_STORE_MUL: TW_STORE_OP(a * b)
fused_STORED_ADD: TW_STORED_OP(add_double(a, b))
fused_STORED_SUB: TW_STORED_OP(sub_double(a, b))
fused_STORED_MUL: TW_STORED_OP(mul_double(a, b))
#undef TW_ELEMENT1
#undef TW_ELEMENT1_OF_VARIABLE
#undef TW_ELEMENT1_OF_TOP
#undef TW_STORE_OP
#undef TW_OP_STORE32
#undef TW_STORED_OP
fused_ADDR_LOAD64:
  TW_ROOM(12);
  sp -= 12;
  wr32(TW_TOP + 8, rec->a);
  wr64(TW_TOP, rd64(mem + rec->b));
  ip += rec->size;
  TW_NEXT();
#define TW_VARD_VARD(expr)                     \
  {                                            \
    TW_ROOM(16);                               \
    const double a = rd_double(mem + rec->a);  \
    const double b = rd_double(mem + rec->b);  \
    wr64(TW_TOP - 16, rd64(mem + rec->b));     \
    sp -= 8;                                   \
    wr_double(TW_TOP, expr);                   \
    ip += rec->size;                           \
    TW_NEXT();                                 \
  }
#define TW_TOPD_VARD(expr)                     \
  {                                            \
    TW_NEED(8);                                \
    TW_ROOM(8);                                \
    const double a = rd_double(TW_TOP);        \
    const double b = rd_double(mem + rec->a);  \
    wr64(TW_TOP - 8, rd64(mem + rec->a));      \
    wr_double(TW_TOP, expr);                   \
    ip += rec->size;                           \
    TW_NEXT();                                 \
  }
fused_VARD_VARD_ADD: TW_VARD_VARD(add_double(a, b))
fused_VARD_VARD_SUB: TW_VARD_VARD(sub_double(a, b))
fused_VARD_VARD_MUL: TW_VARD_VARD(mul_double(a, b))
fused_TOPD_VARD_ADD: TW_TOPD_VARD(add_double(a, b))
fused_TOPD_VARD_SUB: TW_TOPD_VARD(sub_double(a, b))
fused_TOPD_VARD_MUL: TW_TOPD_VARD(mul_double(a, b))
#undef TW_VARD_VARD
#undef TW_TOPD_VARD
#undef TW_VAR_WITH
#undef TW_TOP_VAR
#undef TW_ASSIGN
#undef TW_BRANCH

// A / B as SINGLE: the divisor, made SINGLE, stays below the quotient (which CVTSD may
// widen in place of both). A constant divisor is pushed first.
fused_RATIO_K:
  TW_NEED(4);
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, rec->b);
  goto ratio;
fused_RATIO:
  TW_NEED(8);
ratio: {
  const int32_t divisor = rd_long(TW_TOP);
  if (divisor == 0) goto slow;
  const float b = to_single(divisor), q = to_single(ldouble{to_single(rd_long(TW_TOP + 4))} / b);
  wr_single(TW_TOP, b);
  sp += 4;
  if (rec->c != 0) {
    sp -= 4;
    wr_double(TW_TOP, q);
  } else {
    wr_single(TW_TOP, q);
  }
  ip += rec->size;
  TW_NEXT();
}
{
// An element's address, or the width bytes there, given on top as element_value goes.
uint32_t element, width;
fused_ELEMENT1_FIELD:
  // The element's address goes where the index was pushed, the field's offset below it.
  TW_ROOM(12);
  wr32(TW_TOP - 4, rd32(mem + rec->a));
  {
    const uint32_t descriptor = rd32(mem + rec->b);
    wr32(TW_TOP - 8, 1);
    wr32(TW_TOP - 12, descriptor);
    if (!element_address(mem, descriptor, 1, TW_TOP - 4, element)) goto slow;
  }
  element += rec->c;
  width = rec->d;
  if (width != 0 && !fast_valid(element, width)) goto slow;
  wr32(TW_TOP - 8, rec->c);
  sp -= 4;
  goto element_value;
fused_ELEMENTN_TOP:
  // The element's address takes the first index's slot; the count and the descriptor
  // stay below the last.
  TW_NEED(4 * rec->c);
  TW_ROOM(8);
  {
    const uint32_t k = rec->c, descriptor = rd32(mem + rec->b);
    wr32(TW_TOP - 4, k);
    wr32(TW_TOP - 8, descriptor);
    width = rec->d;
    if (!element_address(mem, descriptor, k, TW_TOP, element) || (width != 0 && !fast_valid(element, width)))
      goto slow;
    sp += 4 * (k - 1);
  }
element_value:
  wr32(TW_TOP, element);
  if (width == 8) {
    sp -= 4;
    wr64(TW_TOP, rd64(mem + element));
  } else if (width == 4) {
    wr32(TW_TOP, rd32(mem + element));
  } else if (width == 2) {
    wr32(TW_TOP, static_cast<uint32_t>(int32_t{rd16(mem + element)}));
  }
  ip += rec->size;
  TW_NEXT();
}
fused_SINGLE_OP: {
  // The operand is pushed (or already on top) at base; the result takes the left
  // operand's slot, and a store pops it with the address beneath.
  const uint32_t c = rec->c, pushed = c & (SINGLE_VARIABLE | SINGLE_CONSTANT) ? 4 : 0;
  const uint32_t base = sp - pushed, depth = c & SINGLE_STORE ? 12 : 8;
  if (sp < lim.push_lo + pushed || uint64_t{base} + depth > lim.pop_top) goto slow;
  uint32_t target = 0;
  if (c & SINGLE_STORE) {
    target = rd32(mem + base + 8);
    if (!fast_valid(target, 4) || TW_WATCHED(target, 4)) goto slow;
  }
  if (c & SINGLE_VARIABLE) wr32(mem + base, rd32(mem + rec->a));
  if (c & SINGLE_CONSTANT) wr32(mem + base, rec->b);
  const ldouble y = rd_single(mem + base), x = rd_single(mem + base + 4);
  const uint32_t operation = c & 3;
  wr_single(mem + base + 4, to_single(operation == 0 ? x + y : operation == 1 ? x - y : x * y));
  sp = base + 4;
  ip += rec->size;
  if (c & SINGLE_STORE) {
    std::memcpy(mem + target, mem + base + 4, 4);
    sp += 8;
    TW_STATEMENT_END_TAIL();
  }
  TW_NEXT();
}
fused_BRANCH_SINGLE_K: {
  TW_ROOM(8);
  const float x = rd_single(mem + rec->a), y = std::bit_cast<float>(rec->b);
  const int32_t cmp = x < y ? -1 : x > y ? 1 : 0;
  wr32(TW_TOP - 4, branch_truth(rec->c, cmp));
  if (rec->e != 0) {
    wr32(TW_TOP - 8, rec->b);
    sp -= 4;
    ip += rec->size;
    TW_NEXT();
  }
  wr32(TW_TOP - 8, rec->d);
  TW_JUMP_OR_ON(branch_taken(rec->c, cmp), rec->c & BRANCH_STATEMENT_END);
}
fused_CASE_K: {
  TW_ROOM(8);
  const int32_t x = rec->e != 0 ? rd16(mem + rec->a) : rd_long(mem + rec->a), y = static_cast<int32_t>(rec->b);
  const int32_t cmp = x < y ? -1 : x > y ? 1 : 0;
  wr32(TW_TOP - 4, branch_truth(rec->c, cmp));
  wr32(TW_TOP - 8, rec->d);
  TW_JUMP_OR_ON(branch_taken(rec->c, cmp), rec->c & BRANCH_STATEMENT_END);
}
fused_PUSH:
  TW_ROOM(4);
  sp -= 4;
  wr32(TW_TOP, rec->a);
  ip += rec->size;
  TW_NEXT();

slow:
  // The instruction of the record being run, by the reference step.
  cur = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(rec) - rbase) / sizeof(translated));
slow_at:
  vm.ip = cur;
  vm.sp = sp;
  vm.fp = fp;
  vm_step();
  TW_RELOAD(true);
  if (error_pending()) return;
  if (!fast_stack(lim, sp)) goto slow_only;
  TW_NEXT_CHECKED();

slow_only:
  // A stack pointer outside its segment (set by a service or a damaged image): every
  // instruction by the reference step, whose checks then decide.
  TW_SYNC();
  while (!error_pending()) vm_step();

#undef TW_SYNC
#undef TW_RELOAD
#undef TW_AFTER_ESCAPE
#undef TW_NEED
#undef TW_ROOM
#undef TW_TOP
#undef TW_NEXT
#undef TW_NEXT_CHECKED
#undef TW_IN_CODE
#undef TW_WATCHED
#undef TW_BINARY_L
#undef TW_BINARY_S
#undef TW_BINARY_D
#undef TW_UNARY_4
#undef TW_PUSH32
#undef TW_CMP
#undef TW_COMPARED
#undef TW_JUMP_OR_ON
#undef TW_ON
#undef TW_STATEMENT_END_AFTER
#undef TW_STATEMENT_END_TAIL
#undef TW_TRUTH
}
}  // namespace

void vm_run(int64_t count) {
  heap_fresh_store(false);  // a program may write anywhere
  if (count < 0) {
    run_fast();
  } else {
    while (count != 0 && !error_pending()) {
      vm_step();
      --count;
    }
  }
  if (error_pending()) set_error_address(static_cast<int32_t>(vm.current));
}
