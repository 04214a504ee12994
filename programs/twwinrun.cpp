// twwinrun: the standalone runtime; runs the image file named first on its command line.
#include <cstdio>
#include <string>
#include <vector>

#include "programs/options.h"
#include "vm/numeric_loop.h"
#include "vm/runtime_host.h"

namespace {

enum option_id { OPT_HELP, OPT_VERSION };

// Options come only before the image: every word after it belongs to the program.
const option_spec OPTIONS[] = {
    {OPT_HELP, {"-h", "--help"}, false, nullptr, "show this help and exit"},
    {OPT_VERSION, {"--version"}, false, nullptr, "show the version and exit"},
};

const char* const HINT =
    "Usage: twwinrun IMAGE [ARGUMENT...]\n"
    "IMAGE is a program image made with MAKE prog.bas FOR NULL (PROG.TVM).\n";

std::string usage() {
  return std::string(HINT) +
         "Runs the image; the ARGUMENTs are the program's COMMAND$.\n"
         "\n" +
         option_help(OPTIONS) +
         "  --                    end of options (for an IMAGE whose name starts with -)\n"
         "\n"
         "Exit status: 0 when the program ended normally, 1 when it ended with an error\n"
         "or the image could not be loaded, 2 for a wrong option.\n";
}

}  // namespace

int main(int argc, char** argv) {
  enable_numeric_loops();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const parsed_command_line line = parse_command_line(OPTIONS, args, true);
  if (!line.error.empty()) {
    std::fprintf(stderr, "twwinrun: %s\nTry 'twwinrun --help' for more information.\n", line.error.c_str());
    return 2;
  }
  if (!line.words.empty()) {  // options stop at the image, so these are all there is
    if (line.words[0].id == OPT_HELP) std::fputs(usage().c_str(), stdout);
    else std::printf("twwinrun (Tarnwick BASIC) %s\n", TW_VERSION);
    return 0;
  }
  std::string tail;
  for (const std::string& word : line.rest) tail += (tail.empty() ? "" : " ") + word;
  return host_start(host_kind::standalone, tail, HINT);
}
