// Memory from the operating system in whole pages.
#pragma once
#include <cstddef>

// Reserves bytes of zeroed, writable memory whose pages are backed only when first
// touched, so a large reservation costs nothing up front; nullptr when refused.
void* reserve_pages(size_t bytes);
