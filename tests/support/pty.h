// Test helper: a program on a new 80 x 25 pseudo-terminal, with the test at the keyboard.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

void pause_ms(int ms);

struct pty_session {
  std::string output;     // every byte the program wrote so far
  int exit_status = -1;   // set by finish: exit code, or 128 + signal
  termios final_mode{};   // set by finish: the terminal's mode after the program ended

  // Starts program (a path) with args in directory dir; false when it cannot.
  bool start(const std::string& program, const std::vector<std::string>& args, const std::string& dir);
  // Reads until text appears at or after position from (true), or the program ends or
  // seconds pass without it (false).
  bool wait_for(const std::string& text, size_t from = 0, int seconds = 10);
  // Types keys, then waits 100 ms so key sequences arrive one at a time.
  void type(const std::string& keys);
  // Sends a signal to the program.
  void signal(int number);
  // The terminal's mode as the program has set it.
  termios mode() const;
  // Reads until the program has ended (or 10 s pass without output) and returns output.
  const std::string& read_to_end();
  // Reads to the end and records how the program ended and the terminal's mode.
  void finish();
  ~pty_session();

 private:
  int master_ = -1;
  pid_t child_ = -1;
  bool read_some(int ms);  // false once the terminal has no writer left
};
