/*
 * Closes a task run as failed, on a connection at hand or as a job queued on the database worker;
 * the second form runs the first inside its job.
 */
#include "core/db/fail_run.hpp"

#include <chrono>

#include "core/db/db_error.hpp"
#include "core/scheduler/scheduler_error.hpp"
#include "core/scheduler/task_run_finish.hpp"

namespace tidewharf::core::db {

void fail_run(SQLite::Database& db, const std::string& run_id) {
  try {
    scheduler::finish_task_run(db, run_id, "error", kWorkerChannelUnavailable,
                               std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now()));
  } catch (const scheduler::SchedulerError& e) {
    // Callers are promised a DbError for SQLite failures; other scheduler errors pass through
    // unchanged.
    if (const auto* sqlite = e.sqlite_error()) throw DbError::sqlite(*sqlite);
    throw;
  }
}

boost::asio::awaitable<void> fail_run_on_db(DbWorker& worker, std::string run_id) {
  // The closure owns the id, so the job does not depend on the coroutine's parameter.
  auto job = [id = std::move(run_id)](SQLite::Database& db) { fail_run(db, id); };
  auto op = worker.run(std::move(job));
  co_await std::move(op);
}

}  // namespace tidewharf::core::db
