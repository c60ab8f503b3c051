// pages: anonymous private mappings, aligned to a huge page and advised to use them.
#include "platform/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace plat {

namespace {

constexpr size_t kPage = size_t{4} << 10;
constexpr size_t kHugePage = size_t{2} << 20;

// A table smaller than a huge page gets ordinary pages: a huge one would only cost memory.
bool huge(size_t length) { return length >= kHugePage; }

size_t rounded(size_t length) {
  const size_t unit = huge(length) ? kHugePage : kPage;
  return (length + unit - 1) / unit * unit;
}

}  // namespace

void* alloc_pages(size_t length) {
  if (length == 0) return nullptr;
  const size_t size = rounded(length);
  // One huge page more than needed, so that an aligned run lies inside; the rest goes back.
  const size_t extra = huge(length) ? kHugePage : 0;
  void* map = ::mmap(nullptr, size + extra, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  if (extra == 0) return map;
  const uintptr_t start = reinterpret_cast<uintptr_t>(map);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(map, aligned - start);
  const uintptr_t end = start + size + extra;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* pages = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the table works the same.
  ::madvise(pages, size, MADV_HUGEPAGE);
  return pages;
}

void free_pages(void* pages, size_t length) {
  if (pages == nullptr || length == 0) return;
  ::munmap(pages, rounded(length));
}

}  // namespace plat
