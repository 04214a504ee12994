// Fuzz target: an image file loaded and run as twwinrun would. Each image runs first by
// the reference step, at most 200,000 instructions so an endless program ends; one that
// ends by itself runs again on the fast path (fused and translated code), which must
// show the same screen, error report included, and end the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/console.h"
#include "rtl/files.h"
#include "rtl/input.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/numeric_loop.h"

namespace {
constexpr int64_t STEP_LIMIT = 200000;
constexpr int FAST_RUN_CPU_SECONDS = 5;  // far more than 200,000 instructions take

struct outcome {
  std::string screen;     // the error report included
  bool ended = false;     // true: the program ended by itself, without an error
  bool stopped = false;   // cut short by its instruction or time limit, or the alarm went off
};

outcome run_once(const uint8_t* data, size_t size, int64_t step_limit) {
  fuzz_clear_folder();
  fuzz_write_file("PROG.TVM", data, size);
  // The store keeps its bytes across memory_init; a wild read must find the same in both
  // runs. (The first call creates the store, the second lays out its free block again.)
  memory_init();
  std::memset(store + MEMORY_LOW, 0, MEMORY_HIGH - MEMORY_LOW + 1);
  memory_init();
  clear_all_errors();
  outcome o;
  console_capture(&o.screen, false);
  program_record record;
  load_image("PROG.TVM", record);
  if (!error_pending()) {
    if (step_limit < 0) fuzz_arm_cpu_alarm(FAST_RUN_CPU_SECONDS);
    else fuzz_arm_alarm();
    o.ended = run_program(step_limit);
    // The alarm's Ctrl+C may have been trapped; the limit's error 3000 is reported.
    o.stopped = fuzz_alarm_fired() || o.screen.find("Error 3000: ") != std::string::npos;
    fuzz_arm_cpu_alarm(0);
  }
  clear_all_errors();
  close_every_file();
  clear_all_errors();
  input_finish();
  console_capture(nullptr, false);
  return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  enable_numeric_loops();
  const outcome reference = run_once(data, size, STEP_LIMIT);
  if (reference.stopped) return 0;
  const outcome fast = run_once(data, size, -1);
  if (fast.stopped || fast.ended != reference.ended || fast.screen != reference.screen) {
    std::fprintf(stderr, "The fast path differs from the reference step.\nreference (%d):\n%s\nfast (%d):\n%s\n",
                 reference.ended, reference.screen.c_str(), fast.ended, fast.screen.c_str());
    std::abort();
  }
  return 0;
}
