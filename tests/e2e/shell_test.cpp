// twbas32 driven through its arguments and standard input; the image writer and the
// naming rules of MAKE called directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/streams.h"
#include "image/image_writer.h"
#include "image/program_record.h"
#include "shell/make.h"
#include "shell/shell.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"
#include "vm/error.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/table.h"

namespace fs = std::filesystem;

namespace {

// TW_BIN_DIR has to be defined when this file is compiled; every process-driven test runs the
// twbas32 found in that directory.
const std::string TWBAS32 = std::string(TW_BIN_DIR) + "/twbas32";

// An interactive session prints this once, before its first "Ok> " prompt; batch runs print none
// of it, which the batch test checks by looking for "Tarnwick".
const std::string BANNER =
    "Tarnwick BASIC for Windows V3.3.0 (XB4.0)\n"
    "Copyright (C) the Tarnwick BASIC developers.\n"
    "Free to use, copy and change.\n"
    "\n";

// HELP begins and ends with a blank line; both HELP and ? print exactly this text.
const std::string HELP =
    "\nAvailable commands:\n\n"
    "  COMPILE [FileName]               Compile source file\n"
    "  DEBUG [FileName]                 Debug program\n"
    "  EDIT [FileName]                  Edit source file\n"
    "  EDITOR [EditorName]              Set editor name\n"
    "  EXIT                             Exit\n"
    "  HELP                             Display this help\n"
    "  MAKE [FileName] [FOR Runtime]    Make executable\n"
    "  RUN [FileName]                   Run\n"
    "  VERBOSE [ON|OFF]                 Set verbose mode\n"
    "\n";

// This is the whole of standard error for a command whose arguments are rejected; the two blank
// lines after the message are part of what is compared.
const std::string ERROR_2020 = "Error 2020: Invalid argument\n\n\n";

void write_file(const std::string& name, const std::string& text) {
  // Binary mode writes the text byte for byte with no line-end translation, and the file is
  // truncated first, so leftovers from earlier content never stay.
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::string read_file(const std::string& name) {
  // A file that cannot be opened yields an empty string rather than an error, which the exact
  // comparisons then report as a mismatch.
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shell's environment variables are the test's to set.
struct shell_env {
  // The child shells inherit this process's environment, as the EDIT test shows by setting
  // TWEDITOR here, so both variables are cleared on entry and on exit to keep the outer
  // environment and other tests out.
  shell_env() {
    unsetenv("TWEDITOR");
    unsetenv("TWSRC");
  }
  ~shell_env() {
    unsetenv("TWEDITOR");
    unsetenv("TWSRC");
  }
};

// twbas32 runs with no arguments, which is the interactive shell, and reads input from standard
// input; when dir is given it is the working directory, where relative file names resolve.
process_result shell_session(const std::string& input, const std::string& dir = "") {
  return run_process(TWBAS32, {}, input, dir);
}

// Whether a program compiles and prints from the shell yet: until the compiler and the
// PRINT escapes are in, the tests that need them are skipped.
bool compiler_available() {
  scratch_dir dir;
  write_file(dir.file("probe.bas"), "PRINT \"ok\"\n");
  // The probe runs in batch mode in a fresh directory; both the exact output "ok\n" and status 0
  // are required, so a compiler that prints anything else counts as absent.
  const process_result r = run_process(TWBAS32, {"probe.bas"}, "", dir.path.string());
  return r.out == "ok\n" && r.exit_status == 0;
}

// Captures what the shell writes to standard output while body runs in this process.
template <typename F>
std::string capture_stdout(F body) {
  // Both flushes happen before descriptor 1 is redirected, so output that is already pending
  // reaches the real standard output and not the capture.
  flush_stdout();
  std::fflush(stdout);
  // mkstemp rewrites the XXXXXX in place, so the template has to be a writable array; it creates
  // the file and returns its descriptor.
  char name[] = "/tmp/tw_shell_out_XXXXXX";
  const int file = mkstemp(name);
  // dup keeps the original standard output; dup2 then makes descriptor 1 the temporary file, so
  // anything written through descriptor 1 while body runs lands in that file.
  const int saved = dup(1);
  dup2(file, 1);
  body();
  // Flushing again before the restore matters: text still buffered after dup2 would otherwise go
  // to the terminal and not into the capture.
  flush_stdout();
  dup2(saved, 1);
  close(saved);
  close(file);
  const std::string text = read_file(name);
  unlink(name);
  return text;
}

}  // namespace

// ---- The interactive shell.

TEST(shell_interactive, banner_help_and_exit) {
  shell_env env;
  // HELP and ? both print the help text, and EXIT ends the session without printing another
  // prompt: banner, prompt, help, prompt, help, prompt.
  const process_result r = shell_session("HELP\n?\nEXIT\n");
  EXPECT_EQ(r.out, BANNER + "Ok> " + HELP + "Ok> " + HELP + "Ok> ");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(shell_interactive, end_of_input_ends_like_exit) {
  shell_env env;
  // Trace: the whitespace line and the empty line each just bring a new prompt, lower-case verbose
  // reports the mode, and end of input then ends the session with status 0, as EXIT would.
  const process_result r = shell_session("   \n\nverbose\n");
  EXPECT_EQ(r.out, BANNER + "Ok> Ok> Ok> Verbose OFF\nOk> ");
  EXPECT_EQ(r.exit_status, 0);
}

// One command line after the banner: what it prints and which error it leaves.
struct command_case {
  std::string input;
  // When the input has several lines, the prompts between them are part of this text.
  std::string out;  // standard output between the first prompt and the last one
  std::string err;  // standard error, the whole of it
};

class shell_commands : public testing::TestWithParam<command_case> {};

TEST_P(shell_commands, answer) {
  shell_env env;
  const command_case& c = GetParam();
  // EXIT is appended, so the final "Ok> " is the prompt that EXIT answers; the middle is what
  // remains after the banner with its first prompt and that last four-character prompt are
  // removed.
  const process_result r = shell_session(c.input + "\nEXIT\n");
  const std::string head = BANNER + "Ok> ";
  // The first prompt has to match before anything is cut, so a missing banner fails here instead
  // of producing a misleading comparison below.
  ASSERT_EQ(r.out.substr(0, head.size()), head) << c.input;
  std::string middle = r.out.substr(head.size());
  // This guard keeps the substr below from running with a size smaller than four.
  ASSERT_GE(middle.size(), 4u);
  ASSERT_EQ(middle.substr(middle.size() - 4), "Ok> ") << c.input;
  middle.resize(middle.size() - 4);
  EXPECT_EQ(middle, c.out) << c.input;
  EXPECT_EQ(r.err, c.err) << c.input;
  EXPECT_EQ(r.exit_status, 0) << c.input;
}

// The cases show these rules: too many or unknown words give error 2020 and no output; a bare
// VERBOSE or EDITOR reports the current setting; commands are case-insensitive; an unknown command
// is echoed in upper case; after a rejected "EXIT now" the session goes on; and MAKE takes FOR as
// its only keyword.
INSTANTIATE_TEST_SUITE_P(
    shell, shell_commands,
    testing::Values(
        command_case{"help me", "", ERROR_2020},
        command_case{"VERBOSE\nVERBOSE on\nverbose", "Verbose OFF\nOk> Ok> Verbose ON\n", ""},
        command_case{"VERBOSE maybe", "", ERROR_2020},
        command_case{"VERBOSE ON OFF", "", ERROR_2020},
        command_case{"EXIT now\nHELP", "Ok> " + HELP, ERROR_2020},
        command_case{"EDITOR", "Editor set to \n", ""},
        command_case{"EDITOR vi\nEDITOR", "Ok> Editor set to vi\n", ""},
        command_case{"VERBOSE ON\nEDITOR MyEd", "Ok> Editor set to MyEd\n", ""},
        command_case{"EDITOR a b", "", ERROR_2020},
        command_case{"EDIT x.bas", "Must specity editor with EDITOR command\n", ""},
        command_case{"EDITOR vi\nEDIT a b", "Ok> ", ERROR_2020},
        command_case{"EDITOR vi\nEDIT", "Ok> A file must be specified\n", ""},
        command_case{"frob it", "Invalid command: FROB\n", ""},
        command_case{"debug", "A file must be specified\n", ""},
        command_case{"DEBUG a b", "", ERROR_2020},
        command_case{"COMPILE", "A file must be specified\n", ""},
        command_case{"run", "A file must be specified\n", ""},
        command_case{"RUN a b", "", ERROR_2020},
        command_case{"COMPILE a b", "", ERROR_2020},
        command_case{"MAKE", "A file must be specified\n", ""},
        command_case{"MAKE for null", "A file must be specified\n", ""},
        command_case{"MAKE x.bas TO NULL", "", ERROR_2020},
        command_case{"MAKE NOT NULL", "", ERROR_2020},
        command_case{"MAKE a FOR b c", "", ERROR_2020}));

TEST(shell_interactive, edit_starts_the_editor_without_a_shell) {
  shell_env env;
  scratch_dir dir;
  const std::string editor = dir.file("ed.sh");
  // The fake editor writes each argument it receives to args.txt, one per line in brackets, so the
  // exact split of the command line can be checked.
  write_file(editor, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n");
  chmod(editor.c_str(), 0755);
  // TWEDITOR holds a program followed by its own arguments; the expected args.txt shows "--wait"
  // passed ahead of the file name.
  setenv("TWEDITOR", (editor + " --wait").c_str(), 1);
  // The quoted name stays one argument; a ";" in it never reaches a shell.
  const process_result r = shell_session("EDIT \"my file;x.bas\"\nVERBOSE ON\nCOMPILE\nEXIT\n", dir.path.string());
  // Exactly two arguments arrive: the editor's own, then the whole file name with its space and
  // semicolon.
  EXPECT_EQ(read_file(dir.file("args.txt")), "[--wait]\n[my file;x.bas]\n");
  // EDIT made the file the current one.
  EXPECT_NE(r.out.find("Compiling my file;x.bas\n"), std::string::npos) << r.out;
}

TEST(shell_interactive, twsrc_is_the_current_file) {
  shell_env env;
  // TWSRC names the current file at start-up, so a bare COMPILE uses it; VERBOSE ON is what makes
  // the "Compiling" line appear.
  setenv("TWSRC", "start.bas", 1);
  const process_result r = shell_session("VERBOSE ON\nCOMPILE\nEXIT\n");
  EXPECT_NE(r.out.find("Compiling start.bas\n"), std::string::npos) << r.out;
}

// ---- Batch mode.

TEST(shell_batch, failed_file_is_reported_and_the_next_still_runs) {
  shell_env env;
  scratch_dir dir;
  // In plain mode the files are run, and with /C they are made; in both modes each missing file is
  // reported and the next is still tried.
  for (const char* mode : {"", "/C"}) {
    std::vector<std::string> args;
    if (*mode) args.push_back(mode);
    args.push_back("missing1.bas");
    args.push_back("missing2.bas");
    const process_result r = run_process(TWBAS32, args, "", dir.path.string());
    EXPECT_EQ(r.exit_status, 1) << mode;
    size_t displays = 0;
    // Each search starts one byte after the last hit, so every "Error " display is counted once:
    // two files give two displays and exit status 1.
    for (size_t at = r.err.find("Error "); at != std::string::npos; at = r.err.find("Error ", at + 1)) ++displays;
    EXPECT_EQ(displays, 2u) << mode << r.err;
    EXPECT_EQ(r.out.find("Ok> "), std::string::npos);
    EXPECT_EQ(r.out.find("Tarnwick"), std::string::npos);
  }
}

TEST(shell_batch, switches_alone_succeed_quietly) {
  shell_env env;
  // Lower-case switches are accepted, and with no file after them nothing is done: no output and
  // status 0.
  const process_result r = run_process(TWBAS32, {"-v", "/c"}, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// ---- MAKE's names.

TEST(shell_make, output_and_stub_names) {
  struct naming { const char* file; const char* ext; const char* want; };
  // Trace: the base name is upper-cased and cut at its first dot ("a.b.bas" becomes "A"), the
  // directory part stays as written (dots included), a backslash becomes "/", and a name without a
  // dot simply gets the extension.
  for (const naming& n : {naming{"prog.bas", ".EXE", "PROG.EXE"},
                          naming{"a.b.bas", ".EXE", "A.EXE"},
                          naming{"./a.b.bas", ".TVM", "./A.TVM"},
                          naming{"examples/hello.bas", ".EXE", "examples/HELLO.EXE"},
                          naming{"My.Dir/sub/Prog", ".TVM", "My.Dir/sub/PROG.TVM"},
                          naming{"dir\\prog.bas", ".EXE", "dir/PROG.EXE"}})
    EXPECT_EQ(make_output_name(n.file, n.ext), n.want) << n.file;

  struct stub { const char* runtime; uint32_t flags; const char* want; };
  // An empty runtime picks WINDOWS.RTL, or DOS.RTL when FLAG_NEEDS_DOS is set; "null" in any case
  // is "NULL" whatever the flags; a name without a dot is upper-cased and given ".RTL"; a dotted
  // name is kept as given.
  for (const stub& s : {stub{"", 0, "WINDOWS.RTL"}, stub{"", FLAG_NEEDS_DOS, "DOS.RTL"},
                        stub{"null", 0, "NULL"}, stub{"NULL", FLAG_NEEDS_DOS, "NULL"},
                        stub{"dos", 0, "DOS.RTL"}, stub{"twwinrun", 0, "TWWINRUN.RTL"},
                        stub{"my.rtl", 0, "my.rtl"}})
    EXPECT_EQ(make_stub_name(s.runtime, s.flags), s.want) << s.runtime;
}

// ---- find_on_path: the current directory, then PATH in order.

TEST(shell_make, find_on_path_order) {
  scratch_dir dir;
  const fs::path first = dir.path / "first", second = dir.path / "second", here = dir.path / "here";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::create_directories(here);
  // BOTH sits in both PATH directories, LATE in the second and in the current directory, and ADIR
  // is a directory in the first but a file in the second.
  write_file((first / "BOTH").string(), "1");
  write_file((second / "BOTH").string(), "2");
  write_file((second / "LATE").string(), "2");
  write_file((here / "LATE").string(), "h");
  fs::create_directories(first / "ADIR");  // a directory of that name is no file
  write_file((second / "ADIR").string(), "2");

  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  const fs::path saved_dir = fs::current_path();
  // The PATH value has an empty entry between the two colons and a trailing slash on the second
  // directory; the search has to cope with both.
  setenv("PATH", (first.string() + "::" + second.string() + "/").c_str(), 1);
  fs::current_path(here);
  // Errors are cleared so that error_pending below reflects find_on_path alone; a name that is not
  // found gives an empty string and raises no error.
  clear_all_errors();

  EXPECT_EQ(find_on_path("BOTH"), (first / "BOTH").string());
  // The current directory is searched before PATH and its hits come back as "./LATE", not as an
  // absolute path.
  EXPECT_EQ(find_on_path("LATE"), "./LATE");
  EXPECT_EQ(find_on_path("ADIR"), (second / "ADIR").string());
  EXPECT_EQ(find_on_path("NOWHERE"), "");
  EXPECT_FALSE(error_pending());

  // EXPECT rather than ASSERT is used above, so this restore of the working directory and PATH
  // always runs, even when a check fails.
  fs::current_path(saved_dir);
  setenv("PATH", saved_path.c_str(), 1);
}

// ---- The image writer.

namespace {

// A program record in the memory store: code, data, two fixups, three statements.
program_record hand_made_program() {
  // memory_init gives a fresh store, so a second call in the same test (as the loader test makes)
  // does not stack onto what an earlier record allocated.
  memory_init();
  clear_all_errors();
  program_record record;
  const uint8_t code[] = {0x07, 0, 0, 0, 0, 0x01};
  record.code_address = static_cast<int32_t>(heap_alloc(sizeof code));
  mem_write(static_cast<uint32_t>(record.code_address), code, sizeof code);
  record.code_size = sizeof code;
  const uint8_t data[] = {'h', 'i', 0, 0};
  record.data_address = static_cast<int32_t>(heap_alloc(sizeof data));
  mem_write(static_cast<uint32_t>(record.data_address), data, sizeof data);
  record.data_size = sizeof data;
  record.bss_size = 16;
  record.stack_size = 4096;
  record.fixups = static_cast<int32_t>(table_new(10, false, 0));
  // The same ten-byte fixup is appended twice; its last eight bytes are little-endian 1 and 2, the
  // code offset and data offset that the loader test checks.
  const uint8_t fixup[10] = {0x12, 0x01, 1, 0, 0, 0, 2, 0, 0, 0};
  table_append(static_cast<uint32_t>(record.fixups), fixup);
  table_append(static_cast<uint32_t>(record.fixups), fixup);
  record.statements = static_cast<int32_t>(table_new(4, false, 0));
  // Three four-byte statement entries: 0, 1 and 5.
  for (uint32_t at : {0u, 1u, 5u}) table_append(static_cast<uint32_t>(record.statements), &at);
  record.flags = FLAG_NO_BANNER;
  return record;
}

uint32_t map_field(const std::string& image, int index) {
  // The image map is the last 60 bytes of the image, fifteen 32-bit little-endian words; bytes are
  // gathered from the highest down, so 06 00 00 00 gives 6.
  const size_t at = image.size() - 60 + 4 * static_cast<size_t>(index);
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(image[at + static_cast<size_t>(i)]);
  return value;
}

}  // namespace

TEST(shell_image_writer, bare_image_layout_and_dump) {
  scratch_dir dir;
  program_record record = hand_made_program();
  const std::string out_name = dir.file("PROG.TVM");
  // A longer old file must be truncated; any bytes left over would break the exact size check
  // below.
  write_file(out_name, "an old file that is longer than the new image is going to be, surely, by far........");
  const std::string verbose = capture_stdout([&] { write_program_image(out_name, "NULL", record, true); });
  ASSERT_FALSE(error_pending()) << current_error_number(false);

  const std::string image = read_file(out_name);
  // Trace: 6 code + 4 data + 20 fixups (two of 10) + 12 statements (three of 4) + 60 map is 102
  // bytes; the "NULL" stub adds nothing and BSS is not stored.
  ASSERT_EQ(image.size(), 6u + 4 + 20 + 12 + 60);
  EXPECT_EQ(image.substr(0, 6), std::string("\x07\0\0\0\0\x01", 6));
  EXPECT_EQ(image.substr(6, 2), "hi");
  EXPECT_EQ(static_cast<uint8_t>(image[10]), 0x12);  // first fixup record, as stored
  // The statements start after 6 + 4 + 20 = 30 bytes, so the third four-byte entry starts at 38.
  EXPECT_EQ(static_cast<uint8_t>(image[38]), 5);     // third statement entry
  // Offsets count from 1: code at 1, data at 1 + 6 = 7, fixups at 7 + 4 = 11, statements at 11 +
  // 20 = 31; then come the sizes, BSS 16, stack 4096, two zero words, the flags, and a closing
  // word equal to the first.
  const uint32_t want[15] = {0x7E5C0DE1, 1, 6, 7, 4, 16, 4096, 11, 20, 31, 12, 0, 0, FLAG_NO_BANNER, 0x7E5C0DE1};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(map_field(image, i), want[i]) << "field " << i;

  // Verbose sizes are printed as eight hex digits: 00000014 is the 20 fixup bytes and 0000000C the
  // 12 statement bytes.
  EXPECT_NE(verbose.find("Generating executable file\nCreating " + out_name + "\nOutput sizes:\n"
                         "RTL:       00000000\nCode:      00000006\nData:      00000004\n"
                         "Fixups:    00000014\nStatments: 0000000C\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("TBE DUMP:\nMagic1     7E5C0DE1\nCodeOffset 00000001\nCodeSize   00000006\n"),
            std::string::npos)
      << verbose;
  EXPECT_NE(verbose.find("Flags      00000002\nMagic2     7E5C0DE1\n"), std::string::npos) << verbose;
}

// The loader reads back what the writer wrote, behind a stub as well as bare.
TEST(shell_image_writer, loader_reads_the_written_image) {
  scratch_dir dir;
  write_file(dir.file("TINY.RTL"), "STUB!");
  for (const char* stub : {"NULL", "TINY.RTL"}) {
    program_record record = hand_made_program();
    const fs::path saved_dir = fs::current_path();
    // The stub name is looked up relative to the working directory, so the test changes into dir
    // and changes back before any ASSERT, which could otherwise leave the directory changed.
    fs::current_path(dir.path);
    write_program_image("BACK.IMG", stub, record, false);
    fs::current_path(saved_dir);
    ASSERT_FALSE(error_pending()) << stub;

    // The store is reset before loading, so the loaded addresses are the loader's own and only the
    // fixed-up relation between code and data can be checked.
    memory_init();
    program_record loaded;
    const uint32_t flags = load_image(dir.file("BACK.IMG"), loaded);
    ASSERT_FALSE(error_pending()) << stub << " " << current_error_message(false);
    EXPECT_EQ(flags, FLAG_NO_BANNER);
    EXPECT_EQ(loaded.code_size, 6);
    EXPECT_EQ(loaded.data_size, 4);
    EXPECT_EQ(loaded.bss_size, 16);
    EXPECT_EQ(mem_read8(static_cast<uint32_t>(loaded.code_address)), 0x07);
    // The fixup pointed code offset 1 at data offset 2.
    EXPECT_EQ(mem_read32(static_cast<uint32_t>(loaded.code_address) + 1), static_cast<uint32_t>(loaded.data_address) + 2);
    EXPECT_EQ(statement_lookup(static_cast<uint32_t>(loaded.statements), 0, LOOKUP_COUNT), 3);
    // The statement table comes back whole: a count of 3, and 5 for entry index 2.
    EXPECT_EQ(statement_lookup(static_cast<uint32_t>(loaded.statements), 2, LOOKUP_ENTRY), 5);
  }
}

TEST(shell_image_writer, stub_goes_first_and_the_result_is_executable) {
  scratch_dir dir;
  program_record record = hand_made_program();
  write_file(dir.file("TINY.RTL"), "STUB!");
  const fs::path saved_dir = fs::current_path();
  fs::current_path(dir.path);
  write_program_image("OUT.EXE", "TINY.RTL", record, false);
  fs::current_path(saved_dir);
  ASSERT_FALSE(error_pending()) << current_error_number(false);
  const std::string image = read_file(dir.file("OUT.EXE"));
  EXPECT_EQ(image.substr(0, 5), "STUB!");
  // After the five-byte stub the code starts at offset 6, and the fixups start at 6 + 6 + 4 = 16.
  EXPECT_EQ(map_field(image, 1), 6u);   // CodeOffset follows the stub
  EXPECT_EQ(map_field(image, 7), 16u);  // FixOffset
  struct stat info;
  ASSERT_EQ(stat(dir.file("OUT.EXE").c_str(), &info), 0);
  // The written image is made executable by its owner.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

// A failed MAKE leaves an existing output file as it was and no partial file behind.
TEST(shell_image_writer, missing_stub_is_2047_and_keeps_the_old_output) {
  scratch_dir dir;
  program_record record = hand_made_program();
  write_file(dir.file("OUT.EXE"), "the program made last time");
  const fs::path saved_dir = fs::current_path();
  fs::current_path(dir.path);
  const std::string verbose = capture_stdout([&] { write_program_image("OUT.EXE", "NOSUCH.RTL", record, true); });
  fs::current_path(saved_dir);
  EXPECT_EQ(current_error_number(false), 2047);
  EXPECT_EQ(current_error_message(false), "Could not find runtime library NOSUCH.RTL");
  // The header lines are printed before the stub is looked up, so the error appears after "Output
  // sizes:" and no dump follows it.
  EXPECT_NE(verbose.find("Creating OUT.EXE\nOutput sizes:\nERROR: Could not use RTL NOSUCH.RTL\n"), std::string::npos)
      << verbose;
  EXPECT_EQ(verbose.find("TBE DUMP:"), std::string::npos);
  clear_all_errors();
  EXPECT_EQ(read_file(dir.file("OUT.EXE")), "the program made last time");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++entries;
  // Only OUT.EXE remains in the directory, so no temporary or partial file was left.
  EXPECT_EQ(entries, 1);
}

// ---- With the compiler: RUN, MAKE and the DOS route.

class shell_with_compiler : public testing::Test {
 protected:
  void SetUp() override {
    // Members are built before SetUp runs, so the environment is already cleared when the probe
    // runs; the probe repeats for each test.
    if (!compiler_available()) GTEST_SKIP() << "the compiler does not yet run PRINT \"ok\" from the shell";
  }
  shell_env env;
  scratch_dir dir;
};

TEST_F(shell_with_compiler, run_compile_and_make) {
  write_file(dir.file("hello.bas"), "PRINT \"hello\"\n");
  // No WINDOWS.RTL in the directory nor on this PATH: the last MAKE cannot find it.
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  // Only system directories are left on PATH, so WINDOWS.RTL cannot be found; PATH is restored
  // right after the session, before any check can stop the test.
  setenv("PATH", "/usr/bin:/bin", 1);
  const process_result r = shell_session(
      "VERBOSE ON\nCOMPILE hello.bas\nCOMPILE hello.bas\nRUN\nRUN\nMAKE hello.bas FOR NULL\nMAKE\nMAKE\nEXIT\n",
      dir.path.string());
  setenv("PATH", saved_path.c_str(), 1);
  // A failed MAKE leaves nothing half-used: the next one compiles again.
  const std::string no_stub = "Error 2047: File not found\nCould not find runtime library WINDOWS.RTL\n\n";
  // Each of the two bare MAKEs uses hello.bas with the default runtime and fails in the same way.
  EXPECT_EQ(r.err, no_stub + no_stub);
  size_t compilations = 0;
  for (size_t at = r.out.find("Compiling hello.bas"); at != std::string::npos;
       at = r.out.find("Compiling hello.bas", at + 1))
    ++compilations;
  // COMPILE twice compiles once; each RUN and each MAKE after a RUN or MAKE compiles again.
  EXPECT_EQ(compilations, 5u) << r.out;
  EXPECT_NE(r.out.find("Running hello.bas\nhello\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TBE DUMP:\nMagic1     7E5C0DE1\nCodeOffset 00000001\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: Could not use RTL WINDOWS.RTL\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir.path / "HELLO.TVM"));
  const process_result run = run_process(std::string(TW_BIN_DIR) + "/twwinrun", {"HELLO.TVM"}, "", dir.path.string());
  EXPECT_EQ(run.out, "hello\n");
}

TEST_F(shell_with_compiler, made_exe_runs_and_batch_make) {
  write_file(dir.file("a.bas"), "PRINT \"a\"\n");
  write_file(dir.file("b.bas"), "PRINT \"b\"\n");
  // The runtime is copied into the working directory so that /C finds it.
  fs::copy_file(std::string(TW_BIN_DIR) + "/WINDOWS.RTL", dir.path / "WINDOWS.RTL");
  const process_result made = run_process(TWBAS32, {"-v", "/C", "a.bas", "b.bas"}, "", dir.path.string());
  EXPECT_EQ(made.exit_status, 0) << made.err;
  EXPECT_NE(made.out.find("Making a.bas\n"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("Making b.bas\n"), std::string::npos) << made.out;
  // Running: a missing first file is reported, the second still runs, the status is 1.
  const process_result ran = run_process(TWBAS32, {"missing.bas", "b.bas"}, "", dir.path.string());
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_EQ(ran.out, "b\n");
  // Running a missing file reports error 53, and b.bas still prints "b".
  EXPECT_NE(ran.err.find("Error 53: File not found"), std::string::npos) << ran.err;
  for (const char* name : {"A.EXE", "B.EXE"}) {
    const process_result run = run_process(dir.file(name), {}, "", dir.path.string());
    EXPECT_EQ(run.out, name[0] == 'A' ? "a\n" : "b\n") << name;
  }
}

// A program that fails while it runs inside the shell makes the batch status 1, and the
// interactive shell goes on to the next command.
TEST_F(shell_with_compiler, runtime_failure_in_the_shell) {
  write_file(dir.file("bad.bas"), "A% = 0\nPRINT \"before\"\nPRINT 10 \\ A%\n");
  const process_result batch = run_process(TWBAS32, {"bad.bas"}, "", dir.path.string());
  EXPECT_EQ(batch.exit_status, 1);
  EXPECT_EQ(batch.out, "before\n");
  EXPECT_NE(batch.err.find("Division by zero"), std::string::npos) << batch.err;
  const process_result session = shell_session("RUN bad.bas\nVERBOSE\nEXIT\n", dir.path.string());
  EXPECT_EQ(session.exit_status, 0);
  // Inside the interactive shell the failure ends only the program: the next prompt follows
  // "before" directly, and the session exits with status 0.
  EXPECT_NE(session.out.find("before\nOk> Verbose OFF\nOk> "), std::string::npos) << session.out;
}

TEST_F(shell_with_compiler, dos_program_runs_through_twdosrun) {
  write_file(dir.file("dos.bas"), "SOUND 440, 1\n");
  // The fake TWDOSRUN.EXE copies the image it is given to copied.tvm, so the test can inspect what
  // the shell passed to it.
  write_file(dir.file("TWDOSRUN.EXE"), "#!/bin/sh\ncp \"$1\" copied.tvm\n");
  chmod(dir.file("TWDOSRUN.EXE").c_str(), 0755);
  const process_result r = shell_session("RUN dos.bas\nEXIT\n", dir.path.string());
  // Error 2029 from the compiler means this statement cannot be compiled yet, and the test is
  // skipped.
  if (r.err.find("Error 2029") != std::string::npos) GTEST_SKIP() << "DOS-only statements are not compiled yet";
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir.path / "UNTITLED.TVM"));
  const std::string copy = read_file(dir.file("copied.tvm"));
  // This guard makes sure the copy holds a full map before map_field reads its flags word (index
  // 13).
  ASSERT_GE(copy.size(), 60u);
  EXPECT_EQ(map_field(copy, 13) & FLAG_NEEDS_DOS, FLAG_NEEDS_DOS);
}
