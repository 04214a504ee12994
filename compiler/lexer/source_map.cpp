// The source map: the file table and the line-record tables of the code buffers.
#include "compiler/lexer/source_map.h"

#include <algorithm>

#include <memory>
#include <vector>

#include "rtl/file_calls.h"
#include "vm/error.h"

namespace {

// Each named file's lines are loaded only when first asked for; a failed load leaves lines null,
// so the next request tries the file again.
struct source_file {
  std::string name;
  std::unique_ptr<std::vector<std::string>> lines;  // null until loaded
};

struct source_map_state {
  std::vector<source_file> files;
  // A freed table leaves a null slot so that the other handles keep their indexes; tables_in_use
  // counts only the tables not yet freed.
  std::vector<std::unique_ptr<std::vector<line_record>>> tables;  // handle = index + 1
  int32_t tables_in_use = 0;
};
source_map_state map;

// Gives null for handle 0, for a handle past the end and for a table already freed.
std::vector<line_record>* table_of(uint32_t handle) {
  if (handle == 0 || handle > map.tables.size()) return nullptr;
  return map.tables[handle - 1].get();
}

// Reads the whole file into lines; a CR before the LF is not part of a line.
bool load_lines(const std::string& name, std::vector<std::string>& lines) {
  const int handle = file_open(name, file_mode::read);
  if (handle < 0) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    const int64_t n = file_read(handle, buffer, sizeof buffer);
    // A read error gives false before any splitting, so the caller's vector is left unchanged.
    if (n <= 0) {
      if (n < 0) {
        file_close(handle);
        return false;
      }
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  file_close(handle);
  size_t start = 0;
  // A final LF starts no empty line: "a\r\nb\n" gives the two lines "a" and "b", and a last line
  // without an LF is kept.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return true;
}

}  // namespace

void source_map_init() {
  map.files.clear();
  map.tables.clear();
  map.tables_in_use = 0;
}

// File indexes are 1-based: the name is looked up by exact match and appended when new, so its
// index is the new table size.
int32_t source_file_index(const std::string& name) {
  for (size_t i = 0; i < map.files.size(); ++i)
    if (map.files[i].name == name) return static_cast<int32_t>(i + 1);
  map.files.push_back(source_file{name, nullptr});
  return static_cast<int32_t>(map.files.size());
}

std::string source_file_name(int32_t index) {
  if (index < 1 || index > source_file_count()) return "";
  return map.files[static_cast<size_t>(index - 1)].name;
}

int32_t source_file_count() { return static_cast<int32_t>(map.files.size()); }

// The handle is the new size, so the first table created after a reset has handle 1.
uint32_t new_line_table() {
  map.tables.push_back(std::make_unique<std::vector<line_record>>());
  ++map.tables_in_use;
  return static_cast<uint32_t>(map.tables.size());
}

// When the last live table is freed, the file table is cleared too, so earlier file indexes and
// table handles no longer refer to anything.
void free_line_table(uint32_t table) {
  if (table_of(table) == nullptr) return;
  map.tables[table - 1].reset();
  if (--map.tables_in_use == 0) {
    map.files.clear();
    map.tables.clear();
  }
}

void add_line_record(uint32_t table, int32_t file_index, int32_t line, int32_t first,
                     int32_t last) {
  std::vector<line_record>* records = table_of(table);
  // Nothing is recorded for an unknown or freed table.
  if (records == nullptr) {
    raise_error(ERR_INTERNAL);
    return;
  }
  records->push_back(line_record{file_index, line, first, last});
}

int32_t line_record_count(uint32_t table) {
  const std::vector<line_record>* records = table_of(table);
  return records == nullptr ? 0 : static_cast<int32_t>(records->size());
}

line_record line_record_at(uint32_t table, int32_t index) {
  const std::vector<line_record>* records = table_of(table);
  if (records == nullptr || index < 0 || index >= static_cast<int32_t>(records->size()))
    return line_record{};
  return (*records)[static_cast<size_t>(index)];
}

line_position find_line_record(uint32_t table, int32_t position, bool exact) {
  line_position found;
  const std::vector<line_record>* records = table_of(table);
  if (records == nullptr) return found;
  // Only the first record whose range holds the position counts; with exact, a record that holds
  // it but starts earlier stops the search and leaves found unset.
  for (const line_record& record : *records) {
    if (record.first <= position && position <= record.last) {
      if (!exact || record.first == position) {
        found.file_index = record.file_index;
        found.line = record.line;
      }
      break;
    }
  }
  return found;
}

// Moves the source's records into the destination, shifted by offset: with offset 100, a record
// covering 4..9 becomes 104..109. The source stays allocated but empty.
void merge_line_records(uint32_t destination, uint32_t source, int32_t offset) {
  std::vector<line_record>* to = table_of(destination);
  std::vector<line_record>* from = table_of(source);
  if (to == nullptr || from == nullptr) {
    raise_error(ERR_INTERNAL);
    return;
  }
  if (to == from) return;
  // Grown geometrically here too: a reserve of the exact sum per procedure would copy
  // the linked table once for each of them.
  if (to->capacity() < to->size() + from->size()) to->reserve(std::max(2 * to->capacity(), to->size() + from->size()));
  for (line_record record : *from) {
    // Code offsets wrap like the machine's 32-bit arithmetic rather than overflow.
    record.first = static_cast<int32_t>(static_cast<uint32_t>(record.first) + static_cast<uint32_t>(offset));
    record.last = static_cast<int32_t>(static_cast<uint32_t>(record.last) + static_cast<uint32_t>(offset));
    to->push_back(record);
  }
  from->clear();
}

// The line counts from 0; a bad file index, a failed load or a line past the end gives "<no
// source>".
std::string source_line_text(int32_t file_index, int32_t line) {
  if (file_index < 1 || file_index > source_file_count()) return "<no source>";
  source_file& file = map.files[static_cast<size_t>(file_index - 1)];
  if (!file.lines) {
    auto lines = std::make_unique<std::vector<std::string>>();
    if (load_lines(file.name, *lines)) file.lines = std::move(lines);
  }
  if (!file.lines || line < 0 || line >= static_cast<int32_t>(file.lines->size())) return "<no source>";
  return (*file.lines)[static_cast<size_t>(line)];
}
