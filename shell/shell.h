// The command shell of twbas32: start-up, batch and interactive modes, the commands.
#pragma once
#include <string>
#include <vector>

// What the batch command line says beyond the switches and file names.
struct batch_extras {
  std::string output_name;        // -o: the name of the one file made ("" for MAKE's own)
  std::string program_arguments;  // the words after "--": COMMAND$ of the programs run
};

struct shell_state {
  bool verbose = false;
  bool warnings = false;       // set together with verbose by VERBOSE ON and OFF
  std::string editor;          // TWEDITOR, or the EDITOR command
  std::string current_file;    // TWSRC, or the last file compiled, run, made or edited
  bool compiled = false;       // the compiled program is current_file's
  bool ending = false;         // EXIT, the end of input, or an internal error
  bool failed = false;         // some command failed (batch exit status)
  int program_status = 0;      // END n of the last program run (batch exit status)
  batch_extras batch;          // empty in interactive mode
};
extern shell_state shell;

// Initialises the shell state from the environment and runs batch mode (words not
// empty) or interactive mode. Returns the process exit status.
int shell_main(const std::vector<std::string>& words, const batch_extras& extras = {});

// When set (twbas32 on a terminal), reads each command line after showing prompt, with
// line editing; false at the end of input. Unset, the shell reads standard input byte
// by byte so that a program run from it can read the rest.
extern bool (*shell_line_reader)(const std::string& prompt, std::string& line);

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
