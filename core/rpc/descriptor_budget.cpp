#include "core/rpc/descriptor_budget.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace tidewharf::core::rpc {

namespace asio = boost::asio;

// One wait for room, woken on its own executor once its descriptors have
// been taken for it (under the budget's lock, so that nothing else can
// take them first).
struct DescriptorBudget::Waiter {
  Waiter(asio::any_io_executor executor, std::size_t n) : wake(std::move(executor), 1), count(n) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
  const std::size_t count;
  bool granted = false;
};

DescriptorLease::DescriptorLease(std::shared_ptr<DescriptorBudget> budget, std::size_t count)
    : budget_(std::move(budget)), count_(count) {}

DescriptorLease::DescriptorLease(DescriptorLease&& other) noexcept
    : budget_(std::move(other.budget_)), count_(std::exchange(other.count_, 0)) {}

DescriptorLease& DescriptorLease::operator=(DescriptorLease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

DescriptorLease::~DescriptorLease() { release(); }

void DescriptorLease::release() {
  if (budget_ && count_ > 0) budget_->give_back(count_);
  count_ = 0;
  budget_.reset();
}

DescriptorBudget::DescriptorBudget(std::size_t size, std::size_t per_connection)
    : size_(std::max<std::size_t>(size, 1)), per_connection_(std::clamp<std::size_t>(per_connection, 1, size_)) {}

std::shared_ptr<DescriptorBudget> DescriptorBudget::make(std::size_t size, std::size_t per_connection) {
  return std::make_shared<DescriptorBudget>(size, per_connection);
}

std::size_t DescriptorBudget::in_use() {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t DescriptorBudget::clamped(std::size_t count) const { return std::clamp<std::size_t>(count, 1, size_); }

DescriptorLease DescriptorBudget::try_reserve(std::size_t count) {
  count = clamped(count);
  std::lock_guard lock(mutex_);
  if (!waiters_.empty() || in_use_ + count > size_) return {};
  in_use_ += count;
  return DescriptorLease(shared_from_this(), count);
}

asio::awaitable<DescriptorLease> DescriptorBudget::reserve(std::size_t count) {
  count = clamped(count);
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty() && in_use_ + count <= size_) {
      in_use_ += count;
      co_return DescriptorLease(shared_from_this(), count);
    }
  }
  waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor, count);
  {
    std::lock_guard lock(mutex_);
    // Room may have come while the executor was asked for.
    if (waiters_.empty() && in_use_ + count <= size_) {
      in_use_ += count;
      co_return DescriptorLease(shared_from_this(), count);
    }
    waiters_.push_back(waiter);
  }
  auto receiving = waiter->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(receiving);
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    // Granted, even if the wait was cancelled just after: the lease is the
    // caller's, to use or drop.
    if (waiter->granted) co_return DescriptorLease(shared_from_this(), count);
    waiters_.remove(waiter);
    // It may have held back smaller waits behind it.
    grant_waiting(woken);
  }
  for (const auto& next : woken) next->wake.try_send(boost::system::error_code{});
  co_return DescriptorLease();
}

void DescriptorBudget::grant_waiting(std::vector<std::shared_ptr<Waiter>>& woken) {
  // First come, first served: a wait for more than is free holds back
  // those behind it, so that nobody is passed over for good.
  while (!waiters_.empty() && in_use_ + waiters_.front()->count <= size_) {
    std::shared_ptr<Waiter> next = std::move(waiters_.front());
    waiters_.pop_front();
    in_use_ += next->count;
    next->granted = true;
    woken.push_back(std::move(next));
  }
}

void DescriptorBudget::give_back(std::size_t count) {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= std::min(count, in_use_);
    grant_waiting(woken);
  }
  for (const auto& waiter : woken) waiter->wake.try_send(boost::system::error_code{});
}

}  // namespace tidewharf::core::rpc
