// Array descriptors in the TVM heap: dimensioning, bounds-checked element addresses.
#pragma once
#include <cstdint>
#include <vector>

// Descriptor fields (byte offsets) and the size of one dimension record.
constexpr uint32_t ARRAY_DATA = 0;
constexpr uint32_t ARRAY_ORIGIN = 4;
constexpr uint32_t ARRAY_COUNT = 8;
constexpr uint32_t ARRAY_ELEMENT_SIZE = 12;
constexpr uint32_t ARRAY_DIMENSIONS_RESERVED = 16;
constexpr uint32_t ARRAY_DIMENSIONS_USED = 20;
constexpr uint32_t ARRAY_RECORDS = 24;      // lower LONG, upper LONG, stride LONG each
constexpr uint32_t ARRAY_RECORD_SIZE = 12;

// The address of the element at indices (one per dimension, first dimension first); 0
// with 2037 raised for no descriptor, a wrong count of indices or an index out of bounds.
uint32_t array_element_address(uint32_t descriptor, const std::vector<int32_t>& indices);
