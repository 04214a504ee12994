#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/keyboard.h"

namespace {
constexpr long ALARM_US = 200000;

void on_alarm(int) { control_c_flag = 1; }
}  // namespace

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
}

void fuzz_arm_alarm() {
  itimerval timer{};
  timer.it_value.tv_usec = ALARM_US;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}
