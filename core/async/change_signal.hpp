#pragma once

// A wake-all signal: wait() suspends until the next notify_all(). A waiter
// re-checks its condition after each wake; nothing is remembered between
// notifications. Usable from any thread.

#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {
struct SignalWaiter;
}

class ChangeSignal {
 public:
  ChangeSignal() = default;
  ChangeSignal(const ChangeSignal&) = delete;
  ChangeSignal& operator=(const ChangeSignal&) = delete;

  void notify_all();
  boost::asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<detail::SignalWaiter>> waiters_;
};

}  // namespace tidewharf::core::async
