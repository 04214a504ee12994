// System services: SHELL through /bin/sh, the environment, the command line and the clock.
#include "rtl/system.h"

#include <cstdio>
#include <cstdlib>

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/process.h"
#include "host/spawn.h"
#include "host/streams.h"
#include "rtl/events.h"
#include "rtl/file_calls.h"
#include "rtl/files.h"
#include "rtl/strings.h"
#include "vm/error.h"
#include "vm/escapes.h"
#include "vm/loader.h"
#include "vm/memory.h"

namespace {
// DATE$ and TIME$ are built from the whole fields of the local time, so the milliseconds value
// given to the clock call is never read.
tm local_now() {
  int milliseconds = 0;
  return clock_local_time(milliseconds);
}

void shell_escape() {
  // The descriptor is read first. If its address lies outside the store, an error is pending and
  // no shell starts.
  const std::string command = string_get(pop32());
  if (error_pending()) return;
  run_shell_command(command);
}
}  // namespace

void run_shell_command(const std::string& command) {
  flush_stdout();  // the command's output must follow what the program printed
  flush_all_files();  // and the command sees every byte the program wrote
  int status = 0;
  // Child mode is on only while the command runs. It is switched back before the failure check, so
  // a raised error finds the keyboard as the program left it.
  keyboard_child_mode(true);
  const int failed = spawn_and_wait({"/bin/sh", "-c", command}, status);
  keyboard_child_mode(false);
  files_after_child();
  if (failed != 0) raise_error(file_error_of_errno(failed));
}

std::string date_text() {
  const tm t = local_now();
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and the +1900.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

std::string time_text() {
  const tm t = local_now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Both escape numbers run the same SHELL code.
void esc_shell() { shell_escape(); }
void esc_shell_2() { shell_escape(); }

void esc_environ() {
  // The name lies above the result descriptor on the stack, so it is popped first.
  const std::string name = string_get(pop32());
  const uint32_t result = pop32();
  if (error_pending()) return;
  string_set(result, environment_value(name));
}

void esc_command() {
  const uint32_t result = pop32();
  if (!error_pending()) string_set(result, program_command_line);
}

void esc_date() {
  const uint32_t result = pop32();
  if (!error_pending()) string_set(result, date_text());
}

void esc_time() {
  const uint32_t result = pop32();
  if (!error_pending()) string_set(result, time_text());
}

// Nothing is popped; the seconds are pushed as a DOUBLE.
void esc_timer() { push_double(clock_seconds()); }
