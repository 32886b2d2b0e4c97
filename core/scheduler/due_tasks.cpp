/*
 * Answers which stored tasks a scheduler able to run the given kinds has to deal with: how many
 * are enabled, and which are due now. The count is made in SQL, the due list by filtering the
 * loaded tasks.
 */
#include "core/scheduler/due_tasks.hpp"

#include <SQLiteCpp/Statement.h>

#include <string>

#include "core/scheduler/sqlite_call.hpp"
#include "core/scheduler/task_store.hpp"

namespace tidewharf::core::scheduler {

std::int64_t count_runnable_tasks(SQLite::Database& db, const RunnableKinds& kinds) {
  if (kinds.empty()) return 0;
  std::string sql = "SELECT COUNT(*) FROM tasks WHERE enabled = 1 AND kind IN (";
  // One placeholder per kind, "?,?,?" for three; the binding loop below must supply as many
  // values.
  for (std::size_t i = 0; i < kinds.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  return sqlite_call([&] {
    SQLite::Statement q(db, sql);
    int index = 1;
    for (const auto kind : kinds) q.bind(index++, std::string(task_kind_as_str(kind)));
    q.executeStep();
    return q.getColumn(0).getInt64();
  });
}

std::vector<ipc::SchedulerTaskRecord> list_due_tasks(SQLite::Database& db, const RunnableKinds& kinds,
                                                     db::UtcTime now) {
  std::vector<ipc::SchedulerTaskRecord> due;
  for (auto& task : list_tasks(db)) {
    if (!task.enabled || !kinds.contains(task.kind) || task.is_running) continue;
    // A task without a next run time counts as due, and so does one set for exactly now.
    if (task.next_run_at && db::parse_timestamp_column(*task.next_run_at) > now) continue;
    due.push_back(std::move(task));
  }
  return due;
}

}  // namespace tidewharf::core::scheduler
