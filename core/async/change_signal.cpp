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
    std::lock_guard lock(mutex_);
    waiters_.remove(waiter);
    throw;
  }
}

}  // namespace tidewharf::core::async
