// The image map and fixup records: byte layout, the listing, applying a fixup.
#include <gtest/gtest.h>

#include "image/image_format.h"
#include "vm/error.h"
#include "vm/memory.h"

namespace {
// Sections follow one another: 1 + 0x30 = 0x31 for data, 0x31 + 8 = 0x39 for fixups, and 0x39 + 20
// (two 10-byte records) = 0x4D for statements.
image_map sample_map() {
  image_map m;
  m.code_offset = 1;
  m.code_size = 0x30;
  m.data_offset = 0x31;
  m.data_size = 8;
  m.bss_size = 16;
  m.stack_size = 0;
  m.fix_offset = 0x39;
  m.fix_size = 20;
  m.stmt_offset = 0x4D;
  m.stmt_size = 12;
  m.flags = FLAG_NO_BANNER;
  return m;
}
}  // namespace

TEST(image_format, map_round_trip_and_byte_layout) {
  const image_map m = sample_map();
  const std::vector<uint8_t> bytes = encode_image_map(m);
  // Fifteen 4-byte fields, as in the dump below, make 60 bytes, and Flags is the fourteenth,
  // starting at byte 52.
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)),
            (std::vector<uint8_t>{0xE1, 0x0D, 0x5C, 0x7E, 1, 0, 0, 0}));
  EXPECT_EQ(bytes[52], FLAG_NO_BANNER);
  const image_map back = decode_image_map(bytes.data());
  // Re-encoding the decoded map gives the same bytes, so every field survives the round trip.
  EXPECT_EQ(encode_image_map(back), bytes);
  EXPECT_EQ(back.stmt_offset, 0x4D);
  EXPECT_EQ(back.magic2, IMAGE_MAGIC);
}

TEST(image_format, reading_the_map_from_the_end_of_a_file) {
  std::vector<uint8_t> file(100, 0xAA);  // a stub before the image
  const std::vector<uint8_t> map = encode_image_map(sample_map());
  file.insert(file.end(), map.begin(), map.end());
  image_map got;
  // The map is found at the end of the file, after the 100-byte stub.
  EXPECT_TRUE(read_image_map(file, got));
  EXPECT_EQ(got.code_size, 0x30);

  EXPECT_FALSE(read_image_map(std::vector<uint8_t>(map.begin() + 1, map.end()), got)) << "59 bytes";
  // Byte 0 starts the first magic and byte 56 the last 4-byte field, the second magic; flipping
  // one bit in either must make the read fail.
  for (size_t at : {size_t{0}, size_t{56}}) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> broken = file;
    broken[100 + at] ^= 1;
    EXPECT_FALSE(read_image_map(broken, got)) << "one magic wrong";
  }
}

TEST(image_format, tbe_dump_lists_every_field) {
  image_map m = sample_map();
  // A stack size of -1 is listed as its 32-bit pattern, FFFFFFFF.
  m.stack_size = -1;
  EXPECT_EQ(tbe_dump_text(m),
            "TBE DUMP:\n"
            "Magic1     7E5C0DE1\n"
            "CodeOffset 00000001\n"
            "CodeSize   00000030\n"
            "DataOffset 00000031\n"
            "DataSize   00000008\n"
            "BssSize    00000010\n"
            "StackSize  FFFFFFFF\n"
            "FixOffset  00000039\n"
            "FixSize    00000014\n"
            "StmtOffset 0000004D\n"
            "StmtSize   0000000C\n"
            "CoeOffset  00000000\n"
            "CoeSize    00000000\n"
            "Flags      00000002\n"
            "Magic2     7E5C0DE1\n");
}

TEST(image_format, fixup_record_layout_and_round_trip) {
  const fixup_record f{fixup_flags(SEG_DATA, SEG_CODE), 0x11223344, 0x55667788};
  EXPECT_EQ(f.flags, 0x112);
  uint8_t bytes[10];
  encode_fixup(f, bytes);
  // Flags take two bytes and location and target four each, all least significant byte first, 10
  // bytes per record.
  EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 10)),
            (std::vector<uint8_t>{0x12, 0x01, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}));
  const fixup_record back = decode_fixup(bytes);
  EXPECT_EQ(fixup_target_segment(back.flags), SEG_DATA);
  EXPECT_EQ(fixup_location_segment(back.flags), SEG_CODE);
  EXPECT_EQ(fixup_state(back.flags), FIXUP_RESOLVED);
  EXPECT_EQ(back.location, f.location);
  EXPECT_EQ(back.target, f.target);
  // A list of records encodes to 10 bytes each.
  EXPECT_EQ(encode_fixups({f, f}).size(), 20u);
}

TEST(image_format, applying_fixups) {
  memory_init();
  clear_all_errors();
  program_record p;
  p.code_address = static_cast<int32_t>(heap_alloc(64));
  p.data_address = static_cast<int32_t>(heap_alloc(64));
  p.bss_address = static_cast<int32_t>(heap_alloc(64));
  const struct {
    const char* text;
    int target_segment;
    int location_segment;
    uint32_t expected;
  } cases[] = {
      {"target segment 0 stores the target itself", SEG_ABSOLUTE, SEG_CODE, 0x1234},
      {"code target", SEG_CODE, SEG_CODE, static_cast<uint32_t>(p.code_address) + 0x1234},
      {"data target in the BSS", SEG_DATA, SEG_BSS, static_cast<uint32_t>(p.data_address) + 0x1234},
      {"BSS target in the data", SEG_BSS, SEG_DATA, static_cast<uint32_t>(p.bss_address) + 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The patched word sits 8 bytes into the location segment, the record's location.
    const uint32_t at = segment_base(p, c.location_segment) + 8;
    mem_write32(at, 0xFFFFFFFF);  // whatever the code generator left there
    // An absolute target is stored as given; the other cases add the base of the target segment to
    // 0x1234.
    apply_fixup(fixup_record{fixup_flags(c.target_segment, c.location_segment, FIXUP_SYMBOLIC), 8, 0x1234}, p);
    EXPECT_EQ(mem_read32(at), c.expected);
  }
  EXPECT_FALSE(error_pending());
  // A location segment none of the cases uses raises the memory error.
  apply_fixup(fixup_record{fixup_flags(SEG_CODE, 5), 8, 0}, p);
  EXPECT_EQ(current_error_number(false), ERR_MEMORY);
  clear_all_errors();
}
