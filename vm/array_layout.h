// The layout of an array descriptor in the TVM heap, shared by the array escapes and
// the interpreter's inline element address.
#pragma once
#include <cstdint>

// Descriptor fields (byte offsets) and the size of one dimension record.
constexpr uint32_t ARRAY_DATA = 0;
constexpr uint32_t ARRAY_ORIGIN = 4;
constexpr uint32_t ARRAY_COUNT = 8;
constexpr uint32_t ARRAY_ELEMENT_SIZE = 12;
constexpr uint32_t ARRAY_DIMENSIONS_RESERVED = 16;
constexpr uint32_t ARRAY_DIMENSIONS_USED = 20;
constexpr uint32_t ARRAY_RECORDS = 24;      // lower LONG, upper LONG, stride LONG each
constexpr uint32_t ARRAY_RECORD_SIZE = 12;
