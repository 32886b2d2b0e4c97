#pragma once

// The bodies of the local servers' error answers: the typed form
// {"error": {"code", "details"?, "message"}} (keys in byte order) and the
// flat form {"error": "text"}. The servers write them, the clients read them.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

struct TypedErrorBody {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;  // left out when none; null reads as none
};

struct TypedErrorEnvelope {
  TypedErrorBody error;
};

struct FlatErrorEnvelope {
  std::string error;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TypedErrorBody> = record_def<ipc::TypedErrorBody>(
    "TypedErrorBody", field("code", &ipc::TypedErrorBody::code),
    field("details", &ipc::TypedErrorBody::details).defaulted().skip_if_empty(),
    field("message", &ipc::TypedErrorBody::message));
template <>
inline constexpr auto record<ipc::TypedErrorEnvelope> =
    record_def<ipc::TypedErrorEnvelope>("TypedErrorEnvelope", field("error", &ipc::TypedErrorEnvelope::error));
template <>
inline constexpr auto record<ipc::FlatErrorEnvelope> =
    record_def<ipc::FlatErrorEnvelope>("FlatErrorEnvelope", field("error", &ipc::FlatErrorEnvelope::error));

#define TIDEWHARF_IPC_TYPES_ERROR_BODY_RECORDS(X) \
  X(ipc::TypedErrorBody) \
  X(ipc::TypedErrorEnvelope) \
  X(ipc::FlatErrorEnvelope)
TIDEWHARF_IPC_TYPES_ERROR_BODY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
