#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "core/error/command_error.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::error {

// The JSON form the front-end receives: "type", "message", then "reason" for
// DaemonUnavailable, or "code" and (when present) "details" for
// DaemonDispatch, in that order.
nlohmann::ordered_json command_error_json(const CommandError& e);

// The compact error record {"type", "message"} that stands in the result
// envelopes of the socket-forward commands.
struct CommandErrorBody {
  std::string type;
  std::string message;
};
CommandErrorBody command_error_body(const CommandError& e);
nlohmann::ordered_json command_error_body_json(const CommandErrorBody& body);

}  // namespace tidewharf::core::error

namespace tidewharf::json {

template <>
inline constexpr auto record<core::error::CommandErrorBody> = record_def<core::error::CommandErrorBody>(
    "CommandErrorBody", field("type", &core::error::CommandErrorBody::type),
    field("message", &core::error::CommandErrorBody::message));

// Compiled once, in command_error_json.cpp.
#define TIDEWHARF_CORE_ERROR_COMMAND_ERROR_JSON_RECORDS(X) \
  X(core::error::CommandErrorBody)
TIDEWHARF_CORE_ERROR_COMMAND_ERROR_JSON_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
