#pragma once

#include <exception>
#include <string>
#include <variant>

#include "core/db/sqlite_error.hpp"

namespace tidewharf::core::scheduler {

// The error of the scheduler's storage and dispatch.
class SchedulerError : public std::exception {
 public:
  enum class Kind { NotFound, InvalidSchedule, InvalidTaskKind, AlreadyRunning, Sqlite, Decode };

  struct DecodeInfo {
    std::string field;  // a fixed text: "schedule_json" or "timestamp"
    std::string reason;
  };

  static SchedulerError not_found(std::string id);
  static SchedulerError invalid_schedule(std::string text);
  static SchedulerError invalid_task_kind(std::string raw);
  static SchedulerError already_running(std::string id);
  static SchedulerError sqlite(db::SqliteError e);
  static SchedulerError decode(std::string field, std::string reason);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }

  // The id, schedule text or raw kind of the variants that carry one text.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const db::SqliteError* sqlite_error() const { return std::get_if<db::SqliteError>(&payload_); }
  const DecodeInfo* decode_info() const { return std::get_if<DecodeInfo>(&payload_); }

 private:
  using Payload = std::variant<std::string, db::SqliteError, DecodeInfo>;
  SchedulerError(Kind kind, Payload payload, std::string display);

  Kind kind_;
  Payload payload_;
  std::string display_;
};

}  // namespace tidewharf::core::scheduler
