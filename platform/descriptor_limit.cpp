/*
 * Lifts the soft descriptor limit to the hard one and keeps the earlier value, from which the
 * limit for child programs or for an exec is built. The raise has to come first: until it has
 * changed something, the other functions report or restore nothing.
 */
#include "platform/descriptor_limit.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>

namespace tidewharf::platform {

namespace {

// Written once at start, before any other thread runs, and read by every
// child start after.
std::atomic<rlim_t> started_with{RLIM_INFINITY};
// Set after started_with, so a reader that sees true also finds the stored limit. A separate flag
// is needed because RLIM_INFINITY can be a real starting limit.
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
  // With the two limits already equal nothing is remembered, and children simply inherit the
  // limit.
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

std::optional<struct rlimit> descriptor_limit_for_children() {
  const auto inherited = inherited_descriptor_limit();
  if (!inherited) return std::nullopt;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    throw std::system_error(errno, std::generic_category(), "read the descriptor limit");
  }
  // The hard limit may have been lowered since the start, and setrlimit refuses a soft limit above
  // it.
  limit.rlim_cur = std::min(*inherited, limit.rlim_max);
  return limit;
}

// Leaves the remembered limit in place, so inherited_descriptor_limit still reports it afterwards.
void restore_descriptor_limit() {
  const auto limit = descriptor_limit_for_children();
  if (limit && ::setrlimit(RLIMIT_NOFILE, &*limit) != 0) {
    throw std::system_error(errno, std::generic_category(), "restore the descriptor limit");
  }
}

}  // namespace tidewharf::platform
