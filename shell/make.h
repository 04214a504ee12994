// Compiling, running, editing and making programs from the shell.
#pragma once
#include <string>

#include "image/program_record.h"

// Compiles name unless the program in memory is already that file's.
void compile_file(const std::string& name);
// Runs the compiled program in this process, or through TWDOSRUN.EXE when it needs DOS
// support; under the debugger when debugging (not for DOS programs, which run outside).
// The program can be run once.
void run_compiled(bool debugging = false);
// Starts editor (a command, split at blanks) on name and waits for it; name becomes the
// current file.
void edit_file(const std::string& editor, const std::string& name);
// Writes the compiled program as BASE.EXE after a stub, or as BASE.TVM for "NULL".
void make_program(const std::string& file, const std::string& runtime);

// MAKE's output name: the directory part as written, the file part up to its first "."
// upper-cased, then extension (".EXE" or ".TVM").
std::string make_output_name(const std::string& file, const std::string& extension);
// The stub file MAKE uses for a runtime name ("NULL" for none).
std::string make_stub_name(const std::string& runtime, uint32_t flags);

// Whether a compiled program is waiting to be run or made.
bool program_ready();
