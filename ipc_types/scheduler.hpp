#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// scheduler_list takes no parameters; its body is null.
struct ListSchedulerTasksParams {};

// The background task a scheduler entry runs.
enum class TaskKind { StatsAggregation, StatsRetentionPrune, ImageUpgradeCheck, AutoBackup, AutoPrune };

// When a task runs: a cron expression, or a fixed interval in seconds. The
// reader takes any interval; the scheduler store refuses one that is not
// positive.
struct TaskSchedule {
  enum class Kind { Cron, IntervalSeconds };

  std::variant<std::string, std::int64_t> value;

  static TaskSchedule cron(std::string expression) { return {std::move(expression)}; }
  static TaskSchedule interval_seconds(std::int64_t seconds) { return {seconds}; }
  Kind kind() const { return value.index() == 0 ? Kind::Cron : Kind::IntervalSeconds; }

  friend bool operator==(const TaskSchedule&, const TaskSchedule&) = default;
};

// A task to insert (no id) or update.
struct UpsertSchedulerTaskInput {
  std::optional<std::string> id;
  TaskKind kind = TaskKind::StatsAggregation;
  TaskSchedule schedule;
  bool enabled = false;
  std::string config_json;

  friend bool operator==(const UpsertSchedulerTaskInput&, const UpsertSchedulerTaskInput&) = default;
};

struct UpsertSchedulerTaskParams {
  UpsertSchedulerTaskInput input;

  friend bool operator==(const UpsertSchedulerTaskParams&, const UpsertSchedulerTaskParams&) = default;
};

struct SetSchedulerTaskEnabledParams {
  std::string task_id;
  bool enabled = false;

  friend bool operator==(const SetSchedulerTaskEnabledParams&, const SetSchedulerTaskEnabledParams&) = default;
};

struct RunSchedulerTaskNowParams {
  std::string task_id;

  friend bool operator==(const RunSchedulerTaskNowParams&, const RunSchedulerTaskNowParams&) = default;
};

struct ListSchedulerTaskRunsParams {
  std::string task_id;
  std::optional<std::uint32_t> limit;

  friend bool operator==(const ListSchedulerTaskRunsParams&, const ListSchedulerTaskRunsParams&) = default;
};

// One task as served, with the members computed from its runs. Times are
// RFC 3339 in UTC ending in "Z".
struct SchedulerTaskRecord {
  std::string id;
  TaskKind kind = TaskKind::StatsAggregation;
  TaskSchedule schedule;
  bool enabled = false;
  std::string config_json;
  std::optional<std::string> next_run_at;
  bool is_running = false;
  std::optional<std::string> last_run_started_at;
  std::optional<std::string> last_run_finished_at;
  std::optional<std::string> last_run_status;
  std::optional<std::string> last_run_message;

  friend bool operator==(const SchedulerTaskRecord&, const SchedulerTaskRecord&) = default;
};

// One run of a task; finished_at is none while the run is open.
struct TaskRunRecord {
  std::string id;
  std::string task_id;
  std::string started_at;
  std::optional<std::string> finished_at;
  std::string status;
  std::optional<std::string> message;

  friend bool operator==(const TaskRunRecord&, const TaskRunRecord&) = default;
};

struct RunSchedulerTaskNowResult {
  std::string run_id;

  friend bool operator==(const RunSchedulerTaskNowResult&, const RunSchedulerTaskNowResult&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListSchedulerTasksParams> = unit_record_def<ipc::ListSchedulerTasksParams>(
    "ListSchedulerTasksParams")
    .describe("Params for `list_scheduler_tasks` (unit-shaped — no inputs).\n\nReturns `Vec<SchedulerTaskRecord>`.");

template <>
inline constexpr auto enumeration<ipc::TaskKind> =
    enum_values<ipc::TaskKind>("TaskKind", "stats_aggregation", "stats_retention_prune", "image_upgrade_check",
                               "auto_backup", "auto_prune")
        .describe("Kinds of background tasks the scheduler can run.\n\n`Hash` derive is required because the worker "
                  "stores runnable kinds in a `HashSet<TaskKind>` for O(1) dispatch lookup.");

template <>
inline constexpr auto enumeration<ipc::TaskSchedule> =
    adjacently_tagged("TaskSchedule", "kind", "value", &ipc::TaskSchedule::value, "cron", "interval_seconds")
        .describe("Schedule shape — either a cron expression or a fixed interval in seconds.\n\nTagged externally as "
                  "`{ \"kind\": \"cron\", \"value\": \"0 0 * * *\" }` / `{ \"kind\": \"interval_seconds\", \"value\": "
                  "300 }` to match the existing frontend wire format (see `src/lib/command/scheduler`).");

template <>
inline constexpr auto record<ipc::UpsertSchedulerTaskInput> = record_def<ipc::UpsertSchedulerTaskInput>(
    "UpsertSchedulerTaskInput", field("id", &ipc::UpsertSchedulerTaskInput::id),
    field("kind", &ipc::UpsertSchedulerTaskInput::kind), field("schedule", &ipc::UpsertSchedulerTaskInput::schedule),
    field("enabled", &ipc::UpsertSchedulerTaskInput::enabled),
    field("configJson", &ipc::UpsertSchedulerTaskInput::config_json))
        .describe("Input payload for `upsert_scheduler_task` — `id == None` means insert, `id == Some(_)` means "
                  "update by id.");

template <>
inline constexpr auto record<ipc::UpsertSchedulerTaskParams> = record_def<ipc::UpsertSchedulerTaskParams>(
    "UpsertSchedulerTaskParams", field("input", &ipc::UpsertSchedulerTaskParams::input))
        .describe("Params for `upsert_scheduler_task`. Returns `SchedulerTaskRecord`.");

template <>
inline constexpr auto record<ipc::SetSchedulerTaskEnabledParams> = record_def<ipc::SetSchedulerTaskEnabledParams>(
    "SetSchedulerTaskEnabledParams", field("taskId", &ipc::SetSchedulerTaskEnabledParams::task_id),
    field("enabled", &ipc::SetSchedulerTaskEnabledParams::enabled))
        .describe("Params for `set_scheduler_task_enabled`. Returns `()`.");

template <>
inline constexpr auto record<ipc::RunSchedulerTaskNowParams> = record_def<ipc::RunSchedulerTaskNowParams>(
    "RunSchedulerTaskNowParams", field("taskId", &ipc::RunSchedulerTaskNowParams::task_id))
        .describe("Params for `run_scheduler_task_now`.");

template <>
inline constexpr auto record<ipc::ListSchedulerTaskRunsParams> = record_def<ipc::ListSchedulerTaskRunsParams>(
    "ListSchedulerTaskRunsParams", field("taskId", &ipc::ListSchedulerTaskRunsParams::task_id),
    field("limit", &ipc::ListSchedulerTaskRunsParams::limit))
        .describe("Params for `list_scheduler_task_runs`. Returns `Vec<TaskRunRecord>`.");

template <>
inline constexpr auto record<ipc::SchedulerTaskRecord> = record_def<ipc::SchedulerTaskRecord>(
    "SchedulerTaskRecord", field("id", &ipc::SchedulerTaskRecord::id), field("kind", &ipc::SchedulerTaskRecord::kind),
    field("schedule", &ipc::SchedulerTaskRecord::schedule), field("enabled", &ipc::SchedulerTaskRecord::enabled),
    field("configJson", &ipc::SchedulerTaskRecord::config_json),
    field("nextRunAt", &ipc::SchedulerTaskRecord::next_run_at),
    field("isRunning", &ipc::SchedulerTaskRecord::is_running),
    field("lastRunStartedAt", &ipc::SchedulerTaskRecord::last_run_started_at),
    field("lastRunFinishedAt", &ipc::SchedulerTaskRecord::last_run_finished_at),
    field("lastRunStatus", &ipc::SchedulerTaskRecord::last_run_status),
    field("lastRunMessage", &ipc::SchedulerTaskRecord::last_run_message))
        .describe("One scheduled task with its next run and the outcome of its latest run.");

template <>
inline constexpr auto record<ipc::TaskRunRecord> = record_def<ipc::TaskRunRecord>(
    "TaskRunRecord", field("id", &ipc::TaskRunRecord::id), field("taskId", &ipc::TaskRunRecord::task_id),
    field("startedAt", &ipc::TaskRunRecord::started_at), field("finishedAt", &ipc::TaskRunRecord::finished_at),
    field("status", &ipc::TaskRunRecord::status), field("message", &ipc::TaskRunRecord::message))
        .describe("One run of a scheduled task; `finishedAt` is null while it runs.");

template <>
inline constexpr auto record<ipc::RunSchedulerTaskNowResult> = record_def<ipc::RunSchedulerTaskNowResult>(
    "RunSchedulerTaskNowResult", field("runId", &ipc::RunSchedulerTaskNowResult::run_id))
        .describe("The run that `run_scheduler_task_now` started.");

// Compiled once, in scheduler.cpp.
#define TIDEWHARF_IPC_TYPES_SCHEDULER_RECORDS(X) \
  X(ipc::UpsertSchedulerTaskInput) \
  X(ipc::UpsertSchedulerTaskParams) \
  X(ipc::SetSchedulerTaskEnabledParams) \
  X(ipc::RunSchedulerTaskNowParams) \
  X(ipc::ListSchedulerTaskRunsParams) \
  X(ipc::SchedulerTaskRecord) \
  X(ipc::TaskRunRecord) \
  X(ipc::RunSchedulerTaskNowResult)
#define TIDEWHARF_IPC_TYPES_SCHEDULER_VARIANTS(X) \
  X(ipc::TaskSchedule)
TIDEWHARF_IPC_TYPES_SCHEDULER_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_SCHEDULER_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
