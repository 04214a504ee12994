// Cost of replacing a string while many others stay alive: 10,000 and then 100,000
// live strings of 1 to 40 characters, then 300,000 replacements at random places with
// texts of 1 to 80 characters (so blocks grow, move and leave holes behind). A heap
// whose cost grows with the number of blocks shows as a higher time per replacement
// for the larger count. Time also grows with the memory the strings span (cache and
// page misses), so the instruction counts of the loop are the cleaner comparison.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {
constexpr int REPLACEMENTS = 300000;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Kept apart so an instruction count can cover just this loop:
// valgrind --tool=callgrind --toggle-collect='*replace_at_random*' bench_live_strings N
__attribute__((noinline)) void replace_at_random(const std::vector<uint32_t>& strings, std::mt19937& random) {
  const std::string letters(80, 'x');
  for (int i = 0; i < REPLACEMENTS; ++i)
    string_set(strings[random() % strings.size()], std::string_view(letters).substr(0, 1 + random() % 80));
}

// Nanoseconds of processor time per replacement with live strings alive.
double per_replacement(int live) {
  memory_init();
  clear_all_errors();
  std::mt19937 random(14);
  const std::string letters(80, 'x');
  std::vector<uint32_t> strings(static_cast<size_t>(live));
  for (uint32_t& s : strings) {
    s = string_new();
    string_set(s, std::string_view(letters).substr(0, 1 + random() % 40));
  }
  const double start = cpu_seconds();
  replace_at_random(strings, random);
  const double stop = cpu_seconds();
  if (error_pending()) std::printf("error %d\n", current_error_number(false));
  return (stop - start) * 1e9 / REPLACEMENTS;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const int live = std::atoi(argv[1]);
    std::printf("%d live strings: %.0f ns per replacement\n", live, per_replacement(live));
    return 0;
  }
  const double small = per_replacement(10000);
  const double large = per_replacement(100000);
  std::printf(" 10000 live strings: %6.0f ns per replacement\n", small);
  std::printf("100000 live strings: %6.0f ns per replacement (%.2fx)\n", large, large / small);
  return 0;
}
