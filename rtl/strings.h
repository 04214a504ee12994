// String descriptors and their text blocks, the runtime's one string representation.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>


// A new empty descriptor (12 bytes: capacity, length, text block address); 0 and ERR_MEMORY
// when the heap is exhausted.
uint32_t string_new();
// Releases the text block and the descriptor.
void string_free(uint32_t descriptor);
// The text a descriptor holds; "" (and ERR_MEMORY) for an address outside the store.
std::string string_get(uint32_t descriptor);
// The same text seen in place in the store: valid only until the store or the heap
// changes, so it is for reading on the spot or passing straight to string_set.
std::string_view string_view_of(uint32_t descriptor);
// Replaces the text, growing the block as the descriptor rules say. The text may lie
// anywhere, in the store too: the result is as if it had been copied out first.
void string_set(uint32_t descriptor, std::string_view text);

// -1, 0 or 1 as a < b, a = b, a > b: bytes compared unsigned, a proper prefix is smaller.
int string_compare(std::string_view a, std::string_view b);
// Case conversion of the letters of the Windows-1252 code page (UCASE$, LCASE$).
std::string upper_case_1252(std::string_view s);
std::string lower_case_1252(std::string_view s);
