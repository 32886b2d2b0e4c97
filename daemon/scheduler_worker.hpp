#pragma once

// The scheduler worker: every poll period it counts the enabled tasks it
// can run (holding the daemon awake while there are any), opens a run for
// each due task and hands it to the handler of its kind; between polls it
// takes the run-now requests, whose runs are already open. Handlers run on
// tasks of their own; the worker records each outcome in the run row.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/rpc/context.hpp"
#include "core/scheduler/due_tasks.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "daemon/context.hpp"
#include "daemon/scheduler_handlers.hpp"
#include "daemon/workers.hpp"

namespace tidewharf::daemon {

inline constexpr std::size_t kRunNowCapacity = 64;
inline constexpr const char* kSchedulerWorkerLogger = "tidewharf_core::scheduler::worker";
// The message of the runs an earlier daemon left open.
inline constexpr const char* kRunLeftOpen = "daemon stopped before the run finished";

struct SchedulerWorkerOptions {
  core::scheduler::UtcClock clock = core::scheduler::system_utc_now;
  std::chrono::steady_clock::duration poll_period = std::chrono::seconds(5);
};

// "shutdown grace (<ms>ms) expired": runs were still open when the stop
// sequence closed them.
class SchedulerShutdownError : public std::runtime_error {
 public:
  explicit SchedulerShutdownError(std::uint64_t grace_ms)
      : std::runtime_error("shutdown grace (" + std::to_string(grace_ms) + "ms) expired"), grace_ms_(grace_ms) {}
  std::uint64_t grace_ms() const { return grace_ms_; }

 private:
  std::uint64_t grace_ms_;
};

namespace detail {
struct SchedulerState;
}

class SchedulerWorkerHandle {
 public:
  // Closes the runs left open by an earlier daemon (before any request can
  // open one), then starts the worker on `executor`.
  static SchedulerWorkerHandle spawn(SchedulerHandlers handlers, DbHandle db,
                                     std::shared_ptr<core::backend_host::DaemonLifecycle> lifecycle,
                                     boost::asio::any_io_executor executor, SchedulerWorkerOptions options = {});

  // Offers a request without waiting: false when 64 are queued or the
  // worker has stopped.
  core::rpc::SchedulerRunNowSender runnow_sender() const;
  const core::scheduler::RunnableKinds& runnable_kinds() const;

  // Cancels the worker (and the due runs' tokens with it); never blocks.
  void cancel() const;
  // Cancels, waits for the worker's end at most `grace`, then closes every
  // run still registered "error" "shutdown grace expired". Throws
  // SchedulerShutdownError when it closed any.
  boost::asio::awaitable<void> shutdown(std::chrono::nanoseconds grace) const;

 private:
  explicit SchedulerWorkerHandle(std::shared_ptr<detail::SchedulerState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SchedulerState> state_;
};

// The factory of WorkerSlot::Scheduler: the daemon's handlers, the system
// clock and a 5 s poll; fills the context's run-now sender and runnable
// kinds; the shutdown's warning "scheduler worker shutdown".
WorkerFactory scheduler_worker_factory(SchedulerWorkerOptions options = {});

}  // namespace tidewharf::daemon
