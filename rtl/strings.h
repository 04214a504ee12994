// String descriptors and their text blocks, the runtime's one string representation.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// memmove for the short texts most strings and file items are, without the call: every
// byte is loaded before any is stored, so overlapping ranges end as memmove leaves them.
inline void move_bytes(void* to, const void* from, size_t n) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  if (n > 32) {
    std::memmove(out, in, n);
  } else if (n > 16) {
    uint64_t a, b, c, d;
    std::memcpy(&a, in, 8), std::memcpy(&b, in + 8, 8), std::memcpy(&c, in + n - 16, 8), std::memcpy(&d, in + n - 8, 8);
    std::memcpy(out, &a, 8), std::memcpy(out + 8, &b, 8), std::memcpy(out + n - 16, &c, 8), std::memcpy(out + n - 8, &d, 8);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, in, 8), std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8), std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, in, 4), std::memcpy(&b, in + n - 4, 4);
    std::memcpy(out, &a, 4), std::memcpy(out + n - 4, &b, 4);
  } else if (n > 0) {
    const unsigned char a = in[0], b = in[n / 2], c = in[n - 1];
    out[0] = a, out[n / 2] = b, out[n - 1] = c;
  }
}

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
