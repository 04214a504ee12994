// Buffered standard output and unbuffered standard error over the file descriptors.
#include "host/streams.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {
std::string out_buffer;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed stream drops the text, as a console would
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

void write_stdout(std::string_view text) {
  // A person watching a terminal must see output as it is printed; a file or pipe
  // gets it in blocks.
  static const bool to_terminal = ::isatty(1) == 1;
  out_buffer.append(text);
  if (to_terminal || out_buffer.size() >= 8192) flush_stdout();
}

void flush_stdout() {
  write_all(1, out_buffer);
  out_buffer.clear();
}

void write_stderr(std::string_view text) {
  flush_stdout();
  write_all(2, text);
}

int read_stdin_byte() {
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool stdin_is_terminal() { return ::isatty(0) == 1; }
