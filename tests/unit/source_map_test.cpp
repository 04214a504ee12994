// Source map: file numbering, line records, merging and line texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "compiler/lexer/source_map.h"
#include "vm/error.h"

namespace {

// Each test starts with an empty source map and no pending error.
class source_map : public testing::Test {
 protected:
  void SetUp() override {
    clear_all_errors();
    source_map_init();
  }
  void TearDown() override { clear_all_errors(); }
};

// Indexes start at 1 and match the exact name string, so a different case or path spelling gets a
// new index. Index 0 and unknown indexes give an empty name.
TEST_F(source_map, same_name_same_index_other_case_or_path_new_index) {
  EXPECT_EQ(source_file_index("a.bas"), 1);
  EXPECT_EQ(source_file_index("A.BAS"), 2);
  EXPECT_EQ(source_file_index("./a.bas"), 3);
  EXPECT_EQ(source_file_index("a.bas"), 1);
  EXPECT_EQ(source_file_name(3), "./a.bas");
  EXPECT_EQ(source_file_name(0), "");
  EXPECT_EQ(source_file_name(4), "");
}

// Arguments are table, file, line, then first and last position, both inclusive. The search takes
// the first covering record in the order added. In exact mode only a record's first position
// matches. A miss gives file 0 and line -1.
TEST_F(source_map, find_line_record_first_covering_record_decides) {
  const uint32_t table = new_line_table();
  add_line_record(table, 1, 0, 0, 9);
  add_line_record(table, 1, 1, 10, 19);
  add_line_record(table, 2, 5, 15, 30);  // overlaps: never reached for 15..19
  struct probe {
    int32_t position;
    bool exact;
    int32_t file, line;
  };
  const probe probes[] = {
      {0, false, 1, 0}, {9, false, 1, 0},  {10, true, 1, 1}, {12, false, 1, 1},
      {12, true, 0, -1},  // inside a record but not at its start
      {17, false, 1, 1}, {25, false, 2, 5}, {31, false, 0, -1}, {-1, false, 0, -1},
  };
  for (const probe& p : probes) {
    const line_position found = find_line_record(table, p.position, p.exact);
    EXPECT_EQ(found.file_index, p.file) << p.position << (p.exact ? " exact" : "");
    EXPECT_EQ(found.line, p.line) << p.position << (p.exact ? " exact" : "");
  }
}

// The source's records are appended to the target, shifted by the offset (0..3 becomes 100..103),
// and the source is emptied.
TEST_F(source_map, merge_moves_positions_and_empties_the_source) {
  const uint32_t program = new_line_table();
  const uint32_t procedure = new_line_table();
  add_line_record(program, 1, 0, 0, 4);
  add_line_record(procedure, 1, 7, 0, 3);
  merge_line_records(program, procedure, 100);
  EXPECT_EQ(line_record_count(procedure), 0);
  ASSERT_EQ(line_record_count(program), 2);
  const line_record moved = line_record_at(program, 1);
  EXPECT_EQ(moved.line, 7);
  EXPECT_EQ(moved.first, 100);
  EXPECT_EQ(moved.last, 103);
  EXPECT_EQ(find_line_record(program, 102, false).line, 7);
}

// All line tables share one file table, which is emptied only when the last line table is freed.
TEST_F(source_map, file_table_lives_until_the_last_line_table_goes) {
  const uint32_t one = new_line_table();
  const uint32_t two = new_line_table();
  source_file_index("kept.bas");
  free_line_table(one);
  EXPECT_EQ(source_file_count(), 1);
  free_line_table(two);
  EXPECT_EQ(source_file_count(), 0);
}

// Text is loaded on the first request and kept, so lines still read after the file is removed.
// CRLF and LF both end a line, and a last line without one is kept. Out-of-range lines or files
// give "<no source>".
TEST_F(source_map, line_texts_load_on_demand) {
  const std::string path = testing::TempDir() + "source_map_lines_" + std::to_string(::getpid()) + ".bas";
  {
    std::ofstream out(path, std::ios::binary);
    out << "PRINT 1\r\nPRINT 2\nLAST";
  }
  const int32_t file = source_file_index(path);
  EXPECT_EQ(source_line_text(file, 0), "PRINT 1");
  EXPECT_EQ(source_line_text(file, 2), "LAST");
  EXPECT_EQ(source_line_text(file, 3), "<no source>");
  EXPECT_EQ(source_line_text(file, -1), "<no source>");
  EXPECT_EQ(source_line_text(file + 1, 0), "<no source>");
  std::remove(path.c_str());
  EXPECT_EQ(source_line_text(file, 1), "PRINT 2");  // loaded once, kept
  EXPECT_FALSE(error_pending());

  // A file that cannot be read gives no text; its error does not replace a pending one.
  raise_error(ERR_SYNTAX);
  const int32_t missing = source_file_index(testing::TempDir() + "no_such_file.bas");
  EXPECT_EQ(source_line_text(missing, 0), "<no source>");
  EXPECT_EQ(current_error_number(false), ERR_SYNTAX);
  clear_all_errors();
  EXPECT_EQ(source_line_text(missing, 0), "<no source>");
  EXPECT_EQ(current_error_number(false), ERR_FILE_NOT_FOUND);
}

}  // namespace
