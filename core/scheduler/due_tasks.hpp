#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/db/timestamp.hpp"
#include "ipc_types/scheduler.hpp"

namespace tidewharf::core::scheduler {

// The kinds the daemon has a handler for.
using RunnableKinds = std::unordered_set<ipc::TaskKind>;

// Enabled tasks of a runnable kind, open runs or not; 0 without touching
// the database when no kind is runnable. Throws SchedulerError.
std::int64_t count_runnable_tasks(SQLite::Database& db, const RunnableKinds& kinds);

// Enabled tasks of a runnable kind without an open run whose next run is
// at or before `now`, or that have no next run at all; listing order.
// Throws SchedulerError.
std::vector<ipc::SchedulerTaskRecord> list_due_tasks(SQLite::Database& db, const RunnableKinds& kinds,
                                                     db::UtcTime now);

}  // namespace tidewharf::core::scheduler
