/*
 * Holds the latest engine status with a version counter under one mutex, and wakes waiting
 * subscriptions when it is replaced or the channel closes. A subscription remembers the version it
 * last took: changed() waits for a different one, and take_current() catches up. Statuses
 * published between two takes collapse into the last.
 */
#include "core/managed_engine/status_channel.hpp"

#include <boost/asio/this_coro.hpp>

namespace tidewharf::core::managed_engine {

namespace asio = boost::asio;

void StatusChannel::publish(ManagedEngineStatus status) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    value_ = std::move(status);
    ++version_;
  }
  signal_.notify_all();
}

void StatusChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  signal_.notify_all();
}

StatusSubscription StatusChannel::subscribe() {
  std::lock_guard lock(mutex_);
  // Starting at the present version means the value already there does not count as a change.
  // shared_from_this needs a channel owned by a shared_ptr.
  return StatusSubscription(shared_from_this(), version_);
}

std::optional<ManagedEngineStatus> StatusChannel::current() const {
  std::lock_guard lock(mutex_);
  return value_;
}

std::uint64_t StatusChannel::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool StatusSubscription::has_changed() const {
  std::lock_guard lock(channel_->mutex_);
  return channel_->closed_ || channel_->version_ != seen_;
}

asio::awaitable<bool> StatusSubscription::changed() {
  for (;;) {
    // Queued before the check, so a publication in between is not lost.
    async::ChangeSubscription wake = channel_->signal_.subscribe(co_await asio::this_coro::executor);
    {
      std::lock_guard lock(channel_->mutex_);
      // Tested before closed_, so a status published just before the close is still reported.
      // seen_ is left alone: until take_current() runs, further calls return true at once.
      if (channel_->version_ != seen_) co_return true;
      if (channel_->closed_) co_return false;
    }
    co_await wake.wait();
  }
}

std::optional<ManagedEngineStatus> StatusSubscription::take_current() {
  std::lock_guard lock(channel_->mutex_);
  seen_ = channel_->version_;
  return channel_->value_;
}

}  // namespace tidewharf::core::managed_engine
