#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::ipc {

// The payload of a stream's error frame, the last frame of a stream that
// ends in failure. Written {"code","message"} with "details" last and only
// when present; a null "details" reads as none.
struct StreamFrameError {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;

  friend bool operator==(const StreamFrameError&, const StreamFrameError&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::StreamFrameError> = record_def<ipc::StreamFrameError>(
    "StreamFrameError", field("code", &ipc::StreamFrameError::code),
    field("message", &ipc::StreamFrameError::message),
    field("details", &ipc::StreamFrameError::details).defaulted().skip_if_empty());

}  // namespace tidewharf::json
