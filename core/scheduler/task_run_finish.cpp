#include "core/scheduler/task_run_finish.hpp"

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <string>

#include "core/scheduler/sqlite_call.hpp"

namespace tidewharf::core::scheduler {

db::UtcTime system_utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void finish_task_run(SQLite::Database& db, std::string_view run_id, std::string_view status,
                     std::optional<std::string_view> message, db::UtcTime finished_at) {
  sqlite_call([&] {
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
  });
}

std::int64_t close_open_runs(SQLite::Database& db, std::string_view message, db::UtcTime finished_at) {
  return sqlite_call([&] {
    SQLite::Statement update(db,
                             "UPDATE task_runs SET finished_at = ?1, status = 'error', message = ?2 "
                             "WHERE finished_at IS NULL");
    update.bind(1, db::format_sqlite_utc(finished_at));
    update.bind(2, std::string(message));
    return static_cast<std::int64_t>(update.exec());
  });
}

}  // namespace tidewharf::core::scheduler
