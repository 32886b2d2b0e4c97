/*
 * Runs the completion functions against a freshly migrated temporary database. Four runs start as
 * 'running', each is finished by its own call and then once more by the shutdown call, and the
 * stored row must still show the first outcome.
 */
#include "daemon/task_run_completion.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <functional>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

struct RunRow {
  std::string status;
  std::optional<std::string> message;
  // Only whether finished_at is set, because the calls use the default system clock and its value
  // cannot be predicted.
  bool finished;
};

RunRow row(core::db::DbWorker& db, const std::string& id) {
  return db.run_blocking([id](SQLite::Database& c) {
    SQLite::Statement q(c, "SELECT status, message, finished_at IS NOT NULL FROM task_runs WHERE id = ?1");
    q.bind(1, id);
    q.executeStep();
    return RunRow{q.getColumn(0).getString(),
                  q.getColumn(1).isNull() ? std::nullopt : std::optional(q.getColumn(1).getString()),
                  q.getColumn(2).getInt() != 0};
  });
}

TEST(TaskRunCompletion, EachOperationRecordsItsOutcomeOnceOnly) {
  testing::TempDir dir("tw-runs");
  const auto path = dir / "tidewharf.db";
  core::db::run_db_migrations(path);
  core::db::DbWorker db(path);
  db.run_blocking([](SQLite::Database& c) {
    c.exec("INSERT INTO tasks (id, kind, schedule_json, config_json) VALUES ('t', 'auto_prune', '{}', '{}')");
    for (const char* id : {"a", "b", "c", "d"}) {
      c.exec(std::string("INSERT INTO task_runs (id, task_id, started_at, status) VALUES ('") + id +
             "', 't', '2026-01-01 00:00:00', 'running')");
    }
  });

  struct Case {
    std::string id;
    // An awaitable runs once and must be moved to be run, which a const case would not allow, so
    // each case holds a function that makes it.
    std::function<boost::asio::awaitable<void>()> finish;
    RunRow expected;
  };
  const Case cases[] = {
      {"a", [&] { return finish_run_with_result(db, "a", "success", std::nullopt); }, {"success", std::nullopt, true}},
      {"b", [&] { return finish_run_with_result(db, "b", "error", "boom"); }, {"error", "boom", true}},
      {"c", [&] { return finish_run_without_handler(db, "c"); }, {"error", "no handler registered", true}},
      {"d", [&] { return fail_run_on_shutdown_grace(db, "d"); }, {"error", "shutdown grace expired", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    testing::run_async(c.finish());
    // A later completion of the same run changes nothing.
    testing::run_async(fail_run_on_shutdown_grace(db, c.id));
    // For "a" the second call offers "error", yet the row must still read "success" with no
    // message. For "d" both calls carry the same outcome.
    const auto got = row(db, c.id);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.message, c.expected.message);
    EXPECT_TRUE(got.finished);
  }
  // An unknown run is no error either.
  testing::run_async(finish_run_without_handler(db, "nobody"));
}

}  // namespace
}  // namespace tidewharf::daemon
