#include "core/streaming/cancel_signal.hpp"

#include <atomic>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::streaming {

namespace asio = boost::asio;

namespace detail {

// The sender and the receiver may live on different threads: the channel is
// the thread-safe kind and holds the one completion.
struct CancelState {
  explicit CancelState(const asio::any_io_executor& executor) : channel(executor, 1) {}
  std::atomic<bool> fired{false};
  std::atomic<bool> dropped{false};
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

}  // namespace detail

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
  if (this != &other) {
    fire();
    state_ = std::move(other.state_);
  }
  return *this;
}

void CancelSender::fire() {
  if (!state_) return;
  if (!state_->fired.exchange(true)) state_->channel.try_send(boost::system::error_code{});
  state_.reset();
}

void CancelSender::drop() {
  if (!state_) return;
  if (!state_->fired.load()) {
    state_->dropped.store(true);
    fire();
  }
  state_.reset();
}

bool CancelReceiver::dropped() const { return state_ && state_->dropped.load(); }

bool CancelReceiver::fired() const { return !state_ || state_->fired.load(); }

asio::awaitable<void> CancelReceiver::wait() {
  if (!state_) co_return;
  // Taken once: a second wait on the same signal returns at once.
  if (state_->fired.load() && !state_->channel.ready()) co_return;
  auto [ec] = co_await state_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

CancelSignal make_cancel_signal(const asio::any_io_executor& executor) {
  auto state = std::make_shared<detail::CancelState>(executor);
  return {CancelSender(state), CancelReceiver(state)};
}

}  // namespace tidewharf::core::streaming
