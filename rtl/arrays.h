// Array descriptors in the TVM heap: dimensioning, bounds-checked element addresses.
#pragma once
#include <cstdint>
#include <vector>

#include "vm/array_layout.h"

// The address of the element at indices (one per dimension, first dimension first); 0
// with ERR_INVALID_SUBSCRIPT raised for no descriptor, a wrong count of indices or an
// index out of bounds.
uint32_t array_element_address(uint32_t descriptor, const std::vector<int32_t>& indices);
