// Error trapping: statement-end record, ON ERROR dispatch, RESUME, the error report, restart.
#pragma once
#include <cstdint>
#include <string>

// Data stack pointer at the most recent statement end; the trap resets SP to it.
extern uint32_t statement_stack_depth;

// Set by the RUN statement's escape; run_program starts the program again when set.
extern bool restart_requested;

// The exit status END n or SYSTEM n asked for; 0 at the start of every run.
extern int program_exit_status;

// -1 while an ON ERROR handler runs, else 0. No error is trapped while it is -1.
extern int16_t in_error_handler;
// Code address given by ON ERROR GOTO; 0 when no handler is active.
extern uint32_t error_handler_address;

// Empties the trap state when a run starts and again at each restart (no handler,
// not in a handler, event traps off, keyboard queue empty), so a RUN inside an error
// handler does not leave traps disabled.
void trap_reset();

// Offers the pending error to the program's ON ERROR handler. True when the handler
// took it: the error moved to the handled record and execution continues at the handler.
bool trap_offer_error();

// Writes the report of an untrapped error (TWERROR.TXT and the console) and clears the
// pending and handled records, so the host does not show the error again.
[[gnu::cold]] void write_error_report();

// The statement end's slow path, taken while the attention word (host/attention.h) is
// set: clears the word, reports a Ctrl+C, polls the event traps, and sets the word again
// while traps stay armed. New statement-end work belongs here.
void statement_end_slow();

// The run loop's chance for the event traps; they act at statement ends, so nothing here.
void poll_event_traps();

// Set by the shell for programs it compiled itself: gives the "[file:line] text" of a code
// offset from the compiler's line table, or "" when the offset has no source line. Errors
// it raises are discarded. Null (runtimes) means the report shows the bare offset.
using source_position_function = std::string (*)(uint32_t line_table, int32_t offset);
extern source_position_function source_position_of;

// The text of the error report file for the pending error (lines ended by CR LF); the
// source line is the "[file:line] text" line or "". For tests.
[[gnu::cold]] std::string error_report_text(const std::string& source_line);
