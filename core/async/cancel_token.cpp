#include "core/async/cancel_token.hpp"

#include <mutex>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "core/async/change_signal.hpp"

namespace tidewharf::core::async {

namespace detail {
struct CancelState {
  std::mutex mutex;
  bool cancelled = false;
  std::vector<std::weak_ptr<CancelState>> children;
  ChangeSignal signal;

  void cancel() {
    std::vector<std::weak_ptr<CancelState>> children_now;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      children_now.swap(children);
    }
    signal.notify_all();
    for (auto& weak : children_now) {
      if (auto child = weak.lock()) child->cancel();
    }
  }
};
}  // namespace detail

CancelToken::CancelToken() : state_(std::make_shared<detail::CancelState>()) {}

CancelToken CancelToken::child() const {
  CancelToken child;
  bool already = false;
  {
    std::lock_guard lock(state_->mutex);
    already = state_->cancelled;
    if (!already) {
      std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
      state_->children.push_back(child.state_);
    }
  }
  if (already) child.cancel();
  return child;
}

void CancelToken::cancel() const { state_->cancel(); }

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

boost::asio::awaitable<void> CancelToken::wait() const {
  const auto executor = co_await boost::asio::this_coro::executor;
  while (true) {
    // Subscribed before the check, so a cancel in between still wakes it.
    auto subscription = state_->signal.subscribe(executor);
    if (cancelled()) co_return;
    co_await subscription.wait();
  }
}

}  // namespace tidewharf::core::async
