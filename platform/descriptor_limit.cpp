#include "platform/descriptor_limit.hpp"

#include <atomic>
#include <limits>

namespace tidewharf::platform {

namespace {

// Written once at start, before any other thread runs, and read by every
// child start after.
std::atomic<rlim_t> started_with{RLIM_INFINITY};
std::atomic<bool> raised{false};

std::size_t as_size(rlim_t value) {
  if (value == RLIM_INFINITY || value > std::numeric_limits<std::size_t>::max()) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

std::size_t descriptor_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return as_size(limit.rlim_cur);
}

std::size_t raise_descriptor_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t original = limit.rlim_cur;
    struct rlimit lifted = limit;
    lifted.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &lifted) == 0) {
      started_with.store(original);
      raised.store(true);
      return as_size(lifted.rlim_cur);
    }
  }
  return as_size(limit.rlim_cur);
}

std::optional<rlim_t> inherited_descriptor_limit() {
  if (!raised.load()) return std::nullopt;
  return started_with.load();
}

}  // namespace tidewharf::platform
