#include "core/backend_host/lifecycle.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tidewharf::core::backend_host {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// One registration on the change notification. A notification that arrives
// between arming and waiting is kept in the channel's one slot, so a change
// made while the waiter reads the counts is never lost.
class ChangeWaiter {
 public:
  explicit ChangeWaiter(asio::any_io_executor executor) : channel_(executor, 1) {}
  void wake() { channel_.try_send(boost::system::error_code{}); }
  asio::awaitable<void> wait(std::optional<Clock::duration> limit) {
    if (!limit) {
      auto received = channel_.async_receive(asio::use_awaitable);
      co_await std::move(received);
      co_return;
    }
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, *limit);
    auto received = channel_.async_receive(asio::use_awaitable);
    auto expired = timer.async_wait(asio::use_awaitable);
    co_await (std::move(received) || std::move(expired));
  }

 private:
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel_;
};

// Lowers the count of unbounded waiters when the wait ends or is abandoned.
struct UnboundedWait {
  std::atomic<std::uint64_t>& count;
  ~UnboundedWait() { count.fetch_sub(1); }
};

}  // namespace

namespace detail {

struct LifecycleState {
  std::atomic<std::uint64_t> active{0};
  std::atomic<std::uint64_t> holds{0};
  std::mutex idle_mutex;
  std::optional<Clock::time_point> idle_since = Clock::now();
  std::mutex waiters_mutex;
  std::vector<std::weak_ptr<ChangeWaiter>> waiters;
  // Waiters that wait for the counts to fall, without a deadline. Only they
  // need waking when an activity or hold ends: a waiter with a deadline
  // finds a later idle time by itself when the deadline passes. So a daemon
  // serving calls one after another never wakes its main wait.
  std::atomic<std::uint64_t> unbounded_waiters{0};

  std::shared_ptr<ChangeWaiter> arm(asio::any_io_executor executor) {
    auto waiter = std::make_shared<ChangeWaiter>(std::move(executor));
    std::lock_guard lock(waiters_mutex);
    std::erase_if(waiters, [](const auto& w) { return w.expired(); });
    waiters.push_back(waiter);
    return waiter;
  }
  void notify_if_awaited() {
    if (unbounded_waiters.load() > 0) notify_all();
  }
  void notify_all() {
    std::vector<std::shared_ptr<ChangeWaiter>> live;
    {
      std::lock_guard lock(waiters_mutex);
      for (auto& w : waiters) {
        if (auto p = w.lock()) live.push_back(std::move(p));
      }
    }
    for (auto& w : live) w->wake();
  }
};

}  // namespace detail

ActivityGuard::~ActivityGuard() { release(); }

ActivityGuard& ActivityGuard::operator=(ActivityGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ActivityGuard::release() noexcept {
  auto state = std::move(state_);
  if (!state) return;
  if (state->active.fetch_sub(1) == 1) {
    {
      std::lock_guard lock(state->idle_mutex);
      state->idle_since = Clock::now();
    }
    state->notify_if_awaited();
  }
}

KeepAwakeHold::~KeepAwakeHold() { release(); }

KeepAwakeHold& KeepAwakeHold::operator=(KeepAwakeHold&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void KeepAwakeHold::release() noexcept {
  auto state = std::move(state_);
  if (!state) return;
  if (state->holds.fetch_sub(1) == 1) state->notify_if_awaited();
}

DaemonLifecycle::DaemonLifecycle(std::chrono::nanoseconds idle_timeout)
    : state_(std::make_shared<detail::LifecycleState>()),
      idle_timeout_(std::clamp(idle_timeout, std::chrono::nanoseconds::zero(), kMaxIdleTimeout)) {}

ActivityGuard DaemonLifecycle::begin_activity() {
  state_->active.fetch_add(1);
  {
    std::lock_guard lock(state_->idle_mutex);
    state_->idle_since.reset();
  }
  // Nobody to wake: a waiter's deadline comes first, and then it sees the
  // open activity.
  return ActivityGuard(state_);
}

KeepAwakeHold DaemonLifecycle::keep_awake() {
  state_->holds.fetch_add(1);
  return KeepAwakeHold(state_);
}

std::uint64_t DaemonLifecycle::active_count() const { return state_->active.load(); }
std::uint64_t DaemonLifecycle::hold_count() const { return state_->holds.load(); }

asio::awaitable<void> DaemonLifecycle::wait_until_idle() {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // Arm first: a change between the reads below and the wait wakes it.
    auto waiter = state_->arm(executor);
    // Counted before the counts are read, and every end of an activity reads
    // this count after lowering its own: one of the two sides sees the other.
    state_->unbounded_waiters.fetch_add(1);
    if (state_->active.load() > 0 || state_->holds.load() > 0) {
      UnboundedWait counted{state_->unbounded_waiters};
      co_await waiter->wait(std::nullopt);
      continue;
    }
    state_->unbounded_waiters.fetch_sub(1);
    std::optional<Clock::time_point> idle_since;
    {
      std::lock_guard lock(state_->idle_mutex);
      idle_since = state_->idle_since;
    }
    Clock::duration remaining = idle_timeout_;
    if (idle_since) {
      const auto elapsed = std::max(Clock::now() - *idle_since, Clock::duration::zero());
      if (elapsed >= idle_timeout_) co_return;
      remaining = idle_timeout_ - elapsed;
    }
    co_await waiter->wait(remaining);
  }
}

std::shared_ptr<DaemonLifecycle> new_daemon_lifecycle(std::chrono::nanoseconds idle_timeout) {
  return std::make_shared<DaemonLifecycle>(idle_timeout);
}

namespace {

std::mutex slot_mutex;
std::shared_ptr<DaemonLifecycle> slot;

std::optional<ActivityGuard> track_activity() {
  std::lock_guard lock(slot_mutex);
  if (!slot) return std::nullopt;
  return slot->begin_activity();
}

}  // namespace

void install_lifecycle_handle(std::shared_ptr<DaemonLifecycle> lifecycle) {
  std::shared_ptr<DaemonLifecycle> previous;
  std::lock_guard lock(slot_mutex);
  previous = std::exchange(slot, std::move(lifecycle));
}

void clear_lifecycle_handle() { install_lifecycle_handle(nullptr); }

std::optional<ActivityGuard> track_router_activity() { return track_activity(); }
std::optional<ActivityGuard> track_request_activity() { return track_activity(); }
std::optional<ActivityGuard> track_session_activity() { return track_activity(); }

}  // namespace tidewharf::core::backend_host
