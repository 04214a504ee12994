// Recognises the instruction sequences the compiler emits for variables, counted loops,
// conditions and array elements, so the fast loop runs each as one step.
#include "vm/translate.h"

#include <bit>
#include <cstring>
#include <utility>

#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/numeric_loop.h"
#include "vm/opcodes.h"

namespace {
// Reads instructions forward from an offset; every read stays inside the scope.
struct cursor {
  const translation_scope& scope;
  uint32_t at;  // offset of the next byte

  const uint8_t* bytes() const { return scope.mem + scope.base + at; }
  bool has(uint32_t n) const { return uint64_t{at} + n <= scope.size; }
  bool is(op code) {
    if (!has(1) || *bytes() != static_cast<uint8_t>(code)) return false;
    ++at;
    return true;
  }
  bool word(uint32_t& v) {
    if (!has(4)) return false;
    std::memcpy(&v, bytes(), 4);
    at += 4;
    return true;
  }
  // PUSH32 v.
  bool push32(uint32_t& v) { return is(op::PUSH32) && word(v); }
  // PUSH8, PUSH16 or PUSH32 of a constant, as the value pushed.
  bool constant(uint32_t& v) {
    if (is(op::PUSH32)) return word(v);
    if (is(op::PUSH16)) {
      if (!has(2)) return false;
      int16_t k;
      std::memcpy(&k, bytes(), 2);
      at += 2;
      v = static_cast<uint32_t>(int32_t{k});
      return true;
    }
    if (is(op::PUSH8)) {
      if (!has(1)) return false;
      v = *bytes();
      ++at;
      return true;
    }
    return false;
  }
  // ESC number; on a mismatch the cursor stays where it was.
  bool escape(int16_t number) {
    if (!has(3) || *bytes() != static_cast<uint8_t>(op::ESC)) return false;
    int16_t n;
    std::memcpy(&n, bytes() + 1, 2);
    if (n != number) return false;
    at += 3;
    return true;
  }
  // Whether n bytes at a are inside the store and apart from the stack segment.
  bool apart(uint32_t a, uint32_t n) const {
    return mem_valid(a, n) && (uint64_t{a} + n <= scope.stack_lo || a >= scope.stack_hi);
  }
  // PUSH32 a; LOAD32 of such an address.
  bool variable(uint32_t& a) { return push32(a) && apart(a, 4) && is(op::LOAD32); }
  // One of ops (listed in the order of the fused kinds); index gets its place.
  template <size_t n>
  bool one_of(const op (&ops)[n], uint32_t& index) {
    for (index = 0; index < n; ++index)
      if (is(ops[index])) return true;
    return false;
  }
  bool target(uint32_t& t) { return push32(t) && t - scope.base < scope.size; }
};

// A zero test, then PUSH32 target and JZ or JNZ: the outcome table of a branch record.
bool conditional_jump(cursor& c, uint32_t& mask, uint32_t& target) {
  static const op tests[] = {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ};
  uint32_t test;
  if (!c.one_of(tests, test) || !c.target(target)) return false;
  bool if_true;
  if (c.is(op::JNZ)) if_true = true;
  else if (c.is(op::JZ)) if_true = false;
  else return false;
  mask = 0;
  for (int32_t cmp = -1; cmp <= 1; ++cmp) {
    const bool results[] = {cmp == 0, cmp != 0, cmp < 0, cmp <= 0, cmp > 0, cmp >= 0};
    const bool truth = results[test];
    if (truth == if_true) mask |= 1u << (cmp + 1);
    if (truth) mask |= 1u << (cmp + 4);
  }
  if (c.escape(ESC_STATEMENT_END)) mask |= BRANCH_STATEMENT_END;
  return true;
}

// PUSH32 a; LOAD16 or LOAD32 of an address apart from the stack; narrow tells which.
bool sized_variable(cursor& k, uint32_t& a, bool& narrow) {
  if (!k.push32(a)) return false;
  if (k.is(op::LOAD32)) narrow = false;
  else if (k.is(op::LOAD16)) narrow = true;
  else return false;
  return k.apart(a, narrow ? 2 : 4);
}

// The counted loop's test: (counter - limit) * SIGN(step) > 0 leaves the loop. The
// three variables are all INTEGER (narrow) or all LONG, or with single given, maybe all
// SINGLE, whose test subtracts, multiplies and compares in SINGLE (*single says which).
bool sized_loop_test(cursor& k, uint32_t& counter, uint32_t& limit, uint32_t& step, uint32_t& exit, bool& narrow,
                     bool* single = nullptr) {
  uint32_t zero;
  bool limit_narrow, step_narrow;
  if (!sized_variable(k, counter, narrow) || !sized_variable(k, limit, limit_narrow) || limit_narrow != narrow)
    return false;
  const bool in_single = single != nullptr && !narrow && k.is(op::SUBS);
  if (single != nullptr) *single = in_single;
  return (in_single || k.is(op::SUBL)) && sized_variable(k, step, step_narrow) && step_narrow == narrow &&
         (in_single ? k.is(op::SIGNS) && k.is(op::CVTLS) && k.is(op::MULS) : k.is(op::SIGNL) && k.is(op::MULL)) &&
         k.constant(zero) && zero == 0 && (!in_single || k.is(op::CVTLS)) && k.is(in_single ? op::CMPS : op::CMPL) &&
         k.is(op::GTZ) && k.target(exit) && k.is(op::JNZ) && k.escape(ESC_STATEMENT_END);
}
bool loop_test(cursor& k, uint32_t& counter, uint32_t& limit, uint32_t& step, uint32_t& exit) {
  bool narrow;
  return sized_loop_test(k, counter, limit, step, exit, narrow) && !narrow;
}

// An address a store may use without touching the translated code.
bool writable(const cursor& k, uint32_t a, uint32_t n) {
  return k.apart(a, n) && (uint64_t{a} + n <= k.scope.base || a >= uint64_t{k.scope.base} + k.scope.size);
}

translated make(fused kind, const cursor& c, uint32_t start, uint32_t a = 0, uint32_t b = 0, uint32_t cc = 0,
                uint32_t d = 0, uint32_t e = 0) {
  translated r{};
  r.kind = static_cast<uint16_t>(FUSED_BASE + static_cast<uint16_t>(kind));
  r.size = static_cast<uint16_t>(c.at - start);
  r.a = a, r.b = b, r.c = cc, r.d = d, r.e = e;
  return r;
}

fused offset_kind(fused first, uint32_t index) {
  return static_cast<fused>(static_cast<uint16_t>(first) + index);
}

// The load after an element's address, as the offset of its fused kind: none, LOAD16, LOAD32,
// LOAD64.
uint32_t element_load(cursor& k) {
  if (k.is(op::LOAD16)) return 1;
  if (k.is(op::LOAD32)) return 2;
  if (k.is(op::LOAD64)) return 3;
  return 0;
}

// The bytes a LOADn after an address reads, 0 without one.
uint32_t load_width(cursor& k) {
  static const uint32_t widths[] = {0, 2, 4, 8};
  return widths[element_load(k)];
}

// PUSHn count; PUSH32 b; LOAD32; ESC ARRAY_ELEMENT, maybe with its load.
bool element_of_top(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t count, b;
  if (!k.constant(count) || count - 1 >= 60 || !k.variable(b) || !k.escape(ESC_ARRAY_ELEMENT)) return false;
  if (count > 1) {
    r = make(fused::ELEMENTN_TOP, k, off, 0, b, count, load_width(k));
    return true;
  }
  fused kind = fused::ELEMENT1_TOP;
  if (k.is(op::LOAD16)) kind = fused::ELEMENT1_TOP_LOAD16;
  else if (k.is(op::LOAD32)) kind = fused::ELEMENT1_TOP_LOAD32;
  r = make(kind, k, off, 0, b);
  return true;
}

// The element escape's operands after the indices: PUSHn count; PUSH32 d; LOAD32; ESC.
bool element_escape(cursor& k, uint32_t count, uint32_t& descriptor) {
  uint32_t n;
  return k.constant(n) && n == count && k.variable(descriptor) && k.escape(ESC_ARRAY_ELEMENT);
}

// PUSHn b; ADDL and maybe LOAD16 or LOAD32: a field at an offset from the address on
// top, or from a if fixed (its address checked here); false when the pattern is not there.
bool field(const translation_scope& s, uint32_t off, uint32_t at, bool fixed, uint32_t a, translated& r) {
  cursor k{s, at};
  uint32_t b;
  if (!k.constant(b) || !k.is(op::ADDL)) return false;
  const uint32_t end = k.at;
  uint32_t load = k.is(op::LOAD16) ? 1 : k.is(op::LOAD32) ? 2 : 0;
  if (fixed && load != 0 && !k.apart(a + b, load * 2)) {
    load = 0;
    k.at = end;
  }
  r = make(offset_kind(fixed ? fused::FIELD : fused::OFFSET, load), k, off, a + b, b);
  return true;
}

uint32_t statement_end_tail(cursor& k) { return k.escape(ESC_STATEMENT_END) ? TAIL_STATEMENT_END : TAIL_NONE; }

// The NEXT of a counted loop on counter, jumping to the loop's own test: its step,
// limit, exit and body (after the test), whether its variables are INTEGER, and with
// single given, whether they are SINGLE (added by ADDS) as sized_loop_test says.
bool sized_counted_next(cursor& k, uint32_t counter, uint32_t& body, uint32_t& step, uint32_t& limit, uint32_t& exit,
                        bool& narrow, bool* single = nullptr) {
  uint32_t a, b, to;
  bool step_narrow;
  if (!k.push32(a) || a != counter || !sized_variable(k, b, narrow) || b != a || !writable(k, a, narrow ? 2 : 4) ||
      !sized_variable(k, step, step_narrow) || step_narrow != narrow)
    return false;
  const bool in_single = single != nullptr && !narrow && k.is(op::ADDS);
  if ((!in_single && !k.is(op::ADDL)) || !k.is(narrow ? op::STORE16 : op::STORE32) || !k.target(to) || !k.is(op::JMP))
    return false;
  cursor test{k.scope, to - k.scope.base};
  uint32_t tested, tested_step;
  bool tested_narrow, tested_single = false;
  if (!sized_loop_test(test, tested, limit, tested_step, exit, tested_narrow, single ? &tested_single : nullptr) ||
      tested_narrow != narrow || tested_single != in_single || tested != counter || tested_step != step)
    return false;
  if (single != nullptr) *single = in_single;
  body = k.scope.base + test.at;
  return true;
}
// The same on LONG variables, the loop's body starting at body.
bool counted_next(cursor& k, uint32_t counter, uint32_t body, uint32_t& step, uint32_t& limit, uint32_t& exit) {
  bool narrow;
  uint32_t found;
  return sized_counted_next(k, counter, found, step, limit, exit, narrow) && !narrow && found == body;
}

// a = b op x and its statement end, x a constant, a variable or a variable op constant,
// as the whole body of a counted loop, with the loop's NEXT after it.
bool counted_assignment(const translation_scope& s, uint32_t off, translated& r) {
  static const op last_ops[] = {op::ADDL, op::SUBL, op::MULL};
  static const op arithmetic[] = {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL};
  cursor k{s, off};
  uint32_t a, b, c = 0, d = 0, form, which, last;
  bool left_narrow, variable_narrow = false, element_narrow = false, counter_narrow;
  if (!k.push32(a) || !sized_variable(k, b, left_narrow)) return false;
  const uint32_t operand = k.at;
  if (sized_variable(k, c, variable_narrow)) {
    const uint32_t after = k.at;
    form = COUNTED_BY_VARIABLE;
    if (k.constant(d) && k.one_of(arithmetic, which) && (which < 3 || (d != 0 && d != 0xFFFFFFFFu))) {
      form = COUNTED_BY_VARIABLE_WITH + which;
    } else if (k.at = after, element_escape(k, 1, d) && (k.is(op::LOAD32) || (element_narrow = k.is(op::LOAD16)))) {
      form = COUNTED_BY_ELEMENT;
    } else {
      k.at = after;
      d = 0;
    }
  } else if (k.at = operand, k.constant(d)) {
    form = COUNTED_BY_CONSTANT;
  } else {
    return false;
  }
  bool store_narrow;
  if (!k.one_of(last_ops, last)) return false;
  if (k.is(op::STORE32)) store_narrow = false;
  else if (k.is(op::STORE16)) store_narrow = true;
  else return false;
  if (!writable(k, a, store_narrow ? 2 : 4) || !k.escape(ESC_STATEMENT_END)) return false;
  cursor peek = k;
  uint32_t counter, body, step, limit, exit;
  if (!peek.push32(counter) || !sized_counted_next(k, counter, body, step, limit, exit, counter_narrow) ||
      body != s.base + off || exit != s.base + k.at)
    return false;
  uint32_t shape = last | form << COUNTED_FORM_SHIFT;
  if (store_narrow) shape |= COUNTED_STORE16;
  if (left_narrow) shape |= COUNTED_LEFT16;
  if (variable_narrow) shape |= COUNTED_VARIABLE16;
  if (counter_narrow) shape |= COUNTED_COUNTER16;
  if (element_narrow) shape |= COUNTED_ELEMENT16;
  r = make(fused::COUNTED_ASSIGN, k, off, a, b, c, d, shape);
  r.f = limit;
  return true;
}

// Whether the code at target is a statement end and then the NEXT of a counted loop on
// counter whose body starts at body.
bool next_of_loop_at(const translation_scope& s, uint32_t target, uint32_t counter, uint32_t body) {
  cursor k{s, target - s.base};
  uint32_t step, limit, exit;
  return k.escape(ESC_STATEMENT_END) && counted_next(k, counter, body, step, limit, exit);
}

// After the address of an element of a (descriptor in b) plus c: the value of another
// element stored there, a(i + c) = b(j).
bool element_copy(cursor& k, uint32_t off, uint32_t index, uint32_t descriptor, uint32_t plus, translated& r) {
  const uint32_t start = k.at;
  uint32_t source_index, source_descriptor;
  if (!k.variable(source_index) || !element_escape(k, 1, source_descriptor)) {
    k.at = start;
    return false;
  }
  const uint32_t loaded = k.at;
  fused kind;
  if (k.is(op::LOAD16) && k.is(op::STORE16)) {
    kind = fused::ELEMENT1_COPY16;
  } else if (k.at = loaded, k.is(op::LOAD32) && k.is(op::STORE32)) {
    kind = fused::ELEMENT1_COPY32;
  } else {
    k.at = start;
    return false;
  }
  const uint32_t tail = statement_end_tail(k);
  r = make(kind, k, off, index, descriptor, plus, source_index, source_descriptor);
  r.f = tail;
  return true;
}

bool array_element(const translation_scope& s, uint32_t off, translated& r);
bool from_push32(const translation_scope& s, uint32_t off, translated& r);

// Whether the code at body is a(i + c) = a(i) and i = i + k or i - k, each with its
// statement end, and a jump back to the element test at off: the inner WHILE of an
// insertion sort. load: the elements' size, 1 for 16 bits and 2 for 32.
[[gnu::noinline]] bool shift_body(const translation_scope& s, uint32_t off, uint32_t body, uint32_t index,
                                  uint32_t descriptor, uint32_t load) {
  // The two statements are translated as they will be, but never as a loop of their own:
  // no chain of such loops nests calls.
  static bool nested = false;
  if (nested) return false;
  nested = true;
  const auto is = [](const translated& t, fused kind) { return t.kind == FUSED_BASE + static_cast<uint16_t>(kind); };
  translated copy{}, step{};
  const bool found = array_element(s, body, copy) && is(copy, offset_kind(fused::ELEMENT1_COPY16, load - 1)) &&
                     copy.a == index && copy.b == descriptor && copy.d == index && copy.e == descriptor &&
                     copy.f == TAIL_STATEMENT_END && from_push32(s, body + copy.size, step) &&
                     (is(step, fused::ASSIGN_K_ADD) || is(step, fused::ASSIGN_K_SUB)) && step.a == index &&
                     step.b == index && step.d == TAIL_STATEMENT_END_JUMP && step.e == s.base + off;
  nested = false;
  return found;
}

// An array element whose indices are variables: a(i), a(i + k), a(i - k) or a(i, j),
// maybe loaded, and a(i) also with what commonly follows: stored at the address beneath,
// compared and branched on, or given a constant.
bool array_element(const translation_scope& s, uint32_t off, translated& r) {
  static const op add_sub[] = {op::ADDL, op::SUBL};
  cursor k{s, off};
  uint32_t index, second, descriptor, which;
  if (!k.variable(index)) return false;
  const uint32_t after_index = k.at;
  if (k.constant(second) && k.one_of(add_sub, which) && element_escape(k, 1, descriptor)) {
    const uint32_t plus = which == 0 ? second : 0u - second;
    if (element_copy(k, off, index, descriptor, plus, r)) return true;
    r = make(offset_kind(fused::ELEMENT1_PLUS, element_load(k)), k, off, index, descriptor, plus);
    return true;
  }
  k.at = after_index;
  if (k.variable(second) && element_escape(k, 2, descriptor)) {
    r = make(offset_kind(fused::ELEMENT2, element_load(k)), k, off, index, second, descriptor);
    return true;
  }
  k.at = after_index;
  if (!element_escape(k, 1, descriptor)) return false;
  const uint32_t address_end = k.at;
  uint32_t offset;
  if (k.constant(offset) && k.is(op::ADDL)) {
    r = make(fused::ELEMENT1_FIELD, k, off, index, descriptor, offset, load_width(k));
    return true;
  }
  k.at = address_end;
  if (element_copy(k, off, index, descriptor, 0, r)) return true;
  const uint32_t load = element_load(k);
  const uint32_t operand = k.at;
  uint32_t value, mask, target;
  if (load == 1 || load == 2) {
    fused kind = fused::SLOW;
    if (k.variable(value) && k.is(op::CMPL) && conditional_jump(k, mask, target)) {
      kind = next_of_loop_at(s, target, index, s.base + off) ? fused::ELEMENT1_SCAN16_VAR
                                                                     : fused::ELEMENT1_BRANCH16_VAR;
    } else if (k.at = operand, k.constant(value) && k.is(op::CMPL) && conditional_jump(k, mask, target)) {
      kind = next_of_loop_at(s, target, index, s.base + off) ? fused::ELEMENT1_SCAN16_K
                                                                     : fused::ELEMENT1_BRANCH16_K;
    }
    if (kind != fused::SLOW) {
      r = make(offset_kind(kind, load - 1), k, off, index, descriptor, mask, target, value);
      if ((kind == fused::ELEMENT1_BRANCH16_K || kind == fused::ELEMENT1_BRANCH16_VAR) &&
          (mask & BRANCH_STATEMENT_END) && shift_body(s, off, k.at, index, descriptor, load))
        r.kind = static_cast<uint16_t>(r.kind + static_cast<uint16_t>(fused::ELEMENT1_SHIFT16_K) -
                                       static_cast<uint16_t>(fused::ELEMENT1_BRANCH16_K));
      return true;
    }
    k.at = operand;
    if (k.is(load == 1 ? op::STORE16 : op::STORE32)) {
      const uint32_t tail = statement_end_tail(k);
      r = make(offset_kind(fused::ELEMENT1_MOVE16, load - 1), k, off, index, descriptor, 0, tail);
      return true;
    }
  } else if (load == 0 && k.constant(value)) {
    fused kind = fused::SLOW;
    if (k.is(op::STORE16)) kind = fused::ELEMENT1_STORE_K16;
    else if (k.is(op::STORE32)) kind = fused::ELEMENT1_STORE_K32;
    if (kind != fused::SLOW) {
      const uint32_t tail = statement_end_tail(k);
      r = make(kind, k, off, index, descriptor, value, tail);
      // The whole body of a counted loop on the index, as in clearing every k-th element.
      uint32_t step, limit, exit;
      if (tail == TAIL_STATEMENT_END && counted_next(k, index, s.base + off, step, limit, exit)) {
        const fused both = kind == fused::ELEMENT1_STORE_K16 ? fused::ELEMENT1_STORE_K16_NEXT
                                                             : fused::ELEMENT1_STORE_K32_NEXT;
        r = make(both, k, off, index, descriptor, value, exit, step);
        r.f = limit;
      }
      return true;
    }
  }
  k.at = address_end;
  r = make(offset_kind(fused::ELEMENT1, element_load(k)), k, off, index, descriptor);
  return true;
}

// A constant stored at the address on top, maybe with its statement end.
bool constant_store(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t b;
  fused kind;
  if (!k.constant(b)) return false;
  if (k.is(op::STORE16)) kind = fused::STORE_K16;
  else if (k.is(op::STORE32)) kind = fused::STORE_K32;
  else return false;
  const uint32_t tail = k.escape(ESC_STATEMENT_END) ? TAIL_STATEMENT_END : TAIL_NONE;
  r = make(kind, k, off, 0, b, 0, tail);
  return true;
}

// DROPN n; LEAVE; RETN m, neither count negative.
bool epilogue(cursor& k, uint32_t& n, uint32_t& m) {
  return k.is(op::DROPN) && k.word(n) && static_cast<int32_t>(n) >= 0 && k.is(op::LEAVE) && k.is(op::RETN) &&
         k.word(m) && static_cast<int32_t>(m) >= 0;
}

// FRAMEADDR a; FRAMEADDR b; LOAD32; STORE32; then the epilogue: a FUNCTION's end.
bool function_return(cursor& k, uint32_t& a, uint32_t& b, uint32_t& n, uint32_t& m) {
  return k.is(op::FRAMEADDR) && k.word(a) && k.is(op::FRAMEADDR) && k.word(b) && k.is(op::LOAD32) &&
         k.is(op::STORE32) && epilogue(k, n, m);
}

// The last operation of an assignment, its store and statement end.
void assignment_end(const translation_scope& s, uint32_t off, translated& r) {
  static const op long_ops[] = {op::ADDL, op::SUBL, op::MULL};
  static const op double_ops[] = {op::ADDD, op::SUBD, op::MULD};
  cursor k{s, off};
  uint32_t which;
  fused kind;
  if (k.one_of(long_ops, which) && k.is(op::STORE32)) kind = offset_kind(fused::STORE_ADD, which);
  else if (k.at = off, k.one_of(double_ops, which) && k.is(op::STORE64)) kind = offset_kind(fused::STORED_ADD, which);
  else return;
  const uint32_t tail = k.escape(ESC_STATEMENT_END) ? TAIL_STATEMENT_END : TAIL_NONE;
  if (tail == TAIL_NONE) return;  // alone the pair gains little over the plain fused store
  r = make(kind, k, off, 0, 0, 0, tail);
  if (kind != offset_kind(fused::STORE_ADD, which)) return;
  // A FUNCTION's last assignment, maybe the END IF's statement end, and its return.
  const uint32_t stored = k.at;
  uint32_t ends = 1, a, b, n, m;
  if (k.escape(ESC_STATEMENT_END)) ++ends;
  if (function_return(k, a, b, n, m))
    r = make(offset_kind(fused::STORE_RETURN_ADD, which), k, off, a, b, n, ends, m);
  else
    k.at = stored;
}

// The sequences that begin with PUSH32.
bool from_push32(const translation_scope& s, uint32_t off, translated& r) {
  static const op add_sub[] = {op::ADDL, op::SUBL};
  static const op arithmetic[] = {op::ADDL, op::SUBL, op::MULL, op::DIVL, op::MODL};
  static const op add_sub_mul[] = {op::ADDL, op::SUBL, op::MULL};
  uint32_t a, b, c, d, which;
  {
    cursor k{s, off};
    bool narrow;
    if (sized_loop_test(k, a, b, c, d, narrow)) {
      r = make(narrow ? fused::FOR_TEST16 : fused::FOR_TEST, k, off, a, b, c, d);
      return true;
    }
    // The NEXT of a loop on INTEGER or SINGLE variables (on LONG ones, an assignment's below).
    k.at = off;
    cursor peek = k;
    uint32_t body;
    bool single;
    if (peek.push32(a) && sized_counted_next(k, a, body, b, c, d, narrow, &single) && (narrow || single)) {
      r = make(single ? fused::FOR_NEXTS : fused::FOR_NEXT16, k, off, a, b, c, d, body);
      return true;
    }
  }
  if (counted_assignment(s, off, r)) return true;
  // a = b + c or b - c, with its tail.
  {
    cursor k{s, off};
    bool by_variable = false;
    if (k.push32(a) && writable(k, a, 4) && k.variable(b)) {
      const uint32_t operand = k.at;
      if (!k.variable(c)) {
        k.at = operand;
        if (!k.constant(c)) goto not_assignment;
      } else {
        by_variable = true;
      }
      if (!k.one_of(add_sub, which) || !k.is(op::STORE32)) goto not_assignment;
      uint32_t tail = TAIL_NONE, to = 0;
      const uint32_t end = k.at;
      if (k.escape(ESC_STATEMENT_END)) {
        tail = TAIL_STATEMENT_END;
        const uint32_t jump = k.at;
        if (k.target(to) && k.is(op::JMP)) tail = TAIL_STATEMENT_END_JUMP;
        else k.at = jump;
      } else if (k.target(to) && k.is(op::JMP)) {
        tail = TAIL_JUMP;
      } else {
        k.at = end;
      }
      if (by_variable && which == 0 && a == b && tail == TAIL_JUMP) {
        // The NEXT of a counted loop, jumping to the loop's own test.
        cursor test{s, to - s.base};
        uint32_t counter, limit, step, exit;
        if (loop_test(test, counter, limit, step, exit) && counter == a && step == c) {
          r = make(fused::FOR_NEXT, k, off, a, c, limit, exit, s.base + test.at);
          return true;
        }
      }
      r = make(offset_kind(by_variable ? fused::ASSIGN_V_ADD : fused::ASSIGN_K_ADD, which), k, off, a, b, c, tail,
               to);
      return true;
    }
  }
not_assignment:
  if (array_element(s, off, r)) return true;
  // A variable compared with a variable or a constant, and the jump on it.
  {
    cursor k{s, off};
    if (k.variable(a)) {
      const uint32_t operand = k.at;
      if (k.variable(b) && k.is(op::CMPL) && conditional_jump(k, c, d)) {
        r = make(fused::BRANCH_VAR_VAR, k, off, a, b, c, d);
        return true;
      }
      k.at = operand;
      if (k.constant(b) && k.is(op::CMPL) && conditional_jump(k, c, d)) {
        r = make(fused::BRANCH_VAR_K, k, off, a, b, c, d);
        return true;
      }
      k.at = operand;
      if (k.variable(b) && k.one_of(arithmetic, which) && which < 3) {
        r = make(offset_kind(fused::VAR_VAR_ADD, which), k, off, a, b);
        return true;
      }
      k.at = operand;
      if (k.constant(b) && k.one_of(arithmetic, which) && (which < 3 || (b != 0 && b != 0xFFFFFFFFu))) {
        // The right operand of an assignment's last operation.
        const uint32_t single = k.at;
        uint32_t last;
        if (k.one_of(add_sub_mul, last) && k.is(op::STORE32) && k.escape(ESC_STATEMENT_END)) {
          r = make(offset_kind(fused::VAR_K_ADD_STORE, which), k, off, a, b, last);
          return true;
        }
        k.at = single;
        r = make(offset_kind(fused::VAR_K_ADD, which), k, off, a, b);
        return true;
      }
      k.at = operand;
      if (k.is(op::CMPL) && conditional_jump(k, c, d)) {
        r = make(fused::BRANCH_TOP_VAR, k, off, 0, a, c, d);
        return true;
      }
      k.at = operand;
      if (k.one_of(arithmetic, which) && which < 3) {
        r = make(offset_kind(fused::TOP_VAR_ADD, which), k, off, a);
        return true;
      }
      k.at = operand;
      r = make(fused::LOAD_ABS32, k, off, a);
      return true;
    }
  }
  // Double variables.
  {
    static const op double_arithmetic[] = {op::ADDD, op::SUBD, op::MULD};
    cursor k{s, off};
    if (k.push32(a) && k.apart(a, 8) && k.is(op::LOAD64)) {
      const uint32_t operand = k.at;
      if (k.push32(b) && k.apart(b, 8) && k.is(op::LOAD64) && k.one_of(double_arithmetic, which)) {
        r = make(offset_kind(fused::VARD_VARD_ADD, which), k, off, a, b);
        return true;
      }
      k.at = operand;
      if (k.one_of(double_arithmetic, which)) {
        r = make(offset_kind(fused::TOPD_VARD_ADD, which), k, off, a);
        return true;
      }
    }
  }
  if (element_of_top(s, off, r)) return true;
  {
    cursor k{s, off};
    if (k.push32(a)) {
      const uint32_t operand = k.at;
      if (k.variable(b)) {
        r = make(fused::ADDR_LOAD32, k, off, a, b);
        return true;
      }
      k.at = operand;
      if (k.push32(b) && k.apart(b, 8) && k.is(op::LOAD64)) {
        r = make(fused::ADDR_LOAD64, k, off, a, b);
        return true;
      }
      k.at = operand;
      if (field(s, off, operand, true, a, r)) return true;
      if (k.apart(a, 2) && k.is(op::LOAD16)) {
        r = make(fused::LOAD_ABS16, k, off, a);
        return true;
      }
      if (k.apart(a, 8) && k.is(op::LOAD64)) {
        r = make(fused::LOAD_ABS64, k, off, a);
        return true;
      }
      k.at = off;
      if (k.constant(b) && k.is(op::CMPL) && conditional_jump(k, c, d)) {
        r = make(fused::BRANCH_TOP_K, k, off, 0, b, c, d);
        return true;
      }
    }
  }
  if (constant_store(s, off, r) || field(s, off, off, false, 0, r)) return true;
  // A plain push, unless a load or jump follows, which the plain handler takes with it.
  cursor k{s, off};
  static const op taken_along[] = {op::LOAD16, op::LOAD32, op::LOAD64, op::JZ, op::JNZ, op::JMP, op::CALL};
  if (!k.push32(a) || !k.has(1) || k.one_of(taken_along, which)) return false;
  r = make(fused::PUSH, k, off, a);
  return true;
}
// RESERVE n; a reference parameter plus or minus a constant; passed in a frame slot to
// a procedure: a FUNCTION called on n - k.
bool call_of_reference(const translation_scope& s, uint32_t off, translated& r) {
  static const op add_sub[] = {op::ADDL, op::SUBL};
  cursor k{s, off};
  uint32_t n, a, b, slot, again, target, which;
  if (k.is(op::RESERVE) && k.word(n) && static_cast<int32_t>(n) >= 0 && k.is(op::FRAMEADDR) && k.word(a) &&
      k.is(op::LOAD32) && k.is(op::LOAD32) && k.constant(b) && k.one_of(add_sub, which) && k.is(op::FRAMEADDR) &&
      k.word(slot) && k.is(op::SWAP44) && k.is(op::STORE32) && k.is(op::FRAMEADDR) && k.word(again) &&
      again == slot && k.target(target) && k.is(op::CALL)) {
    r = make(offset_kind(fused::CALL_REF_K_ADD, which), k, off, a, b, slot, target, n);
    return true;
  }
  return false;
}

// The sequences that begin with FRAMEADDR.
void from_frameaddr(const translation_scope& s, uint32_t off, translated& r) {
  static const op add_sub[] = {op::ADDL, op::SUBL};
  cursor k{s, off};
  uint32_t a, b, c, d, n, m, which;
  if (function_return(k, a, b, n, m)) {
    r = make(fused::RETURN32, k, off, a, b, n, 0, m);
    return;
  }
  k.at = off;
  if (!k.is(op::FRAMEADDR) || !k.word(a)) return;
  const uint32_t next = k.at;
  if (k.is(op::LOAD32)) {
    if (k.is(op::LOAD32)) {
      const uint32_t loaded = k.at;
      if (k.constant(b) && k.one_of(add_sub, which)) {
        r = make(offset_kind(fused::REF_K_ADD, which), k, off, a, b);
      } else if (k.at = loaded, k.constant(b) && k.is(op::CMPL) && conditional_jump(k, c, d)) {
        uint32_t ends = c & BRANCH_STATEMENT_END ? BRANCH_END_AFTER : 0;
        cursor at_target{s, d - s.base};
        if (at_target.escape(ESC_STATEMENT_END)) ends |= BRANCH_END_AT_TARGET;
        r = make(fused::BRANCH_REF_K, k, off, a, b, c, d, ends);
      } else {
        k.at = loaded;
        r = make(fused::FRAME_DEREF32, k, off, a);
      }
    } else {
      r = make(fused::LOAD_FRAME32, k, off, a);
    }
  } else if (k.is(op::LOAD16)) {
    r = make(fused::LOAD_FRAME16, k, off, a);
  } else if (k.is(op::LOAD64)) {
    r = make(fused::LOAD_FRAME64, k, off, a);
  } else if (k.is(op::SWAP44) && k.is(op::STORE32)) {
    const uint32_t stored = k.at;
    if (k.is(op::FRAMEADDR) && k.word(c) && c == a && k.target(b) && k.is(op::CALL)) {
      r = make(fused::ARG_CALL, k, off, a, b);
    } else {
      k.at = stored;
      r = make(fused::FRAME_STORE_UNDER, k, off, a);
    }
  } else if (k.at = next, k.is(op::FRAMEADDR) && k.word(b)) {
    const uint32_t second = k.at;
    if (k.is(op::LOAD32) && k.is(op::STORE32)) {
      r = make(fused::FRAME_COPY32, k, off, a, b);
    } else if (k.at = second, k.is(op::LOAD32) && k.is(op::LOAD32) && k.is(op::STORE32)) {
      uint32_t tail = k.escape(ESC_STATEMENT_END) ? COPY_STATEMENT_END : 0, to = 0;
      const uint32_t end = k.at;
      if (k.target(to) && k.is(op::JMP)) tail |= COPY_JUMP;
      else k.at = end;
      r = make(fused::COPY_REF32, k, off, a, b, 0, tail, to);
      // The jump of a FUNCTION's result to its return (an assignment before ELSE).
      cursor at_target{s, to - s.base};
      if (tail == (COPY_STATEMENT_END | COPY_JUMP) && at_target.escape(ESC_STATEMENT_END) &&
          function_return(at_target, c, d, n, m) && n <= 0xFFFF && m <= 0xFFFF) {
        r = make(fused::COPY_RETURN32, k, off, a, b, c, d, to);
        r.f = n | m << 16;
      }
    }
  } else if (k.at = next, k.target(b) && k.is(op::CALL)) {
    r = make(fused::CALL_FRAME_ARG, k, off, a, b);
  } else if (call_of_reference(s, next, r)) {
    // The address of the variable the result goes to, pushed first.
    r.kind = static_cast<uint16_t>(r.kind - static_cast<uint16_t>(fused::CALL_REF_K_ADD) +
                                   static_cast<uint16_t>(fused::ADDR_CALL_REF_K_ADD));
    r.size = static_cast<uint16_t>(r.size + (next - off));
    r.f = a;
  }
}
// A zero test alone: the truth for each comparison result, as bit cmp+4 (branch_truth).
bool zero_test_mask(cursor& k, uint32_t& mask) {
  static const op tests[] = {op::EQZ, op::NEZ, op::LTZ, op::LEZ, op::GTZ, op::GEZ};
  uint32_t test;
  if (!k.one_of(tests, test)) return false;
  mask = 0;
  for (int32_t cmp = -1; cmp <= 1; ++cmp) {
    const bool results[] = {cmp == 0, cmp != 0, cmp < 0, cmp <= 0, cmp > 0, cmp >= 0};
    if (results[test]) mask |= 1u << (cmp + 4);
  }
  return true;
}

// A DOUBLE variable's value: PUSH32 a; LOAD64.
bool double_variable(cursor& k, uint32_t& a) { return k.push32(a) && k.apart(a, 8) && k.is(op::LOAD64); }

// ADDD, SUBD or MULD: its index (0 to 2) put into ops as operation number n.
bool double_operation(cursor& k, uint32_t& ops, uint32_t n) {
  static const op double_arithmetic[] = {op::ADDD, op::SUBD, op::MULD};
  uint32_t which;
  if (!k.one_of(double_arithmetic, which)) return false;
  ops |= which << (2 * n);
  return true;
}

// a = b op c op d [op e], and a = k op b [op c [op d]], each with its statement end.
bool double_chain(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t a, v[4], ops = 0, constant, n = 0;
  if (!k.push32(a) || !writable(k, a, 8)) return false;
  const uint32_t first = k.at;
  bool constant_first = false;
  if (double_variable(k, v[0])) {
    while (n < 3 && double_variable(k, v[n + 1]) && double_operation(k, ops, n)) ++n;
    if (n < 2) return false;  // a single operation is ASSIGND's
  } else if (k.at = first, k.constant(constant) && double_variable(k, v[0]) && k.is(op::SWAP48) &&
             k.is(op::CVTLD) && k.is(op::SWAP88) && double_operation(k, ops, 0)) {
    constant_first = true;
    n = 1;
    while (n < 3 && double_variable(k, v[n]) && double_operation(k, ops, n)) ++n;
  } else {
    return false;
  }
  // A chain cut short (or longer) leaves its operand read: no STORE64 follows then.
  if (!k.is(op::STORE64) || !k.escape(ESC_STATEMENT_END)) return false;
  if (constant_first) {
    // Such a product has at most 64 bits: one rounding either way, so double gives it.
    const int32_t factor = static_cast<int32_t>(constant);
    if ((ops & 3) == 2 && factor > -2048 && factor < 2048) ops |= 3;
    r = make(offset_kind(fused::ASSIGND_K_CHAIN1, n - 1), k, off, a, v[0], n > 1 ? v[1] : 0, n > 2 ? v[2] : 0, constant);
  } else {
    r = make(n == 2 ? fused::ASSIGND_CHAIN2 : fused::ASSIGND_CHAIN3, k, off, a, v[0], v[1], v[2], n > 2 ? v[3] : 0);
  }
  r.f = ops;
  return true;
}

// PUSHn k; CVTLD or PUSHDBL: a DOUBLE constant's bits.
bool double_constant(cursor& k, uint64_t& bits) {
  const uint32_t start = k.at;
  uint32_t constant, high;
  if (k.constant(constant) && k.is(op::CVTLD)) {
    bits = std::bit_cast<uint64_t>(static_cast<double>(static_cast<int32_t>(constant)));
    return true;
  }
  k.at = start;
  if (!k.is(op::PUSHDBL) || !k.word(constant) || !k.word(high)) return false;
  bits = uint64_t{high} << 32 | constant;
  return true;
}

// After a CMPD: the zero test, maybe ANDL, PUSH32 target, JZ or JNZ, maybe the statement
// end, as DTEST_JUMP's c.
bool double_jump(cursor& k, uint32_t& mask, uint32_t& target) {
  if (!zero_test_mask(k, mask)) return false;
  if (k.is(op::ANDL)) mask |= DTEST_AND;
  if (!k.target(target)) return false;
  if (k.is(op::JNZ)) mask |= DTEST_JUMP_IF_TRUE;
  else if (!k.is(op::JZ)) return false;
  if (k.escape(ESC_STATEMENT_END)) mask |= DTEST_STATEMENT_END;
  return true;
}

// A DOUBLE variable, or b op c of two, compared with a constant (or the first with a
// variable) and the jump on it: a loop's or an IF's condition.
bool double_test_jump(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t a, b, ops = 0, mask, target;
  uint64_t bits = 0;
  if (!double_variable(k, a)) return false;
  const uint32_t second = k.at;
  if (double_variable(k, b) && double_operation(k, ops, 0) && double_constant(k, bits) && k.is(op::CMPD) &&
      double_jump(k, mask, target)) {
    r = make(fused::DTEST_JUMP, k, off, a, b, mask | ops << DTEST_OPERATION_SHIFT, target, static_cast<uint32_t>(bits));
  } else if (k.at = second, (double_variable(k, b) || (k.at = second, b = 0, double_constant(k, bits))) &&
             k.is(op::CMPD) && double_jump(k, mask, target)) {
    r = make(fused::DCOMPARE_JUMP, k, off, a, b, mask, target, static_cast<uint32_t>(bits));
  } else {
    return false;
  }
  r.f = static_cast<uint32_t>(bits >> 32);
  return true;
}

// A counted loop's condition, an INTEGER variable a compared with the constant b (truth
// mask int_mask) AND a DOUBLE test after the cursor: one record when the INTEGER constant
// fits 16 bits and the DOUBLE one is an INTEGER, so that both fit the record.
bool count_and_double_test(const translation_scope& s, cursor& k, uint32_t off, uint32_t a, uint32_t b,
                           uint32_t int_mask, translated& r) {
  translated t{};
  if (!double_test_jump(s, k.at, t) || t.kind != FUSED_BASE + static_cast<uint16_t>(fused::DTEST_JUMP) ||
      !(t.c & DTEST_AND))
    return false;
  const int32_t count = static_cast<int32_t>(b);
  const uint64_t bits = uint64_t{t.f} << 32 | t.e;
  const double limit = std::bit_cast<double>(bits);
  if (count < INT16_MIN || count > INT16_MAX || !(limit >= INT32_MIN && limit <= INT32_MAX)) return false;
  const int32_t whole = static_cast<int32_t>(limit);
  if (std::bit_cast<uint64_t>(static_cast<double>(whole)) != bits) return false;  // a fraction, or -0
  const uint32_t operation = t.c >> DTEST_OPERATION_SHIFT & 3;
  const uint32_t c = (t.c & (0x38 | DTEST_JUMP_IF_TRUE | DTEST_STATEMENT_END)) | int_mask << (COUNT_TRUTH_SHIFT - 4) |
                     operation << COUNT_OPERATION_SHIFT | static_cast<uint32_t>(count) << COUNT_CONSTANT_SHIFT;
  k.at += t.size;
  r = make(fused::COUNT_DTEST_JUMP, k, off, a, t.a, c, t.d, t.b);
  r.f = static_cast<uint32_t>(whole);
  return true;
}

// a# = b& / c: an INTEGER divided by a constant as SINGLE, stored as DOUBLE.
bool double_ratio(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t a, b, c;
  if (k.push32(a) && writable(k, a, 8) && k.push32(b) && k.apart(b, 4) && k.is(op::LOAD32) && k.constant(c) &&
      c != 0 && k.is(op::CVTLS) && k.is(op::SWAP44) && k.is(op::CVTLS) && k.is(op::SWAP44) && k.is(op::DIVS) &&
      k.is(op::CVTSD) && k.is(op::STORE64) && k.escape(ESC_STATEMENT_END)) {
    r = make(fused::ASSIGND_RATIO, k, off, a, b, c);
    return true;
  }
  return false;
}

// a# = a constant, PUSHn and CVTLD or PUSHDBL.
bool double_constant_store(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t a;
  uint64_t bits;
  if (!k.push32(a) || !writable(k, a, 8) || !double_constant(k, bits)) return false;
  if (!k.is(op::STORE64) || !k.escape(ESC_STATEMENT_END)) return false;
  r = make(fused::ASSIGND_CONSTANT, k, off, a, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
  return true;
}

// SQR or SIN of a DOUBLE variable.
bool double_function(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t a;
  if (!double_variable(k, a)) return false;
  if (k.escape(ESC_SQR)) r = make(fused::VARD_FUNCTION, k, off, a, 0, 0);
  else if (k.escape(ESC_SIN)) r = make(fused::VARD_FUNCTION, k, off, a, 0, 1);
  else return false;
  return true;
}

// A / B of two LONGs, as SINGLE (maybe made DOUBLE), or of the LONG on top and a constant.
bool ratio(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t divisor = 0;
  const bool by_constant = k.constant(divisor);
  if ((by_constant && divisor == 0) || !k.is(op::CVTLS) || !k.is(op::SWAP44) || !k.is(op::CVTLS) ||
      !k.is(op::SWAP44) || !k.is(op::DIVS))
    return false;
  const uint32_t to_double = k.is(op::CVTSD) ? 1 : 0;
  r = make(by_constant ? fused::RATIO_K : fused::RATIO, k, off, 0, divisor, to_double);
  return true;
}

// A SINGLE constant pushed: PUSHSNG, or an INTEGER (maybe negated) made SINGLE; its bits.
bool single_constant(cursor& k, uint32_t& bits) {
  const uint32_t start = k.at;
  if (k.is(op::PUSHSNG) && k.word(bits)) return true;
  uint32_t v;
  k.at = start;
  if (!k.constant(v)) return false;
  if (k.is(op::NEGL)) v = 0u - v;
  if (!k.is(op::CVTLS)) {
    k.at = start;
    return false;
  }
  bits = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(v)));
  return true;
}

// SINGLE arithmetic on the value on top, and a SINGLE variable compared with a constant.
bool single_sequence(const translation_scope& s, uint32_t off, translated& r) {
  static const op single_ops[] = {op::ADDS, op::SUBS, op::MULS};
  cursor k{s, off};
  uint32_t a = 0, b = 0, flags = 0, which;
  if (k.push32(a) && k.apart(a, 4) && k.is(op::LOAD32)) {
    const uint32_t operand = k.at;
    uint32_t mask, target;
    if (single_constant(k, b) && k.is(op::CMPS)) {
      const uint32_t compared = k.at;
      if (conditional_jump(k, mask, target)) {
        r = make(fused::BRANCH_SINGLE_K, k, off, a, b, mask, target);
        return true;
      }
      // The truth kept for AND or OR.
      k.at = compared;
      if (zero_test_mask(k, mask)) {
        r = make(fused::BRANCH_SINGLE_K, k, off, a, b, mask, 0, 1);
        return true;
      }
    }
    k.at = operand;
    flags = SINGLE_VARIABLE;
  } else if (k.at = off, single_constant(k, b)) {
    flags = SINGLE_CONSTANT;
  } else {
    k.at = off;
    a = 0;
  }
  if (!k.one_of(single_ops, which)) return false;
  flags |= which;
  const uint32_t operation = k.at;
  if (k.is(op::STORE32) && k.escape(ESC_STATEMENT_END)) flags |= SINGLE_STORE;
  else k.at = operation;
  if (flags == which) return false;  // alone the operation is the plain one
  r = make(fused::SINGLE_OP, k, off, a, b, flags);
  return true;
}

// CASE k of SELECT CASE on an INTEGER or LONG selector: k compared with the selector's copy.
bool case_test(const translation_scope& s, uint32_t off, translated& r) {
  cursor k{s, off};
  uint32_t b, a, mask, target;
  bool narrow;
  if (!k.constant(b) || !sized_variable(k, a, narrow) || !k.is(op::SWAP44) || !k.is(op::CMPL) ||
      !conditional_jump(k, mask, target))
    return false;
  r = make(fused::CASE_K, k, off, a, b, mask, target, narrow ? 1 : 0);
  return true;
}

// DOUBLE expressions and the conditions of a loop that tests them.
bool double_sequence(const translation_scope& s, uint32_t off, translated& r) {
  static const op double_arithmetic[] = {op::ADDD, op::SUBD, op::MULD};
  cursor k{s, off};
  uint32_t a, b, c, d, which;
  if (k.push32(a)) {
    // A variable as the last operand of an assignment.
    if (k.apart(a, 8) && k.is(op::LOAD64) && k.one_of(double_arithmetic, which) && k.is(op::STORE64) &&
        k.escape(ESC_STATEMENT_END)) {
      r = make(offset_kind(fused::VARD_STORED_ADD, which), k, off, a);
      return true;
    }
    // a = b op c, or its first part.
    k.at = off + 5;
    if (k.push32(b) && k.apart(b, 8) && k.is(op::LOAD64) && k.push32(c) && k.apart(c, 8) && k.is(op::LOAD64) &&
        k.one_of(double_arithmetic, which)) {
      const uint32_t operation = k.at;
      if (writable(k, a, 8) && k.is(op::STORE64) && k.escape(ESC_STATEMENT_END)) {
        r = make(offset_kind(fused::ASSIGND_ADD, which), k, off, a, b, c);
      } else {
        k.at = operation;
        r = make(offset_kind(fused::ADDR_VARD_VARD_ADD, which), k, off, a, b, c);
      }
      return true;
    }
    // An INTEGER variable compared with a constant, its truth kept for AND or OR.
    k.at = off + 5;
    if (k.apart(a, 4) && k.is(op::LOAD32) && k.constant(b) && k.is(op::CMPL) && zero_test_mask(k, c)) {
      cursor after = k;
      if (after.target(d) && (after.is(op::JZ) || after.is(op::JNZ))) return false;
      if (count_and_double_test(s, k, off, a, b, c, r)) return true;
      r = make(fused::VAR_K_TEST, k, off, a, b, c);
      return true;
    }
  }
  k.at = off;
  if (k.constant(b)) {
    const uint32_t operand = k.at;
    if (k.push32(a) && k.apart(a, 8) && k.is(op::LOAD64) && k.is(op::SWAP48) && k.is(op::CVTLD) &&
        k.is(op::SWAP88) && k.one_of(double_arithmetic, which)) {
      r = make(offset_kind(fused::KD_VARD_ADD, which), k, off, a, b);
      return true;
    }
    k.at = operand;
    if (k.is(op::CVTLD) && k.is(op::CMPD) && zero_test_mask(k, c)) {
      r = make(fused::KD_TEST, k, off, 0, b, c);
      return true;
    }
    return false;
  }
  if (k.is(op::ANDL) && k.target(d)) {
    if (k.is(op::JNZ)) c = 1;
    else if (k.is(op::JZ)) c = 0;
    else return false;
    const uint32_t ends = k.escape(ESC_STATEMENT_END) ? BRANCH_END_AFTER : 0;
    r = make(fused::AND_JUMP, k, off, 0, 0, c, d, ends);
    return true;
  }
  return false;
}

// The numeric loop's decoder: the instructions run on a model of the stack whose items
// are constants or registers (virtual numbers: variables from 0, constants from
// CONSTANT_REG, results from ITEM_REG, each held by one item at a time), each push
// recorded as the write it makes below the loop's stack pointer.
constexpr uint32_t LOOP_ITEMS = 32, LOOP_MAX_DEPTH = 256;
constexpr uint8_t CONSTANT_REG = 64, ITEM_REG = 128;
struct loop_item {
  uint8_t width;  // 4 or 8
  bool constant;
  uint8_t reg;
  uint64_t bits;
  int32_t producer;  // the step whose result it is, or -1
};
struct loop_decoder {
  numeric_loop& L;
  cursor k;
  loop_item items[LOOP_ITEMS];
  uint32_t n_items = 0, depth = 0, statement_start = 0, n_temps = 0, stored = 0;
  uint64_t busy = 0;  // the stack items' registers in use

  bool add(const loop_step& st) {
    if (L.n_steps >= LOOP_STEPS) return false;
    L.steps[L.n_steps++] = st;
    return true;
  }
  bool push(loop_item it) {
    if (n_items >= LOOP_ITEMS || depth + it.width > LOOP_MAX_DEPTH) return false;
    if (!it.constant && it.reg >= ITEM_REG) busy |= uint64_t{1} << (it.reg - ITEM_REG);
    depth += it.width;
    if (depth > L.depth) L.depth = depth;
    items[n_items++] = it;
    loop_step w{};
    w.code = it.width == 8 ? loop_code::WRITE8 : loop_code::WRITE4;
    w.a = depth;
    w.x = it.reg;
    if (it.constant) {
      w.flags = LOOP_CONSTANT;
      w.b = static_cast<uint32_t>(it.bits);
      w.c = static_cast<uint32_t>(it.bits >> 32);
    }
    return add(w);
  }
  // A register for a result: one no item on the stack holds.
  uint8_t fresh() {
    const uint32_t i = static_cast<uint32_t>(std::countr_one(busy));
    if (i + 1 > n_temps) n_temps = i + 1;
    return static_cast<uint8_t>(ITEM_REG + i);
  }
  bool pop(uint8_t width, loop_item& it) {
    if (n_items == 0 || items[n_items - 1].width != width) return false;
    it = items[--n_items];
    depth -= width;
    if (!it.constant && it.reg >= ITEM_REG) busy &= ~(uint64_t{1} << (it.reg - ITEM_REG));
    return true;
  }
  // The register of an item: constants get one each, alike bits sharing it.
  bool reg(const loop_item& it, uint8_t& r) {
    if (!it.constant) return r = it.reg, true;
    uint32_t i = 0;
    while (i < L.n_constants && L.constants[i] != it.bits) ++i;
    if (i == L.n_constants) {
      if (i >= CONSTANT_REG) return false;
      L.constants[L.n_constants++] = it.bits;
    }
    r = static_cast<uint8_t>(CONSTANT_REG + i);
    return true;
  }
  bool operation(loop_code code, uint8_t dst, uint8_t x, uint8_t y, uint32_t a = 0) {
    loop_step st{};
    st.code = code, st.dst = dst, st.x = x, st.y = y, st.a = a;
    return add(st);
  }
  // Pops the operands of a binary operation and pushes its result.
  bool binary(loop_code code, uint8_t width, uint8_t result_width, uint32_t a = 0) {
    loop_item left, right;
    uint8_t x, y;
    if (!pop(width, right) || !pop(width, left) || !reg(left, x) || !reg(right, y)) return false;
    const uint8_t dst = fresh();
    if (!operation(code, dst, x, y, a)) return false;
    return push({result_width, false, dst, 0, static_cast<int32_t>(L.n_steps - 1)});
  }
  // ADDD, SUBD or MULD; a product by a small whole number has at most 64 bits, so that
  // one rounding gives it either way.
  bool double_binary(uint32_t which) {
    if (which == 2 && n_items >= 2) {
      loop_item& left = items[n_items - 2];
      loop_item& right = items[n_items - 1];
      const double k = std::bit_cast<double>((left.constant ? left : right).bits);
      if ((left.constant != right.constant) && k > -2048 && k < 2048 && k == static_cast<int32_t>(k)) {
        if (left.constant) std::swap(left, right);  // commutes, exactly
        return binary(loop_code::MULK, 8, 8);
      }
    }
    return binary(static_cast<loop_code>(static_cast<uint8_t>(loop_code::ADDD) + which), 8, 8);
  }
  // The variable of n bytes at address a: one width per address, apart from the others.
  bool variable(uint32_t a, uint8_t n, bool stored, uint8_t& r) {
    if (!(stored ? writable(k, a, n) : k.apart(a, n))) return false;
    for (uint32_t i = 0; i < L.n_variables; ++i) {
      loop_variable& v = L.variables[i];
      if (v.address == a && v.width == n) {
        v.stored |= stored;
        return r = static_cast<uint8_t>(i), true;
      }
      if (uint64_t{a} + n > v.address && uint64_t{v.address} + v.width > a) return false;
    }
    if (L.n_variables >= CONSTANT_REG) return false;
    L.variables[L.n_variables] = {a, n, stored};
    r = static_cast<uint8_t>(L.n_variables++);
    return true;
  }
  bool load(uint8_t n) {
    loop_item address;
    uint8_t r;
    return pop(4, address) && address.constant && variable(static_cast<uint32_t>(address.bits), n, false, r) &&
           push({static_cast<uint8_t>(n == 8 ? 8 : 4), false, r, 0, -1});
  }
  // STOREn: the result goes to the variable's register (the step that made it writes
  // there when it is the last one and its bytes are those stored), and to the store.
  bool store(uint8_t n) {
    loop_item value, address;
    uint8_t r, x;
    if (!pop(n == 8 ? 8 : 4, value) || !pop(4, address) || !address.constant || n_items != 0 ||
        !variable(static_cast<uint32_t>(address.bits), n, true, r) || !reg(value, x))
      return false;
    const int32_t last = static_cast<int32_t>(L.n_steps) - 2;  // the result's write is the last step
    uint32_t at = L.n_steps;
    if (n != 2 && !value.constant && value.producer == last && x >= ITEM_REG) {
      at = static_cast<uint32_t>(last);
      L.steps[at].dst = r;
      L.steps[at + 1].x = r;
    } else if (!operation(n == 8 ? loop_code::MOVD : loop_code::MOVL, r, x, 0)) {
      return false;
    }
    loop_step& st = L.steps[at == L.n_steps ? at - 1 : at];
    st.flags |= n == 8 ? LOOP_STORE8 : n == 4 ? LOOP_STORE4 : LOOP_STORE2;
    st.b = static_cast<uint32_t>(address.bits);
    return true;
  }
  // A statement end after the statement's last operation, with the stack as it began.
  bool statement_end(uint32_t at) {
    if (n_items != 0 || L.n_steps == 0) return false;
    uint32_t i = L.n_steps;
    while (i > statement_start && (L.steps[i - 1].code == loop_code::WRITE4 || L.steps[i - 1].code == loop_code::WRITE8)) --i;
    if (i == statement_start) return false;
    loop_step& st = L.steps[i - 1];
    st.flags |= LOOP_END;
    st.c = at;
    st.e = L.n_steps;
    statement_start = L.n_steps;
    return true;
  }
};

enum class loop_stop { NONE, FAIL, END, BACK, EXIT };

// One instruction of the loop; what ends a statement, the body or the test says so.
loop_stop loop_instruction(loop_decoder& d, uint32_t& target) {
  static const op double_ops[] = {op::ADDD, op::SUBD, op::MULD};
  static const op long_ops[] = {op::ADDL, op::SUBL, op::MULL, op::ANDL, op::ORL};
  static const loop_code long_codes[] = {loop_code::ADDL, loop_code::SUBL, loop_code::MULL, loop_code::ANDL,
                                         loop_code::ORL};
  cursor& k = d.k;
  const uint32_t start = k.at;
  uint32_t v, which, mask;
  loop_item a, b;
  if (k.escape(ESC_STATEMENT_END)) return d.statement_end(k.scope.base + start) ? loop_stop::END : loop_stop::FAIL;
  if (k.is(op::PUSH32)) {
    if (!k.word(v)) return loop_stop::FAIL;
    if (!d.push({4, true, 0, v, -1})) return loop_stop::FAIL;
    const bool jz = k.is(op::JZ);
    if (jz || k.is(op::JNZ)) {
      // The test's jump out: the truth and the target popped.
      if (!d.pop(4, b) || !d.pop(4, a) || a.constant || v - k.scope.base >= k.scope.size || d.n_items != 0 ||
          !d.operation(loop_code::EXIT, 0, a.reg, 0, jz ? 0 : 1))
        return loop_stop::FAIL;
      return loop_stop::EXIT;
    }
    if (k.is(op::JMP)) {
      target = v;
      return d.pop(4, b) && d.n_items == 0 && v - k.scope.base < k.scope.size ? loop_stop::BACK : loop_stop::FAIL;
    }
    return loop_stop::NONE;
  }
  if (k.at = start, k.constant(v)) return d.push({4, true, 0, v, -1}) ? loop_stop::NONE : loop_stop::FAIL;
  if (k.is(op::PUSHDBL)) {
    uint32_t high;
    if (!k.word(v) || !k.word(high)) return loop_stop::FAIL;
    return d.push({8, true, 0, uint64_t{high} << 32 | v, -1}) ? loop_stop::NONE : loop_stop::FAIL;
  }
  bool ok;
  if (k.is(op::LOAD64)) ok = d.load(8);
  else if (k.is(op::LOAD32)) ok = d.load(4);
  else if (k.is(op::LOAD16)) ok = d.load(2);
  else if (k.is(op::STORE64)) ok = d.store(8);
  else if (k.is(op::STORE32)) ok = d.store(4);
  else if (k.is(op::STORE16)) ok = d.store(2);
  else if (k.one_of(double_ops, which)) ok = d.double_binary(which);
  else if (k.one_of(long_ops, which)) ok = d.binary(long_codes[which], 4, 4);
  else if (k.is(op::CMPD)) ok = zero_test_mask(k, mask) && d.binary(loop_code::CMPD, 8, 4, mask);
  else if (k.is(op::CMPL)) ok = zero_test_mask(k, mask) && d.binary(loop_code::CMPL, 4, 4, mask);
  else if (k.is(op::CVTLD)) {
    uint8_t x;
    ok = d.pop(4, a);
    if (ok && a.constant) {
      const double value = static_cast<int32_t>(static_cast<uint32_t>(a.bits));
      ok = d.push({8, true, 0, std::bit_cast<uint64_t>(value), -1});
    } else {
      const uint8_t dst = d.fresh();
      ok = ok && d.reg(a, x) && d.operation(loop_code::CVTLD, dst, x, 0) &&
           d.push({8, false, dst, 0, static_cast<int32_t>(d.L.n_steps - 1)});
    }
  } else if (k.is(op::SWAP44)) ok = d.pop(4, b) && d.pop(4, a) && d.push(b) && d.push(a);
  else if (k.is(op::SWAP48)) ok = d.pop(8, b) && d.pop(4, a) && d.push(b) && d.push(a);
  else if (k.is(op::SWAP88)) ok = d.pop(8, b) && d.pop(8, a) && d.push(b) && d.push(a);
  else ok = false;
  return ok ? loop_stop::NONE : loop_stop::FAIL;
}
}  // namespace

translated translate_at(const translation_scope& s, uint32_t off) {
  translated r{};
  const uint8_t code = s.mem[s.base + off];
  r.kind = code == 0 ? FUSED_BASE + static_cast<uint16_t>(fused::SLOW) : code;
  r.size = 1;
  if (double_chain(s, off, r) || double_test_jump(s, off, r) || double_ratio(s, off, r) ||
      double_constant_store(s, off, r) || double_function(s, off, r))
    return r;
  if (double_sequence(s, off, r) || ratio(s, off, r) || single_sequence(s, off, r) || case_test(s, off, r)) return r;
  if (code == static_cast<uint8_t>(op::PUSH32)) {
    from_push32(s, off, r);
  } else if (code == static_cast<uint8_t>(op::PUSH16) || code == static_cast<uint8_t>(op::PUSH8)) {
    cursor k{s, off};
    uint32_t b, c, d;
    if (k.constant(b) && k.is(op::CMPL) && conditional_jump(k, c, d)) r = make(fused::BRANCH_TOP_K, k, off, 0, b, c, d);
    else if (!element_of_top(s, off, r) && !constant_store(s, off, r)) field(s, off, off, false, 0, r);
  } else if (code == static_cast<uint8_t>(op::FRAMEADDR)) {
    from_frameaddr(s, off, r);
  } else if (code == static_cast<uint8_t>(op::ENTER)) {
    cursor k{s, off};
    uint32_t n;
    if (k.is(op::ENTER) && k.is(op::RESERVE) && k.word(n) && static_cast<int32_t>(n) >= 0 &&
        k.escape(ESC_STATEMENT_END)) {
      r = make(fused::PROLOGUE, k, off, n);
      // Most procedures begin with IF on a parameter.
      translated branch{};
      from_frameaddr(s, k.at, branch);
      if (branch.kind == FUSED_BASE + static_cast<uint16_t>(fused::BRANCH_REF_K)) {
        branch.kind = FUSED_BASE + static_cast<uint16_t>(fused::ENTRY_BRANCH_REF_K);
        branch.size = static_cast<uint16_t>(branch.size + r.size);
        branch.f = n;
        r = branch;
      }
    }
  } else if (code == static_cast<uint8_t>(op::RESERVE)) {
    call_of_reference(s, off, r);
  } else if (code == static_cast<uint8_t>(op::DROPN)) {
    cursor k{s, off};
    uint32_t n, m;
    if (epilogue(k, n, m)) r = make(fused::EPILOGUE, k, off, n, m);
  } else if (code == static_cast<uint8_t>(op::ESC)) {
    cursor k{s, off};
    uint32_t a, b, n, m;
    int16_t number = 0;
    if (k.has(3)) std::memcpy(&number, k.bytes() + 1, 2);
    const uint16_t slot = escape_slot(number);
    if (k.escape(ESC_STATEMENT_END) && function_return(k, a, b, n, m)) {
      // The statement end of END FUNCTION before its return.
      r = make(fused::RETURN32, k, off, a, b, n, 1, m);
    } else if (slot != 0 && number != ESC_STATEMENT_END && number != ESC_SQR && number != ESC_SIN &&
               number != ESC_ARRAY_ELEMENT) {
      // The escapes the fast loop answers itself stay plain, and so does a number no
      // service has, whose error the dispatch raises.
      r = make(fused::SERVICE, cursor{s, off + 3}, off, slot);
    }
  } else {
    assignment_end(s, off, r);
  }
  return r;
}

bool decode_numeric_loop(const translation_scope& s, uint32_t off, numeric_loop& L) {
  L.n_steps = L.n_fast = L.n_variables = L.n_constants = L.depth = 0;
  loop_decoder d{L, cursor{s, off}};
  // The body, up to its jump back to the test.
  uint32_t head = 0, statements = 0;
  for (loop_stop stop; (stop = loop_instruction(d, head)) != loop_stop::BACK;) {
    if (stop == loop_stop::FAIL || stop == loop_stop::EXIT) return false;
    if (stop == loop_stop::END) ++statements;
  }
  if (statements == 0 || d.statement_start != L.n_steps - 1) return false;  // the jump follows a statement end
  L.head = head;
  L.body_steps = L.n_steps;
  // The test, whose statement end after its jump comes just before the body.
  d.k.at = head - s.base;
  d.statement_start = L.n_steps;
  uint32_t unused;
  for (loop_stop stop; (stop = loop_instruction(d, unused)) != loop_stop::EXIT;)
    if (stop != loop_stop::NONE) return false;
  if (!d.k.escape(ESC_STATEMENT_END) || d.k.at != off) return false;
  // Leaving through the test, the body's stack bytes need writing only where the test
  // does not write its own.
  uint64_t body_bytes[LOOP_MAX_DEPTH / 64] = {}, test_bytes[LOOP_MAX_DEPTH / 64] = {};
  for (uint32_t i = 0; i < L.n_steps; ++i) {
    const loop_step& st = L.steps[i];
    if (st.code != loop_code::WRITE4 && st.code != loop_code::WRITE8) continue;
    uint64_t* const bytes = i < L.body_steps ? body_bytes : test_bytes;
    for (uint32_t at = st.a - (st.code == loop_code::WRITE8 ? 8 : 4); at < st.a; ++at) bytes[at / 64] |= uint64_t{1} << (at % 64);
  }
  L.replay_on_leaving = false;
  for (uint32_t i = 0; i < LOOP_MAX_DEPTH / 64; ++i) L.replay_on_leaving |= (body_bytes[i] & ~test_bytes[i]) != 0;
  // The registers: stored variables, the other variables, constants, then stack items.
  const uint32_t constants_at = L.n_variables, items_at = constants_at + L.n_constants;
  if (items_at + d.n_temps > LOOP_REGISTERS) return false;
  uint8_t place[CONSTANT_REG];
  loop_variable ordered[CONSTANT_REG];
  L.n_stored = 0;
  for (int stored = 1; stored >= 0; --stored) {
    for (uint32_t i = 0; i < L.n_variables; ++i) {
      if (L.variables[i].stored != (stored != 0)) continue;
      ordered[L.n_stored] = L.variables[i];
      place[i] = static_cast<uint8_t>(L.n_stored++);
    }
    if (stored) d.stored = L.n_stored;
  }
  L.n_stored = d.stored;
  std::memcpy(L.variables, ordered, L.n_variables * sizeof(loop_variable));
  const auto final_reg = [&](uint8_t r) {
    return static_cast<uint8_t>(r >= ITEM_REG ? items_at + (r - ITEM_REG) : r >= CONSTANT_REG ? constants_at + (r - CONSTANT_REG) : place[r]);
  };
  for (uint32_t i = 0; i < L.n_steps; ++i) {
    loop_step& st = L.steps[i];
    st.dst = final_reg(st.dst), st.x = final_reg(st.x), st.y = final_reg(st.y);
    if (st.code == loop_code::WRITE4 || st.code == loop_code::WRITE8) continue;
    // The fast steps: the operation, then its store and statement end, in one when they
    // are common.
    if (L.n_fast + 3 > 2 * LOOP_STEPS) return false;
    loop_step& f = L.fast[L.n_fast];
    f = st;
    f.flags = 0;
    const bool end = st.flags & LOOP_END;
    if (end && (st.flags & LOOP_STORE8) && st.code >= loop_code::ADDD && st.code <= loop_code::MULD) {
      f.code = static_cast<loop_code>(static_cast<uint8_t>(loop_code::ADDD_STORE_END) + (static_cast<uint8_t>(st.code) - static_cast<uint8_t>(loop_code::ADDD)));
      ++L.n_fast;
      continue;
    }
    if (end && (st.flags & LOOP_STORE4) && st.code == loop_code::ADDL) {
      f.code = loop_code::ADDL_STORE_END;
      ++L.n_fast;
      continue;
    }
    if (st.code == loop_code::EXIT && L.n_fast > 0 && L.fast[L.n_fast - 1].code == loop_code::ANDL &&
        L.fast[L.n_fast - 1].dst == st.x) {
      L.fast[L.n_fast - 1].code = loop_code::AND_EXIT;
      L.fast[L.n_fast - 1].a = st.a;
      continue;
    }
    ++L.n_fast;
    if (st.flags & (LOOP_STORE2 | LOOP_STORE4 | LOOP_STORE8 | LOOP_END)) {
      loop_step tail = st;
      tail.x = st.dst;
      if (st.flags & LOOP_STORE8) tail.code = end ? loop_code::STORE8_END : loop_code::STORE8;
      else if (st.flags & LOOP_STORE4) tail.code = end ? loop_code::STORE4_END : loop_code::STORE4;
      else tail.code = st.flags & LOOP_STORE2 ? loop_code::STORE2 : loop_code::END;
      L.fast[L.n_fast++] = tail;
      if (end && (st.flags & LOOP_STORE2)) {
        tail.code = loop_code::END;
        L.fast[L.n_fast++] = tail;
      }
    }
  }
  return true;
}
