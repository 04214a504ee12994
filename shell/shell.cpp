// The command shell: start-up, the batch words, the "Ok> " loop and each command.
#include "shell/shell.h"

#include <cstdlib>

#include "compiler/lexer/diagnostics.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "host/process.h"
#include "host/streams.h"
#include "shell/make.h"
#include "vm/error.h"
#include "vm/memory.h"
#include "vm/word_list.h"

// The one shell state every command reads and changes; shell_main replaces it with a
// default-constructed value at each start, so nothing carries over between calls.
shell_state shell;
// Stays null unless a caller installs a line editor; run_interactive then reads each line through
// it instead of reading standard input byte by byte.
bool (*shell_line_reader)(const std::string& prompt, std::string& line) = nullptr;

std::string upper(std::string text) {
  // Only 'a' to 'z' change, so digits, punctuation and non-ASCII bytes pass through as they are:
  // "for" becomes "FOR" and "-c" becomes "-C".
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void say(const std::string& line) { console_write(line + "\n"); }

namespace {

// help_text prints these in this order, one per line.
const char* const HELP_LINES[] = {
    "  COMPILE [FileName]               Compile source file",
    "  DEBUG [FileName]                 Debug program",
    "  EDIT [FileName]                  Edit source file",
    "  EDITOR [EditorName]              Set editor name",
    "  EXIT                             Exit",
    "  HELP                             Display this help",
    "  MAKE [FileName] [FOR Runtime]    Make executable",
    "  RUN [FileName]                   Run",
    "  VERBOSE [ON|OFF]                 Set verbose mode",
};

// VERBOSE ON and OFF, and shell_main's start-up, switch the shell's messages and its warnings
// together, and set_warnings passes the same choice on. The batch -V switch sets only
// shell.verbose, so warnings stay off there.
void set_verbose(bool on) {
  shell.verbose = on;
  shell.warnings = on;
  set_warnings(on);
}

// The file an optional argument names: the argument, else the current file. Empty
// after that means the command has nothing to work on.
bool pick_file(const std::vector<std::string>& args, std::string& file) {
  // An argument wins over current_file. With neither, only a message is printed and no error is
  // raised, so finish_command reports nothing and shell.failed is left unchanged.
  file = args.empty() ? shell.current_file : args[0];
  if (file.empty()) {
    say("A file must be specified");
    return false;
  }
  return true;
}

void command_compile(const std::vector<std::string>& args) {
  std::string file;
  // With more than one argument nothing is compiled; the raised error waits for finish_command.
  if (args.size() > 1) raise_error(ERR_INVALID_ARGUMENT);
  else if (pick_file(args, file)) compile_file(file);
}

// RUN, and DEBUG with the same arguments.
void run_command(const std::vector<std::string>& args, bool debugging) {
  std::string file;
  if (args.size() > 1) {
    raise_error(ERR_INVALID_ARGUMENT);
    return;
  }
  if (!pick_file(args, file)) return;
  // Each RUN and DEBUG compiles again before running. A compile error stays pending for
  // finish_command, and nothing runs.
  compile_file(file);
  if (error_pending()) return;
  if (shell.verbose) say((debugging ? "Debugging " : "Running ") + file);
  run_compiled(debugging);
  shell.compiled = false;  // running applied the fixups in place: compile again next time
}

void command_run(const std::vector<std::string>& args) { run_command(args, false); }
void command_debug(const std::vector<std::string>& args) { run_command(args, true); }

void command_make(const std::vector<std::string>& args) {
  std::string file = shell.current_file;
  std::string runtime;
  // The argument count picks the form. 0 uses current_file and no runtime; 1 is FILE; 2 is FOR
  // RUNTIME with current_file; 3 is FILE FOR RUNTIME. FOR is matched in any case. For example,
  // "MAKE args.bas FOR NULL" gives file "args.bas" and runtime "NULL".
  switch (args.size()) {
    case 0:
      break;
    case 1:
      file = args[0];
      break;
    case 2:
      if (upper(args[0]) != "FOR") {
        raise_error(ERR_INVALID_ARGUMENT);
        return;
      }
      runtime = args[1];
      break;
    case 3:
      if (upper(args[1]) != "FOR") {
        raise_error(ERR_INVALID_ARGUMENT);
        return;
      }
      file = args[0];
      runtime = args[2];
      break;
    default:
      raise_error(ERR_INVALID_ARGUMENT);
      return;
  }
  // Only forms 0 and 2 can get here with an empty file, when no current file is set.
  if (file.empty()) {
    say("A file must be specified");
    return;
  }
  compile_file(file);
  // make_program runs only when compiling left no error pending.
  if (!error_pending()) make_program(file, runtime);
}

void command_edit(const std::vector<std::string>& args) {
  std::string file;
  // Without an EDITOR setting, the editor the user chose for every program.
  std::string editor = shell.editor;
  // VISUAL is tried before EDITOR, and both are tried only when no EDITOR command or TWEDITOR has
  // set one.
  if (editor.empty()) editor = environment_value("VISUAL");
  if (editor.empty()) editor = environment_value("EDITOR");
  // The editor is checked before the argument count. With no editor known, even too many arguments
  // only print this message and raise no error.
  if (editor.empty()) say("Must specity editor with EDITOR command");
  else if (args.size() > 1) raise_error(ERR_INVALID_ARGUMENT);
  else if (pick_file(args, file)) edit_file(editor, file);
}

void command_editor(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    raise_error(ERR_INVALID_ARGUMENT);
  } else if (args.size() == 1) {
    shell.editor = args[0];
    if (shell.verbose) say("Editor set to " + shell.editor);
  } else {
    say("Editor set to " + shell.editor);
  }
}

void command_verbose(const std::vector<std::string>& args) {
  if (args.empty()) {
    say(shell.verbose ? "Verbose ON" : "Verbose OFF");
    return;
  }
  // args is not empty here, so args[0] exists; ON and OFF are accepted in any case, such as "on".
  const std::string value = upper(args[0]);
  if (args.size() > 1 || (value != "ON" && value != "OFF")) raise_error(ERR_INVALID_ARGUMENT);
  else set_verbose(value == "ON");
}

void command_help(const std::vector<std::string>& args) {
  if (!args.empty()) raise_error(ERR_INVALID_ARGUMENT);
  else console_write(help_text());
}

void command_exit(const std::vector<std::string>& args) {
  // Only marks the end. run_interactive checks it before reading the next line, and run_batch
  // checks it before its next word.
  if (!args.empty()) raise_error(ERR_INVALID_ARGUMENT);
  else shell.ending = true;
}

// One line of standard input, read a byte at a time so that nothing beyond it is taken
// from a program that reads the same input later. False at the end of input.
bool read_command_line(std::string& line) {
  // Cleared first, so an end of input with nothing read returns false and leaves the line empty.
  line.clear();
  // Makes the prompt that was just written visible before the read blocks.
  flush_stdout();
  for (;;) {
    const int c = read_stdin_byte();
    // Characters read before the end of input still count as a line and return true, so a last
    // line without a newline is still executed; the next call then returns false.
    if (c < 0) return !line.empty();
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  // Removes a carriage return, so "RUN p.bas\r\n" gives "RUN p.bas".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void run_interactive() {
  console_clear();
  console_write(shell_banner());
  std::string line;
  const std::string prompt = "Ok> ";
  while (!shell.ending) {
    bool got_line;
    if (shell_line_reader != nullptr) {
      got_line = shell_line_reader(prompt, line);
      console_track_echo(prompt);  // the line editor wrote it
    } else {
      console_write(prompt);
      got_line = read_command_line(line);
    }
    if (!got_line) {
      if (stdin_is_terminal()) console_write("\n");  // end the prompt's line after Ctrl+D
      break;
    }
    // The terminal echoed the line and its end; the cursor the programs see follows.
    if (stdin_is_terminal()) console_track_echo(line + "\n");
    execute_command(line);
    // Shows and clears each command's error before the next prompt, so one failure does not stop
    // the commands after it.
    finish_command();
  }
}

void run_batch(const std::vector<std::string>& words) {
  // A switch applies to the words after it and stays on. In "a.bas -C b.bas", a.bas is run and
  // b.bas is made.
  bool making = false;
  bool debugging = false;
  for (const std::string& word : words) {
    // Set when finish_command meets a detailed error, which stops all remaining files.
    if (shell.ending) break;
    const std::string switch_word = upper(word);
    if (switch_word == "-C" || switch_word == "/C") {
      making = true;
    } else if (switch_word == "--DEBUG") {
      debugging = true;
    } else if (switch_word == "-V" || switch_word == "/V") {
      shell.verbose = true;
    } else if (making) {
      // MAKE with this word as its file and no runtime, so current_file is not used.
      command_make({word});
      finish_command();
    } else {
      run_command({word}, debugging);
      finish_command();
    }
  }
}

}  // namespace

std::string help_text() {
  std::string text = "\nAvailable commands:\n\n";
  for (const char* line : HELP_LINES) text += std::string(line) + "\n";
  return text + "\n";
}

std::string shell_banner() {
  return "Tarnwick BASIC for Windows V3.3.0 (XB4.0)\n"
         "Copyright (C) the Tarnwick BASIC developers.\n"
         "Free to use, copy and change.\n"
         "\n";
}

void execute_command(const std::string& line) {
  // A line that is empty or holds only spaces does nothing.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return;
  std::vector<std::string> words = split_words(std::string_view(line).substr(start), ' ', true);
  if (words.empty()) return;
  // Only the command word is upper-cased. The arguments keep their case, so file names reach the
  // commands as typed.
  const std::string command = upper(words[0]);
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (command == "COMPILE") command_compile(args);
  else if (command == "RUN") command_run(args);
  else if (command == "DEBUG") command_debug(args);
  else if (command == "MAKE") command_make(args);
  else if (command == "EDIT") command_edit(args);
  else if (command == "EDITOR") command_editor(args);
  else if (command == "VERBOSE") command_verbose(args);
  else if (command == "HELP" || command == "?") command_help(args);
  else if (command == "EXIT") command_exit(args);
  else say("Invalid command: " + command);
}

void finish_command() {
  // Nothing pending leaves shell.failed as it was, so one earlier failure still makes the batch
  // exit status 1.
  if (!error_pending()) return;
  shell.failed = true;
  display_error();
  // A detailed error is left pending. That is how shell_main's interactive exit status becomes 1.
  if (pending_error().detailed) {
    shell.ending = true;  // an internal compiler error: the compiler cannot be trusted
    return;
  }
  clear_all_errors();
}

int shell_main(const std::vector<std::string>& words, const batch_extras& extras) {
  // A fresh state, then the batch extras so later commands can read them.
  shell = shell_state{};
  shell.batch = extras;
  set_verbose(false);
  shell.editor = environment_value("TWEDITOR");
  shell.current_file = environment_value("TWSRC");
  console_init();
  memory_init();
  // A failure in console or memory set-up is reported here, and status 1 is returned before any
  // command runs.
  if (error_pending()) {
    say("*** ERROR INITIALIZING Tarnwick BASIC ***");
    display_error();
    flush_stdout();
    return 1;
  }
  clear_all_errors();
  if (words.empty()) {
    run_interactive();
    flush_stdout();
  } else {
    run_batch(words);
    flush_stdout();
  }
  // A stop signal outranks every other outcome; for example, signal 2 gives 130.
  if (stop_signal_received() != 0) return 128 + stop_signal_received();
  // In interactive mode the result is 1 only when the shell ended with an error still pending,
  // which only a detailed error leaves. Ordinary command failures still return 0.
  if (words.empty()) return shell.ending && error_pending() ? 1 : 0;
  // In batch mode any failed command gives 1; otherwise the result is END n of the last program
  // run.
  return shell.failed ? 1 : shell.program_status;
}
