// COMPILE, RUN, EDIT and MAKE behind the shell.
#include "shell/make.h"

#include <vector>

#include "compiler/codegen/emitter.h"
#include "compiler/lexer/keywords.h"
#include "compiler/lexer/source_map.h"
#include "compiler/linker/linker.h"
#include "compiler/parser/driver.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "host/spawn.h"
#include "host/streams.h"
#include "image/image_format.h"
#include "image/image_writer.h"
#include "rtl/file_calls.h"
#include "shell/debugger.h"
#include "shell/shell.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/trap.h"
#include "vm/word_list.h"

namespace {

bool ready = false;           // a compiled program not yet run or made
program_record compiled;      // what the code generator handed over

const char* const TEMPORARY_IMAGE = "UNTITLED.TVM";

// "[file:line] text", the line counted from 1 as editors and the numbered listing count.
std::string source_position(uint32_t line_table, int32_t offset) {
  const line_position at = find_line_record(line_table, offset, false);
  if (at.file_index == 0) return "";
  return "[" + source_file_name(at.file_index) + ":" + std::to_string(at.line + 1) + "] " +
         source_line_text(at.file_index, at.line);
}

void run_outside() {
  const std::string runtime = "TWDOSRUN";
  const std::string found = find_on_path(runtime + ".EXE");
  if (found.empty()) {
    raise_error(ERR_NO_FILE);
    set_error_message("Could not find runtime library " + runtime);
    return;
  }
  write_program_image(TEMPORARY_IMAGE, "NULL", compiled, false);
  if (!error_pending()) {
    int status = 0;
    const int failed = spawn_and_wait({found, TEMPORARY_IMAGE}, status);
    if (failed != 0) raise_error(file_error_of_errno(failed));
    else if (status != 0) shell.failed = true;
  }
  // Also after a failed write: a partial temporary image must not stay behind.
  const bool was_pending = error_pending();
  if (file_exists(TEMPORARY_IMAGE)) file_delete(TEMPORARY_IMAGE);
  forget_expected_error(was_pending);
}

}  // namespace

bool program_ready() { return ready; }

void compile_file(const std::string& name) {
  if (name != shell.current_file) {
    shell.compiled = false;
    shell.current_file = name;
  }
  if (shell.compiled) return;
  if (shell.verbose) say("Compiling " + name);
  build_keyword_table();  // once per process; later calls return at once
  memory_init();
  // The compiler writes nothing but heap blocks: a store no program has run in yet needs
  // no zeroing of untouched pages, nor a look at them when the program is placed.
  heap_fresh_store(true);
  ready = false;
  compile_program(name, shell.verbose);
  if (error_pending()) return;
  ready = true;
  compiled = compiled_program_record();
  shell.compiled = true;
}

void run_compiled(bool debugging) {
  if (!ready) {
    raise_error(ERR_INTERNAL);
    return;
  }
  ready = false;  // the fixups are applied in place: the record cannot be used again
  if (compiled.flags & FLAG_NEEDS_DOS) {
    if (debugging) raise_error(ERR_DOS_REQUIRED);  // it would run in another process
    else run_outside();
    return;
  }
  source_position_of = source_position;  // only the shell has the source to show
  start_program(compiled);
  if (error_pending()) return;
  program_command_line = shell.batch.program_arguments;
  if (debugging) debugger_attach();
  const bool ended_normally = run_program();
  if (debugging) debugger_detach();
  if (ended_normally) shell.program_status = program_exit_status;
  else shell.failed = true;
  if (stop_signal_received() != 0) shell.ending = true;  // the signal was meant for the shell too
}

void edit_file(const std::string& editor, const std::string& name) {
  std::vector<std::string> words = split_at_blanks(editor);
  words.push_back(name);
  int status = 0;
  spawn_and_wait(words, status);  // an editor that cannot start is not reported
  shell.current_file = name;
  shell.compiled = false;
}

std::string make_output_name(const std::string& file, const std::string& extension) {
  std::string name = file;
  for (char& c : name)
    if (c == '\\') c = '/';
  const size_t slash = name.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.find('.', start);
  const std::string base = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  return name.substr(0, start) + upper(base) + extension;
}

std::string make_stub_name(const std::string& runtime, uint32_t flags) {
  if (runtime.find('.') != std::string::npos) return runtime;  // a file name keeps its case
  std::string name = upper(runtime);
  if (name == "NULL") return name;
  if (name.empty()) name = (flags & FLAG_NEEDS_DOS) ? "DOS" : "WINDOWS";
  return name + ".RTL";
}

void make_program(const std::string& file, const std::string& runtime) {
  if (!shell.compiled) {
    say("Error: Make not compiled");
    return;
  }
  if (shell.verbose) say("Making " + file);
  if (!ready) {
    raise_error(ERR_INTERNAL);
    return;
  }
  const std::string stub = make_stub_name(runtime, compiled.flags);
  const std::string output =
      shell.batch.output_name.empty() ? make_output_name(file, stub == "NULL" ? ".TVM" : ".EXE") : shell.batch.output_name;
  if (shell.verbose) {
    say("Run-time library: " + stub);
    say("Executable name:  " + output);
  }
  compiled.flags |= FLAG_NO_BANNER;
  write_program_image(output, stub, compiled, shell.verbose);
  ready = false;
  // Also after a failed write: the next MAKE compiles again and can succeed once the
  // cause (a missing stub, say) is mended, instead of reporting an internal error.
  shell.compiled = false;
}
