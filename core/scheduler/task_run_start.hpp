#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>

#include "core/db/timestamp.hpp"

namespace tidewharf::core::scheduler {

// Opens a run with status "running" unless the task already has an open
// one: the new run id, or none. The check and the insert share one
// immediate transaction, so no other connection can open a run between
// them. started_at is written "%Y-%m-%d %H:%M:%S" in UTC (the fraction
// dropped). Throws SchedulerError Sqlite (an unknown task id fails on the
// foreign key).
std::optional<std::string> start_task_run(SQLite::Database& db, const std::string& task_id, db::UtcTime started_at);

}  // namespace tidewharf::core::scheduler
