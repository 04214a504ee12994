// twbas32: the compiler and its command shell.
#include <cstdio>
#include <string>
#include <vector>

#include "host/line_editor.h"
#include "programs/options.h"
#include "shell/shell.h"
#include "vm/numeric_loop.h"

namespace {

// The ids are the ones parse_command_line puts in parsed_word.id; they start at 0, so none
// collides with OPERAND (-1).
enum option_id { OPT_MAKE, OPT_OUTPUT, OPT_VERBOSE, OPT_DEBUG, OPT_HELP, OPT_VERSION };

// The switches keep their old meaning and order: -C makes every file after it, so the
// words are taken in order rather than permuted as getopt_long would.
const option_spec OPTIONS[] = {
    {OPT_MAKE, {"-C", "/C"}, true, nullptr, "make each FILE after it into an executable (BASE.EXE)"},
    {OPT_OUTPUT, {"-o", "--output"}, false, "NAME", "name the executable made from the one FILE"},
    {OPT_VERBOSE, {"-V", "/V"}, true, nullptr, "show what the compiler does"},
    {OPT_DEBUG, {"--debug"}, true, nullptr, "run each FILE after it under the debugger"},
    {OPT_HELP, {"-h", "--help"}, false, nullptr, "show this help and exit"},
    {OPT_VERSION, {"--version"}, false, nullptr, "show the version and exit"},
};

// The option lines come from the OPTIONS table, so a new entry shows up here by itself. The "--"
// line is written by hand because the parser handles "--" and the table does not.
std::string usage() {
  return "Usage: twbas32 [OPTION]... [FILE]... [-- ARGUMENT...]\n"
         "Compile and run each FILE, or with -C make it into an executable.\n"
         "Without arguments, start the command shell (type HELP at the Ok> prompt).\n"
         "\n" +
         option_help(OPTIONS) +
         "  --                    give the words after it to the program (COMMAND$)\n"
         "\n"
         "Exit status: 0 when every FILE compiled and ran (or was made), 1 when one\n"
         "failed, 2 for a wrong command line.\n";
}

// Returns 2, the exit status for a wrong command line, so main can return this value directly.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "twbas32: %s\nTry 'twbas32 --help' for more information.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enable_numeric_loops();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // With no arguments the interactive shell starts. It reads through the line editor only when
  // install_line_editor reports success.
  if (args.empty()) {
    if (install_line_editor()) shell_line_reader = line_editor_read;
    return shell_main({});
  }
  // stop_at_operand is false, so options that come after a FILE are still parsed as options. Only
  // the words after "--" reach line.rest.
  const parsed_command_line line = parse_command_line(OPTIONS, args, false);
  if (!line.error.empty()) return usage_error(line.error);

  // The shell takes the switches and files in order; -o and -- are settled here.
  std::vector<std::string> words;
  batch_extras extras;
  bool making = false;
  int made = 0;
  bool output_given = false;
  // The switches are turned back into the shell's own words, in their original order, so each -C
  // or -V still applies to the files after it.
  for (const parsed_word& word : line.words) {
    switch (word.id) {
      case OPT_HELP:
        std::fputs(usage().c_str(), stdout);
        return 0;
      case OPT_VERSION:
        std::printf("twbas32 (Tarnwick BASIC) %s\n", TW_VERSION);
        return 0;
      case OPT_OUTPUT:
        if (output_given) return usage_error("only one -o is allowed");
        output_given = true;
        extras.output_name = word.text;
        break;
      case OPT_MAKE:
        making = true;
        words.push_back("-C");
        break;
      case OPT_VERBOSE:
        words.push_back("-V");
        break;
      case OPT_DEBUG:
        words.push_back("--debug");
        break;
      default:
        // Counts each operand seen after the first -C. For example, "-C a.bas b.bas -o x" gives
        // made = 2, which the check below rejects.
        made += making ? 1 : 0;
        words.push_back(word.text);
    }
  }
  if (output_given && made != 1) return usage_error("-o names the output of exactly one FILE made with -C");
  // Catches an empty value such as "--output=" or "-o ''".
  if (output_given && extras.output_name.empty()) return usage_error("-o needs a file name");
  if (words.empty()) return usage_error("no FILE given");
  // The words are joined with single spaces, so "-- a b" gives COMMAND$ the value "a b".
  for (const std::string& word : line.rest) extras.program_arguments += (extras.program_arguments.empty() ? "" : " ") + word;
  return shell_main(words, extras);
}
