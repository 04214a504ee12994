// Clocks and waiting: the monotonic clocks the runtime measures with, a sleep that a
// signal cuts short, and the local time of day.
#pragma once
#include <time.h>

#include <cstdint>

// Nanoseconds of the monotonic clock.
int64_t clock_monotonic_ns();
// The same at tick resolution, cheap enough for every statement end that polls.
int64_t clock_coarse_ns();
// Sleeps up to ns nanoseconds; a signal (Ctrl+C) ends the sleep early.
void clock_sleep_ns(int64_t ns);
// The local date and time now, with the milliseconds of the current second.
tm clock_local_time(int& milliseconds);
