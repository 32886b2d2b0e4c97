#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string_view>

#include "core/db/timestamp.hpp"

namespace tidewharf::core::scheduler {

// Closes the open run with this id: finished_at (written "%Y-%m-%d %H:%M:%S"
// in UTC), status and message. A run that is already finished, or an unknown
// id, changes nothing and is no error: the first finish wins. Throws
// SchedulerError Sqlite.
void finish_task_run(SQLite::Database& db, std::string_view run_id, std::string_view status,
                     std::optional<std::string_view> message, db::UtcTime finished_at);

}  // namespace tidewharf::core::scheduler
