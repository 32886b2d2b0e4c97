#pragma once

// Large blocks of memory written once from start to end (a report's text,
// tens of megabytes) are faulted in a page at a time; backed by huge pages
// they take a fault per two megabytes instead of one per four kilobytes.
// Both calls are hints only: a kernel that will not grant huge pages
// leaves the memory in small pages, as it was.

#include <cstddef>

namespace tidewharf::platform {

// Asks huge pages for the whole of a mapping of our own (a block from
// mmap). Advised whole, the mapping stays one area, which mremap needs to
// move or grow it.
void ask_for_huge_pages(void* mapping, std::size_t bytes);

// Asks huge pages for the whole huge pages within [at, at + bytes) of any
// block (one from the allocator, say), so no memory outside it is advised.
void ask_for_huge_pages_within(void* at, std::size_t bytes);

}  // namespace tidewharf::platform
