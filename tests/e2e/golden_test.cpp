// Golden programs: each .bas under tests/golden carries its input and expectations in
// comments and must behave the same run by the shell, as a .TVM image and as an .EXE.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct expectations {
  // Lines of the program's comments fill these fields; a field with no marker keeps its default.
  std::string output;                    // "' expect: " lines, each ending with "\n"
  std::string input;                     // "' stdin: " lines
  std::vector<std::string> error_lines;  // "' stderr: " texts that must appear on stderr
  std::vector<std::pair<std::string, std::string>> files;  // "' file NAME: " line of NAME
  std::string arguments;                 // "' args: " command tail for the program
  int exit_status = 0;                   // "' exit: "
  bool shell_only = false;               // "' routes: shell": not made into images
  std::string image;                     // "' image: NAME": the image MAKE must make, byte for byte
};

expectations read_expectations(const fs::path& path) {
  expectations e;
  std::ifstream in(path);
  std::string line, value;
  // Matches only a marker at the start of the line, drops one space after it and a trailing "\r";
  // "' expect:  x" gives " x".
  auto take = [&](const std::string& marker) {
    const size_t at = line.find(marker);
    if (at != 0) return false;
    value = line.substr(marker.size());
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return true;
  };
  // The first matching marker wins; lines with no marker are ignored.
  while (std::getline(in, line)) {
    if (take("' expect:")) e.output += value + "\n";
    else if (take("' stdin:")) e.input += value + "\n";
    else if (take("' stderr:")) e.error_lines.push_back(value);
    else if (take("' exit:")) e.exit_status = std::stoi(value);
    else if (take("' args:")) e.arguments = value;
    else if (take("' routes:")) e.shell_only = value == "shell";
    else if (take("' image:")) e.image = value;
    else if (line.rfind("' file ", 0) == 0) {
      // The name runs from column 7 to the first colon, so "' file OUT.TXT: hello" gives the name
      // "OUT.TXT" and the text "hello"; a line with no colon is skipped.
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string text = line.substr(colon + 1);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      e.files.emplace_back(line.substr(7, colon - 7), text);
    }
  }
  return e;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> golden_programs() {
  std::vector<std::string> found;
  const fs::path root = fs::path(TW_SOURCE_DIR) / "tests" / "golden";
  if (!fs::exists(root)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".bas")
      found.push_back(fs::relative(entry.path(), root).string());
  std::sort(found.begin(), found.end());
  return found;
}

enum class route { shell_run, made_tvm, made_exe };
const char* route_name(route way) {
  switch (way) {
    case route::shell_run: return "twbas32 prog.bas";
    case route::made_tvm: return "MAKE FOR NULL, twwinrun";
    case route::made_exe: return "MAKE, ./PROG.EXE";
  }
  return "";
}

// Splits on whitespace only; quotes do not group words.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class golden : public testing::TestWithParam<std::string> {};

// However a program reaches the machine, it must behave the same.
TEST_P(golden, same_result_by_every_route) {
  const fs::path source = fs::path(TW_SOURCE_DIR) / "tests" / "golden" / GetParam();
  const expectations want = read_expectations(source);
  const std::string bin = TW_BIN_DIR;
  std::vector<route> routes{route::shell_run};
  if (!want.shell_only) routes.insert(routes.end(), {route::made_tvm, route::made_exe});
  for (route way : routes) {
    SCOPED_TRACE(route_name(way));
    // Each route gets a fresh directory, so files left by one route cannot satisfy another.
    const scratch_dir scratch;
    const fs::path dir = scratch.path;
    fs::copy_file(source, dir / "prog.bas");
    // Included files and data files beside the program travel with it.
    for (const auto& entry : fs::directory_iterator(source.parent_path()))
      if (entry.is_regular_file() && entry.path().extension() != ".bas")
        fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    process_result got;
    std::vector<std::string> args = split_words(want.arguments);
    if (way == route::shell_run) {
      // The shell route receives the input but none of the args.
      got = run_process(bin + "/twbas32", {"prog.bas"}, want.input, dir.string());
    } else if (way == route::made_tvm) {
      const process_result made =
          run_process(bin + "/twbas32", {}, "MAKE prog.bas FOR NULL\nEXIT\n", dir.string());
      ASSERT_TRUE(fs::exists(dir / "PROG.TVM")) << made.out << made.err;
      // A program that compiles keeps its image: code, data, fixups and statements in
      // the same order, whatever the compiler does faster.
      if (!want.image.empty()) {
        // The image name is resolved beside the source and compared byte for byte.
        EXPECT_TRUE(read_file(dir / "PROG.TVM") == read_file(source.parent_path() / want.image))
            << "the image differs from " << want.image;
      }
      // The image name goes before the program's own arguments.
      args.insert(args.begin(), "PROG.TVM");
      got = run_process(bin + "/twwinrun", args, want.input, dir.string());
    } else {
      // WINDOWS.RTL is placed beside the program before the "-C" compile, which must produce
      // PROG.EXE.
      fs::copy_file(bin + "/WINDOWS.RTL", dir / "WINDOWS.RTL");
      const process_result made = run_process(bin + "/twbas32", {"-C", "prog.bas"}, "", dir.string());
      ASSERT_TRUE(fs::exists(dir / "PROG.EXE")) << made.out << made.err;
      got = run_process((dir / "PROG.EXE").string(), args, want.input, dir.string());
    }
    // Standard output must match exactly, while stderr lines and file texts only have to appear
    // somewhere.
    EXPECT_EQ(got.out, want.output);
    for (const std::string& line : want.error_lines)
      EXPECT_NE(got.err.find(line), std::string::npos) << "missing on stderr: " << line << "\nstderr was:\n"
                                                      << got.err;
    EXPECT_EQ(got.exit_status, want.exit_status) << got.err;
    for (const auto& [name, text] : want.files) {
      const std::string content = read_file(dir / name);
      EXPECT_NE(content.find(text), std::string::npos) << name << " lacks: " << text << "\nit holds:\n" << content;
    }
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  // Drops ".bas" and turns every non-alphanumeric character into "_", so "loops/for_next.bas"
  // becomes "loops_for_next", a valid test name.
  std::string name = info.param.substr(0, info.param.size() - 4);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(programs, golden, testing::ValuesIn(golden_programs()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(golden);

}  // namespace
