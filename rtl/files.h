// The channel table, the file-number map and the file services behind OPEN, CLOSE,
// GET, PUT, FIELD, EOF, LOF, LOC, SEEK, FREEFILE, CHDIR and KILL.
#pragma once
#include <cstdint>

#include "host/files.h"

enum channel_kind : int16_t { CHANNEL_CONSOLE = 1, CHANNEL_DATA = 2, CHANNEL_FILE = 3 };
enum open_mode : int16_t { MODE_INPUT = 1, MODE_OUTPUT = 2, MODE_APPEND = 3, MODE_RANDOM = 4, MODE_BINARY = 5 };

constexpr int CHANNEL_COUNT = 16;   // 0 console, 1 DATA list, 2 to 15 files
constexpr int CONSOLE_CHANNEL = 0;
constexpr int DATA_CHANNEL = 1;
constexpr int MAX_OPEN_FILES = 14;
constexpr int32_t CONSOLE_FILE = -1;
constexpr int32_t DATA_FILE = -2;

// One channel. The buffer is a heap block: a file's record buffer (its record length
// in size) and, for every kind, the line buffer that line-oriented input reads into
// and may enlarge (buffer_size follows it).
struct channel {
  int16_t kind = CHANNEL_FILE;
  int32_t handle = 0;         // 0 free; -1 console and DATA list; else the host file number
  int16_t mode = 0;           // open_mode of a file
  int32_t width = 0;          // output line width, 0 = no wrapping
  uint32_t buffer = 0;        // TVM address of the buffer block, 0 when none
  uint32_t buffer_size = 0;   // size of the buffer block
  int32_t position = 1;       // 1-based next character of the current input line
  int32_t length = 0;         // length of the current input line
  uint32_t restart = 0;       // console: INPUT restart address; DATA list: list start
  int32_t column = 0;         // console and files: output column, 1-based
  uint32_t next_entry = 0;    // DATA list: next entry to load
  // File: bytes a line reader took from the file beyond the lines it has handed out.
  // EOF and LOC count them as unread; SEEK, GET, PUT and writes first move the file
  // back over them and set this to 0, which tells the reader its look-ahead is gone.
  int32_t read_ahead = 0;
  // File: where the next byte goes or comes from, counting the bytes still in the write
  // buffer and not counting read_ahead; the size as this channel knows it; and how many
  // bytes wait in the write buffer (the host position is at - pending).
  int64_t at = 0;
  int64_t size = 0;
  uint32_t pending = 0;
  // File: what it is on its device; whether another channel has the same file open
  // (their sizes then move together); whether a child process ran since the size was
  // learnt, so the next LOF asks the host again.
  file_identity identity;
  bool shared = false;
  bool size_unsure = false;
};

// Channel information selectors (ESC_LOC, ESC_EOF, ESC_LOF, ESC_WIDTH_OF and internal).
enum channel_selector : int16_t {
  INFO_POSITION = 1,
  INFO_EOF = 2,
  INFO_LENGTH = 3,
  INFO_WIDTH = 4,
  INFO_INPUT_RESTART = 6,
  INFO_BUFFER = 7,
  INFO_BUFFER_SIZE = 8,
};

extern channel channels[CHANNEL_COUNT];

// Fresh tables: every channel a free file channel, then the console and the DATA list;
// every file number unmapped except -1 and -2. Open files are not closed here.
void files_init();
// Closes every open file from 1 to 255 (number 0 stays open, as CLOSE without arguments
// leaves it). A failing close raises its error and the others are still closed.
void close_all_files();
// Closes every file including number 0, for the end of a process's last run.
void close_every_file();

// The channel of file number f, or null. f outside -2 to 255 raises ERR_BAD_FILE_NUMBER;
// an unmapped number raises ERR_FILE_NOT_OPEN when must_be_open.
channel* find_channel(int32_t f, bool must_be_open);
// The channel index f maps to, -1 when not open or out of range (no error).
int channel_index_of(int32_t f);

// Channel information and its setter by selector; ERR_ILLEGAL_FUNCTION where a kind has
// no such value.
int32_t channel_info(int32_t f, int selector);
void set_channel_info(int32_t f, int selector, int32_t value);

// Raw transfers on a file channel at its current position (record buffer when address
// is 0); the console and the DATA list raise ERR_ILLEGAL_FUNCTION.
void channel_get(int32_t f, uint32_t address, int32_t count);
void channel_put(int32_t f, uint32_t address, int32_t count);
// Moves a file back over a line reader's look-ahead (see read_ahead).
void file_give_back(channel& c);
// Writes bytes at a file channel's position through its write buffer; a failing
// write raises the file layer's error when the buffer goes out.
void file_channel_write(channel& c, const char* data, uint32_t n);
// Reads up to n bytes at a file channel's position once every write buffer is out;
// the count read (0 at the end), or -1 with the error raised.
int64_t file_channel_read(channel& c, void* out, int64_t n);
// The 0-based position of the program in a file channel.
int64_t file_channel_position(const channel& c);
// Writes out the buffer of every open file. Every way a program ends, restarts or
// starts another process comes through here, so the files hold all that was written.
void flush_all_files();
// After a child process, which may have changed any open file.
void files_after_child();
// The number of open files (0 to 14).
int open_file_count();
