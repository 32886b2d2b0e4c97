#include "core/scheduler/task_run_finish.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "core/scheduler/scheduler_error.hpp"

namespace tidewharf::core::scheduler {

void finish_task_run(SQLite::Database& db, std::string_view run_id, std::string_view status,
                     std::optional<std::string_view> message, db::UtcTime finished_at) {
  try {
    SQLite::Statement update(db,
                             "UPDATE task_runs SET finished_at = ?1, status = ?2, message = ?3 "
                             "WHERE id = ?4 AND finished_at IS NULL");
    update.bind(1, db::format_sqlite_utc(finished_at));
    update.bind(2, std::string(status));
    if (message) {
      update.bind(3, std::string(*message));
    } else {
      update.bind(3);
    }
    update.bind(4, std::string(run_id));
    update.exec();
  } catch (const SQLite::Exception& e) {
    throw SchedulerError::sqlite(db::SqliteError::from(e));
  }
}

}  // namespace tidewharf::core::scheduler
