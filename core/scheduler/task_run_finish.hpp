#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/db/timestamp.hpp"

namespace tidewharf::core::scheduler {

// Where the scheduler reads the current UTC time (tests give a fixed one).
using UtcClock = std::function<db::UtcTime()>;
db::UtcTime system_utc_now();

// Closes the open run with this id: finished_at (written "%Y-%m-%d %H:%M:%S"
// in UTC), status and message. A run that is already finished, or an unknown
// id, changes nothing and is no error: the first finish wins. Throws
// SchedulerError Sqlite.
void finish_task_run(SQLite::Database& db, std::string_view run_id, std::string_view status,
                     std::optional<std::string_view> message, db::UtcTime finished_at);

// Closes every open run with status "error" and `message`: the runs an
// earlier daemon left open when it stopped, which would otherwise keep
// their tasks from ever being due again. The number closed. Throws
// SchedulerError Sqlite.
std::int64_t close_open_runs(SQLite::Database& db, std::string_view message, db::UtcTime finished_at);

}  // namespace tidewharf::core::scheduler
