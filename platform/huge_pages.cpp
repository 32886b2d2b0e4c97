#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tidewharf::platform {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void ask_for_huge_pages(void* mapping, std::size_t bytes) {
  // A refused hint leaves the mapping as it is: nothing to handle.
  (void)::madvise(mapping, bytes, MADV_HUGEPAGE);
}

void ask_for_huge_pages_within(void* at, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (start + bytes) & ~(kHugePage - 1);
  if (to <= from) return;
  ask_for_huge_pages(reinterpret_cast<void*>(from), to - from);
}

}  // namespace tidewharf::platform
