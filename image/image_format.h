// The program image byte format: the 60-byte image map, the 10-byte fixup record,
// their encoders and decoders, applying a fixup, and the "TBE DUMP:" listing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/program_record.h"

constexpr uint32_t IMAGE_MAP_SIZE = 60;
constexpr uint32_t FIXUP_RECORD_SIZE = 10;
constexpr uint32_t FIXUP_LOCATION_AT = 2;  // byte offset of the location in a record
constexpr int32_t IMAGE_DEFAULT_STACK_SIZE = 65536;  // a StackSize of 0 means this

// The map at the end of every image; offsets are 1-based file positions.
struct image_map {
  uint32_t magic1 = IMAGE_MAGIC;
  int32_t code_offset = 0;
  int32_t code_size = 0;
  int32_t data_offset = 0;
  int32_t data_size = 0;
  int32_t bss_size = 0;
  int32_t stack_size = 0;
  int32_t fix_offset = 0;
  int32_t fix_size = 0;
  int32_t stmt_offset = 0;
  int32_t stmt_size = 0;
  int32_t coe_offset = 0;
  int32_t coe_size = 0;
  uint32_t flags = 0;
  uint32_t magic2 = IMAGE_MAGIC;
};

std::vector<uint8_t> encode_image_map(const image_map& map);
// Reads the 60 bytes at bytes (little-endian fields in map order); no checks.
image_map decode_image_map(const uint8_t* bytes);
// Reads the map from the last 60 bytes of a whole file; false when the file is shorter
// or either magic field is wrong.
bool read_image_map(const std::vector<uint8_t>& file, image_map& map);
bool image_map_magic_ok(const image_map& map);

// Fixup record flags: bits 0-3 target segment, 4-7 location segment, 8-11 state.
constexpr uint16_t FIXUP_RESOLVED = 1;
constexpr uint16_t FIXUP_SYMBOLIC = 2;  // the target still names a symbol (compiler only)

struct fixup_record {
  uint16_t flags = 0;
  uint32_t location = 0;  // offset in the location segment of the 4 bytes to patch
  uint32_t target = 0;    // offset in the target segment
};

constexpr uint16_t fixup_flags(int target_segment, int location_segment, int state = FIXUP_RESOLVED) {
  return static_cast<uint16_t>((target_segment & 0xF) | (location_segment & 0xF) << 4 | (state & 0xF) << 8);
}
constexpr int fixup_target_segment(uint16_t flags) { return flags & 0xF; }
constexpr int fixup_location_segment(uint16_t flags) { return flags >> 4 & 0xF; }
constexpr int fixup_state(uint16_t flags) { return flags >> 8 & 0xF; }

void encode_fixup(const fixup_record& fixup, uint8_t* out);  // 10 bytes
fixup_record decode_fixup(const uint8_t* bytes);             // 10 bytes
std::vector<uint8_t> encode_fixups(const std::vector<fixup_record>& fixups);

// The base address of a segment number (0 for segment 0) in a placed program.
uint32_t segment_base(const program_record& program, int segment);
// Stores (target segment base + target) as 32 bits at (location segment base +
// location). A segment number above 3 cannot be placed: ERR_MEMORY and nothing written.
void apply_fixup(const fixup_record& fixup, const program_record& program);

// "TBE DUMP:" and one line per map field: an 11-character label and 8 hex digits.
std::string tbe_dump_text(const image_map& map);
