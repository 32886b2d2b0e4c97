#pragma once

// A budget of file descriptors that a server and what its handlers open
// for its connections share: each connection takes its part when it is
// accepted and gives it back when it closes, so that however many
// connections a local program opens, the server holds no more descriptors
// than the budget and the rest of the program keeps its own. A server at
// the budget stops accepting until a connection ends: the callers after
// wait in the kernel's queue of its listener. Light: only the asio
// awaitable header.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace tidewharf::core::rpc {

class DescriptorBudget;

// Descriptors taken from a budget; given back when released or dropped.
// Moves with what holds them (a connection, a socket taken over, a pipe).
class DescriptorLease {
 public:
  DescriptorLease() = default;
  DescriptorLease(DescriptorLease&& other) noexcept;
  DescriptorLease& operator=(DescriptorLease&& other) noexcept;
  DescriptorLease(const DescriptorLease&) = delete;
  DescriptorLease& operator=(const DescriptorLease&) = delete;
  ~DescriptorLease();

  std::size_t count() const { return count_; }
  explicit operator bool() const { return count_ > 0; }
  void release();

 private:
  friend class DescriptorBudget;
  DescriptorLease(std::shared_ptr<DescriptorBudget> budget, std::size_t count);

  std::shared_ptr<DescriptorBudget> budget_;
  std::size_t count_ = 0;
};

class DescriptorBudget : public std::enable_shared_from_this<DescriptorBudget> {
 public:
  // `size` descriptors in all; each connection a server accepts under the
  // budget takes `per_connection` of them (its own, and what its handler
  // may open for it). Both are at least 1; a connection never takes more
  // than the whole budget.
  static std::shared_ptr<DescriptorBudget> make(std::size_t size, std::size_t per_connection = 1);

  std::size_t size() const { return size_; }
  std::size_t per_connection() const { return per_connection_; }
  // The descriptors taken now.
  std::size_t in_use();

  // Takes `count` descriptors (at most the whole budget) once they are
  // free, in the order the waits began; the wait sleeps until a lease given
  // back makes room, never polls. A wait cancelled (its operation raced
  // and lost) answers an empty lease, and what came for it meanwhile goes
  // back to the budget.
  boost::asio::awaitable<DescriptorLease> reserve(std::size_t count);
  // Takes `count` descriptors if they are free now and nobody waits for
  // room; an empty lease otherwise.
  DescriptorLease try_reserve(std::size_t count);

  // Only through make().
  struct Waiter;
  DescriptorBudget(std::size_t size, std::size_t per_connection);

 private:
  friend class DescriptorLease;
  void give_back(std::size_t count);
  // Under the lock: takes the descriptors of the first waits that fit.
  void grant_waiting(std::vector<std::shared_ptr<Waiter>>& woken);
  std::size_t clamped(std::size_t count) const;

  std::mutex mutex_;
  std::size_t in_use_ = 0;
  std::list<std::shared_ptr<Waiter>> waiters_;
  const std::size_t size_;
  const std::size_t per_connection_;
};

}  // namespace tidewharf::core::rpc
