// Child processes started by posix_spawnp (no shell in between) and waited for.
#include "host/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "host/streams.h"

extern char** environ;

int spawn_and_wait(const std::vector<std::string>& words, int& status) {
  status = 0;
  if (words.empty() || words[0].empty()) return ENOENT;
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  flush_stdout();  // the child writes to the same stream: keep the order
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (failed != 0) return failed;
  int how = 0;
  while (waitpid(child, &how, 0) < 0) {
    if (errno != EINTR) return 0;  // started, but its end cannot be learned
  }
  if (WIFEXITED(how)) status = WEXITSTATUS(how);
  else if (WIFSIGNALED(how)) status = 128 + WTERMSIG(how);
  return 0;
}

std::vector<std::string> split_at_blanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}
