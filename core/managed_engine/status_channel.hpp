#pragma once

// The latest-value channel of one engine's status. Publishing replaces the
// value, advances the version and wakes every subscriber without waiting
// for them; a subscriber sees only the newest value. Closing it (the
// publisher gone) wakes every subscriber for the last time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/async/change_signal.hpp"
#include "core/managed_engine/records.hpp"

namespace tidewharf::core::managed_engine {

class StatusChannel;

// One subscriber's view: the version it has seen. Movable.
class StatusSubscription {
 public:
  // Waits until a value newer than the one seen is published (true) or the
  // publisher is gone (false). Answers at once when either happened already.
  boost::asio::awaitable<bool> changed();
  // Marks the current value seen and returns a copy of it; none before the
  // first publication.
  std::optional<ManagedEngineStatus> take_current();
  // Whether a newer value than the one seen is there now.
  bool has_changed() const;

 private:
  friend class StatusChannel;
  StatusSubscription(std::shared_ptr<StatusChannel> channel, std::uint64_t seen)
      : channel_(std::move(channel)), seen_(seen) {}
  std::shared_ptr<StatusChannel> channel_;
  std::uint64_t seen_ = 0;
};

class StatusChannel : public std::enable_shared_from_this<StatusChannel> {
 public:
  static std::shared_ptr<StatusChannel> create() { return std::shared_ptr<StatusChannel>(new StatusChannel()); }

  void publish(ManagedEngineStatus status);
  // The publisher is gone; later publications are ignored.
  void close();
  // A subscription for which the value there now counts as seen.
  StatusSubscription subscribe();
  // The latest value (a copy); none before the first publication.
  std::optional<ManagedEngineStatus> current() const;
  std::uint64_t version() const;

 private:
  friend class StatusSubscription;
  StatusChannel() = default;
  mutable std::mutex mutex_;
  std::optional<ManagedEngineStatus> value_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  async::ChangeSignal signal_;
};

}  // namespace tidewharf::core::managed_engine
