#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

#include "core/db/worker.hpp"

namespace tidewharf::core::db {

// The message a run gets when the scheduler's worker refused it.
inline constexpr const char* kWorkerChannelUnavailable = "worker channel unavailable";

// Closes the task run `run_id` as failed ("error", kWorkerChannelUnavailable,
// now) while it is still open; a run already finished is left as it is.
// Throws DbError Sqlite.
void fail_run(SQLite::Database& db, const std::string& run_id);

// The same as a job of the database worker: used after a run row was
// inserted but the scheduler's worker channel refused the run.
boost::asio::awaitable<void> fail_run_on_db(DbWorker& worker, std::string run_id);

}  // namespace tidewharf::core::db
