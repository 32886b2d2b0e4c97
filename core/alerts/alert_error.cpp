/*
 * Builds alert failures and turns them into a diagnostic text or an RPC error. Each factory pairs
 * a kind with the payload alternative that belongs to it and fixes the display text that what()
 * returns later. diagnostic() and alert_error_to_api_error() switch on the kind and dereference
 * the matching accessor without a null check, so that pairing is the rule both depend on. A new
 * kind therefore needs a factory and a case in both switches.
 */
#include "core/alerts/alert_error.hpp"

#include <utility>

#include "core/error/diagnostic.hpp"
#include "json/describe.hpp"

namespace tidewharf::core::alerts {

using json::quoted_text;
using error::diagnostic_struct;
using error::diagnostic_tuple;

// Does not check that the kind fits the payload. It is private, so the factories carry that duty.
AlertError::AlertError(Kind kind, Payload payload, std::string display)
    : kind_(kind), payload_(std::move(payload)), display_(std::move(display)) {}

AlertError AlertError::db(db::SqliteError error) {
  // The text is composed before the error is moved into the payload; in the other order it would
  // read a moved-from message. The other factories keep the same order.
  std::string display = "alert sqlite: " + error.message;
  return {Kind::Db, std::move(error), std::move(display)};
}

AlertError AlertError::json(std::string message) {
  std::string display = "alert json: " + message;
  return {Kind::Json, std::move(message), std::move(display)};
}

AlertError AlertError::validation(std::string text) {
  std::string display = "alert validation: " + text;
  return {Kind::Validation, std::move(text), std::move(display)};
}

AlertError AlertError::not_found(std::string rule_id) {
  // The payload keeps the bare rule id, so "r9" gives the text "alert rule r9 not found" while
  // text() still returns "r9" for callers with their own wording.
  std::string display = "alert rule " + rule_id + " not found";
  return {Kind::NotFound, std::move(rule_id), std::move(display)};
}

AlertError AlertError::builtin_protected(std::string rule_id) {
  std::string display = "alert rule " + rule_id + " is built-in and cannot be modified";
  return {Kind::BuiltinProtected, std::move(rule_id), std::move(display)};
}

AlertError AlertError::host_resolve(std::string host_id, host_resolver::HostResolveError source) {
  // Both arguments are read here and moved on the next line, so the text has to be finished first.
  std::string display = "alert host resolve " + host_id + ": " + source.what();
  return {Kind::HostResolve, HostResolveInfo{std::move(host_id), std::move(source)}, std::move(display)};
}

AlertError AlertError::docker_events(std::string host_id, engine::EngineError source) {
  std::string display = "alert docker events " + host_id + ": " + source.what();
  return {Kind::DockerEvents, DockerEventsInfo{std::move(host_id), std::move(source)}, std::move(display)};
}

AlertError AlertError::other(std::string text) {
  std::string display = "alert error: " + text;
  return {Kind::Other, std::move(text), std::move(display)};
}

std::string AlertError::diagnostic() const {
  switch (kind_) {
    case Kind::Db: {
      // sqlite() is non-null here because db() is the factory that sets Kind::Db, and it stores a
      // SqliteError.
      const auto& e = *sqlite();
      return diagnostic_tuple("Db", diagnostic_struct("SqliteError", {{"code", std::to_string(e.code)},
                                                                      {"extended_code", std::to_string(e.extended_code)},
                                                                      {"message", quoted_text(e.message)}}));
    }
    case Kind::Json: return diagnostic_tuple("Json", quoted_text(*text()));
    case Kind::Validation: return diagnostic_tuple("Validation", quoted_text(*text()));
    case Kind::NotFound: return diagnostic_tuple("NotFound", quoted_text(*text()));
    case Kind::BuiltinProtected: return diagnostic_tuple("BuiltinProtected", quoted_text(*text()));
    case Kind::HostResolve: {
      const auto& h = *host_resolve_info();
      // The source renders itself, so its own structure is nested unquoted inside this one instead
      // of appearing as a quoted string.
      return diagnostic_struct("HostResolve",
                               {{"host_id", quoted_text(h.host_id)}, {"source", h.source.diagnostic()}});
    }
    case Kind::DockerEvents: {
      // The engine error has no rendering of its own beyond its text.
      const auto& d = *docker_events_info();
      return diagnostic_struct("DockerEvents",
                               {{"host_id", quoted_text(d.host_id)}, {"source", quoted_text(d.source.what())}});
    }
    case Kind::Other: return diagnostic_tuple("Other", quoted_text(*text()));
  }
  // Reached when kind_ matches no enumerator. It uses the display text, which exists whatever the
  // payload holds.
  return diagnostic_tuple("Other", quoted_text(display_));
}

rpc::RpcDispatchError alert_error_to_api_error(const AlertError& e) {
  using rpc::RpcDispatchError;
  switch (e.kind()) {
    case AlertError::Kind::Db: return RpcDispatchError::semantic(500, "alert_rule_sqlite_error", e.what());
    case AlertError::Kind::Json: return RpcDispatchError::semantic(500, "alert_rule_decode_failure", e.what());
    // Sends the payload text without the "alert validation: " prefix of what(), so a caller sees
    // just "cooldown must be positive".
    case AlertError::Kind::Validation: return RpcDispatchError::semantic(400, "alert_rule_invalid", *e.text());
    case AlertError::Kind::NotFound:
      // Words the message from the bare id: "r9" becomes "rule r9 not found", without the leading
      // "alert" of what().
      return RpcDispatchError::semantic(404, "alert_rule_not_found", "rule " + *e.text() + " not found");
    case AlertError::Kind::BuiltinProtected:
      return RpcDispatchError::semantic(409, "alert_rule_builtin_protected", "rule " + *e.text() + " is built-in");
    case AlertError::Kind::HostResolve:
    case AlertError::Kind::DockerEvents:
      // Both host failures share one code; the text of what() is what tells them apart.
      return RpcDispatchError::semantic(500, "alert_rule_host_unavailable", e.what());
    case AlertError::Kind::Other: return RpcDispatchError::other(*e.text());
  }
  return RpcDispatchError::other(e.what());
}

}  // namespace tidewharf::core::alerts
