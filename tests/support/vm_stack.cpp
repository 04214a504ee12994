// A fresh machine with only a data stack, for calling escape handlers in tests.
#include "tests/support/vm_stack.h"

#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/memory.h"

void test_stack_reset(uint32_t stack_bytes) {
  memory_init();
  clear_all_errors();
  const uint32_t stack = heap_alloc(stack_bytes);
  vm.ss.base = stack;
  vm.ss.size = stack_bytes;
  vm.sp = stack + stack_bytes;
}

uint32_t test_string(std::string_view s) {
  const uint32_t d = string_new();
  string_set(d, s);
  return d;
}

int16_t run_escape(int16_t number) {
  escape_dispatch(number);
  const int16_t e = current_error_number(false);
  clear_all_errors();
  return e;
}
