// The source map: numbered source files and code-range-to-line records per code buffer.
#pragma once
#include <cstdint>
#include <string>

struct line_record {
  int32_t file_index = 0;
  int32_t line = 0;  // counted from 0
  int32_t first = 0; // first code position
  int32_t last = 0;  // last code position, inclusive
};

struct line_position {
  int32_t file_index = 0;  // 0: not found
  int32_t line = -1;
};

// Count of line tables 0 and a new empty file table.
void source_map_init();
// 1-based index of the name, appended when new (exact comparison).
int32_t source_file_index(const std::string& name);
std::string source_file_name(int32_t index);  // "" out of range
int32_t source_file_count();

// Line tables are handles; 0 is never a table.
uint32_t new_line_table();
// When the last table goes, the file table and loaded lines go too.
void free_line_table(uint32_t table);
void add_line_record(uint32_t table, int32_t file_index, int32_t line, int32_t first,
                     int32_t last);
int32_t line_record_count(uint32_t table);
line_record line_record_at(uint32_t table, int32_t index);  // zeros out of range
// The first record whose range holds the position decides (with exact, only if it
// starts there); file 0 and line -1 otherwise.
line_position find_line_record(uint32_t table, int32_t position, bool exact);
// Appends the source's records with both positions moved by offset, then empties it.
void merge_line_records(uint32_t destination, uint32_t source, int32_t offset);
// Text of a line of a file, loading the file on first use; "<no source>" otherwise.
std::string source_line_text(int32_t file_index, int32_t line);
