#pragma once

// The turns callers of one SSH target take at its forward. A program keeps
// one set for all its callers, however many views of its forward table they
// make: a turn two callers do not share orders nothing.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"

namespace tidewharf::forward {

class TargetTurns {
 public:
  // What a caller holds of a target: its turn, and the note of the saved
  // host it takes the turn for, both given back when it goes.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class TargetTurns;
    Turn(TargetTurns* owner, std::string key, std::optional<std::string> host_id)
        : owner_(owner), key_(std::move(key)), host_id_(std::move(host_id)) {}
    void forget();

    TargetTurns* owner_ = nullptr;
    std::string key_;
    std::optional<std::string> host_id_;
    // Declared last, so the turn goes before the note: a retire that lists
    // the host's targets meanwhile only waits for a turn that is free.
    core::async::LockGuard lock_;
  };

  // Waits for the target's (format_ssh_target) turn and holds it as long as
  // the Turn lives. A caller that starts a forward for a saved host names
  // it: from the moment it asks until its turn ends, the target is among
  // the host's (targets_of_host). Each turn is made on first use and kept
  // with the set, which outlives every turn it hands out.
  boost::asio::awaitable<Turn> take(const std::string& key, std::optional<std::string> host_id = std::nullopt);

  // The targets whose turn a caller for the saved host holds or waits for
  // now: a start under way whose forward is not stored yet.
  std::vector<std::string> targets_of_host(const std::string& host_id);

 private:
  struct Entry {
    core::async::AsyncMutex mutex;
    // The saved hosts of the callers holding or waiting for the turn, one
    // element a caller.
    std::multiset<std::string> hosts;
  };
  Entry& entry(const std::string& key, const std::optional<std::string>& host_id);
  void forget(const std::string& key, const std::string& host_id);

  std::mutex mutex_;
  // A map's entries stay where they are: a turn taken is never moved.
  std::map<std::string, Entry> turns_;
};

}  // namespace tidewharf::forward
