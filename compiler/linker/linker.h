// The link step that turns the compiled contexts into one program record.
#pragma once
#include "image/program_record.h"

// Places the exit label, links, resolves symbol fixups, adds the DATA list and fills
// the program record (nothing after the first error).
void end_program();
// The record filled by the last successful end_program.
program_record& compiled_program_record();
// Turns every remaining symbol fixup into a value fixup; the first undefined symbol
// raises ERR_UNDEFINED_SYMBOL with its "is undefined" text and stops.
void resolve_symbolic_fixups();
