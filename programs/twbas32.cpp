// twbas32: the compiler and its command shell.
#include <string>
#include <vector>

#include "shell/shell.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  return shell_main(words);
}
