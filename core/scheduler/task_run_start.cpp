#include "core/scheduler/task_run_start.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/db_error.hpp"
#include "core/db/sqlite_step.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::scheduler {

std::optional<std::string> start_task_run(SQLite::Database& db, const std::string& task_id,
                                          db::UtcTime started_at) {
  const std::string run_id = host_resolver::random_uuid_v4();
  const std::string started = db::format_sqlite_utc(started_at);
  try {
    db::sqlite_step([&] { db.exec("BEGIN DEFERRED; END; BEGIN IMMEDIATE;"); });
    const int inserted = db::in_transaction(db, [&] {
      return db::sqlite_step([&] {
        SQLite::Statement insert(db,
                                 "INSERT INTO task_runs (id, task_id, started_at, status) "
                                 "SELECT ?1, ?2, ?3, 'running' "
                                 "WHERE NOT EXISTS ("
                                 "SELECT 1 FROM task_runs "
                                 "WHERE task_id = ?2 AND finished_at IS NULL"
                                 ")");
        insert.bind(1, run_id);
        insert.bind(2, task_id);
        insert.bind(3, started);
        return insert.exec();
      });
    });
    if (inserted == 1) return run_id;
    return std::nullopt;
  } catch (const db::DbError& e) {
    throw SchedulerError::sqlite(*e.sqlite_error());
  }
}

}  // namespace tidewharf::core::scheduler
