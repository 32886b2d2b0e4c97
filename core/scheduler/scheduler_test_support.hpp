#pragma once

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/db/timestamp.hpp"
#include "core/scheduler/scheduler_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::scheduler {

// A database migrated by the real migrations, its seeded tasks removed so
// each test states the rows it reads.
class SchedulerDb : public ::testing::Test {
 protected:
  SchedulerDb() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {
    db_.exec("DELETE FROM tasks");
  }

  void add_task(const std::string& id, const std::string& kind, const std::string& schedule_json,
                const std::string& created_at, bool enabled = true) {
    SQLite::Statement q(db_,
                        "INSERT INTO tasks (id, kind, schedule_json, enabled, config_json, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, '{}', ?5)");
    q.bind(1, id);
    q.bind(2, kind);
    q.bind(3, schedule_json);
    q.bind(4, enabled ? 1 : 0);
    q.bind(5, created_at);
    q.exec();
  }
  void add_run(const std::string& id, const std::string& task_id, const std::string& started_at,
               const char* finished_at, const std::string& status) {
    SQLite::Statement q(db_,
                        "INSERT INTO task_runs (id, task_id, started_at, finished_at, status) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    q.bind(1, id);
    q.bind(2, task_id);
    q.bind(3, started_at);
    if (finished_at) {
      q.bind(4, finished_at);
    } else {
      q.bind(4);
    }
    q.bind(5, status);
    q.exec();
  }
  std::int64_t count(const std::string& sql) { return db_.execAndGet(sql).getInt64(); }
  static db::UtcTime at(const std::string& text) { return db::parse_timestamp_column(text); }

  testing::TempDir dir_;
  SQLite::Database db_;
};

// The text of the SchedulerError `f` throws, "no error" when it throws none.
template <class F>
std::string scheduler_failure(F&& f, SchedulerError::Kind* kind = nullptr) {
  try {
    f();
  } catch (const SchedulerError& e) {
    if (kind) *kind = e.kind();
    return e.what();
  }
  return "no error";
}

}  // namespace tidewharf::core::scheduler
