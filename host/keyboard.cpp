// The keyboard over standard input: a terminal in non-canonical mode while a program
// runs, VT key sequences turned into console key texts, lines read with echo, and
// the SIGINT flag that stands for Ctrl+C.
#include "host/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/attention.h"
#include "host/console.h"
#include "host/streams.h"

volatile std::sig_atomic_t control_c_flag = 0;
volatile std::sig_atomic_t stop_signal = 0;

namespace {
constexpr int NO_BYTE = -1;       // nothing available yet
constexpr int END_OF_INPUT = -2;  // standard input has ended
constexpr int INTERRUPTED = -3;   // a signal arrived while waiting
constexpr int SEQUENCE_WAIT_MS = 30;  // the bytes of one key sequence arrive together
constexpr size_t MAX_SEQUENCE = 16;

struct keyboard_state {
  bool active = false;     // between keyboard_init and keyboard_restore
  bool terminal = false;   // standard input is a terminal we switched
  bool ended = false;      // a pipe or file on standard input has ended
  termios saved{};         // the mode in force before the run
  termios program{};       // non-canonical, no echo
  termios line{};          // canonical with echo, for reading a line
  const termios* volatile in_force = nullptr;  // the mode set last, for a resume after Ctrl+Z
  struct sigaction saved_actions[5] {};  // as the signals of HANDLED_SIGNALS were before the run
  std::string pushed_back;  // bytes read ahead while decoding a key sequence
  std::string* test_input = nullptr;
};
keyboard_state kb;

// The signals a run handles, saved_actions in the same order. Those that end a program
// raise the Ctrl+C flag too: it is what statement ends and waits already look at.
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void on_interrupt(int) {
  control_c_flag = 1;
  request_attention();
}

void on_stop_request(int signal_number) {
  stop_signal = signal_number;
  control_c_flag = 1;
  request_attention();
}

// Ctrl+Z: the terminal goes back to its own mode and colours, then the process stops for
// real; once continued, the program's key mode, colours and cursor state return. Only async-signal-safe calls.
void on_suspend(int) {
  const int saved_errno = errno;
  if (kb.terminal) ::tcsetattr(0, TCSANOW, &kb.saved);
  console_before_stop();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop, &mine);
  sigset_t suspend_only, before;
  sigemptyset(&suspend_only);
  sigaddset(&suspend_only, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend_only, &before);
  ::raise(SIGTSTP);
  // Continued.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  const termios* mode = kb.in_force;
  if (kb.terminal && mode != nullptr) ::tcsetattr(0, TCSANOW, mode);
  console_after_continue();
  errno = saved_errno;
}

bool use_terminal() { return kb.terminal && kb.test_input == nullptr; }

// One byte of input, waiting up to timeout_ms (-1: without limit).
int next_byte(int timeout_ms) {
  if (!kb.pushed_back.empty()) {
    const unsigned char b = static_cast<unsigned char>(kb.pushed_back.front());
    kb.pushed_back.erase(0, 1);
    return b;
  }
  if (kb.test_input != nullptr) {
    if (kb.test_input->empty()) return END_OF_INPUT;
    const unsigned char b = static_cast<unsigned char>(kb.test_input->front());
    kb.test_input->erase(0, 1);
    return b;
  }
  if (kb.ended) return END_OF_INPUT;
  pollfd p{0, POLLIN, 0};
  int ready;
  if (timeout_ms < 0) {
    // A signal that came after the caller last looked must not be slept through: the
    // handled signals are held while the flag is read and let in only by the wait.
    sigset_t held, open;
    sigemptyset(&held);
    for (const int number : HANDLED_SIGNALS) sigaddset(&held, number);
    ::sigprocmask(SIG_BLOCK, &held, &open);
    if (control_c_flag != 0) {
      ::sigprocmask(SIG_SETMASK, &open, nullptr);
      return INTERRUPTED;
    }
    ready = ::ppoll(&p, 1, nullptr, &open);
    const int saved = errno;
    ::sigprocmask(SIG_SETMASK, &open, nullptr);
    errno = saved;
  } else {
    ready = ::poll(&p, 1, timeout_ms);
  }
  if (ready < 0) return errno == EINTR ? INTERRUPTED : END_OF_INPUT;
  if (ready == 0) return NO_BYTE;
  unsigned char b = 0;
  const ssize_t n = ::read(0, &b, 1);
  if (n == 1) return b;
  if (n < 0 && errno == EINTR) return INTERRUPTED;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NO_BYTE;
  // A terminal reports Ctrl+D as an empty read and goes on; a pipe has ended for good.
  if (!kb.terminal) kb.ended = true;
  return END_OF_INPUT;
}

std::string extended(int scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }

// Scan codes of "ESC [ n ~" keys by n; 0 for none.
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return 71;   // Home
    case 2: return 82;           // Ins
    case 3: return 83;           // Del
    case 4: case 8: return 79;   // End
    case 5: return 73;           // PgUp
    case 6: return 81;           // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6-F10
    case 23: return 133;         // F11
    case 24: return 134;         // F12
    default: return 0;
  }
}

// Scan codes of the keys a sequence ends with a letter for; 0 for none.
int letter_key(int letter) {
  switch (letter) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    default: return 0;
  }
}

// The key after an ESC byte: a lone ESC stays CHR$(27); a known sequence becomes its
// extended key; an unknown one is dropped whole rather than handed on as stray text.
std::string decode_escape() {
  const int first = next_byte(SEQUENCE_WAIT_MS);
  if (first < 0) return "\x1b";
  if (first == 'O') {
    const int letter = next_byte(SEQUENCE_WAIT_MS);
    const int scan = letter < 0 ? 0 : letter_key(letter);
    return scan != 0 ? extended(scan) : std::string();
  }
  if (first != '[') {
    kb.pushed_back += static_cast<char>(first);  // Alt+key: ESC, then the key itself
    return "\x1b";
  }
  std::string parameters;
  for (;;) {
    const int b = next_byte(SEQUENCE_WAIT_MS);
    if (b < 0) return std::string();
    if (parameters.empty() && b == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
      const int letter = next_byte(SEQUENCE_WAIT_MS);
      return letter >= 'A' && letter <= 'E' ? extended(59 + (letter - 'A')) : std::string();
    }
    if (b >= 0x40 && b <= 0x7E) {
      if (b == '~') {
        const int scan = tilde_key(std::atoi(parameters.c_str()));  // "1;5" reads as 1
        return scan != 0 ? extended(scan) : std::string();
      }
      const int scan = letter_key(b);  // modifiers (";5") are ignored
      return scan != 0 ? extended(scan) : std::string();
    }
    if (parameters.size() >= MAX_SEQUENCE) return std::string();
    parameters += static_cast<char>(b);
  }
}

void set_mode(const termios& mode) {
  if (!use_terminal()) return;
  kb.in_force = &mode;
  ::tcsetattr(0, TCSANOW, &mode);
}
}  // namespace

int stop_signal_received() { return stop_signal; }

void keyboard_init() {
  control_c_flag = 0;
  kb.pushed_back.clear();
  kb.ended = false;
  static bool restore_registered = false;
  if (!restore_registered) std::atexit(keyboard_restore);
  restore_registered = true;
  if (kb.active) return;
  kb.active = true;
  kb.terminal = ::isatty(0) == 1 && ::tcgetattr(0, &kb.saved) == 0;
  kb.in_force = nullptr;
  for (size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) {
    const int number = HANDLED_SIGNALS[i];
    struct sigaction action {};
    action.sa_handler = number == SIGINT ? on_interrupt : number == SIGTSTP ? on_suspend : on_stop_request;
    sigemptyset(&action.sa_mask);
    // No restart: a blocked read returns so the flag is seen. A second termination
    // signal acts as if unhandled, for a program that reaches no statement end.
    action.sa_flags = number == SIGTERM || number == SIGHUP || number == SIGQUIT ? SA_RESETHAND : 0;
    ::sigaction(number, &action, &kb.saved_actions[i]);
  }
  if (!kb.terminal) return;
  kb.program = kb.saved;
  kb.program.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  kb.program.c_lflag |= ISIG;
  kb.program.c_cc[VMIN] = 1;
  kb.program.c_cc[VTIME] = 0;
  kb.line = kb.saved;
  kb.line.c_lflag |= ICANON | ECHO | ISIG;
  set_mode(kb.program);
}

void keyboard_restore() {
  if (!kb.active) return;
  kb.active = false;
  if (kb.terminal) ::tcsetattr(0, TCSANOW, &kb.saved);
  kb.terminal = false;
  for (size_t i = 0; i < std::size(HANDLED_SIGNALS); ++i) ::sigaction(HANDLED_SIGNALS[i], &kb.saved_actions[i], nullptr);
}

void keyboard_child_mode(bool child_running) {
  if (kb.active) set_mode(child_running ? kb.saved : kb.program);
}

std::string keyboard_poll() {
  if (control_c_pending()) {
    control_c_flag = 0;
    return CONTROL_C_KEY;
  }
  const int b = next_byte(0);
  if (b < 0) {
    if (control_c_pending()) {
      control_c_flag = 0;
      return CONTROL_C_KEY;
    }
    return std::string();
  }
  if (!use_terminal()) return std::string(1, static_cast<char>(b));
  if (b == 3) return CONTROL_C_KEY;
  if (b == 27) return decode_escape();
  if (b == 127) return "\b";  // a terminal's Backspace key sends DEL; the console's sends 8
  // Enter arrives as a line feed (the terminal keeps translating it, so that keys typed
  // ahead of an INPUT still end its line); on the console it is CHR$(13).
  if (b == '\n') return "\r";
  return std::string(1, static_cast<char>(b));
}

line_read keyboard_read_line(std::string& line) {
  line.clear();
  flush_stdout();
  if (control_c_pending()) return line_read::control_c;
  const bool terminal = use_terminal();
  if (terminal) set_mode(kb.line);
  bool got_any = false;
  line_read result = line_read::line;
  for (;;) {
    const int b = next_byte(-1);
    if (control_c_pending()) {
      result = line_read::control_c;
      break;
    }
    if (b == INTERRUPTED || b == NO_BYTE) continue;
    if (b == END_OF_INPUT) {
      if (!got_any) result = line_read::end_of_input;
      break;
    }
    got_any = true;
    if (b == '\n') break;
    line += static_cast<char>(b);
  }
  if (terminal) set_mode(kb.program);
  if (result != line_read::line) {
    line.clear();
    return result;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (terminal) console_track_echo(line + "\n");
  return result;
}

bool keyboard_is_terminal() { return use_terminal(); }

void keyboard_test_input(std::string* text) {
  kb.test_input = text;
  kb.pushed_back.clear();
}
