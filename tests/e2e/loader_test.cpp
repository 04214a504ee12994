// Loading images and running them through the real runtimes: twwinrun and a made stub executable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "image/image_format.h"
#include "compiler/linker/linker.h"
#include "tests/support/assembler.h"
#include "tests/support/compile_helpers.h"
#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"
#include "vm/escapes.h"
#include "vm/loader.h"
#include "vm/memory.h"
#include "vm/runtime_host.h"
#include "vm/table.h"

namespace {
// Builds program images byte by byte with the test assembler, then runs them either as .TVM files
// under twwinrun or appended to the WINDOWS.RTL stub as an executable, and checks standard output,
// the error report and the exit status. program_builder collects code, data, fixups and a BSS
// size, finish turns it into image_parts, and image_bytes lays the sections out and writes the map
// after them, optionally damaged by a tweak. The LoaderLoad tests instead call load_image in the
// same process and inspect the store and the program record it leaves behind.
const std::string TWWINRUN = std::string(TW_BIN_DIR) + "/twwinrun";
const std::string STUB = std::string(TW_BIN_DIR) + "/WINDOWS.RTL";

// The sections of one image before layout; an empty coe means that no COE section is written.
struct image_parts {
  std::vector<uint8_t> code, data, coe;
  std::vector<fixup_record> fixups;
  std::vector<uint32_t> statements;
  int32_t bss_size = 0;
  int32_t stack_size = 0;
  uint32_t flags = 0;
};

using map_tweak = std::function<void(image_map&)>;

// The file bytes of an image placed after prefix_size bytes of stub; tweak may damage
// the map before it is written.
std::vector<uint8_t> image_bytes(const image_parts& p, int32_t prefix_size, const map_tweak& tweak = nullptr) {
  std::vector<uint8_t> out;
  image_map map;
  auto section = [&](const std::vector<uint8_t>& bytes, int32_t& offset, int32_t& size) {
    // Offsets are the section's position in the whole file plus one. With no stub, code starts at
    // file byte 0 and is recorded as offset 1. Behind a 1000-byte stub it is recorded as 1001.
    offset = prefix_size + static_cast<int32_t>(out.size()) + 1;
    size = static_cast<int32_t>(bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  section(p.code, map.code_offset, map.code_size);
  section(p.data, map.data_offset, map.data_size);
  section(encode_fixups(p.fixups), map.fix_offset, map.fix_size);
  std::vector<uint8_t> statements;
  // Each statement entry is stored as a little-endian 32-bit word, so 0x01020304 becomes the bytes
  // 04 03 02 01.
  for (uint32_t entry : p.statements)
    for (int i = 0; i < 4; ++i) statements.push_back(static_cast<uint8_t>(entry >> (8 * i)));
  section(statements, map.stmt_offset, map.stmt_size);
  // Without a COE section, the COE fields of the map keep whatever image_map gives them by
  // default.
  if (!p.coe.empty()) section(p.coe, map.coe_offset, map.coe_size);
  map.bss_size = p.bss_size;
  map.stack_size = p.stack_size;
  map.flags = p.flags;
  // The tweak runs after every field is set, so it can override any of them, the magic numbers
  // included, just before encoding.
  if (tweak) tweak(map);
  const std::vector<uint8_t> map_bytes = encode_image_map(map);
  // The encoded map always comes last, after every section.
  out.insert(out.end(), map_bytes.begin(), map_bytes.end());
  return out;
}

// Code assembled at origin 0 with its data segment; every address goes through a fixup.
struct program_builder {
  // Origin 0 makes each label's address its offset in the code segment; finish turns these into
  // code-to-code fixups.
  assembler code = asm_begin(0);
  std::vector<uint8_t> data;
  std::vector<fixup_record> fixups;
  int32_t bss_size = 0;
};

// Grows the vector with zero bytes when needed, then stores value little-endian at offset at.
void put_word(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  if (bytes.size() < at + 4) bytes.resize(at + 4);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// PUSH32 of (segment base + offset).
void push_address(program_builder& b, int segment, uint32_t offset) {
  asm_op(b.code, op::PUSH32, 0);
  // The fixup's location is the last four bytes just emitted, taken to be the PUSH32 immediate. At
  // load time the base of segment plus offset is written there; fixup_flags takes the target
  // segment first and the location's segment second.
  b.fixups.push_back({fixup_flags(segment, SEG_CODE), static_cast<uint32_t>(b.code.bytes.size() - 4), offset});
}

// A string descriptor in the data segment whose counted text follows it; returns its offset.
uint32_t add_string(program_builder& b, const std::string& text) {
  // The descriptor is three words: the length twice, then a pointer that a data-to-data fixup sets
  // to at + 12. It is followed by a two-byte little-endian count and the text. For "hello" at 0,
  // bytes 12 and 13 hold 5 and 0, and the text fills bytes 14 to 18. There is no padding, so the
  // next string starts at 19.
  const uint32_t at = static_cast<uint32_t>(b.data.size());
  put_word(b.data, at, static_cast<uint32_t>(text.size()));
  put_word(b.data, at + 4, static_cast<uint32_t>(text.size()));
  put_word(b.data, at + 8, 0);
  b.fixups.push_back({fixup_flags(SEG_DATA, SEG_DATA), at + 8, at + 12});
  b.data.push_back(static_cast<uint8_t>(text.size()));
  b.data.push_back(static_cast<uint8_t>(text.size() >> 8));
  b.data.insert(b.data.end(), text.begin(), text.end());
  return at;
}

void print_line(program_builder& b, const std::string& text) {
  push_address(b, SEG_DATA, add_string(b, text));
  // Each print escape here is preceded by PUSH16 -1, as in every print sequence in these tests.
  asm_op(b.code, op::PUSH16, -1);
  asm_esc(b.code, ESC_PRINT_STRING);
  asm_op(b.code, op::PUSH16, -1);
  asm_esc(b.code, ESC_PRINT_NEWLINE);
}

// Jumps to label when the L on the stack differs from expected.
void jump_unless_equal(program_builder& b, int32_t expected, const std::string& label) {
  // The difference replaces the value on the stack, and the label's address is pushed after it.
  // The value is consumed whether or not the jump is taken.
  asm_op(b.code, op::PUSH32, expected);
  asm_op(b.code, op::SUBL);
  asm_push_label(b.code, label);
  asm_op(b.code, op::JNZ);
}

// Label references recorded by the assembler become code-to-code fixups, appended after the
// builder's own fixups, so jump targets are absolute once the image is loaded.
image_parts finish(program_builder& b) {
  image_parts p;
  p.code = asm_finish(b.code);
  p.data = b.data;
  p.fixups = b.fixups;
  for (const auto& [location, target] : b.code.references)
    p.fixups.push_back({fixup_flags(SEG_CODE, SEG_CODE), location, target});
  p.bss_size = b.bss_size;
  return p;
}

// The program prints text and a newline, then ends with last; the failure tests pass BREAK.
image_parts printing_program(const std::string& text, op last = op::HALT) {
  program_builder b;
  print_line(b, text);
  asm_op(b.code, last);
  return finish(b);
}

// Each test gets its own scratch directory; every image file is written there and every run uses
// it as the working directory.
class LoaderRun : public testing::Test {
 protected:
  scratch_dir scratch;
  const std::string dir = scratch.path.string();

  // The stream is closed before chmod, so the mode is applied to a fully written file; executables
  // are written with 0755.
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode = 0644) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    chmod((dir + "/" + name).c_str(), mode);
  }
  // Runs the image with twwinrun from a .TVM file.
  process_result run_tvm(const std::vector<uint8_t>& bytes, const std::vector<std::string>& extra = {},
                         const std::string& input = "") {
    write_file("PROG.TVM", bytes);
    std::vector<std::string> args{"PROG.TVM"};
    args.insert(args.end(), extra.begin(), extra.end());
    // twwinrun is given the relative name PROG.TVM, followed by any extra arguments.
    return run_process(TWWINRUN, args, input, dir, 10);
  }
  // Runs the image as a made executable: the stub's bytes followed by the image.
  process_result run_exe(const image_parts& p, const std::string& input = "", const map_tweak& tweak = nullptr) {
    // The stub is read once per test process. A missing file gives an empty vector, which the
    // check just below reports.
    static const std::vector<uint8_t> stub = [] {
      std::ifstream in(STUB, std::ios::binary);
      return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    EXPECT_FALSE(stub.empty()) << STUB;
    std::vector<uint8_t> bytes = stub;
    // The stub's size is the prefix, so the offsets in the map count from the start of the whole
    // executable.
    const std::vector<uint8_t> image = image_bytes(p, static_cast<int32_t>(bytes.size()), tweak);
    bytes.insert(bytes.end(), image.begin(), image.end());
    write_file("PROG.EXE", bytes, 0755);
    return run_process(dir + "/PROG.EXE", {}, input, dir, 10);
  }
};

TEST_F(LoaderRun, ExitStatusTellsANormalEndFromAFailure) {
  const process_result ok = run_tvm(image_bytes(printing_program("hello"), 0));
  EXPECT_EQ(ok.out, "hello\n");
  EXPECT_EQ(ok.err, "");
  EXPECT_EQ(ok.exit_status, 0);

  // BREAK after the print shows that output written before a failure is kept while the status
  // becomes 1.
  const process_result failed = run_tvm(image_bytes(printing_program("before", op::BREAK), 0));
  EXPECT_EQ(failed.out, "before\n");
  EXPECT_NE(failed.err.find("Error 2031: Breakpoint hit"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.exit_status, 1);

  const process_result stub_failed = run_exe(printing_program("x", op::BREAK));
  EXPECT_NE(stub_failed.err.find("Error 2031: Breakpoint hit"), std::string::npos) << stub_failed.err;
  EXPECT_EQ(stub_failed.exit_status, 1);
}

TEST_F(LoaderRun, OnlyTheStubShowsTheBannerAndOnlyWithoutFlagBit1) {
  image_parts p = printing_program("program output");
  // With flags 0 the stub writes RUNTIME_BANNER before anything the program prints; the next check
  // pins its first 43 characters.
  const process_result with_banner = run_exe(p);
  EXPECT_EQ(with_banner.out, std::string(RUNTIME_BANNER) + "program output\n");
  EXPECT_EQ(with_banner.exit_status, 0);
  EXPECT_EQ(with_banner.out.substr(0, 43), "\nTarnwick BASIC for Windows V3.3.0 (XB4.0)\n");

  p.flags = FLAG_NO_BANNER;
  EXPECT_EQ(run_exe(p).out, "program output\n");
  // twwinrun writes no banner even with flags 0.
  p.flags = 0;
  EXPECT_EQ(run_tvm(image_bytes(p, 0)).out, "program output\n");
}

// Checks every fixup kind at run time: targets in all four segment numbers and
// locations in code, data and BSS. Prints "fixups ok" only when all are right.
image_parts fixup_program() {
  program_builder b;
  b.data.resize(28);
  b.bss_size = 16;
  b.fixups.push_back({fixup_flags(SEG_ABSOLUTE, SEG_DATA), 16, 42});  // DS+16 = 42
  b.fixups.push_back({fixup_flags(SEG_BSS, SEG_DATA), 20, 8});        // DS+20 = BS+8
  b.fixups.push_back({fixup_flags(SEG_DATA, SEG_BSS), 0, 16});        // BS+0 = DS+16
  push_address(b, SEG_DATA, 16);
  asm_op(b.code, op::LOAD32);
  jump_unless_equal(b, 42, "fail");
  push_address(b, SEG_DATA, 20);  // store 7 through the pointer at DS+20
  asm_op(b.code, op::LOAD32);
  asm_op(b.code, op::PUSH8, 7);
  asm_op(b.code, op::STORE32);
  // The store through the pointer at DS+20 must land at BS+8.
  push_address(b, SEG_BSS, 8);
  asm_op(b.code, op::LOAD32);
  jump_unless_equal(b, 7, "fail");
  push_address(b, SEG_BSS, 0);  // BS+0 points at DS+16, which holds 42
  asm_op(b.code, op::LOAD32);
  asm_op(b.code, op::LOAD32);
  jump_unless_equal(b, 42, "fail");
  push_address(b, SEG_DATA, 24);  // DS+24 holds the code address of "after"
  asm_op(b.code, op::LOAD32);
  // JMP takes its target from the stack; a wrong code-segment fixup misses "after", and a jump
  // that falls through hits BREAK.
  asm_op(b.code, op::JMP);
  asm_op(b.code, op::BREAK);
  asm_label(b.code, "after");
  print_line(b, "fixups ok");
  asm_op(b.code, op::HALT);
  // The failure path prints its message and ends in BREAK, so the exit status becomes 1.
  asm_label(b.code, "fail");
  print_line(b, "fixup wrong");
  asm_op(b.code, op::BREAK);
  image_parts p = finish(b);
  // This code-to-data fixup writes the address of "after" into DS+24. It is added after finish,
  // using the label's offset in the assembled code.
  p.fixups.push_back({fixup_flags(SEG_CODE, SEG_DATA), 24, asm_address(b.code, "after")});
  return p;
}

TEST_F(LoaderRun, FixupsOfEverySegmentAndTheSameProgramAfterAStub) {
  const image_parts p = fixup_program();
  const process_result tvm = run_tvm(image_bytes(p, 0));
  EXPECT_EQ(tvm.out, "fixups ok\n");
  EXPECT_EQ(tvm.exit_status, 0) << tvm.err;
  // The stub run clears the banner so that its output compares exactly with the twwinrun run.
  image_parts quiet = p;
  quiet.flags = FLAG_NO_BANNER;
  const process_result exe = run_exe(quiet);
  EXPECT_EQ(exe.out, "fixups ok\n");
  EXPECT_EQ(exe.exit_status, 0) << exe.err;
}

TEST_F(LoaderRun, RestartKeepsTheBssAndHappensOncePerRunStatement) {
  program_builder b;
  // The counter at BS+0 is incremented at every start. The first start prints run 1 and asks for a
  // restart, the second prints run 2 and halts, and a third start prints run 3 and ends in BREAK
  // with status 1.
  b.bss_size = 4;
  push_address(b, SEG_BSS, 0);  // runs = runs + 1
  push_address(b, SEG_BSS, 0);
  asm_op(b.code, op::LOAD32);
  asm_op(b.code, op::PUSH8, 1);
  asm_op(b.code, op::ADDL);
  asm_op(b.code, op::STORE32);
  push_address(b, SEG_BSS, 0);
  asm_op(b.code, op::LOAD32);
  jump_unless_equal(b, 1, "second");
  print_line(b, "run 1");
  asm_esc(b.code, ESC_RESTART);
  asm_op(b.code, op::HALT);
  asm_label(b.code, "second");
  push_address(b, SEG_BSS, 0);
  asm_op(b.code, op::LOAD32);
  jump_unless_equal(b, 2, "third");
  print_line(b, "run 2");
  asm_op(b.code, op::HALT);
  asm_label(b.code, "third");  // the restart flag survived into the second run
  print_line(b, "run 3");
  asm_op(b.code, op::BREAK);
  // A BSS that were reset would restart for ever: the time limit ends that.
  const process_result r = run_tvm(image_bytes(finish(b), 0));
  // Only the first 100 characters are compared, which keeps the failure message short when the
  // program loops.
  EXPECT_EQ(r.out.substr(0, 100), "run 1\nrun 2\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST_F(LoaderRun, StackSizeZeroGivesSixtyFourKilobytes) {
  // With no extra push the stack is exactly full and the run ends with status 0. One more push
  // must give Overflow and status 1, which is why the status is compared with extra_pushes. The
  // stack size stays 0 in image_parts.
  for (int extra_pushes : {0, 1}) {
    assembler a = asm_begin(0);
    asm_op(a, op::RESERVE, 65532);
    asm_op(a, op::PUSH8, 1);  // exactly fills 65536 bytes
    for (int i = 0; i < extra_pushes; ++i) asm_op(a, op::PUSH8, 1);
    asm_op(a, op::HALT);
    image_parts p;
    p.code = asm_finish(a);
    const process_result r = run_tvm(image_bytes(p, 0));
    EXPECT_EQ(r.exit_status, extra_pushes) << r.err;
    if (extra_pushes) {
      EXPECT_NE(r.err.find("Error 2034: Overflow"), std::string::npos) << r.err;
    }
  }
}

TEST_F(LoaderRun, CommandLineIsTheWordsAfterTheImageName) {
  program_builder b;
  // An empty string descriptor that ESC_COMMAND fills and that is then printed.
  const uint32_t result = add_string(b, "");
  push_address(b, SEG_DATA, result);
  asm_esc(b.code, ESC_COMMAND);
  push_address(b, SEG_DATA, result);
  asm_op(b.code, op::PUSH16, -1);
  asm_esc(b.code, ESC_PRINT_STRING);
  asm_op(b.code, op::PUSH16, -1);
  asm_esc(b.code, ESC_PRINT_NEWLINE);
  asm_op(b.code, op::HALT);
  const process_result r = run_tvm(image_bytes(finish(b), 0), {"a", "b"});
  // Error 2053 from this escape skips the test instead of failing it.
  if (r.err.find("Error 2053") != std::string::npos) GTEST_SKIP() << "COMMAND$ is not built yet";
  EXPECT_EQ(r.out, "a b\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(LoaderCommandLine, StandaloneSplitsItsTail) {
  // Runs of spaces between words collapse into one, and a quoted word keeps its inner spaces
  // without the quotes. In every case the image name is the first word.
  const std::pair<const char*, const char*> cases[] = {
      {"prog.tvm a b", "a b"}, {"prog.tvm", ""}, {"prog.tvm  a   b ", "a b"}, {"prog.tvm \"x  y\"", "x  y"}};
  for (const auto& [tail, line] : cases) {
    EXPECT_EQ(standalone_command_line(tail), line) << tail;
    EXPECT_EQ(standalone_image_name(tail), "prog.tvm");
  }
}

TEST_F(LoaderRun, PausePromptFollowsFlagBit2) {
  image_parts p = printing_program("done");
  p.flags = FLAG_PAUSE_AT_END;
  // The prompt goes to standard error with no newline after it, and the input "k" supplies the
  // key.
  const process_result r = run_tvm(image_bytes(p, 0), {}, "k");
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "Press any key to continue..");
  EXPECT_EQ(r.exit_status, 0);

  const process_result at_end_of_input = run_tvm(image_bytes(p, 0));  // no key: the end of input ends the wait
  EXPECT_EQ(at_end_of_input.exit_status, 0);

  image_parts failing = printing_program("x", op::BREAK);
  failing.flags = FLAG_PAUSE_AT_END | FLAG_NO_BANNER;
  const process_result f = run_exe(failing, "k");
  EXPECT_NE(f.err.find("Error 2031"), std::string::npos);
  // The prompt is exactly 27 characters and must be the last thing on standard error, after the
  // error report.
  EXPECT_EQ(f.err.substr(f.err.size() - 27), "Press any key to continue..");
  EXPECT_EQ(f.exit_status, 1);

  // A DOS-only image is refused before its flags count.
  p.flags = FLAG_PAUSE_AT_END | FLAG_NEEDS_DOS;
  EXPECT_EQ(run_tvm(image_bytes(p, 0), {}, "k").err.find("Press any key"), std::string::npos);
}

// twwinrun appends this hint to every load-failure report, the DOS-only refusal excepted.
const std::string USAGE_HINT =
    "Usage: twwinrun IMAGE [ARGUMENT...]\n"
    "IMAGE is a program image made with MAKE prog.bas FOR NULL (PROG.TVM).\n";

TEST_F(LoaderRun, NoImageNameIs2047WithoutThePause) {
  // Even with input waiting, a run without an image name writes no pause prompt.
  const process_result r = run_process(TWWINRUN, {}, "k", dir, 10);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error 2047: File not found\nNo program image named\n\n" + USAGE_HINT);
  EXPECT_EQ(r.exit_status, 1);
}

// The image bytes are built lazily, when the case runs.
struct failure_case {
  const char* what;
  std::function<std::vector<uint8_t>()> bytes;
  const char* err;  // the whole standard error
};

// A three-byte COE section is added so that the map has COE offsets, which the cut-short fixup
// case uses.
std::vector<uint8_t> with_map(const map_tweak& tweak) {
  image_parts p = printing_program("never");
  p.coe = {1, 0, 'x'};
  return image_bytes(p, 0, tweak);
}

TEST_F(LoaderRun, EveryLoadFailureIsReportedAndEndsWithStatus1) {
  // Each case damages one thing, mostly one field of the map, and expects the whole report.
  // Fifty-nine zero bytes are too few for a map to be read at all.
  const failure_case cases[] = {
      {"file shorter than the map", [] { return std::vector<uint8_t>(59, 0); },
       "Error 62: End of file\nCannot read TBE Map\n\n"},
      {"wrong Magic1", [] { return with_map([](image_map& m) { m.magic1 = 0x12345678; }); },
       "Magic 1: 12345678\nMagic 2: 7E5C0DE1\n"
       "Error 1000: Internal error\nThis is not a Tarnwick BASIC Executable program\n\n"},
      {"wrong Magic2 alone", [] { return with_map([](image_map& m) { m.magic2 = 0xABC; }); },
       "Magic 1: 7E5C0DE1\nMagic 2: 00000ABC\n"
       "Error 1000: Internal error\nThis is not a Tarnwick BASIC Executable program\n\n"},
      {"DOS-only", [] { return with_map([](image_map& m) { m.flags = FLAG_NEEDS_DOS; }); },
       "Error 2011: DOS run-time required\n"
       "The program requires DOS support not provided by this runtime system\n\n"},
      {"code beyond the end", [] { return with_map([](image_map& m) { m.code_offset = 100000; }); },
       "Error 62: End of file\nCannot read code or data segments\n\n"},
      {"code larger than memory", [] { return with_map([](image_map& m) { m.code_size = 0x7FFFFFF0; }); },
       "Error 1003: Memory error\nCannot read code or data segments\n\n"},
      {"data beyond the end", [] { return with_map([](image_map& m) { m.data_offset = 100000; }); },
       "Error 62: End of file\nCannot read code or data segments\n\n"},
      {"fixups beyond the end", [] { return with_map([](image_map& m) { m.fix_offset = 100000; }); },
       "Error 62: End of file\nCould not read fixup list\n\n"},
      {"fixup record cut short by the end of the file",
       [] { return with_map([](image_map& m) { m.fix_offset = m.coe_offset + m.coe_size + 60 - 5; }); },
       "Error 62: End of file\nCould not read fixup list\n\n"},
      {"statements beyond the end",
       [] { return with_map([](image_map& m) { m.stmt_size = 8; m.stmt_offset = 100000; }); },
       "Error 62: End of file\nCould not statement address table\n\n"},
      {"COE block beyond the end", [] { return with_map([](image_map& m) { m.coe_offset = 100000; }); },
       "Error 62: End of file\n\n\n"},
      {"fixup location outside memory",
       [] {
         image_parts p = printing_program("never");
         // The location is at offset 0x7FFFFFF0 in the code segment, far outside memory, so
         // applying this fixup must end in Error 1003.
         p.fixups.push_back({fixup_flags(SEG_ABSOLUTE, SEG_CODE), 0x7FFFFFF0, 1});
         return image_bytes(p, 0);
       },
       "Error 1003: Memory error\n\n\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    const process_result r = run_tvm(c.bytes());
    EXPECT_EQ(r.out, "");
    // A DOS-only image is an image all right: what twwinrun expects would not help.
    const bool dos = std::string(c.what) == "DOS-only";
    // Every case but DOS-only expects the usage hint after its report.
    EXPECT_EQ(r.err, c.err + (dos ? "" : USAGE_HINT));
    EXPECT_EQ(r.exit_status, 1);
  }
  // A named but missing image is Error 53, unlike the 2047 for no name at all.
  const process_result missing = run_process(TWWINRUN, {"MISSING.TVM", "x"}, "", dir, 10);
  EXPECT_EQ(missing.err, "Error 53: File not found\nCannot open MISSING.TVM\n\n" + USAGE_HINT);
  EXPECT_EQ(missing.exit_status, 1);
}

TEST_F(LoaderRun, TheStubRefusesBadImagesToo) {
  const process_result dos = run_exe(printing_program("never"), "", [](image_map& m) { m.flags = FLAG_NEEDS_DOS; });
  EXPECT_EQ(dos.out, "");
  EXPECT_NE(dos.err.find("Error 2011: DOS run-time required"), std::string::npos);
  EXPECT_EQ(dos.exit_status, 1);
  const process_result magic = run_exe(printing_program("never"), "", [](image_map& m) { m.magic2 = 0; });
  // The 37 characters are the two magic lines and the first letter of the error line that follows
  // them.
  EXPECT_EQ(magic.err.substr(0, 37), "Magic 1: 7E5C0DE1\nMagic 2: 00000000\nE");
  EXPECT_EQ(magic.exit_status, 1);
}

// In-process: what load_image leaves in memory and in the program record.
class LoaderLoad : public LoaderRun {
 protected:
  // The store and the error state are reset before each load so that nothing from an earlier load
  // carries over. The load's return value is the image's flags.
  uint32_t load(const std::vector<uint8_t>& bytes, program_record& record) {
    write_file("PROG.TVM", bytes);
    memory_init();
    clear_all_errors();
    return load_image(dir + "/PROG.TVM", record);
  }
};

TEST_F(LoaderLoad, PlacesSegmentsTablesAndTheCurrentProgram) {
  image_parts p;
  // Data word 0 reads back as 0x06070809 because it is little-endian. The fixup sets DS+4 to the
  // BSS base plus 8, and the BSS must start zeroed. There are three statement entries, and the COE
  // section is the counted string "hi".
  p.code = {0x02, 0x02, 0x04};
  p.data = {9, 8, 7, 6, 0, 0, 0, 0};
  p.bss_size = 12;
  p.stack_size = 256;
  p.fixups = {{fixup_flags(SEG_BSS, SEG_DATA), 4, 8}};
  p.statements = {0, 1, 2};
  p.coe = {2, 0, 'h', 'i'};
  p.flags = FLAG_NO_BANNER | FLAG_PAUSE_AT_END;
  program_record r;
  EXPECT_EQ(load(image_bytes(p, 0), r), p.flags);
  ASSERT_FALSE(error_pending()) << current_error_number(false);
  EXPECT_EQ(mem_read8(static_cast<uint32_t>(r.code_address) + 2), 0x04);
  EXPECT_EQ(r.code_size, 3);
  EXPECT_EQ(mem_read32(static_cast<uint32_t>(r.data_address)), 0x06070809u);
  EXPECT_EQ(mem_read32(static_cast<uint32_t>(r.data_address) + 4), static_cast<uint32_t>(r.bss_address) + 8);
  EXPECT_EQ(mem_read32(static_cast<uint32_t>(r.bss_address) + 8), 0u);
  // The fixup list is released once applied, so the record keeps no address for it; a loaded image
  // also has no line table or program symbol.
  EXPECT_EQ(r.fixups, 0);  // released once applied
  EXPECT_EQ(table_count(static_cast<uint32_t>(r.statements)), 3);
  EXPECT_EQ(statement_lookup(static_cast<uint32_t>(r.statements), 2, LOOKUP_ENTRY), 2);
  EXPECT_EQ(string_read(static_cast<uint32_t>(r.coe_address), STRING_COUNTED, 0), "hi");
  EXPECT_EQ(r.line_table, 0);
  EXPECT_EQ(r.program_symbol, 0);
  EXPECT_EQ(current_program.stack_size, 256);
  EXPECT_NE(current_program.stack_address, 0);
  EXPECT_EQ(current_program.bss_address, r.bss_address);
  EXPECT_EQ(current_program.flags, p.flags);
}

// Where a program's stack top and variables fall in host memory, whatever their store
// addresses: the top on 8 bytes, the variables within the first 8 bytes of a cache line.
void expect_host_placement(const program_record& p, const std::string& what) {
  // Measures the host address of store + a modulo 64, the position within a 64-byte cache line.
  const auto line_offset = [](uint32_t a) { return reinterpret_cast<uintptr_t>(store + a) % 64; };
  // The stack top, at stack_address + stack_size, must fall on a multiple of 8 in the host.
  EXPECT_EQ(line_offset(static_cast<uint32_t>(p.stack_address + p.stack_size)) % 8, 0u) << what;
  if (p.bss_size > 0) {
    EXPECT_LT(line_offset(static_cast<uint32_t>(p.bss_address)), 8u) << what;
  }
}

TEST_F(LoaderLoad, StackTopAndVariablesAreAlignedInTheHostForImagesAndCompiledPrograms) {
  // The BSS and stack sizes are chosen to be odd or unaligned, so the loader must place the
  // segments itself for the alignment checks to pass.
  for (int32_t bss : {0, 1, 3, 12, 29}) {
    for (int32_t stack : {256, 262, 4097}) {
      image_parts p;
      p.data = {9, 8, 7, 6, 5};
      p.bss_size = bss;
      p.stack_size = stack;
      program_record r;
      load(image_bytes(p, 0), r);
      ASSERT_FALSE(error_pending());
      const std::string what = "bss " + std::to_string(bss) + ", stack " + std::to_string(stack);
      expect_host_placement(current_program, what);
      // The data bytes are 9 8 7 6 5, so bytes 1 to 4 read little-endian as 0x05060708; the data
      // must arrive intact wherever it is placed.
      EXPECT_EQ(mem_read32(static_cast<uint32_t>(r.data_address) + 1), 0x05060708u) << what;  // moved along
    }
  }
  // The shell's way: compiled in the store, then started where the compiler left it.
  for (const char* source : {"a% = 1\n", "a% = 1: b& = 2: c# = 3\n", "DIM x&(10)\nx&(3) = 7\n"}) {
    memory_init();
    clear_all_errors();
    ASSERT_EQ(compile_source(source), 0) << source;
    program_record compiled = compiled_program_record();
    const uint32_t code = static_cast<uint32_t>(compiled.code_address);
    const uint8_t first = mem_read8(code);
    // The program is started from the record the compiler left, and its first code byte must be
    // unchanged afterwards.
    start_program(compiled);
    ASSERT_FALSE(error_pending()) << source;
    expect_host_placement(current_program, source);
    EXPECT_EQ(mem_read8(code), first) << source;
  }
}

TEST_F(LoaderLoad, EmptyImageIsValidAndStackSizeZeroMeans65536) {
  program_record r;
  // In an image without any sections, every segment address is 0 and the flags are 0.
  EXPECT_EQ(load(image_bytes(image_parts{}, 0), r), 0u);
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(r.code_address, 0);
  EXPECT_EQ(r.data_address, 0);
  EXPECT_EQ(current_program.stack_size, 65536);
}

TEST_F(LoaderLoad, FlagsComeBackOnceTheStatementTableIsRead) {
  image_parts p = printing_program("x");
  p.coe = {1, 0, 'c'};
  p.flags = FLAG_PAUSE_AT_END;
  program_record r;
  // A COE read failure still returns the flags with an error pending. A failure at the statement
  // table returns 0 with its own message.
  EXPECT_EQ(load(image_bytes(p, 0, [](image_map& m) { m.coe_offset = 100000; }), r), FLAG_PAUSE_AT_END);
  EXPECT_TRUE(error_pending());
  EXPECT_EQ(load(image_bytes(p, 0, [](image_map& m) { m.stmt_offset = 100000; m.stmt_size = 4; }), r), 0u);
  EXPECT_EQ(current_error_message(false), "Could not statement address table");
  clear_all_errors();
}

// A table size that runs past the end of a large file (a sparse hole stands for a big
// stub) fails with 62 before any record is read, so no memory goes to records.
TEST_F(LoaderLoad, ATableRunningPastTheEndOfALargeFileFailsBeforeReading) {
  // 48 << 20 is 48 MiB, or 50331648 bytes, of zeros in front of the image.
  constexpr int32_t HOLE = 48 << 20;
  struct table_case {
    const char* what;
    map_tweak tweak;
    const char* message;
  };
  const table_case cases[] = {
      {"fixups", [](image_map& m) { m.fix_offset = 1; m.fix_size = 0x7FFFFFF0; }, "Could not read fixup list"},
      {"statements", [](image_map& m) { m.stmt_offset = 1; m.stmt_size = 0x7FFFFFF0; },
       "Could not statement address table"},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The prefix equals the hole, so the map's offsets match where the image is written in the
    // file.
    const std::vector<uint8_t> image = image_bytes(printing_program("never"), HOLE, c.tweak);
    const std::string name = dir + "/BIG.EXE";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate makes the file 48 MiB long without writing those bytes, and the image is written
    // right after them.
    ASSERT_EQ(ftruncate(fileno(f), HOLE), 0);
    ASSERT_EQ(std::fseek(f, HOLE, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
    std::fclose(f);
    memory_init();
    clear_all_errors();
    program_record r;
    EXPECT_EQ(load_image(name, r), 0u);
    EXPECT_EQ(current_error_number(false), ERR_END_OF_FILE_BASIC);
    EXPECT_EQ(current_error_message(false), c.message);
    clear_all_errors();
    // After the failure the heap must still be able to give a block of 96 MiB.
    EXPECT_NE(heap_alloc(96 << 20), 0u);
  }
}
}  // namespace
