// The record through which the code generator, the image writer and the loader hand a
// program to one another. Addresses are TVM addresses; tables are TVM memory tables.
#pragma once
#include <cstdint>

constexpr uint32_t IMAGE_MAGIC = 0x7E5C0DE1;

// Flags bits of the image map and the record.
constexpr uint32_t FLAG_NEEDS_DOS = 1;   // the Windows runtimes refuse the image
constexpr uint32_t FLAG_NO_BANNER = 2;   // the stub shows no banner
constexpr uint32_t FLAG_PAUSE_AT_END = 4;  // "Press any key to continue.." after the run

// Segment numbers in fixup records.
enum segment_number : uint8_t { SEG_ABSOLUTE = 0, SEG_CODE = 1, SEG_DATA = 2, SEG_BSS = 3 };

struct program_record {
  int32_t code_address = 0;
  int32_t code_size = 0;
  int32_t data_address = 0;
  int32_t data_size = 0;
  int32_t bss_address = 0;
  int32_t bss_size = 0;
  int32_t stack_address = 0;
  int32_t stack_size = 0;
  int32_t fixups = 0;           // table of 10-byte fixup records
  int32_t line_table = 0;       // the compiler's per-line code ranges; 0 when loaded
  int32_t statements = 0;       // table of 4-byte statement code offsets
  int32_t program_symbol = 0;   // the compiler's program symbol; 0 when loaded
  int32_t coe_address = 0;      // 0 when absent
  uint32_t flags = 0;
};
