// TEMPORARY weak stand-ins for code generator results, so the shell links before the
// code generator does; the real definitions override them. Delete once it lands.
#include "compiler/codegen/emitter.h"
#include "vm/error.h"

__attribute__((weak)) program_record& compiled_program_record() {
  static program_record empty;
  return empty;
}

__attribute__((weak)) void resolve_symbolic_fixups() {}
