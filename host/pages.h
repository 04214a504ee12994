// Memory from the operating system in whole pages.
#pragma once
#include <cstddef>
#include <vector>

// Reserves bytes of zeroed, writable memory whose pages are backed only when first
// touched, so a large reservation costs nothing up front; nullptr when refused.
void* reserve_pages(size_t bytes);
// The system's page size in bytes.
size_t page_bytes();
// For each page of the reservation from p (page-aligned): whether it may hold anything
// but zeros (it was touched, or is swapped out). False when the system cannot tell.
bool pages_in_use(const void* p, size_t bytes, std::vector<bool>& used);
