#pragma once

// The in-memory record of container restarts per host and container that
// restart-burst rules count. One lock guards the whole map, held only for
// one record or count.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/db/timestamp.hpp"

namespace tidewharf::core::alerts {

inline constexpr std::chrono::seconds kRestartRetention{3600};

class RestartSource {
 public:
  explicit RestartSource(std::chrono::seconds retention = kRestartRetention) : retention_(retention) {}

  void record(const std::string& host_id, const std::string& container_id, db::UtcTime at);
  // The restarts t of the key with since <= t <= now.
  std::size_t count(const std::string& host_id, const std::string& container_id, db::UtcTime since,
                    db::UtcTime now);

 private:
  void prune(std::deque<db::UtcTime>& times, db::UtcTime reference) const;

  std::chrono::seconds retention_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<db::UtcTime>> restarts_;
};

}  // namespace tidewharf::core::alerts
