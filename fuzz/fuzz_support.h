// What every fuzz target shares: a scratch folder to run in and quiet standard streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: moves into a fresh scratch folder (programs may create files),
// reads standard input from /dev/null, and arms a real-time alarm per input that acts
// as Ctrl+C, so SLEEP and other waits end. Child programs are never started and the
// local time stands still (both by --wrap at link time, see fuzz_support.cpp).
void fuzz_setup();
// Starts the per-input alarm; call before each run.
void fuzz_arm_alarm();
// Instead: an alarm after seconds of processor time, which a loaded machine cannot set
// off early; for runs that must end well within it. 0 seconds: no alarm at all.
void fuzz_arm_cpu_alarm(int seconds);
// Whether the alarm armed last has gone off (a program may trap the Ctrl+C it stands for).
bool fuzz_alarm_fired();
// Removes everything from the scratch folder: files an earlier run made.
void fuzz_clear_folder();
// Writes bytes to a file in the scratch folder.
void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);
