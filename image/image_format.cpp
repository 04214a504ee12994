// Encoding and decoding of the image map and fixup records, and applying fixups.
#include "image/image_format.h"

#include <cstdio>

#include "vm/error.h"
#include "vm/memory.h"

namespace {
// 15 fields of 4 bytes make the 60 bytes of IMAGE_MAP_SIZE.
constexpr int MAP_FIELDS = 15;

// Little-endian: 0x12345678 is stored as the bytes 78 56 34 12.
void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// The map's fields in file order, as raw 32-bit values.
void map_to_fields(const image_map& m, uint32_t* f) {
  // The twelve signed fields between the two magics, which are fields 1 to 12 in file order.
  const int32_t values[] = {m.code_offset, m.code_size,  m.data_offset, m.data_size, m.bss_size,
                            m.stack_size,  m.fix_offset, m.fix_size,    m.stmt_offset, m.stmt_size,
                            m.coe_offset,  m.coe_size};
  f[0] = m.magic1;
  // Negative values keep their two's-complement bits, so -1 becomes FFFFFFFF in the file and the
  // dump.
  for (int i = 0; i < 12; ++i) f[i + 1] = static_cast<uint32_t>(values[i]);
  f[13] = m.flags;
  f[14] = m.magic2;
}

// Each label is padded to 11 characters so the hex digits line up in the dump.
const char* const LABELS[MAP_FIELDS] = {"Magic1     ", "CodeOffset ", "CodeSize   ", "DataOffset ", "DataSize   ",
                                        "BssSize    ", "StackSize  ", "FixOffset  ", "FixSize    ", "StmtOffset ",
                                        "StmtSize   ", "CoeOffset  ", "CoeSize    ", "Flags      ", "Magic2     "};
}  // namespace

std::vector<uint8_t> encode_image_map(const image_map& map) {
  uint32_t fields[MAP_FIELDS];
  map_to_fields(map, fields);
  std::vector<uint8_t> out(IMAGE_MAP_SIZE);
  // Field i goes at byte 4*i, which puts flags at byte 52 and magic2 at byte 56.
  for (int i = 0; i < MAP_FIELDS; ++i) put32(out.data() + 4 * i, fields[i]);
  return out;
}

image_map decode_image_map(const uint8_t* bytes) {
  image_map m;
  // Reads field i at byte 4*i and turns its bits back into a signed value, undoing the cast in
  // map_to_fields.
  auto s = [&](int i) { return static_cast<int32_t>(get32(bytes + 4 * i)); };
  m.magic1 = get32(bytes);
  m.code_offset = s(1);
  m.code_size = s(2);
  m.data_offset = s(3);
  m.data_size = s(4);
  m.bss_size = s(5);
  m.stack_size = s(6);
  m.fix_offset = s(7);
  m.fix_size = s(8);
  m.stmt_offset = s(9);
  m.stmt_size = s(10);
  m.coe_offset = s(11);
  m.coe_size = s(12);
  m.flags = get32(bytes + 52);
  m.magic2 = get32(bytes + 56);
  return m;
}

bool image_map_magic_ok(const image_map& map) { return map.magic1 == IMAGE_MAGIC && map.magic2 == IMAGE_MAGIC; }

bool read_image_map(const std::vector<uint8_t>& file, image_map& map) {
  if (file.size() < IMAGE_MAP_SIZE) return false;
  // The map is the file's tail, so it is found from the end; the size check keeps this pointer
  // inside the file.
  map = decode_image_map(file.data() + file.size() - IMAGE_MAP_SIZE);
  return image_map_magic_ok(map);
}

void encode_fixup(const fixup_record& fixup, uint8_t* out) {
  // A record is flags in bytes 0-1, location in bytes 2-5 and target in bytes 6-9, each
  // little-endian.
  out[0] = static_cast<uint8_t>(fixup.flags);
  out[1] = static_cast<uint8_t>(fixup.flags >> 8);
  put32(out + FIXUP_LOCATION_AT, fixup.location);
  put32(out + FIXUP_LOCATION_AT + 4, fixup.target);
}

fixup_record decode_fixup(const uint8_t* bytes) {
  fixup_record f;
  f.flags = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  f.location = get32(bytes + FIXUP_LOCATION_AT);
  f.target = get32(bytes + FIXUP_LOCATION_AT + 4);
  return f;
}

std::vector<uint8_t> encode_fixups(const std::vector<fixup_record>& fixups) {
  std::vector<uint8_t> out(fixups.size() * FIXUP_RECORD_SIZE);
  for (size_t i = 0; i < fixups.size(); ++i) encode_fixup(fixups[i], out.data() + i * FIXUP_RECORD_SIZE);
  return out;
}

// Any segment number other than code, data and bss gets base 0, so its offset is used as the
// address itself.
uint32_t segment_base(const program_record& program, int segment) {
  switch (segment) {
    case SEG_CODE:
      return static_cast<uint32_t>(program.code_address);
    case SEG_DATA:
      return static_cast<uint32_t>(program.data_address);
    case SEG_BSS:
      return static_cast<uint32_t>(program.bss_address);
    default:
      return 0;
  }
}

void apply_fixup(const fixup_record& fixup, const program_record& program) {
  const int target_segment = fixup_target_segment(fixup.flags);
  const int location_segment = fixup_location_segment(fixup.flags);
  // Only the two segment numbers are checked and the state bits are not. For example, with
  // location base 0x1000, location 0x10, target base 0x2000 and target 4, the value 0x2004 is
  // written at 0x1010.
  if (target_segment > SEG_BSS || location_segment > SEG_BSS) {
    raise_error(ERR_MEMORY);
    return;
  }
  // Both sums wrap like the machine's 32-bit addresses; the write itself is checked.
  mem_write32(segment_base(program, location_segment) + fixup.location,
              segment_base(program, target_segment) + fixup.target);
}

std::string tbe_dump_text(const image_map& map) {
  uint32_t fields[MAP_FIELDS];
  map_to_fields(map, fields);
  std::string out = "TBE DUMP:\n";
  char line[32];
  for (int i = 0; i < MAP_FIELDS; ++i) {
    // Each line is 11 label characters, 8 hex digits and a newline, 20 in all, which fits the
    // 32-byte buffer with its terminator.
    std::snprintf(line, sizeof line, "%s%08X\n", LABELS[i], fields[i]);
    out += line;
  }
  return out;
}
