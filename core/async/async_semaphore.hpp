#pragma once

// A counting semaphore coroutines wait on without blocking their thread.
// Permits are owned values, handed over in arrival order and releasable
// from any thread. A closed semaphore hands out no permit: waiters are woken
// with none.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {
struct PermitWaiter;
}

class AsyncSemaphore;

// One permit; gives it back when destroyed. Movable, not copyable.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  bool owns() const { return owner_ != nullptr; }
  // Idempotent.
  void release();

 private:
  friend class AsyncSemaphore;
  explicit SemaphorePermit(std::shared_ptr<AsyncSemaphore> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<AsyncSemaphore> owner_;
};

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
 public:
  struct Busy {};
  struct Closed {};

  static std::shared_ptr<AsyncSemaphore> create(std::size_t permits);

  // Waits for a permit; none once the semaphore is closed. A cancelled wait
  // throws and holds nothing.
  boost::asio::awaitable<std::optional<SemaphorePermit>> acquire();
  // At once: a permit, Busy, or Closed.
  std::variant<SemaphorePermit, Busy, Closed> try_acquire();
  // Wakes every waiter with none; later acquisitions answer at once.
  void close();
  std::size_t available();

  explicit AsyncSemaphore(std::size_t permits) : available_(permits) {}

 private:
  friend class SemaphorePermit;
  void give_back();
  void wake_locked();
  void withdraw(const std::shared_ptr<detail::PermitWaiter>& waiter);

  std::mutex mutex_;
  std::size_t available_;
  bool closed_ = false;
  std::deque<std::shared_ptr<detail::PermitWaiter>> waiters_;
};

}  // namespace tidewharf::core::async
