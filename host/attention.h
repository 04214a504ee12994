// The attention word: the one flag the interpreter tests at every statement end.
#pragma once
#include <csignal>

// While it is 0 a statement end only records the stack depth and tests this word. Any
// party with work due at a statement end (Ctrl+C, KEY and TIMER traps, signals, a
// debugger) sets it to 1 with request_attention(), which is safe in a signal handler.
// The slow path (statement_end_slow in vm/trap.h) clears it before it looks at the
// parties, so a request arriving meanwhile is never lost; a party that needs every
// statement end (armed traps, single-stepping) sets it again from there.
extern volatile std::sig_atomic_t attention;
inline void request_attention() { attention = 1; }
