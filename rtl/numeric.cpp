// Numeric functions, rounding and the random-number generator (escape family 0x100).
#include "rtl/numeric.h"

#include <cmath>
#include <cstring>

#include "rtl/number_text.h"
#include "vm/escapes.h"
#include "vm/memory.h"
#include "vm/round.h"

namespace {

uint32_t rnd_state = 0;  // the generator's one state word

void push_low32(int64_t v) { push32(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void numeric_reset() { rnd_state = 0; }

void esc_sin() { push_double(std::sin(pop_double())); }
void esc_cos() { push_double(std::cos(pop_double())); }
void esc_tan() { push_double(std::tan(pop_double())); }
void esc_atn() { push_double(std::atan(pop_double())); }
void esc_exp() { push_double(std::exp(pop_double())); }
void esc_log() { push_double(std::log(pop_double())); }
void esc_sqr() { push_double(std::sqrt(pop_double())); }

void esc_rnd() {
  rnd_state = rnd_state * 134775813u + 1u;  // mod 2^32 by unsigned wrap
  push_double(std::ldexp(static_cast<double>(rnd_state >> 1), -31));
}

void esc_randomize() {
  const float seed = double_to_single(pop_double());
  std::memcpy(&rnd_state, &seed, 4);
}

void esc_int() { push_low32(round_to_int64(std::floor(pop_double()))); }

void esc_fix() { push_low32(round_to_int64(std::trunc(pop_double()))); }

void esc_round16() {
  const int64_t v = round_to_int64(pop_double());
  push_long(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF)));
}

void esc_abs_long() {
  const uint32_t v = pop32();
  // -2147483648 has no positive counterpart; the wrap gives it back unchanged.
  push32(static_cast<int32_t>(v) < 0 ? 0u - v : v);
}

void esc_abs_double() { push_double(std::fabs(pop_double())); }
