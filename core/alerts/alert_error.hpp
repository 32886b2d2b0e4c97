#pragma once

#include <exception>
#include <string>
#include <variant>

#include "core/db/sqlite_error.hpp"
#include "core/engine/engine_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::alerts {

// The failure of the alert service: its rules, their events and their
// delivery. Each variant keeps its cause whole.
class AlertError : public std::exception {
 public:
  enum class Kind { Db, Json, Validation, NotFound, BuiltinProtected, HostResolve, DockerEvents, Other };

  struct HostResolveInfo {
    std::string host_id;
    host_resolver::HostResolveError source;
  };
  struct DockerEventsInfo {
    std::string host_id;
    engine::EngineError source;
  };

  static AlertError db(db::SqliteError error);
  // A JSON reading or writing failure, by its message.
  static AlertError json(std::string message);
  static AlertError validation(std::string text);
  static AlertError not_found(std::string rule_id);
  static AlertError builtin_protected(std::string rule_id);
  static AlertError host_resolve(std::string host_id, host_resolver::HostResolveError source);
  static AlertError docker_events(std::string host_id, engine::EngineError source);
  static AlertError other(std::string text);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }

  // The text of Json, Validation, Other; the rule id of NotFound and
  // BuiltinProtected.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const db::SqliteError* sqlite() const { return std::get_if<db::SqliteError>(&payload_); }
  const HostResolveInfo* host_resolve_info() const { return std::get_if<HostResolveInfo>(&payload_); }
  const DockerEventsInfo* docker_events_info() const { return std::get_if<DockerEventsInfo>(&payload_); }

  // The variant and what it carries, e.g. NotFound("r1") or
  // HostResolve { host_id: "h", source: Other("x") }.
  std::string diagnostic() const;

 private:
  using Payload = std::variant<std::string, db::SqliteError, HostResolveInfo, DockerEventsInfo>;
  AlertError(Kind kind, Payload payload, std::string display);

  Kind kind_;
  Payload payload_;
  std::string display_;
};

// The answer of an alert method: Validation 400 "alert_rule_invalid" with
// the message alone, NotFound 404, BuiltinProtected 409, Db, Json,
// HostResolve and DockerEvents 500 with their codes; Other the general error
// with its text alone.
rpc::RpcDispatchError alert_error_to_api_error(const AlertError& e);

}  // namespace tidewharf::core::alerts
