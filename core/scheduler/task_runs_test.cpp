#include "core/scheduler/due_tasks.hpp"
#include "core/scheduler/scheduler_test_support.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "core/scheduler/task_run_start.hpp"
#include "core/scheduler/task_store.hpp"

namespace tidewharf::core::scheduler {
namespace {

using ipc::TaskKind;
using TaskRuns = SchedulerDb;

const RunnableKinds kHandled{TaskKind::StatsAggregation, TaskKind::StatsRetentionPrune, TaskKind::ImageUpgradeCheck};

TEST_F(TaskRuns, OneOpenRunPerTaskAndTheFirstFinishWins) {
  add_task("t", "stats_aggregation", R"({"kind":"interval_seconds","value":300})", "2026-03-01 10:00:00");
  const auto first = start_task_run(db_, "t", at("2026-03-01T10:05:00.987Z"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ(start_task_run(db_, "t", at("2026-03-01 10:05:01")), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM task_runs"), 1);
  EXPECT_EQ(db_.execAndGet("SELECT started_at || status FROM task_runs").getString(), "2026-03-01 10:05:00running");

  finish_task_run(db_, *first, "error", "first", at("2026-03-01 10:06:00"));
  finish_task_run(db_, *first, "success", std::nullopt, at("2026-03-01 10:07:00"));
  finish_task_run(db_, "no-such-run", "success", std::nullopt, at("2026-03-01 10:07:00"));
  const auto runs = list_task_runs(db_, "t", std::nullopt);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "error");
  EXPECT_EQ(runs[0].message, "first");
  EXPECT_EQ(runs[0].finished_at, "2026-03-01T10:06:00Z");

  EXPECT_TRUE(start_task_run(db_, "t", at("2026-03-01 10:08:00")));
  // No task: the foreign key refuses the run, and no transaction stays open.
  SchedulerError::Kind kind{};
  scheduler_failure([&] { start_task_run(db_, "ghost", at("2026-03-01 10:08:00")); }, &kind);
  EXPECT_EQ(kind, SchedulerError::Kind::Sqlite);
  EXPECT_EQ(start_task_run(db_, "t", at("2026-03-01 10:09:00")), std::nullopt);
}

TEST_F(TaskRuns, CountsEnabledTasksOfRunnableKinds) {
  add_task("a", "stats_aggregation", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00");
  add_task("b", "image_upgrade_check", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00", false);
  add_task("c", "auto_backup", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00");
  add_task("d", "auto_prune", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00");
  add_run("open", "a", "2026-03-01 10:00:01", nullptr, "running");
  EXPECT_EQ(count_runnable_tasks(db_, {}), 0);
  EXPECT_EQ(count_runnable_tasks(db_, kHandled), 1);
}

TEST_F(TaskRuns, DueTasks) {
  add_task("interval", "stats_aggregation", R"({"kind":"interval_seconds","value":300})", "2026-03-01 10:00:00");
  add_task("off", "stats_aggregation", R"({"kind":"interval_seconds","value":1})", "2026-03-01 09:00:00", false);
  add_task("foreign", "auto_prune", R"({"kind":"interval_seconds","value":1})", "2026-03-01 09:00:00");
  add_task("busy", "image_upgrade_check", R"({"kind":"interval_seconds","value":1})", "2026-03-01 09:00:00");
  add_task("never", "stats_retention_prune", R"({"kind":"cron","value":"0 0 0 1 1 * 2025"})", "2026-03-01 08:00:00");
  add_run("open", "busy", "2026-03-01 09:00:01", nullptr, "running");

  auto due_ids = [&](const char* now, const RunnableKinds& kinds = kHandled) {
    std::string ids;
    for (const auto& t : list_due_tasks(db_, kinds, at(now))) ids += t.id + " ";
    return ids;
  };
  EXPECT_EQ(due_ids("2026-03-01 10:04:59"), "never ");
  EXPECT_EQ(due_ids("2026-03-01 10:05:00"), "interval never ");
  EXPECT_EQ(due_ids("2026-03-01 10:05:00", {}), "");
  add_run("done", "interval", "2026-03-01 10:05:02", "2026-03-01 10:05:03", "success");
  EXPECT_EQ(due_ids("2026-03-01 10:10:01"), "never ");
  EXPECT_EQ(due_ids("2026-03-01 10:10:02"), "interval never ");
}

}  // namespace
}  // namespace tidewharf::core::scheduler
