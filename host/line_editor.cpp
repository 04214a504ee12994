// The shell's prompt on a terminal: libedit with emacs keys and a history file in the
// user's home directory. Only twbas32 links it, so the runtimes and the stub that MAKE
// puts in front of every program need no libedit.
#include "host/line_editor.h"

#include <histedit.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/streams.h"

namespace {

EditLine* editor = nullptr;
History* past = nullptr;
HistEvent event;
std::string history_file;  // "" when there is no home directory
const char* prompt_text = "";
volatile sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

const char* prompt(EditLine*) { return prompt_text; }

// Our own reader, so that Ctrl+C (a signal, or byte 3 when the terminal delivers it)
// abandons the line instead of being retried or ending the shell.
int read_key(EditLine*, wchar_t* key) {
  for (;;) {
    if (interrupted) return -1;
    unsigned char byte = 0;
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 1) {
      if (byte == 3) {
        interrupted = 1;
        return -1;
      }
      *key = static_cast<wchar_t>(byte);
      return 1;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

bool line_editor_read(const std::string& prompt_string, std::string& line) {
  prompt_text = prompt_string.c_str();
  for (;;) {
    flush_stdout();
    struct sigaction action {}, saved {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the read returns and the line is abandoned
    ::sigaction(SIGINT, &action, &saved);
    interrupted = 0;
    int count = 0;
    const char* text = el_gets(editor, &count);
    ::sigaction(SIGINT, &saved, nullptr);
    if (interrupted) {
      write_stdout("^C\n");
      continue;  // a fresh prompt
    }
    if (text == nullptr || count <= 0) return false;  // Ctrl+D on an empty line
    line.assign(text, static_cast<size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(' ') != std::string::npos) {
      history(past, &event, H_ENTER, line.c_str());
      if (!history_file.empty()) history(past, &event, H_SAVE, history_file.c_str());
    }
    return true;
  }
}

namespace {

void close_line_editor() {
  if (editor != nullptr) el_end(editor);
  if (past != nullptr) history_end(past);
  editor = nullptr;
  past = nullptr;
}

}  // namespace

bool install_line_editor() {
  if (::isatty(0) != 1 || ::isatty(1) != 1) return false;
  past = history_init();
  editor = el_init("twbas32", stdin, stdout, stderr);
  if (past == nullptr || editor == nullptr) {
    close_line_editor();
    return false;
  }
  history(past, &event, H_SETSIZE, 1000);
  history(past, &event, H_SETUNIQUE, 1);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    history_file = std::string(home) + "/.twbas32_history";
    history(past, &event, H_LOAD, history_file.c_str());  // a missing file is no error
  }
  el_set(editor, EL_EDITOR, "emacs");
  el_set(editor, EL_PROMPT, prompt);
  el_set(editor, EL_HIST, history, past);
  el_set(editor, EL_GETCFN, read_key);
  std::atexit(close_line_editor);
  return true;
}
