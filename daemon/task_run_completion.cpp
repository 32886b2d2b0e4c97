/*
 * Writes the end of a scheduled run to the database through the worker. finish_run_with_result
 * packs the outcome into one job, and the other two functions delegate to it with a fixed "error"
 * status and message, so there is a single write path.
 */
#include "daemon/task_run_completion.hpp"

#include "core/db/worker.hpp"
#include "core/scheduler/task_run_finish.hpp"

namespace tidewharf::daemon {

boost::asio::awaitable<void> finish_run_with_result(core::db::DbWorker& db, std::string run_id, std::string status,
                                                    std::optional<std::string> message,
                                                    core::scheduler::UtcClock clock) {
  auto job = [id = std::move(run_id), status = std::move(status), message = std::move(message),
              clock = std::move(clock)](SQLite::Database& c) {
    std::optional<std::string_view> text;
    // The view points into the string the job has captured, which outlives the call below. An
    // absent message stays nullopt and does not turn into empty text.
    if (message) text = *message;
    core::scheduler::finish_task_run(c, id, status, text, clock());
  };
  auto op = db.run(std::move(job));
  co_await std::move(op);
}

boost::asio::awaitable<void> finish_run_without_handler(core::db::DbWorker& db, std::string run_id,
                                                        core::scheduler::UtcClock clock) {
  auto op = finish_run_with_result(db, std::move(run_id), "error", std::string(kNoHandlerRegistered), std::move(clock));
  co_await std::move(op);
}

boost::asio::awaitable<void> fail_run_on_shutdown_grace(core::db::DbWorker& db, std::string run_id,
                                                        core::scheduler::UtcClock clock) {
  auto op = finish_run_with_result(db, std::move(run_id), "error", std::string(kShutdownGraceExpired), std::move(clock));
  co_await std::move(op);
}

}  // namespace tidewharf::daemon
