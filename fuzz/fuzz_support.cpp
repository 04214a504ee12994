#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/attention.h"
#include "host/keyboard.h"

namespace {
constexpr long ALARM_US = 200000;
volatile std::sig_atomic_t alarm_fired = 0;

// As Ctrl+C: the flag for waits and the reference step, attention for the fast path.
void on_alarm(int) {
  alarm_fired = 1;
  control_c_flag = 1;
  request_attention();
}
}  // namespace

// The link sends every reading of the local time here (--wrap): one fixed moment, so a
// program prints the same TIME$, DATE$ and TIMER on every run of an input.
tm fuzz_local_time(int& milliseconds) __asm__("__wrap__Z16clock_local_timeRi");
tm fuzz_local_time(int& milliseconds) {
  milliseconds = 0;
  tm t{};
  t.tm_year = 100;
  t.tm_mday = 1;
  t.tm_hour = 12;
  return t;
}

// The link sends every call of spawn_and_wait here (--wrap): a fuzzed program's SHELL
// or a fuzzed EDIT or MAKE must not run commands. The child "ran" and succeeded.
int fuzz_spawn(const std::vector<std::string>& words, int& status)
    __asm__("__wrap__Z14spawn_and_waitRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EERi");
int fuzz_spawn(const std::vector<std::string>&, int& status) {
  status = 0;
  return 0;
}

void fuzz_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/tw_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
  const int null_in = open("/dev/null", O_RDONLY);
  if (null_in < 0 || dup2(null_in, 0) < 0) std::abort();
  close(null_in);
  // No editor: a fuzzed EDITOR command must not start arbitrary programs.
  unsetenv("TWEDITOR");
  struct sigaction action {};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigaction(SIGVTALRM, &action, nullptr);
}

void fuzz_arm_alarm() {
  alarm_fired = 0;
  itimerval timer{};
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);
  timer.it_value.tv_usec = ALARM_US;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void fuzz_arm_cpu_alarm(int seconds) {
  if (seconds > 0) alarm_fired = 0;
  itimerval timer{};
  setitimer(ITIMER_REAL, &timer, nullptr);
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

bool fuzz_alarm_fired() { return alarm_fired != 0; }

void fuzz_clear_folder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(".", ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}
