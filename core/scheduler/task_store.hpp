#pragma once

// The scheduled tasks and their runs, over the tables tasks and task_runs.
// Every operation runs on the database worker thread with its connection
// and throws SchedulerError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scheduler/scheduler_error.hpp"
#include "ipc_types/scheduler.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::core::scheduler {

inline constexpr std::uint32_t kDefaultRunListLimit = 20;

// The wire name ("stats_aggregation" ...).
std::string_view task_kind_as_str(ipc::TaskKind kind);
// The name used in refusals ("StatsAggregation" ...).
std::string_view task_kind_message_name(ipc::TaskKind kind);

// InvalidSchedule when an interval is not positive or a cron expression
// does not parse.
void validate_task_schedule(const ipc::TaskSchedule& schedule);

// Newest created first. One undecodable row fails the whole listing.
std::vector<ipc::SchedulerTaskRecord> list_tasks(SQLite::Database& db);
// NotFound when no task has this id.
ipc::SchedulerTaskRecord get_task(SQLite::Database& db, const std::string& id);
// Validates, inserts or updates (keeping created_at), then reads it back.
ipc::SchedulerTaskRecord upsert_task(SQLite::Database& db, const ipc::UpsertSchedulerTaskInput& input);
// NotFound when no row changed.
void set_task_enabled(SQLite::Database& db, const std::string& id, bool enabled);
// Newest started first; `limit` defaults to 20.
std::vector<ipc::TaskRunRecord> list_task_runs(SQLite::Database& db, const std::string& task_id,
                                               std::optional<std::uint32_t> limit);

}  // namespace tidewharf::core::scheduler
