// A program on a pseudo-terminal of its own, for tests of screen control and keys.
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

// Splits milliseconds into seconds and nanoseconds: 1500 gives {1, 500000000}.
void pause_ms(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

bool pty_session::start(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const std::string slave_name = ptsname(master_);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  child_ = fork();
  if (child_ == 0) {
    // In the child, setsid starts a new session, so TIOCSCTTY can make the slave its controlling
    // terminal before it becomes standard input, output and error.
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master_);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    // Exit code 127 marks a failed open, chdir or exec. The parent only learns whether fork
    // succeeded.
    _exit(127);
  }
  return child_ > 0;
}

bool pty_session::read_some(int ms) {
  pollfd p{master_, POLLIN, 0};
  // A timeout or a poll error counts as "nothing yet", not as the end of the program.
  if (poll(&p, 1, ms) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the child and its terminal are gone
  output.append(buffer, static_cast<size_t>(n));
  return true;
}

bool pty_session::wait_for(const std::string& text, size_t from, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (output.find(text, from) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Reads in slices of at most 50 ms so the deadline is rechecked. Once the terminal has no
    // writer, it checks the text one last time.
    if (!read_some(left < 50 ? static_cast<int>(left) : 50)) return output.find(text, from) != std::string::npos;
  }
  return true;
}

void pty_session::type(const std::string& keys) {
  (void)!write(master_, keys.data(), keys.size());
  pause_ms(100);
}

void pty_session::signal(int number) {
  if (child_ > 0) kill(child_, number);
}

termios pty_session::mode() const {
  termios now{};
  tcgetattr(master_, &now);
  return now;
}

const std::string& pty_session::read_to_end() {
  // Stops after 200 consecutive silent 50 ms reads (10 s) or as soon as the terminal has no writer
  // left.
  for (int silent = 0; silent < 200;) {
    const size_t before = output.size();
    if (!read_some(50)) break;
    silent = output.size() == before ? silent + 1 : 0;
  }
  return output;
}

void pty_session::finish() {
  read_to_end();
  int how = 0;
  // Gives the child up to 100 × 50 ms = 5 s to exit on its own before killing it with SIGKILL.
  for (int i = 0; i < 100 && waitpid(child_, &how, WNOHANG) == 0; ++i) pause_ms(50);
  if (waitpid(child_, &how, WNOHANG) == 0) {
    kill(child_, SIGKILL);
    waitpid(child_, &how, 0);
  }
  // A child ended by SIGKILL (9) gets exit_status 137.
  exit_status = WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
  tcgetattr(master_, &final_mode);
  // Marks the child as reaped, so the destructor does not signal or wait for it again.
  child_ = -1;
}

pty_session::~pty_session() {
  if (master_ >= 0) close(master_);
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
}
