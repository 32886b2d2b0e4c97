#pragma once

// What the scheduler runs for each task kind, and the two statistics
// handlers. A handler's run does its work only when awaited; it finishes
// normally on success and throws SchedulerHandlerError for every other
// outcome. Any other exception counts as a fault of the handler.

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "ipc_types/scheduler.hpp"

namespace tidewharf::daemon {

class DaemonContext;

class SchedulerHandlerError : public std::exception {
 public:
  enum class Kind { Failed, Cancelled, Panicked, WorkerUnavailable };
  static SchedulerHandlerError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static SchedulerHandlerError cancelled() { return {Kind::Cancelled, "handler cancelled"}; }
  static SchedulerHandlerError panicked(std::string text) { return {Kind::Panicked, "handler panicked: " + text}; }
  static SchedulerHandlerError worker_unavailable() { return {Kind::WorkerUnavailable, "worker channel unavailable"}; }

  Kind kind() const { return kind_; }
  // The run's message: the failure text unchanged, else the fixed texts.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  SchedulerHandlerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

class SchedulerTaskHandler {
 public:
  virtual ~SchedulerTaskHandler() = default;
  virtual boost::asio::awaitable<void> run(ipc::SchedulerTaskRecord task, core::async::CancelToken cancel) = 0;
};

using SchedulerHandlers = std::unordered_map<ipc::TaskKind, std::shared_ptr<SchedulerTaskHandler>>;

// stats_aggregation and stats_retention_prune over the daemon's database,
// and image_upgrade_check.
SchedulerHandlers build_scheduler_handlers(const DaemonContext& context);

}  // namespace tidewharf::daemon
