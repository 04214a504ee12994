// Clocks and waiting over clock_gettime, nanosleep and localtime_r.
#include "host/clock.h"

#include <sys/time.h>

namespace {
int64_t read_clock(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  // Signed 64-bit nanoseconds: 1 s and 500 ns give 1000000500, and the range covers about 292
  // years.
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
}  // namespace

int64_t clock_monotonic_ns() { return read_clock(CLOCK_MONOTONIC); }

int64_t clock_coarse_ns() { return read_clock(CLOCK_MONOTONIC_COARSE); }

void clock_sleep_ns(int64_t ns) {
  if (ns <= 0) return;
  // 1500000000 ns sleeps 1 s and 500000000 ns.
  timespec slice{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // No remainder is asked for, so an interrupted sleep is not resumed.
  nanosleep(&slice, nullptr);
}

tm clock_local_time(int& milliseconds) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  milliseconds = static_cast<int>(now.tv_usec / 1000);
  return local;
}
