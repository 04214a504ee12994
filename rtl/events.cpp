// KEY(n) and TIMER event traps: their escapes, the statement-end polling and the
// re-arming at RETURN.
#include "rtl/events.h"

#include <cmath>
#include <string>

#include "host/attention.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/streams.h"
#include "rtl/input.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

bool statement_attention = false;

namespace {
bool traps_armed = false;  // some key trap or the timer trap is on
statement_hook_function statement_hook = nullptr;

// Armed traps and a hook need every statement end: the attention word is raised for them
// here and again by each slow path.
void recompute_attention() {
  statement_attention = traps_armed || statement_hook != nullptr;
  if (statement_attention) request_attention();
}

constexpr int KEY_TRAPS = 14;
constexpr int64_t POLL_INTERVAL_NS = 10000000;  // keys are read at most this often
constexpr int32_t SECONDS_PER_DAY = 86400;

enum trap_state : int16_t { TRAP_OFF = 0, TRAP_ON = 1, TRAP_STOPPED = 2 };

struct event_trap {
  int16_t state = TRAP_OFF;
  uint32_t handler = 0;
  uint32_t return_address = 0;  // IP pushed when the trap fired; 0 before that
};

struct event_state {
  event_trap keys[KEY_TRAPS + 1];  // index 1 to 14
  bool some_key_on = false;
  bool some_key_stopped = false;
  event_trap timer;
  int16_t interval = 0;  // seconds
  int32_t due = 0;       // seconds since midnight
  int64_t last_poll = 0; // monotonic ns of the last slow poll
};
event_state ev;

// Extended-key scan codes of keys 1 to 14: F1 to F10, then up, left, right, down.
constexpr int SCAN_CODES[KEY_TRAPS + 1] = {0, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 72, 75, 77, 80};

int key_number_of(int scan_code) {
  for (int n = 1; n <= KEY_TRAPS; ++n)
    if (SCAN_CODES[n] == scan_code) return n;
  return 0;
}

void recompute_summaries() {
  ev.some_key_on = ev.some_key_stopped = false;
  for (int n = 1; n <= KEY_TRAPS; ++n) {
    if (ev.keys[n].state == TRAP_ON) ev.some_key_on = true;
    if (ev.keys[n].state == TRAP_STOPPED) ev.some_key_stopped = true;
  }
  traps_armed = ev.some_key_on || ev.timer.state == TRAP_ON;
  recompute_attention();
}

// Enters a trap's handler as GOSUB does from the statement end that found it.
void fire(event_trap& trap) {
  trap.state = TRAP_STOPPED;
  trap.return_address = vm.ip;
  push32(vm.ip);
  vm.ip = trap.handler;
  recompute_summaries();
}

void timer_arm() {
  ev.timer.state = TRAP_ON;
  ev.timer.return_address = 0;
  ev.due = static_cast<int32_t>(std::lround(clock_seconds() + ev.interval));
  recompute_summaries();
}

void timer_poll() {
  if (ev.timer.state != TRAP_ON) return;
  const double now = clock_seconds();
  // Past midnight the clock starts again at 0: a due time left from yesterday moves back
  // a day, so the timer does not wait until the clock catches up with it.
  if (ev.due - now > ev.interval + 1.0) ev.due -= SECONDS_PER_DAY;
  if (std::lround(ev.due - now) <= 0) fire(ev.timer);
}

// The key number of an INTEGER operand; 0 with ERR_INVALID_KEY raised when outside 1 to 14.
int key_operand() {
  const int32_t n = pop16();
  if (error_pending()) return 0;
  if (n < 1 || n > KEY_TRAPS) {
    raise_error(ERR_INVALID_KEY);
    return 0;
  }
  return n;
}

bool trapped_scan_code(int scan_code) {
  const int n = key_number_of(scan_code);
  return n != 0 && ev.keys[n].state == TRAP_ON;
}
}  // namespace

void raise_control_c() {
  control_c_flag = 0;
  // A termination signal ends the program as END does: no trap sees it, and the run's
  // normal end closes the files and gives the terminal back.
  raise_error(stop_signal_received() != 0 ? ERR_PROGRAM_TERMINATED : ERR_CONTROL_C);
}

void statement_end_events() {
  if (statement_hook != nullptr) {
    statement_hook();
    if (error_pending()) return;
  }
  if (control_c_pending()) {
    raise_control_c();
    return;
  }
  if (!traps_armed) return;
  const int64_t now = clock_coarse_ns();
  if (now - ev.last_poll < POLL_INTERVAL_NS && now >= ev.last_poll) return;
  ev.last_poll = now;
  if (key_traps_fire() || error_pending()) return;
  timer_poll();
}

void events_reset() {
  ev = event_state{};
  traps_armed = false;
  recompute_attention();
  key_queue_clear();
  set_key_trap_hooks(key_trap_claims, key_traps_fire);
}

void set_statement_hook(statement_hook_function hook) {
  statement_hook = hook;
  recompute_attention();
}

bool key_traps_fire() {
  if (!ev.some_key_on) return false;
  flush_stdout();  // a program waiting for its key shows what it printed meanwhile
  keys_poll();
  if (error_pending()) return false;
  const int n = key_number_of(key_queue_take_extended(trapped_scan_code));
  if (n == 0) return false;
  fire(ev.keys[n]);
  return true;
}

bool key_trap_claims(int scan_code) { return trapped_scan_code(scan_code); }

double clock_seconds() {
  int milliseconds = 0;
  const tm local = clock_local_time(milliseconds);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + milliseconds / 1000.0;
}

// ---- Escapes

void esc_on_key() {
  const uint32_t target = pop32();
  const int32_t n = pop_long();
  if (error_pending()) return;
  if (n < 1 || n > KEY_TRAPS) {
    raise_error(ERR_INVALID_KEY);
    return;
  }
  ev.keys[n].handler = target;
  ev.keys[n].state = TRAP_OFF;
  recompute_summaries();
}

void esc_key_on() {
  const int n = key_operand();
  if (n == 0) return;
  if (ev.keys[n].handler == 0) {
    raise_error(ERR_INVALID_TRAP_TARGET);
    return;
  }
  ev.keys[n].state = TRAP_ON;
  recompute_summaries();
}

void esc_key_off() {
  const int n = key_operand();
  if (n == 0) return;
  ev.keys[n].state = TRAP_OFF;
  recompute_summaries();
}

void esc_key_stop() {
  const int n = key_operand();
  if (n == 0) return;
  ev.keys[n].state = TRAP_STOPPED;
  recompute_summaries();
}

void esc_on_timer() {
  const uint32_t target = pop32();
  const int32_t n = pop16();
  if (error_pending()) return;
  ev.timer.handler = target;
  ev.interval = static_cast<int16_t>(n);
  ev.timer.state = TRAP_OFF;
  recompute_summaries();
}

void esc_timer_on() {
  if (ev.interval <= 0) {
    raise_error(ERR_INVALID_INTERVAL);
    return;
  }
  if (ev.timer.handler == 0) {
    raise_error(ERR_INVALID_TRAP_TARGET);
    return;
  }
  timer_arm();
}

void esc_timer_off() {
  ev.timer.state = TRAP_OFF;
  recompute_summaries();
}

void esc_timer_stop() {
  ev.timer.state = TRAP_STOPPED;
  recompute_summaries();
}

// Before every RETURN, with the return address on top of the stack (left there): a trap
// whose handler is returning is armed again.
void esc_return_check() {
  const uint32_t address = pop32();
  push32(address);
  if (error_pending()) return;
  if (ev.timer.state == TRAP_STOPPED && ev.timer.return_address == address) {
    timer_arm();
    return;
  }
  if (!ev.some_key_stopped) return;
  for (int n = 1; n <= KEY_TRAPS; ++n) {
    if (ev.keys[n].state == TRAP_STOPPED && ev.keys[n].return_address == address) {
      ev.keys[n].state = TRAP_ON;
      recompute_summaries();
      return;
    }
  }
}
