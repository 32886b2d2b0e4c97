#pragma once

// Locks a coroutine can wait for without blocking its thread: a waiter is
// suspended and resumed on its own executor when the lock is handed to it.
// Both kinds hand the lock over in arrival order, so a steady stream of
// readers cannot starve a writer. Usable from any thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {
struct LockWaiter;
}

class AsyncSharedMutex;

// Releases what it holds when destroyed; movable, not copyable.
class LockGuard {
 public:
  LockGuard() = default;
  LockGuard(LockGuard&& other) noexcept : owner_(other.owner_), shared_(other.shared_) { other.owner_ = nullptr; }
  LockGuard& operator=(LockGuard&& other) noexcept;
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() { release(); }

  bool owns() const { return owner_ != nullptr; }
  // Releases early; idempotent.
  void release();

 private:
  friend class AsyncSharedMutex;
  LockGuard(AsyncSharedMutex* owner, bool shared) : owner_(owner), shared_(shared) {}
  AsyncSharedMutex* owner_ = nullptr;
  bool shared_ = false;
};

// A read-write lock: many readers or one writer.
class AsyncSharedMutex {
 public:
  AsyncSharedMutex() = default;
  AsyncSharedMutex(const AsyncSharedMutex&) = delete;
  AsyncSharedMutex& operator=(const AsyncSharedMutex&) = delete;

  boost::asio::awaitable<LockGuard> lock();
  boost::asio::awaitable<LockGuard> lock_shared();
  // Never waits: an empty guard when the lock is not free now.
  LockGuard try_lock();

 private:
  friend class LockGuard;
  boost::asio::awaitable<LockGuard> acquire(bool shared);
  bool grantable(bool shared) const;
  void unlock(bool shared);
  // Hands the lock to the waiters at the front that may have it now.
  void wake_locked();
  void withdraw(const std::shared_ptr<detail::LockWaiter>& waiter, bool shared);

  std::mutex mutex_;
  bool writer_ = false;
  std::size_t readers_ = 0;
  std::deque<std::shared_ptr<detail::LockWaiter>> waiters_;
};

// An exclusive lock: the read-write lock used by writers only.
class AsyncMutex {
 public:
  boost::asio::awaitable<LockGuard> lock() { return inner_.lock(); }
  LockGuard try_lock() { return inner_.try_lock(); }

 private:
  AsyncSharedMutex inner_;
};

}  // namespace tidewharf::core::async
