// The command shell of twbas32: start-up, batch and interactive modes, the commands.
#pragma once
#include <string>
#include <vector>

struct shell_state {
  bool verbose = false;
  bool warnings = false;       // set together with verbose by VERBOSE ON and OFF
  std::string editor;          // TWEDITOR, or the EDITOR command
  std::string current_file;    // TWSRC, or the last file compiled, run, made or edited
  bool compiled = false;       // the compiled program is current_file's
  bool ending = false;         // EXIT, the end of input, or an internal error
  bool failed = false;         // some command failed (batch exit status)
};
extern shell_state shell;

// Initialises the shell state from the environment and runs batch mode (words not
// empty) or interactive mode. Returns the process exit status.
int shell_main(const std::vector<std::string>& words);

// Executes one command line; the error display after it is separate.
void execute_command(const std::string& line);
// Displays a pending error and clears it; an error that names a compiler module and
// line ends the shell instead. Records the failure for the exit status.
void finish_command();

// A line of shell output on the console.
void say(const std::string& line);
// ASCII letters upper-cased: command words, MAKE's output and runtime names.
std::string upper(std::string text);

// The HELP text and the banner, with their line ends.
std::string help_text();
std::string shell_banner();
