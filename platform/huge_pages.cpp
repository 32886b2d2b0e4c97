#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tidewharf::platform {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void ask_for_huge_pages(void* at, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = (start + bytes) & ~(kHugePage - 1);
  if (to <= from) return;
  // The advice is a hint only: refused, the block stays as it is.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace tidewharf::platform
