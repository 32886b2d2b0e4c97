#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Parameters of the engine event stream (monitor_events). filters maps a
// filter name to the values it accepts.
struct EventsStreamParams {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::map<std::string, std::vector<std::string>>> filters;

  friend bool operator==(const EventsStreamParams&, const EventsStreamParams&) = default;
};

// Parameters of a container's log stream (follow_logs). What a none means
// is the stream's business.
struct FollowLogsParams {
  std::string container_id;
  std::optional<std::string> tail;
  std::optional<std::string> since;
  std::optional<bool> timestamps;
  std::optional<bool> stdout_lines;
  std::optional<bool> stderr_lines;

  friend bool operator==(const FollowLogsParams&, const FollowLogsParams&) = default;
};

// Parameters of a container's statistics stream (follow_stats).
struct StatsStreamParams {
  std::string container_id;

  friend bool operator==(const StatsStreamParams&, const StatsStreamParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::StreamFrameError> = record_def<ipc::StreamFrameError>(
    "StreamFrameError", field("code", &ipc::StreamFrameError::code),
    field("message", &ipc::StreamFrameError::message),
    field("details", &ipc::StreamFrameError::details).defaulted().skip_if_empty());

template <>
inline constexpr auto record<ipc::EventsStreamParams> = record_def<ipc::EventsStreamParams>(
    "EventsStreamParams", field("since", &ipc::EventsStreamParams::since),
    field("until", &ipc::EventsStreamParams::until), field("filters", &ipc::EventsStreamParams::filters));

template <>
inline constexpr auto record<ipc::FollowLogsParams> = record_def<ipc::FollowLogsParams>(
    "FollowLogsParams", field("containerId", &ipc::FollowLogsParams::container_id),
    field("tail", &ipc::FollowLogsParams::tail), field("since", &ipc::FollowLogsParams::since),
    field("timestamps", &ipc::FollowLogsParams::timestamps), field("stdout", &ipc::FollowLogsParams::stdout_lines),
    field("stderr", &ipc::FollowLogsParams::stderr_lines));

template <>
inline constexpr auto record<ipc::StatsStreamParams> = record_def<ipc::StatsStreamParams>(
    "StatsStreamParams", field("containerId", &ipc::StatsStreamParams::container_id));

}  // namespace tidewharf::json
