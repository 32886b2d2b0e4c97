#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tidewharf::core::backend_host {

namespace detail {
struct LifecycleState;
}  // namespace detail

// Proof of one activity in progress (a request, a stream, a terminal session,
// a long operation). Move-only; destroying it ends the activity exactly once.
class ActivityGuard {
 public:
  ActivityGuard() = default;
  ~ActivityGuard();
  ActivityGuard(ActivityGuard&& other) noexcept = default;
  ActivityGuard& operator=(ActivityGuard&& other) noexcept;
  ActivityGuard(const ActivityGuard&) = delete;
  ActivityGuard& operator=(const ActivityGuard&) = delete;

 private:
  friend class DaemonLifecycle;
  explicit ActivityGuard(std::shared_ptr<detail::LifecycleState> state) : state_(std::move(state)) {}
  void release() noexcept;
  std::shared_ptr<detail::LifecycleState> state_;
};

// A worker's claim that the daemon must stay up although no activity is open
// (the sampler while it samples, the scheduler while it has tasks to run).
// Taking one wakes nobody; releasing the last one does.
class KeepAwakeHold {
 public:
  KeepAwakeHold() = default;
  ~KeepAwakeHold();
  KeepAwakeHold(KeepAwakeHold&& other) noexcept = default;
  KeepAwakeHold& operator=(KeepAwakeHold&& other) noexcept;
  KeepAwakeHold(const KeepAwakeHold&) = delete;
  KeepAwakeHold& operator=(const KeepAwakeHold&) = delete;

 private:
  friend class DaemonLifecycle;
  explicit KeepAwakeHold(std::shared_ptr<detail::LifecycleState> state) : state_(std::move(state)) {}
  void release() noexcept;
  std::shared_ptr<detail::LifecycleState> state_;
};

// The daemon's idle tracker: counts open activities and keep-awake holds,
// remembers when the last activity ended, and lets the main wait finish once
// nothing has kept the daemon awake for the whole idle timeout.
class DaemonLifecycle {
 public:
  // Timeouts beyond this are treated as this (about a century): nothing
  // useful is lost, and the clock arithmetic cannot overflow.
  static constexpr std::chrono::nanoseconds kMaxIdleTimeout = std::chrono::hours(24 * 365 * 100);

  // Both counts zero, idle since now.
  explicit DaemonLifecycle(std::chrono::nanoseconds idle_timeout);

  ActivityGuard begin_activity();
  KeepAwakeHold keep_awake();

  // Finishes once no activity and no hold has been open for the idle timeout,
  // measured from the end of the last activity. Abandoning it (cancelling the
  // coroutine) has no effect on the lifecycle.
  boost::asio::awaitable<void> wait_until_idle();

  std::uint64_t active_count() const;
  std::uint64_t hold_count() const;
  std::chrono::nanoseconds idle_timeout() const { return idle_timeout_; }

 private:
  std::shared_ptr<detail::LifecycleState> state_;
  std::chrono::nanoseconds idle_timeout_;
};

std::shared_ptr<DaemonLifecycle> new_daemon_lifecycle(std::chrono::nanoseconds idle_timeout);

// The process-wide lifecycle slot. The desktop program never installs one,
// so there every tracker answers none and nothing is counted.
void install_lifecycle_handle(std::shared_ptr<DaemonLifecycle> lifecycle);
void clear_lifecycle_handle();

// Begin an activity on the installed lifecycle, if any. The three behave the
// same; the name says who holds the guard: the router's layer around a call,
// a stream or long operation, a terminal session or tunnel work.
std::optional<ActivityGuard> track_router_activity();
std::optional<ActivityGuard> track_request_activity();
std::optional<ActivityGuard> track_session_activity();

}  // namespace tidewharf::core::backend_host
