#include "core/scheduler/scheduler_error.hpp"

#include <utility>

namespace tidewharf::core::scheduler {

SchedulerError::SchedulerError(Kind kind, Payload payload, std::string display)
    : kind_(kind), payload_(std::move(payload)), display_(std::move(display)) {}

SchedulerError SchedulerError::not_found(std::string id) {
  std::string display = "task not found: " + id;
  return {Kind::NotFound, std::move(id), std::move(display)};
}

SchedulerError SchedulerError::invalid_schedule(std::string text) {
  std::string display = "invalid schedule: " + text;
  return {Kind::InvalidSchedule, std::move(text), std::move(display)};
}

SchedulerError SchedulerError::invalid_task_kind(std::string raw) {
  std::string display = "invalid task kind: " + raw;
  return {Kind::InvalidTaskKind, std::move(raw), std::move(display)};
}

SchedulerError SchedulerError::already_running(std::string id) {
  std::string display = "task is currently running: " + id;
  return {Kind::AlreadyRunning, std::move(id), std::move(display)};
}

SchedulerError SchedulerError::sqlite(db::SqliteError e) {
  std::string display = e.message;
  return {Kind::Sqlite, std::move(e), std::move(display)};
}

SchedulerError SchedulerError::decode(std::string field, std::string reason) {
  std::string display = "decode " + field + ": " + reason;
  return {Kind::Decode, DecodeInfo{std::move(field), std::move(reason)}, std::move(display)};
}

}  // namespace tidewharf::core::scheduler
