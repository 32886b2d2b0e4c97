#pragma once

// The bodies of the daemon's error replies as the command line reads them:
// {"error": {"code", "message", "details"}} or {"error": "text"}.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::cli {

struct TypedErrorBody {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;
};

struct TypedErrorEnvelope {
  std::optional<TypedErrorBody> error;
};

struct FlatStringEnvelope {
  std::optional<std::string> error;
};

}  // namespace tidewharf::cli

namespace tidewharf::json {

template <>
inline constexpr auto record<cli::TypedErrorBody> = record_def<cli::TypedErrorBody>(
    "TypedErrorBody", field("code", &cli::TypedErrorBody::code), field("message", &cli::TypedErrorBody::message),
    field("details", &cli::TypedErrorBody::details));
template <>
inline constexpr auto record<cli::TypedErrorEnvelope> =
    record_def<cli::TypedErrorEnvelope>("TypedErrorEnvelope", field("error", &cli::TypedErrorEnvelope::error));
template <>
inline constexpr auto record<cli::FlatStringEnvelope> =
    record_def<cli::FlatStringEnvelope>("FlatStringEnvelope", field("error", &cli::FlatStringEnvelope::error));

// Compiled once, in error_replies.cpp.
#define TIDEWHARF_CLI_ERROR_REPLIES_RECORDS(X) \
  X(cli::TypedErrorBody) \
  X(cli::TypedErrorEnvelope) \
  X(cli::FlatStringEnvelope)
TIDEWHARF_CLI_ERROR_REPLIES_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
