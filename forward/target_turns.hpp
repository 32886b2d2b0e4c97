#pragma once

// The turns callers of one SSH target take at its forward. A program keeps
// one set for all its callers, however many views of its forward table they
// make: a turn two callers do not share orders nothing.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/async/async_mutex.hpp"

namespace tidewharf::forward {

class TargetTurns {
 public:
  // The turn of the target (format_ssh_target), made on first use and kept.
  std::shared_ptr<core::async::AsyncMutex> turn(const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<core::async::AsyncMutex>> turns_;
};

}  // namespace tidewharf::forward
