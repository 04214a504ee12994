// Page reservations through mmap.
#include "host/pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// MAP_NORESERVE keeps the kernel from setting swap aside for the whole size, and anonymous pages
// start zero-filled; mmap reports refusal as MAP_FAILED, not null, hence the conversion.
void* reserve_pages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

size_t page_bytes() {
  const long n = sysconf(_SC_PAGESIZE);
  // A result of zero or less means the size is unknown, and 4096 is assumed then.
  return n > 0 ? static_cast<size_t>(n) : 4096;
}

// The page map has one 64-bit entry per page: bit 63 present, bit 62 swapped.
bool pages_in_use(const void* p, size_t bytes, std::vector<bool>& used) {
  const size_t page = page_bytes();
  // Rounds up to whole pages: 10000 bytes over 4096-byte pages makes 3.
  const size_t count = (bytes + page - 1) / page;
  used.assign(count, false);
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Each page has an 8-byte entry, so the entry of the page at address 0x200000 with 4096-byte
  // pages is entry 512, at byte 4096.
  const off_t first = static_cast<off_t>(reinterpret_cast<uintptr_t>(p) / page * 8);
  // At most 4096 entries are read per pread, so a reservation of any size needs only this fixed
  // buffer.
  std::vector<uint64_t> entries(4096);
  bool ok = true;
  for (size_t done = 0; done < count && ok;) {
    const size_t n = std::min(entries.size(), count - done);
    const ssize_t got = pread(fd, entries.data(), n * 8, first + static_cast<off_t>(done * 8));
    // A short or failed read ends the loop with false, and the pages not yet read stay marked
    // unused.
    ok = got == static_cast<ssize_t>(n * 8);
    // Shifting by 62 keeps bits 62 and 63, so a page that is present or swapped out counts as in
    // use.
    for (size_t i = 0; ok && i < n; ++i) used[done + i] = (entries[i] >> 62) != 0;
    done += n;
  }
  close(fd);
  return ok;
}
