#pragma once

// Large blocks of memory written once from start to end (a report's text,
// tens of megabytes) are faulted in a page at a time; backed by huge pages
// they take a fault per two megabytes instead of one per four kilobytes.

#include <cstddef>

namespace tidewharf::platform {

// Asks the kernel to back the whole huge pages within [at, at + bytes)
// with huge pages where it grants them. Only a hint: a kernel that will
// not leaves the block in small pages, as it was.
void ask_for_huge_pages(void* at, std::size_t bytes);

}  // namespace tidewharf::platform
