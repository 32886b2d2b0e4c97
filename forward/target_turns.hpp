#pragma once

// The turns callers of one SSH target take at its forward. A program keeps
// one set for all its callers, however many views of its forward table they
// make: a turn two callers do not share orders nothing.

#include <map>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"

namespace tidewharf::forward {

class TargetTurns {
 public:
  // Waits for the target's (format_ssh_target) turn and holds it as long as
  // the guard lives. Each turn is made on first use and kept with the set,
  // which outlives every guard it hands out.
  boost::asio::awaitable<core::async::LockGuard> take(const std::string& key);

 private:
  core::async::AsyncMutex& turn(const std::string& key);

  std::mutex mutex_;
  // A map's entries stay where they are: a turn taken is never moved.
  std::map<std::string, core::async::AsyncMutex> turns_;
};

}  // namespace tidewharf::forward
