/*
 * Pairs an atomic flag with a wake-all signal: cancelling sets the flag before it notifies, and
 * waiting subscribes before it reads the flag, so neither order of the two loses the wake.
 */
#include "core/async/cancel_token.hpp"

#include <atomic>

#include <boost/asio/this_coro.hpp>

#include "core/async/change_signal.hpp"

namespace tidewharf::core::async {

namespace asio = boost::asio;

struct CancelToken::State {
  std::atomic<bool> cancelled{false};
  ChangeSignal changed;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  // exchange returns the old value, so of several concurrent calls just one notifies.
  if (!state_->cancelled.exchange(true)) state_->changed.notify_all();
}

bool CancelToken::cancelled() const { return state_->cancelled.load(); }

asio::awaitable<void> CancelToken::wait() const {
  // Subscribed before the look, so a cancel between the two still wakes us.
  auto subscription = state_->changed.subscribe(co_await asio::this_coro::executor);
  if (state_->cancelled.load()) co_return;
  co_await subscription.wait();
}

}  // namespace tidewharf::core::async
