/*
 * Grants a shared or exclusive lock to coroutines through a queue guarded by mutex_. acquire takes
 * a free lock at once, or queues a waiter and suspends on its channel. Releasing the LockGuard
 * calls unlock, and wake_locked then books the grant in writer_ or readers_ for the front of the
 * queue, so a woken coroutine only builds its guard. Guards and suspended acquirers hold a plain
 * pointer to the lock, which must outlive them.
 */
#include "core/async/async_mutex.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tidewharf::core::async {

namespace asio = boost::asio;

namespace detail {

// A suspended acquirer. The channel holds the one hand-over, so it does not
// matter whether the grant comes before or after the waiter starts waiting.
struct LockWaiter {
  LockWaiter(const asio::any_io_executor& executor, bool shared) : shared(shared), channel(executor, 1) {}
  bool shared;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

}  // namespace detail

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    shared_ = other.shared_;
    other.owner_ = nullptr;
  }
  return *this;
}

void LockGuard::release() {
  if (owner_ == nullptr) return;
  AsyncSharedMutex* owner = owner_;
  owner_ = nullptr;
  owner->unlock(shared_);
}

bool AsyncSharedMutex::grantable(bool shared) const {
  if (writer_) return false;
  return shared || readers_ == 0;
}

asio::awaitable<LockGuard> AsyncSharedMutex::lock() { return acquire(false); }
asio::awaitable<LockGuard> AsyncSharedMutex::lock_shared() { return acquire(true); }

LockGuard AsyncSharedMutex::try_lock() {
  std::lock_guard lock(mutex_);
  if (!waiters_.empty() || !grantable(false)) return {};
  writer_ = true;
  return LockGuard(this, false);
}

asio::awaitable<LockGuard> AsyncSharedMutex::acquire(bool shared) {
  std::shared_ptr<detail::LockWaiter> waiter;
  {
    std::lock_guard lock(mutex_);
    // Queueing whenever someone already waits keeps arrival order: a new reader may not pass a
    // waiting writer even while other readers hold the lock.
    if (waiters_.empty() && grantable(shared)) {
      if (shared) {
        ++readers_;
      } else {
        writer_ = true;
      }
      co_return LockGuard(this, shared);
    }
    // Reading the executor does not suspend, so mutex_ is not held across a suspension.
    waiter = std::make_shared<detail::LockWaiter>(co_await asio::this_coro::executor, shared);
    waiters_.push_back(waiter);
  }
  try {
    co_await waiter->channel.async_receive(asio::use_awaitable);
  } catch (...) {
    // Cancelled while waiting: give back a grant that may have come meanwhile.
    withdraw(waiter, shared);
    throw;
  }
  co_return LockGuard(this, shared);
}

void AsyncSharedMutex::withdraw(const std::shared_ptr<detail::LockWaiter>& waiter, bool shared) {
  std::unique_lock lock(mutex_);
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) {
    waiters_.erase(it);
    // Removing a waiting writer from the front can let the readers behind it in.
    wake_locked();
    return;
  }
  // No longer being queued means the lock was already granted, so it is given back. mutex_ is
  // released first because unlock locks it again.
  lock.unlock();
  unlock(shared);
}

void AsyncSharedMutex::unlock(bool shared) {
  std::lock_guard lock(mutex_);
  if (shared) {
    --readers_;
  } else {
    writer_ = false;
  }
  wake_locked();
}

void AsyncSharedMutex::wake_locked() {
  // Call with mutex_ held. With reader, reader, writer, reader queued on a free lock, the first
  // two are granted and the loop stops at the writer.
  while (!waiters_.empty() && grantable(waiters_.front()->shared)) {
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    if (waiter->shared) {
      ++readers_;
    } else {
      writer_ = true;
    }
    waiter->channel.try_send(boost::system::error_code{});
    if (!waiter->shared) break;
  }
}

}  // namespace tidewharf::core::async
