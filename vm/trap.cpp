// Error trapping state, the statement-end record and the RUN statement's restart flag.
#include "vm/trap.h"

#include "vm/memory.h"

uint32_t statement_stack_depth = 0;
bool restart_requested = false;

void trap_reset() { statement_stack_depth = vm.sp; }

// No ON ERROR handler is supported yet: every error ends the run.
bool trap_offer_error() { return false; }

// Until the report exists the error stays pending, so the host still shows it.
void write_error_report() {}

void poll_event_traps() {}

// Hot path: a store per statement, nothing more.
void esc_statement_end() { statement_stack_depth = vm.sp; }

void esc_restart() { restart_requested = true; }
