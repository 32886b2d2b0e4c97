#pragma once

// The records of the live engine event view: the front-end's filter, the
// stream's messages and its connection status.

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/events.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

using core::engine::EngineEventMessage;

// Matched by the engine, not here: the lists are passed on as filters.
struct EventFilterOptions {
  std::optional<std::vector<std::string>> types;
  std::optional<std::vector<std::string>> actions;
  std::optional<std::vector<std::string>> containers;
  std::optional<std::vector<std::string>> images;
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
};

struct ConnectionError {
  std::string message;
};
// {"status": "connecting" | "reconnecting" | "connected" | "disconnected"}
// or {"status": "error", "message"}.
struct ConnectionStatus {
  std::variant<std::monostate, std::monostate, std::monostate, std::monostate, ConnectionError> value;
};
ConnectionStatus connection_connecting();
ConnectionStatus connection_reconnecting();
ConnectionStatus connection_connected();
ConnectionStatus connection_disconnected();
ConnectionStatus connection_error(std::string message);

// {"type": "status" | "event" | "batch", "data": ...}
struct EventStreamMessage {
  std::variant<ConnectionStatus, EngineEventMessage, std::vector<EngineEventMessage>> value;
};

// The engine's events query: the non-empty lists under the engine's filter
// names, the bounds as decimal text.
core::engine::EventOptions engine_events_query(const std::optional<EventFilterOptions>& filter);

// The ids to start watching (wanted, not current) and to stop (current, not
// wanted), each in byte order.
struct HostSetChanges {
  std::vector<std::string> to_start;
  std::vector<std::string> to_stop;
};
template <class Set>
HostSetChanges host_set_changes(const Set& current, const Set& wanted) {
  HostSetChanges out;
  for (const auto& id : wanted) {
    if (!current.contains(id)) out.to_start.push_back(id);
  }
  for (const auto& id : current) {
    if (!wanted.contains(id)) out.to_stop.push_back(id);
  }
  std::sort(out.to_start.begin(), out.to_start.end());
  std::sort(out.to_stop.begin(), out.to_stop.end());
  return out;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_commands = gui::commands;

template <>
inline constexpr auto record<gui_commands::EventFilterOptions> = record_def<gui_commands::EventFilterOptions>(
    "EventFilterOptions", field("types", &gui_commands::EventFilterOptions::types),
    field("actions", &gui_commands::EventFilterOptions::actions),
    field("containers", &gui_commands::EventFilterOptions::containers),
    field("images", &gui_commands::EventFilterOptions::images),
    field("since", &gui_commands::EventFilterOptions::since),
    field("until", &gui_commands::EventFilterOptions::until));

template <>
inline constexpr auto record<gui_commands::ConnectionError> = record_def<gui_commands::ConnectionError>(
    "ConnectionError", field("message", &gui_commands::ConnectionError::message));

template <>
inline constexpr auto enumeration<gui_commands::ConnectionStatus> =
    internally_tagged("ConnectionStatus", "status", &gui_commands::ConnectionStatus::value, "connecting",
                      "reconnecting", "connected", "disconnected", "error");

template <>
inline constexpr auto enumeration<gui_commands::EventStreamMessage> =
    adjacently_tagged("EventStreamMessage", "type", "data", &gui_commands::EventStreamMessage::value, "status",
                      "event", "batch");

// Compiled once, in events_records.cpp.
#define TIDEWHARF_GUI_COMMANDS_EVENTS_RECORDS(X) \
  X(gui_commands::EventFilterOptions)            \
  X(gui_commands::ConnectionError)
TIDEWHARF_GUI_COMMANDS_EVENTS_RECORDS(TIDEWHARF_EXTERN_RECORD)
#define TIDEWHARF_GUI_COMMANDS_EVENTS_VARIANTS(X) \
  X(gui_commands::ConnectionStatus)              \
  X(gui_commands::EventStreamMessage)
TIDEWHARF_GUI_COMMANDS_EVENTS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
