// pages: large zeroed tables allocated once in whole pages of the system, for tables that
// are touched at random (the node cache's nodes). A table of 2 MiB or more is asked for in
// huge pages where the system offers them, so that random touches cost fewer address
// translations; a page never touched takes no memory (a huge one comes in whole at its first
// touch).
#pragma once

#include <cstddef>

namespace plat {

// `length` bytes, zeroed, starting on a page boundary (a huge page's for a huge table);
// nullptr when they cannot be had.
void* alloc_pages(size_t length);

// Ends an alloc_pages table of `length` bytes (the length it was asked for). nullptr does
// nothing.
void free_pages(void* pages, size_t length);

}  // namespace plat
