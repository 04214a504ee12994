// The start of the two runtime hosts: find the image, load it, run it, report, pause.
#pragma once
#include <string>

enum class host_kind {
  standalone,  // runs the image file named first on its command tail
  stub         // runs the image at the end of its own executable file
};

// The whole life of a runtime process after argument parsing. Returns the exit status:
// 0 when the program ended normally, 1 when it failed or could not be loaded.
// load_hint (may be null) follows the error display when no image could be loaded.
int host_start(host_kind kind, const std::string& command_tail, const char* load_hint = nullptr);

// The standalone runtime's image name: the tail up to its first space.
std::string standalone_image_name(const std::string& command_tail);
// The standalone runtime's COMMAND$: the words after the image name, one space apart.
std::string standalone_command_line(const std::string& command_tail);

// The stub's banner lines, shown before the program unless the image says not to.
extern const char* const RUNTIME_BANNER;
