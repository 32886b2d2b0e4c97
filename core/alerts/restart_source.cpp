/*
 * Keeps restart times per host and container, appended in arrival order, and answers how many fall
 * in a span; both paths prune the key they touch, so an untouched key keeps its old times.
 */
#include "core/alerts/restart_source.hpp"

namespace tidewharf::core::alerts {

void RestartSource::prune(std::deque<db::UtcTime>& times, db::UtcTime reference) const {
  // A time exactly retention_ old stays, as the test is strict.
  const auto oldest = reference - retention_;
  while (!times.empty() && times.front() < oldest) times.pop_front();
}

void RestartSource::record(const std::string& host_id, const std::string& container_id, db::UtcTime at) {
  std::lock_guard lock(mutex_);
  auto& times = restarts_[{host_id, container_id}];
  prune(times, at);
  times.push_back(at);
}

std::size_t RestartSource::count(const std::string& host_id, const std::string& container_id, db::UtcTime since,
                                 db::UtcTime now) {
  std::lock_guard lock(mutex_);
  const auto found = restarts_.find({host_id, container_id});
  if (found == restarts_.end()) return 0;
  prune(found->second, now);
  std::size_t n = 0;
  for (const auto t : found->second) {
    if (since <= t && t <= now) ++n;
  }
  return n;
}

}  // namespace tidewharf::core::alerts
