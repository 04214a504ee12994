// The host start shared by the standalone runtime and the runtime stub.
#include "vm/runtime_host.h"

#include "host/keyboard.h"
#include "host/process.h"
#include "host/streams.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/trap.h"
#include "vm/word_list.h"

const char* const RUNTIME_BANNER =
    "\n"
    "Tarnwick BASIC for Windows V3.3.0 (XB4.0)\n"
    "Runtime system for compiled Tarnwick BASIC programs.\n"
    "This program may be copied and run together with the programs it carries.\n"
    "\n";

// The name is the tail up to its first space; with no space, find gives npos and substr keeps the
// whole tail, while a tail that is empty or starts with a space gives "", which host_start turns
// into ERR_NO_FILE.
std::string standalone_image_name(const std::string& command_tail) {
  return command_tail.substr(0, command_tail.find(' '));
}

std::string standalone_command_line(const std::string& command_tail) {
  std::string line = join_words(split_words(command_tail, ' ', true), 1, ' ');
  // The joined words are trimmed of leading and trailing blanks, and a line of nothing but blanks
  // gives "".
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// Each stage runs only while no error is pending, so the single display below reports whichever of
// naming, loading or running failed first.
int host_start(host_kind kind, const std::string& command_tail, const char* load_hint) {
  memory_init();
  std::string image_name;
  if (kind == host_kind::stub) {
    image_name = executable_path();
    program_command_line = command_tail;
  } else {
    image_name = standalone_image_name(command_tail);
    program_command_line = standalone_command_line(command_tail);
  }
  if (image_name.empty()) {
    raise_error(ERR_NO_FILE);
    set_error_message("No program image named");
  }

  uint32_t flags = 0;
  bool ended_normally = false;
  if (!error_pending()) {
    program_record record;
    heap_fresh_store(true);  // the loader writes nothing but its blocks
    flags = load_image(image_name, record);
    heap_fresh_store(false);
  }
  // What the runtime expects helps with any file that is not a runnable image, but not
  // with an image that is merely for another runtime.
  const bool show_hint =
      error_pending() && load_hint != nullptr && current_error_number(false) != ERR_DOS_REQUIRED;
  // show_hint was taken before the run, so an error raised by the program itself never brings the
  // load hint.
  if (!error_pending()) {
    if (kind == host_kind::stub && (flags & FLAG_NO_BANNER) == 0) write_stdout(RUNTIME_BANNER);
    ended_normally = run_program();
  }
  if (error_pending()) {
    ended_normally = false;
    display_error();
    clear_all_errors();
    if (show_hint) write_stderr(load_hint);
  }
  // flags stays 0 when no image was loaded, so there is no pause then, and none after a stop
  // signal.
  if ((flags & FLAG_PAUSE_AT_END) && stop_signal_received() == 0) {
    write_stderr("Press any key to continue..");
    wait_for_key();
  }
  flush_stdout();
  // A stop signal outranks the program's own status: signal 2 gives 130.
  if (stop_signal_received() != 0) return 128 + stop_signal_received();
  return ended_normally ? program_exit_status : 1;
}
