// Error trapping state: statement stack depth, the trap offer, the error report, restart.
#pragma once
#include <cstdint>

// Data stack pointer at the most recent statement end; the trap resets SP to it.
extern uint32_t statement_stack_depth;

// Set by the RUN statement's escape; run_program starts the program again when set.
extern bool restart_requested;

// Empties the trap state when a run starts and again at each restart (no handler,
// not in a handler), so a RUN inside an error handler does not leave traps disabled.
void trap_reset();

// Offers the pending error to the program's ON ERROR handler. True when the handler
// took it: the error is cleared and execution continues at the handler.
bool trap_offer_error();

// Writes the report of an untrapped error (file and console) and clears the error.
void write_error_report();

// Lets the KEY and TIMER traps act; called at statement ends and by the run loop.
void poll_event_traps();
