// Host process services: own executable path, command tail, single-key wait.
#include "host/process.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/streams.h"

std::string executable_path() {
  // readlink adds no terminator and reports only the byte count; a result that fills the whole
  // buffer may be cut short, so it counts as unknown.
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  return path;
}

std::string command_tail(int argc, char** argv) {
  std::string tail;
  // Arguments "a" and "b c" give "a b c": no quoting is added, and with no arguments the tail is
  // empty.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string wait_for_key() {
  flush_stdout();
  termios saved;
  // Only ICANON and ECHO are cleared, so ISIG stays as it was and Ctrl+C still raises a signal;
  // VMIN 1 makes the read return after a single byte.
  const bool terminal = ::isatty(0) && ::tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &raw);
  }
  char key = 0;
  ssize_t n;
  // An interrupted read (Ctrl+C) ends the wait like a key would.
  n = ::read(0, &key, 1);
  // The saved mode comes back whatever the read returned.
  if (terminal) ::tcsetattr(0, TCSANOW, &saved);
  return n == 1 ? std::string(1, key) : std::string();
}

std::string environment_value(const std::string& name) {
  // An empty name never reaches getenv.
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  return value == nullptr ? "" : value;
}
