/*
 * Wakes queued waiters, each through a one-slot channel of its own. Waiting queues a channel and
 * receives from it; subscribing queues it earlier, so a notification is kept there until the wait
 * begins. Notifying empties the queue, so a queued waiter gets at most one wake.
 */
#include "core/async/change_signal.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::async {

namespace asio = boost::asio;

namespace detail {
struct SignalWaiter {
  explicit SignalWaiter(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};
}  // namespace detail

void ChangeSignal::notify_all() {
  std::list<std::shared_ptr<detail::SignalWaiter>> woken;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole list leaves later arrivals for the next notification and lets the sends run
    // without the mutex.
    woken.swap(waiters_);
  }
  for (auto& waiter : woken) waiter->channel.try_send(boost::system::error_code{});
}

asio::awaitable<void> ChangeSignal::wait() {
  auto waiter = std::make_shared<detail::SignalWaiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
  }
  try {
    co_await waiter->channel.async_receive(asio::use_awaitable);
  } catch (...) {
    withdraw(waiter);
    throw;
  }
}

void ChangeSignal::withdraw(const std::shared_ptr<detail::SignalWaiter>& waiter) {
  std::lock_guard lock(mutex_);
  // Removes nothing when notify_all has already taken the waiter.
  waiters_.remove(waiter);
}

ChangeSubscription ChangeSignal::subscribe(const asio::any_io_executor& executor) {
  auto waiter = std::make_shared<detail::SignalWaiter>(executor);
  {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
  }
  return ChangeSubscription(this, std::move(waiter));
}

ChangeSubscription::~ChangeSubscription() {
  // A moved-from subscription has no waiter to withdraw; for any other, the signal must still
  // exist here.
  if (waiter_) signal_->withdraw(waiter_);
}

asio::awaitable<void> ChangeSubscription::wait() {
  // The notification may already sit in the channel: the receive then
  // completes at once.
  co_await waiter_->channel.async_receive(asio::use_awaitable);
}

}  // namespace tidewharf::core::async
