#include "core/scheduler/task_store.hpp"

#include "core/scheduler/scheduler_test_support.hpp"
#include "json/record.hpp"

namespace tidewharf::core::scheduler {
namespace {

using ipc::TaskKind;
using ipc::TaskSchedule;

ipc::UpsertSchedulerTaskInput store_input(TaskSchedule schedule, std::optional<std::string> id = std::nullopt) {
  ipc::UpsertSchedulerTaskInput in;
  in.id = std::move(id);
  in.kind = TaskKind::AutoBackup;
  in.schedule = std::move(schedule);
  in.enabled = true;
  in.config_json = "not json {";
  return in;
}

using TaskStore = SchedulerDb;

TEST_F(TaskStore, ComputedMembersFollowTheRuns) {
  EXPECT_TRUE(list_tasks(db_).empty());
  add_task("never", "stats_aggregation", R"({"kind":"interval_seconds","value":300})", "2026-03-01 10:00:00");
  add_task("ran", "stats_retention_prune", R"({"kind":"interval_seconds","value":300})", "2026-03-01 09:00:00");
  add_task("open", "image_upgrade_check", R"({"kind":"cron","value":"0 0 3 * * *"})", "2026-03-01 08:00:00", false);
  add_task("cron", "auto_prune", R"({"kind":"cron","value":"0 0 3 * * *"})", "2026-03-01 07:00:00", false);
  add_task("stale", "auto_prune", R"({"kind":"cron","value":"0 0 * * *"})", "2026-03-01 06:00:00");
  add_run("r1", "ran", "2026-03-01 10:05:02", "2026-03-01 10:05:03", "error");
  db_.exec("UPDATE task_runs SET message = 'boom' WHERE id = 'r1'");
  add_run("r0", "ran", "2026-03-01 10:00:00", "2026-03-01 10:00:01", "success");
  add_run("r2", "open", "2026-03-01 10:06:00", nullptr, "running");

  const auto tasks = list_tasks(db_);
  ASSERT_EQ(tasks.size(), 5u);
  EXPECT_EQ(json::to_text(tasks[0]),
            R"({"id":"never","kind":"stats_aggregation","schedule":{"kind":"interval_seconds","value":300},)"
            R"("enabled":true,"configJson":"{}","nextRunAt":"2026-03-01T10:05:00Z","isRunning":false,)"
            R"("lastRunStartedAt":null,"lastRunFinishedAt":null,"lastRunStatus":null,"lastRunMessage":null})");
  EXPECT_EQ(json::to_text(tasks[1]),
            R"({"id":"ran","kind":"stats_retention_prune","schedule":{"kind":"interval_seconds","value":300},)"
            R"("enabled":true,"configJson":"{}","nextRunAt":"2026-03-01T10:10:02Z","isRunning":false,)"
            R"("lastRunStartedAt":"2026-03-01T10:05:02Z","lastRunFinishedAt":"2026-03-01T10:05:03Z",)"
            R"("lastRunStatus":"error","lastRunMessage":"boom"})");
  EXPECT_TRUE(tasks[2].is_running);
  EXPECT_EQ(tasks[2].next_run_at, std::nullopt);
  EXPECT_EQ(tasks[2].last_run_status, "running");
  // Disabled, the cron task still shows its next run.
  EXPECT_EQ(tasks[3].next_run_at, "2026-03-02T03:00:00Z");
  // A stored expression that no longer parses shows no next run.
  EXPECT_EQ(tasks[4].next_run_at, std::nullopt);
  EXPECT_EQ(get_task(db_, "cron").id, "cron");
}

TEST_F(TaskStore, IntervalPastTheTimeRangeHasNoNextRun) {
  add_task("far", "stats_aggregation", R"({"kind":"interval_seconds","value":9223372036854775807})",
           "2026-03-01 10:00:00");
  EXPECT_EQ(get_task(db_, "far").next_run_at, std::nullopt);
}

TEST_F(TaskStore, UndecodableRowsFailTheListing) {
  struct Case {
    const char* kind;
    const char* schedule;
    const char* created_at;
    SchedulerError::Kind error;
    const char* message;
  };
  const Case cases[] = {
      {"nightly", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00", SchedulerError::Kind::InvalidTaskKind,
       "invalid task kind: nightly"},
      {"auto_prune", "{}", "2026-03-01 10:00:00", SchedulerError::Kind::Decode,
       "decode schedule_json: missing field `kind` at line 1 column 2"},
      {"auto_prune", R"({"kind":"interval_seconds","value":1})", "yesterday", SchedulerError::Kind::Decode, nullptr},
  };
  for (const auto& c : cases) {
    db_.exec("DELETE FROM tasks");
    add_task("bad", c.kind, c.schedule, c.created_at);
    SchedulerError::Kind kind{};
    const std::string listed = scheduler_failure([&] { list_tasks(db_); }, &kind);
    EXPECT_EQ(kind, c.error) << listed;
    if (c.message) EXPECT_EQ(listed, c.message);
    EXPECT_EQ(scheduler_failure([&] { get_task(db_, "bad"); }), listed);
  }
}

TEST_F(TaskStore, ValidatesSchedules) {
  struct Case {
    TaskSchedule schedule;
    const char* message;
  };
  const Case cases[] = {
      {TaskSchedule::interval_seconds(0), "interval_seconds must be positive, got 0"},
      {TaskSchedule::interval_seconds(-5), "interval_seconds must be positive, got -5"},
      {TaskSchedule::interval_seconds(1), "no error"},
      {TaskSchedule::cron("0 0 * * *"),
       "cron parse failed for '0 0 * * *': expected 6 or 7 fields (seconds first), got 5"},
      {TaskSchedule::cron("0 0 3 * * *"), "no error"},
  };
  // The refusal's own text, which clients are shown as is.
  auto refusal = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const SchedulerError& e) {
      EXPECT_EQ(e.kind(), SchedulerError::Kind::InvalidSchedule);
      return e.text() ? *e.text() : "no text";
    }
    return "no error";
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { validate_task_schedule(c.schedule); }), c.message);
    if (std::string(c.message) != "no error") {
      EXPECT_EQ(refusal([&] { upsert_task(db_, store_input(c.schedule)); }), c.message);
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);
}

TEST_F(TaskStore, UpsertInsertsReplacesAndKeepsCreatedAt) {
  const auto fresh = upsert_task(db_, store_input(TaskSchedule::interval_seconds(60)));
  EXPECT_EQ(fresh.id.size(), 36u);
  EXPECT_EQ(fresh.config_json, "not json {");
  EXPECT_EQ(db_.execAndGet("SELECT schedule_json FROM tasks").getString(), R"({"kind":"interval_seconds","value":60})");

  add_task("old", "auto_prune", R"({"kind":"interval_seconds","value":1})", "2020-01-01 00:00:00", false);
  auto replace = store_input(TaskSchedule::cron("@daily"), "old");
  replace.kind = TaskKind::ImageUpgradeCheck;
  const auto replaced = upsert_task(db_, replace);
  EXPECT_EQ(replaced.kind, TaskKind::ImageUpgradeCheck);
  EXPECT_EQ(replaced.schedule, TaskSchedule::cron("@daily"));
  EXPECT_TRUE(replaced.enabled);
  EXPECT_EQ(replaced.next_run_at, "2020-01-02T00:00:00Z");
  EXPECT_EQ(list_tasks(db_).back().id, "old");

  EXPECT_EQ(upsert_task(db_, store_input(TaskSchedule::interval_seconds(5), "chosen")).id, "chosen");
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 3);
}

TEST_F(TaskStore, SetEnabledTouchesOnlyExistingRows) {
  add_task("t", "auto_prune", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00");
  set_task_enabled(db_, "t", false);
  EXPECT_FALSE(get_task(db_, "t").enabled);
  SchedulerError::Kind kind{};
  EXPECT_EQ(scheduler_failure([&] { set_task_enabled(db_, "missing", true); }, &kind), "task not found: missing");
  EXPECT_EQ(kind, SchedulerError::Kind::NotFound);
  EXPECT_EQ(scheduler_failure([&] { get_task(db_, "missing"); }), "task not found: missing");
}

TEST_F(TaskStore, ListsRunsNewestFirstWithinTheLimit) {
  add_task("t", "auto_prune", R"({"kind":"interval_seconds","value":1})", "2026-03-01 10:00:00");
  for (int i = 0; i < 25; ++i) {
    char started[32];
    std::snprintf(started, sizeof started, "2026-03-01 11:%02d:00", i);
    add_run("r" + std::to_string(i), "t", started, started, "success");
  }
  const auto runs = list_task_runs(db_, "t", std::nullopt);
  ASSERT_EQ(runs.size(), 20u);
  EXPECT_EQ(json::to_text(runs[0]),
            R"({"id":"r24","taskId":"t","startedAt":"2026-03-01T11:24:00Z","finishedAt":"2026-03-01T11:24:00Z",)"
            R"("status":"success","message":null})");
  EXPECT_EQ(list_task_runs(db_, "t", 1).size(), 1u);
  EXPECT_TRUE(list_task_runs(db_, "t", 0).empty());
  EXPECT_TRUE(list_task_runs(db_, "nobody", std::nullopt).empty());
}

}  // namespace
}  // namespace tidewharf::core::scheduler
