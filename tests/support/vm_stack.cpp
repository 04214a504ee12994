// A fresh machine with only a data stack, for calling escape handlers in tests.
#include "tests/support/vm_stack.h"

#include "vm/error.h"
#include "vm/memory.h"

void test_stack_reset(uint32_t stack_bytes) {
  memory_init();
  clear_error(false, true);
  const uint32_t stack = heap_alloc(stack_bytes);
  vm.ss.base = stack;
  vm.ss.size = stack_bytes;
  vm.sp = stack + stack_bytes;
}
