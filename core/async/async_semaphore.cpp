/*
 * Counts free permits under one mutex and queues the coroutines that find none. A returned permit
 * raises the count, and wake_locked at once lowers it again for the oldest waiter and sends true
 * through that waiter's channel; closing sends false instead. A wait that ends in an exception
 * goes through withdraw, which takes the waiter out of the queue or gives back a grant already
 * sent to it.
 */
#include "core/async/async_semaphore.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::async {

namespace asio = boost::asio;

namespace detail {

// A suspended acquirer; the channel holds the one answer (granted or
// closed), whether it comes before or after the waiter starts waiting.
struct PermitWaiter {
  explicit PermitWaiter(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code, bool)> channel;
};

}  // namespace detail

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // The permit held so far goes back first; overwriting owner_ alone would leave the count one
    // short.
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

void SemaphorePermit::release() {
  if (!owner_) return;
  // The local pointer keeps the semaphore alive through give_back even when this permit was its
  // last owner. With owner_ empty, a second call returns early.
  std::shared_ptr<AsyncSemaphore> owner = std::move(owner_);
  owner_.reset();
  owner->give_back();
}

std::shared_ptr<AsyncSemaphore> AsyncSemaphore::create(std::size_t permits) {
  return std::make_shared<AsyncSemaphore>(permits);
}

std::size_t AsyncSemaphore::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

asio::awaitable<std::optional<SemaphorePermit>> AsyncSemaphore::acquire() {
  std::shared_ptr<detail::PermitWaiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return std::nullopt;
    // A free permit is not taken past queued waiters, which keeps arrival order.
    if (waiters_.empty() && available_ > 0) {
      --available_;
      co_return SemaphorePermit(shared_from_this());
    }
    waiter = std::make_shared<detail::PermitWaiter>(co_await asio::this_coro::executor);
    waiters_.push_back(waiter);
  }
  bool granted = false;
  try {
    granted = co_await waiter->channel.async_receive(asio::use_awaitable);
  } catch (...) {
    withdraw(waiter);
    throw;
  }
  if (!granted) co_return std::nullopt;
  // wake_locked already lowered the count for this grant, so it is not lowered again here.
  co_return SemaphorePermit(shared_from_this());
}

std::variant<SemaphorePermit, AsyncSemaphore::Busy, AsyncSemaphore::Closed> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (closed_) return Closed{};
  if (!waiters_.empty() || available_ == 0) return Busy{};
  --available_;
  return SemaphorePermit(shared_from_this());
}

void AsyncSemaphore::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& waiter : waiters_) waiter->channel.try_send(boost::system::error_code{}, false);
  waiters_.clear();
}

void AsyncSemaphore::withdraw(const std::shared_ptr<detail::PermitWaiter>& waiter) {
  std::lock_guard lock(mutex_);
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) {
    waiters_.erase(it);
    wake_locked();
    return;
  }
  // The answer came meanwhile: a grant is given back, a close needs nothing.
  waiter->channel.try_receive([this](boost::system::error_code, bool granted) {
    // With a count of 0 and an unread grant, this makes it 1; wake_locked then passes it to the
    // next waiter, back to 0.
    if (granted) ++available_;
  });
  wake_locked();
}

void AsyncSemaphore::give_back() {
  std::lock_guard lock(mutex_);
  ++available_;
  wake_locked();
}

void AsyncSemaphore::wake_locked() {
  // After a close, returned permits still raise the count but wake nobody.
  while (!closed_ && available_ > 0 && !waiters_.empty()) {
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    --available_;
    waiter->channel.try_send(boost::system::error_code{}, true);
  }
}

}  // namespace tidewharf::core::async
