#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "core/scheduler/task_run_finish.hpp"

namespace tidewharf::core::db {
class DbWorker;
}  // namespace tidewharf::core::db

namespace tidewharf::daemon {

inline constexpr const char* kNoHandlerRegistered = "no handler registered";
inline constexpr const char* kShutdownGraceExpired = "shutdown grace expired";

// Record the end of one scheduled run, as one job on the database worker
// that reads the finish time from `clock` when it runs. A run that is already
// finished keeps its first outcome; the call still succeeds. A database
// error is rethrown to the awaiting task.
boost::asio::awaitable<void> finish_run_with_result(core::db::DbWorker& db, std::string run_id, std::string status,
                                                    std::optional<std::string> message,
                                                    core::scheduler::UtcClock clock = core::scheduler::system_utc_now);
// Status "error", message "no handler registered".
boost::asio::awaitable<void> finish_run_without_handler(
    core::db::DbWorker& db, std::string run_id, core::scheduler::UtcClock clock = core::scheduler::system_utc_now);
// Status "error", message "shutdown grace expired".
boost::asio::awaitable<void> fail_run_on_shutdown_grace(
    core::db::DbWorker& db, std::string run_id, core::scheduler::UtcClock clock = core::scheduler::system_utc_now);

}  // namespace tidewharf::daemon
