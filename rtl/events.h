// KEY(n) and TIMER event traps, polled at statement ends and during SLEEP.
#pragma once
#include <cstdint>

#include "host/keyboard.h"

// True while some key trap or the timer trap is on, or a statement hook is set: the
// attention word (host/attention.h) is then kept raised, so every statement end polls.
extern bool statement_attention;

// Clears the Ctrl+C flag and raises ERR_CONTROL_C "Terminated by control-c"; after
// SIGTERM, SIGHUP or SIGQUIT it raises ERR_PROGRAM_TERMINATED instead, so the program
// ends as at END.
void raise_control_c();

// Whether a statement end has anything to do: a Ctrl+C to report, a trap to poll or a
// hook to call.
inline bool statement_end_work() { return statement_attention || control_c_pending(); }
// The slow part of a statement end: the statement hook, then Ctrl+C (ERR_CONTROL_C), then the key
// traps, then the timer, at most about every 10 ms while traps are on. A trap that fires
// pushes the current IP and continues at its handler.
void statement_end_events();

// The shell's debugger sets a hook for the length of a debugged run; it is called at the
// start of every statement, before Ctrl+C and the traps, and handles Ctrl+C itself.
// Null (the default) costs a plain run nothing: the fast path tests the same one flag.
using statement_hook_function = void (*)();
void set_statement_hook(statement_hook_function hook);

// All traps off with no handlers, the keyboard queue emptied: the start of every run.
void events_reset();

// The key-trap part of the polling (for SLEEP): reads waiting keys when some key trap is
// on and fires the first trapped one. True when a handler was entered.
bool key_traps_fire();

// Whether an extended key with this scan code belongs to a key trap that is on, so that
// INKEY$ leaves it in the queue for the trap.
bool key_trap_claims(int scan_code);

// Local time of day in seconds since midnight, millisecond resolution (TIMER).
double clock_seconds();
