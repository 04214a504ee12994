// Control flow: jumps, subroutines, error and event traps, and the block statements
// (IF, FOR, WHILE, DO, SELECT CASE) kept on a block stack until they are closed.
#pragma once
#include <cstdint>

#include "compiler/lexer/handles.h"

// Empties the block stack; at the start of every compilation pass.
void reset_control_flow();
// Before the first pass of a program: no FOR loop is known to need run-time matching.
void forget_run_time_loops();
// Whether this pass found a FOR whose NEXT is reached only by GOTO: a new pass compiles
// the loops of its variable matched at run time.
bool run_time_loops_found();
// A jump target: an INTEGER line number or a label name, found or created; 0 when the
// current token is neither (nothing consumed).
symbol_ref line_label();
// ERR_BLOCK_LEFT_OPEN "Control structure left open" for the innermost block still open.
void check_blocks_closed();
// Number of open blocks.
int open_block_count();

// Handlers, each at its statement's first token (ON and ON ERROR already consumed).
void compile_goto();  // GOTO and GOSUB
void compile_return();
void compile_on();
void compile_on_error();
void compile_on_event();  // ON KEY(n) and ON TIMER(n)
void compile_resume();
void compile_if();
void compile_elseif();
void compile_else();
void compile_end_if();
void compile_for();
void compile_next();
void compile_while();
void compile_wend();
void compile_do();
void compile_loop();
void compile_exit_block();  // EXIT FOR, EXIT WHILE, EXIT DO
void compile_select();
void compile_case();
void compile_end_select();
