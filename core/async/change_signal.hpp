#pragma once

// A wake-all signal: wait() suspends until the next notify_all(). A waiter
// re-checks its condition after each wake; nothing is remembered between
// notifications. Usable from any thread.

#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {
struct SignalWaiter;
}

class ChangeSignal;

// A place in the queue of one signal taken before a condition is checked,
// so that a notification between the check and the wait is not lost: wait()
// completes on the first notify_all() after subscribe(), even when that came
// before wait() was called. One wake per subscription.
class ChangeSubscription {
 public:
  ChangeSubscription(ChangeSubscription&&) noexcept = default;
  ChangeSubscription& operator=(ChangeSubscription&&) noexcept = default;
  ~ChangeSubscription();
  boost::asio::awaitable<void> wait();

 private:
  friend class ChangeSignal;
  ChangeSubscription(ChangeSignal* signal, std::shared_ptr<detail::SignalWaiter> waiter)
      : signal_(signal), waiter_(std::move(waiter)) {}
  ChangeSignal* signal_;
  std::shared_ptr<detail::SignalWaiter> waiter_;
};

class ChangeSignal {
 public:
  ChangeSignal() = default;
  ChangeSignal(const ChangeSignal&) = delete;
  ChangeSignal& operator=(const ChangeSignal&) = delete;

  void notify_all();
  boost::asio::awaitable<void> wait();
  // The subscription's wait resumes on `executor`.
  ChangeSubscription subscribe(const boost::asio::any_io_executor& executor);

 private:
  friend class ChangeSubscription;
  void withdraw(const std::shared_ptr<detail::SignalWaiter>& waiter);
  std::mutex mutex_;
  std::list<std::shared_ptr<detail::SignalWaiter>> waiters_;
};

}  // namespace tidewharf::core::async
