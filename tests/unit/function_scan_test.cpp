// The FUNCTION and SUB headers read ahead of the compilation: which lines count as headers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/lexer/function_scan.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

// Each line of main.bas covers one case. A header may follow a line number, be in lower case, be
// separated by tabs, lack a line end, or come from a file included by REM or apostrophe $INCLUDE.
// A word that runs on past FUNCTION or SUB, a header after a colon, and "$INCLUD" inside a string
// do not count.
TEST(function_scan, only_a_line_that_starts_with_function_or_sub_is_a_header) {
  const scratch_dir scratch;
  const fs::path dir = scratch.path;
  {
    std::ofstream(dir / "other.bi") << "FUNCTION Included& (a)\n";
    std::ofstream(dir / "lower.bi") << "FUNCTION Lowered (a)\n";
    std::ofstream main(dir / "main.bas");
    main << "FUNCTION Half! (x!)\n"
            "  10 function low% (n AS INTEGER)\r\n"
            "\tFUNCTION\tTabbed\n"
            "FUNCTIONS = 3\n"
            "sub Shown (a$)\n"
            "SUBTOTAL = 1\n"
            "FUNCTION$ = \"x\"\n"
            "FUNCTION.X = 2\n"
            "PRINT 1: FUNCTION Inner (a)\n"
            "REM $INCLUDE: 'other.bi'\n"
            "A$ = B$ + \"$INCLUD\"\n"
            "' $include: 'lower.bi'\n"
            "FUNCTION Last#";  // no line end
  }
  // Scans the file ahead of compilation; the lookups below then query the names it recorded.
  scan_function_headers((dir / "main.bas").string());
  struct scan_case {
    const char* name;
    bool found;
  };
  // Names are looked up in upper case, with their type suffix as part of the name.
  for (const scan_case& c : {scan_case{"HALF!", true}, scan_case{"LOW%", true}, scan_case{"TABBED", true},
                             scan_case{"INCLUDED&", true}, scan_case{"LOWERED", true}, scan_case{"LAST#", true},
                             scan_case{"SHOWN", true}, scan_case{"INNER", false}}) {
    EXPECT_EQ(scanned_function_named(c.name) != nullptr, c.found) << c.name;
  }
  ASSERT_NE(scanned_function_named("LOW%"), nullptr);
  // The lower-case line's parameter list was read too, including its AS type.
  ASSERT_EQ(scanned_function_named("LOW%")->parameters.size(), 1u);
  EXPECT_EQ(scanned_function_named("LOW%")->parameters[0].type_name, "INTEGER");
}

TEST(function_scan, many_headers_are_all_found_and_the_first_of_a_name_counts) {
  const scratch_dir scratch;
  const fs::path dir = scratch.path;
  {
    std::ofstream main(dir / "main.bas");
    // 500 two-line FUNCTION blocks, then a SUB that reuses the name F7%.
    for (int i = 0; i < 500; ++i) main << "FUNCTION F" << i << "% (a)\nEND FUNCTION\n";
    main << "SUB F7% (a, b)\nEND SUB\n";
  }
  scan_function_headers((dir / "main.bas").string());
  for (int i = 0; i < 500; ++i) {
    const scanned_function* header = scanned_function_named("F" + std::to_string(i) + "%");
    ASSERT_NE(header, nullptr) << i;
    // F7% included, so the FUNCTION scanned first is the one kept, not the later SUB.
    EXPECT_FALSE(header->sub) << i;
    EXPECT_EQ(header->parameters.size(), 1u) << i;
  }
  EXPECT_EQ(scanned_function_named("F500%"), nullptr);
  // F1% exists, but without its suffix the name does not match.
  EXPECT_EQ(scanned_function_named("F1"), nullptr);
}
