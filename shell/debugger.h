// The DEBUG command's debugger: a program the shell compiled runs under a "Debug> "
// prompt that stops at statements, breakpoints and watches, and shows and changes
// variables through the compile's symbol table.
#pragma once

// Installs the debugger's statement and error hooks for the run that follows, with no
// breakpoints or watches and a stop before the first statement.
void debugger_attach();
// Removes the hooks: later runs pay nothing for the debugger.
void debugger_detach();
