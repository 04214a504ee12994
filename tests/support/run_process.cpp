// Test helper: runs a child process with piped standard streams and a time limit.
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Uses the monotonic clock, so the deadline does not move if the wall clock is changed.
double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
}  // namespace

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::string& dir, int timeout_seconds) {
  process_result result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of the executed program. The dup2 copies on 0, 1 and 2 do
  // not carry the flag, so they stay open. On failure, exit_status stays -1.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Exit code 126 means chdir failed, and 127 means execv failed.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes the child's ends, so its reads see end-of-file once the child and its
  // descendants have closed output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  signal(SIGPIPE, SIG_IGN);  // a child that ends without reading its input is no failure
  // Non-blocking writes keep a large input from stalling the loop while the child waits for its
  // full output pipes to be drained.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

  size_t sent = 0;
  int in_fd = in_pipe[1];
  // Empty input closes standard input at once, so the child sees end-of-file immediately.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  const double deadline = now_seconds() + timeout_seconds;
  bool killed = false;
  // The loop runs until both standard output and standard error reach end-of-file.
  int open_outputs = 2;
  while (open_outputs > 0) {
    // When in_fd is -1, only the first two entries are passed to poll.
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    const int wait_ms = static_cast<int>((deadline - now_seconds()) * 1000);
    // When the deadline has passed, the child is killed and the loop stops reading.
    if (wait_ms <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, in_fd >= 0 ? 3 : 2, wait_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also trigger a read, so that end-of-file is noticed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
        --open_outputs;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      // A hard write error, such as EPIPE after the child closed its input, treats the input as
      // fully sent so the write end gets closed.
      if (n < 0 && errno != EAGAIN && errno != EINTR) sent = input.size();
      if (sent >= input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  if (err_pipe[0] >= 0) close(err_pipe[0]);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
  // A timeout overrides whatever status was decoded: 128 + SIGKILL, which is 137.
  if (killed) result.exit_status = 128 + SIGKILL;
  return result;
}
