#include "core/scheduler/task_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <limits>

#include "core/db/timestamp.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/scheduler/cron.hpp"
#include "core/scheduler/sqlite_call.hpp"
#include "json/error.hpp"

namespace tidewharf::core::scheduler {
namespace {

using db::UtcTime;

struct KindNames {
  ipc::TaskKind kind;
  std::string_view wire;
  std::string_view message;
};
constexpr KindNames kKindNames[] = {
    {ipc::TaskKind::StatsAggregation, "stats_aggregation", "StatsAggregation"},
    {ipc::TaskKind::StatsRetentionPrune, "stats_retention_prune", "StatsRetentionPrune"},
    {ipc::TaskKind::ImageUpgradeCheck, "image_upgrade_check", "ImageUpgradeCheck"},
    {ipc::TaskKind::AutoBackup, "auto_backup", "AutoBackup"},
    {ipc::TaskKind::AutoPrune, "auto_prune", "AutoPrune"},
};

const KindNames& names_of(ipc::TaskKind kind) {
  for (const auto& n : kKindNames) {
    if (n.kind == kind) return n;
  }
  return kKindNames[0];
}

ipc::TaskKind kind_from_wire(const std::string& raw) {
  for (const auto& n : kKindNames) {
    if (n.wire == raw) return n.kind;
  }
  throw SchedulerError::invalid_task_kind(raw);
}

std::string text_column(SQLite::Statement& q, int index) {
  const auto column = q.getColumn(index);
  if (!column.isText()) throw SchedulerError::sqlite(db::SqliteError::column_type(column.getName(), "text"));
  return column.getString();
}

std::optional<std::string> nullable_text_column(SQLite::Statement& q, int index) {
  if (q.getColumn(index).isNull()) return std::nullopt;
  return text_column(q, index);
}

bool bool_column(SQLite::Statement& q, int index) {
  const auto column = q.getColumn(index);
  if (!column.isInteger()) throw SchedulerError::sqlite(db::SqliteError::column_type(column.getName(), "integer"));
  return column.getInt64() != 0;
}

std::optional<std::string> served_time(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return db::format_rfc3339_utc_z(db::parse_timestamp_column(*stored));
}

std::optional<UtcTime> plus_seconds(UtcTime base, std::int64_t seconds) {
  const __int128 sum =
      static_cast<__int128>(base.time_since_epoch().count()) + static_cast<__int128>(seconds) * 1'000'000'000;
  if (sum > std::numeric_limits<std::int64_t>::max() || sum < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return UtcTime{std::chrono::nanoseconds{static_cast<std::int64_t>(sum)}};
}

std::optional<UtcTime> next_run_after(const ipc::TaskSchedule& schedule, UtcTime base) {
  if (const auto* seconds = std::get_if<std::int64_t>(&schedule.value)) return plus_seconds(base, *seconds);
  try {
    return CronSchedule::parse(std::get<std::string>(schedule.value)).next_after(base);
  } catch (const CronParseError&) {
    // An expression stored before it stopped parsing shows no next run
    // rather than failing the whole listing.
    return std::nullopt;
  }
}

ipc::SchedulerTaskRecord decode_task_row(SQLite::Statement& q) {
  ipc::SchedulerTaskRecord r;
  r.id = text_column(q, 0);
  r.kind = kind_from_wire(text_column(q, 1));
  const std::string schedule_json = text_column(q, 2);
  try {
    r.schedule = json::read_text<ipc::TaskSchedule>(schedule_json);
  } catch (const json::Error& e) {
    throw SchedulerError::decode("schedule_json", e.what());
  }
  r.enabled = bool_column(q, 3);
  r.config_json = text_column(q, 4);
  const UtcTime created_at = db::parse_timestamp_column(text_column(q, 5));
  const auto started = nullable_text_column(q, 6);
  const std::optional<UtcTime> started_at =
      started ? std::optional(db::parse_timestamp_column(*started)) : std::nullopt;
  r.last_run_finished_at = served_time(nullable_text_column(q, 7));
  r.last_run_status = nullable_text_column(q, 8);
  r.last_run_message = nullable_text_column(q, 9);
  r.is_running = bool_column(q, 10);
  if (started_at) r.last_run_started_at = db::format_rfc3339_utc_z(*started_at);
  if (!r.is_running) {
    const auto next = next_run_after(r.schedule, started_at.value_or(created_at));
    if (next) r.next_run_at = db::format_rfc3339_utc_z(*next);
  }
  return r;
}

}  // namespace

std::string_view task_kind_as_str(ipc::TaskKind kind) { return names_of(kind).wire; }

std::string_view task_kind_message_name(ipc::TaskKind kind) { return names_of(kind).message; }

void validate_task_schedule(const ipc::TaskSchedule& schedule) {
  if (const auto* seconds = std::get_if<std::int64_t>(&schedule.value)) {
    if (*seconds <= 0) {
      throw SchedulerError::invalid_schedule("interval_seconds must be positive, got " + std::to_string(*seconds));
    }
    return;
  }
  const auto& expression = std::get<std::string>(schedule.value);
  try {
    CronSchedule::parse(expression);
  } catch (const CronParseError& e) {
    throw SchedulerError::invalid_schedule("cron parse failed for '" + expression + "': " + e.what());
  }
}

std::vector<ipc::SchedulerTaskRecord> list_tasks(SQLite::Database& db) {
  return sqlite_call([&] {
    SQLite::Statement q(db,
                        "SELECT t.id, t.kind, t.schedule_json, t.enabled, t.config_json, t.created_at, "
                        "(SELECT tr.started_at FROM task_runs tr WHERE tr.task_id = t.id "
                        "ORDER BY tr.started_at DESC LIMIT 1) AS latest_started_at, "
                        "(SELECT tr.finished_at FROM task_runs tr WHERE tr.task_id = t.id "
                        "ORDER BY tr.started_at DESC LIMIT 1) AS latest_finished_at, "
                        "(SELECT tr.status FROM task_runs tr WHERE tr.task_id = t.id "
                        "ORDER BY tr.started_at DESC LIMIT 1) AS latest_status, "
                        "(SELECT tr.message FROM task_runs tr WHERE tr.task_id = t.id "
                        "ORDER BY tr.started_at DESC LIMIT 1) AS latest_message, "
                        "EXISTS (SELECT 1 FROM task_runs tr WHERE tr.task_id = t.id AND tr.finished_at IS NULL) "
                        "AS has_unfinished_run "
                        "FROM tasks t ORDER BY t.created_at DESC");
    std::vector<ipc::SchedulerTaskRecord> tasks;
    while (q.executeStep()) tasks.push_back(decode_task_row(q));
    return tasks;
  });
}

ipc::SchedulerTaskRecord get_task(SQLite::Database& db, const std::string& id) {
  for (auto& task : list_tasks(db)) {
    if (task.id == id) return std::move(task);
  }
  throw SchedulerError::not_found(id);
}

ipc::SchedulerTaskRecord upsert_task(SQLite::Database& db, const ipc::UpsertSchedulerTaskInput& input) {
  validate_task_schedule(input.schedule);
  const std::string id = input.id.value_or(host_resolver::random_uuid_v4());
  const std::string schedule_json = json::to_text(input.schedule);
  sqlite_call([&] {
    SQLite::Statement q(db,
                        "INSERT INTO tasks (id, kind, schedule_json, enabled, config_json, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, CURRENT_TIMESTAMP) "
                        "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, schedule_json = excluded.schedule_json, "
                        "enabled = excluded.enabled, config_json = excluded.config_json, "
                        "updated_at = CURRENT_TIMESTAMP");
    q.bind(1, id);
    q.bind(2, std::string(task_kind_as_str(input.kind)));
    q.bind(3, schedule_json);
    q.bind(4, input.enabled ? 1 : 0);
    q.bind(5, input.config_json);
    q.exec();
  });
  return get_task(db, id);
}

void set_task_enabled(SQLite::Database& db, const std::string& id, bool enabled) {
  const int changed = sqlite_call([&] {
    SQLite::Statement q(db, "UPDATE tasks SET enabled = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2");
    q.bind(1, enabled ? 1 : 0);
    q.bind(2, id);
    return q.exec();
  });
  if (changed == 0) throw SchedulerError::not_found(id);
}

std::vector<ipc::TaskRunRecord> list_task_runs(SQLite::Database& db, const std::string& task_id,
                                               std::optional<std::uint32_t> limit) {
  return sqlite_call([&] {
    SQLite::Statement q(db,
                        "SELECT id, task_id, started_at, finished_at, status, message FROM task_runs "
                        "WHERE task_id = ?1 ORDER BY started_at DESC LIMIT ?2");
    q.bind(1, task_id);
    q.bind(2, static_cast<std::int64_t>(limit.value_or(kDefaultRunListLimit)));
    std::vector<ipc::TaskRunRecord> runs;
    while (q.executeStep()) {
      ipc::TaskRunRecord r;
      r.id = text_column(q, 0);
      r.task_id = text_column(q, 1);
      r.started_at = db::format_rfc3339_utc_z(db::parse_timestamp_column(text_column(q, 2)));
      r.finished_at = served_time(nullable_text_column(q, 3));
      r.status = text_column(q, 4);
      r.message = nullable_text_column(q, 5);
      runs.push_back(std::move(r));
    }
    return runs;
  });
}

}  // namespace tidewharf::core::scheduler
