// Numeric loops run with their values in host registers (see numeric_loop.h).
#include "vm/numeric_loop.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/attention.h"
#include "vm/double_ops.h"

namespace {
// The loops made, which NUMERIC_LOOP records name by index. Such a record reads afar,
// so a write into the code drops every record and, with them, these.
numeric_loop** loops = nullptr;
uint32_t n_loops = 0, loops_room = 0;

void forget() {
  for (uint32_t i = 0; i < n_loops; ++i) std::free(loops[i]);
  n_loops = 0;
}

bool make(const translation_scope& scope, uint32_t off, uint32_t& index) {
  static numeric_loop scratch;
  if (!decode_numeric_loop(scope, off, scratch)) return false;
  if (n_loops == loops_room) {
    const uint32_t room = loops_room == 0 ? 8 : 2 * loops_room;
    void* grown = std::realloc(loops, room * sizeof *loops);
    if (grown == nullptr) return false;
    loops = static_cast<numeric_loop**>(grown);
    loops_room = room;
  }
  auto* loop = static_cast<numeric_loop*>(std::malloc(sizeof(numeric_loop)));
  if (loop == nullptr) return false;
  std::memcpy(loop, &scratch, sizeof scratch);
  loops[n_loops] = loop;
  index = n_loops++;
  return true;
}

inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t truth(uint32_t mask, int32_t cmp) { return (mask >> (cmp + 4)) & 1 ? -1 : 0; }
// A product by a small whole number: exact in long double, so only a NaN (made the one
// quiet NaN) needs that route.
inline double mul_small(double x, double k) {
  const double p = x * k;
  return p == p ? p : mul_double(x, k);
}
inline uint32_t narrow(uint32_t v) { return static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)}); }

// An operation, as the instructions compute it.
[[gnu::always_inline]] inline void operation(const loop_step& st, double* d, uint32_t* l) {
  switch (st.code) {
    case loop_code::ADDD: d[st.dst] = add_double(d[st.x], d[st.y]); break;
    case loop_code::SUBD: d[st.dst] = sub_double(d[st.x], d[st.y]); break;
    case loop_code::MULD: d[st.dst] = mul_double(d[st.x], d[st.y]); break;
    case loop_code::MULK: d[st.dst] = mul_small(d[st.x], d[st.y]); break;
    case loop_code::ADDL: l[st.dst] = l[st.x] + l[st.y]; break;
    case loop_code::SUBL: l[st.dst] = l[st.x] - l[st.y]; break;
    case loop_code::MULL: l[st.dst] = l[st.x] * l[st.y]; break;
    case loop_code::ANDL: l[st.dst] = l[st.x] & l[st.y]; break;
    case loop_code::ORL: l[st.dst] = l[st.x] | l[st.y]; break;
    case loop_code::CVTLD: d[st.dst] = static_cast<int32_t>(l[st.x]); break;
    case loop_code::MOVD: d[st.dst] = d[st.x]; break;
    case loop_code::MOVL: l[st.dst] = l[st.x]; break;
    case loop_code::CMPD: {
      const double a = d[st.x], b = d[st.y];
      l[st.dst] = static_cast<uint32_t>(truth(st.a, a < b ? -1 : a > b ? 1 : 0));
      break;
    }
    case loop_code::CMPL: {
      const int32_t a = static_cast<int32_t>(l[st.x]), b = static_cast<int32_t>(l[st.y]);
      l[st.dst] = static_cast<uint32_t>(truth(st.a, a < b ? -1 : a > b ? 1 : 0));
      break;
    }
    default: break;
  }
}

// The bytes below sp as the plain instructions leave them: count steps from the body's
// start (on into the test and the body again) run from the stored variables' values
// in saved_d and saved_l, writing what each push writes. The store has the variables.
[[gnu::cold, gnu::noinline]] void replay(uint8_t* mem, const numeric_loop& L, uint32_t sp, double* d, uint32_t* l,
                                         const double* saved_d, const uint32_t* saved_l, uint32_t count) {
  std::memcpy(d, saved_d, L.n_stored * sizeof(double));
  std::memcpy(l, saved_l, L.n_stored * sizeof(uint32_t));
  for (uint32_t i = 0, at_step = 0; i < count; ++i, at_step = at_step + 1 == L.n_steps ? 0 : at_step + 1) {
    const loop_step& st = L.steps[at_step];
    uint8_t* const at = mem + sp - st.a;
    if (st.code == loop_code::WRITE4) {
      wr32(at, st.flags & LOOP_CONSTANT ? st.b : l[st.x]);
    } else if (st.code == loop_code::WRITE8) {
      const uint64_t bits = st.flags & LOOP_CONSTANT ? uint64_t{st.c} << 32 | st.b : std::bit_cast<uint64_t>(d[st.x]);
      std::memcpy(at, &bits, 8);
    } else {
      operation(st, d, l);
      if (st.flags & LOOP_STORE2) l[st.dst] = narrow(l[st.dst]);
    }
  }
}

// Runs the loop from its body's start until its test leaves it or a statement end
// finds attention due, and gives where the plain code goes on: the test, whose record
// then runs it again as the instructions do, or the statement end. Each pass starts
// from a copy of the stored variables, so that the stack bytes, written only on
// leaving, are those the plain code leaves: the last pass's (with the test and the part
// of the pass after it when it stops inside one).
uint32_t run(uint8_t* mem, uint32_t index, uint32_t sp, uint32_t room) {
  const numeric_loop& L = *loops[index];
  if (room < L.depth) return 0;
  double d[LOOP_REGISTERS];
  uint32_t l[LOOP_REGISTERS];
  double saved_d[2][LOOP_REGISTERS];
  uint32_t saved_l[2][LOOP_REGISTERS];
  const uint32_t n = L.n_variables, stored = L.n_stored;
  for (uint32_t i = 0; i < 8; ++i) d[i] = 0, l[i] = 0;  // copied whole below
  for (uint32_t i = 0; i < n; ++i) {
    const loop_variable& v = L.variables[i];
    const uint8_t* at = mem + v.address;
    if (v.width == 8) {
      std::memcpy(&d[i], at, 8);
    } else if (v.width == 4) {
      l[i] = rd32(at);
    } else {
      uint16_t low;
      std::memcpy(&low, at, 2);
      l[i] = narrow(low);
    }
  }
  for (uint32_t i = 0; i < L.n_constants; ++i) {
    d[n + i] = std::bit_cast<double>(L.constants[i]);
    l[n + i] = static_cast<uint32_t>(L.constants[i]);
  }
  static const void* const labels[] = {
      &&other, &&other, &&ADDD, &&SUBD, &&MULD, &&ADDL, &&other, &&other, &&other, &&other, &&other,
      &&other, &&other, &&CMPD, &&CMPL, &&EXIT, &&STORE8, &&STORE4, &&STORE2, &&END, &&STORE8_END,
      &&STORE4_END, &&ADDD_STORE_END, &&SUBD_STORE_END, &&MULD_STORE_END, &&ADDL_STORE_END, &&AND_EXIT, &&MULK};
  static_assert(sizeof labels / sizeof *labels == static_cast<size_t>(loop_code::COUNT));
  double* sd = saved_d[0];
  uint32_t* sl = saved_l[0];
  double* sd_before = saved_d[1];
  uint32_t* sl_before = saved_l[1];
  bool first = true;
  const loop_step* st;
#define NEXT() goto* labels[static_cast<uint8_t>((++st)->code)]
#define COMPARED(a, b) static_cast<uint32_t>(truth(st->a, (a) < (b) ? -1 : (a) > (b) ? 1 : 0))
#define STORED_END(value, store)   \
  {                                \
    const auto v = (value);        \
    store;                         \
    std::memcpy(mem + st->b, &v, sizeof v); \
    if (attention != 0) goto stop; \
    NEXT();                        \
  }
pass:
  if (stored <= 8) {
    std::memcpy(sd, d, 8 * sizeof(double));
    std::memcpy(sl, l, 8 * sizeof(uint32_t));
  } else {
    std::memcpy(sd, d, stored * sizeof(double));
    std::memcpy(sl, l, stored * sizeof(uint32_t));
  }
  st = L.fast;
  goto* labels[static_cast<uint8_t>(st->code)];
ADDD:
  d[st->dst] = add_double(d[st->x], d[st->y]);
  NEXT();
SUBD:
  d[st->dst] = sub_double(d[st->x], d[st->y]);
  NEXT();
MULD:
  d[st->dst] = mul_double(d[st->x], d[st->y]);
  NEXT();
MULK:
  d[st->dst] = mul_small(d[st->x], d[st->y]);
  NEXT();
ADDL:
  l[st->dst] = l[st->x] + l[st->y];
  NEXT();
CMPD: {
  const double a = d[st->x], b = d[st->y];
  l[st->dst] = COMPARED(a, b);
  NEXT();
}
CMPL: {
  const int32_t a = static_cast<int32_t>(l[st->x]), b = static_cast<int32_t>(l[st->y]);
  l[st->dst] = COMPARED(a, b);
  NEXT();
}
other:
  operation(*st, d, l);
  NEXT();
ADDD_STORE_END: STORED_END(add_double(d[st->x], d[st->y]), d[st->dst] = v)
SUBD_STORE_END: STORED_END(sub_double(d[st->x], d[st->y]), d[st->dst] = v)
MULD_STORE_END: STORED_END(mul_double(d[st->x], d[st->y]), d[st->dst] = v)
ADDL_STORE_END: STORED_END(l[st->x] + l[st->y], l[st->dst] = v)
STORE8_END: STORED_END(d[st->x], (void)0)
STORE4_END: STORED_END(l[st->x], (void)0)
STORE8:
  std::memcpy(mem + st->b, &d[st->x], 8);
  NEXT();
STORE4:
  wr32(mem + st->b, l[st->x]);
  NEXT();
STORE2: {
  const uint16_t low = static_cast<uint16_t>(l[st->x]);
  std::memcpy(mem + st->b, &low, 2);
  l[st->x] = narrow(low);
  NEXT();
}
END:
  if (attention != 0) goto stop;
  NEXT();
AND_EXIT:
  if (((l[st->x] & l[st->y]) != 0) == (st->a != 0)) goto leave;
  goto next_pass;
EXIT:
  if ((l[st->x] != 0) == (st->a != 0)) goto leave;
next_pass:
  // The test's own statement end, and the next pass.
  if (attention != 0) goto leave;
  first = false;
  std::swap(sd, sd_before);
  std::swap(sl, sl_before);
  goto pass;
#undef NEXT
#undef COMPARED
#undef STORED_END
stop:
  // At a statement end of the body: the pass before (with its test) and this one up to here.
  if (first) replay(mem, L, sp, d, l, sd, sl, st->e);
  else replay(mem, L, sp, d, l, sd_before, sl_before, L.n_steps + st->e);
  return st->c;
leave:
  if (L.replay_on_leaving) replay(mem, L, sp, d, l, sd, sl, L.body_steps);
  return L.head;
}

constexpr numeric_loop_services services{make, run, forget};
}  // namespace

void enable_numeric_loops() { numeric_loops = &services; }
