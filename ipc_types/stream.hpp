#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/declared_text.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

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

// The payload of a "dropped" frame: how many items (data or heartbeats) the
// stream discarded since its previous such report.
struct StreamFrameDropped {
  std::uint64_t count = 0;

  friend bool operator==(const StreamFrameDropped&, const StreamFrameDropped&) = default;
};

// The kinds of frame, in wire order.
enum class StreamFrameType { Data, Heartbeat, Dropped, End, Error };

// One frame's kind with its payload: "type" and "payload" of the line.
// "heartbeat" and "end" carry no payload (none is written; only null is read).
template <class T>
struct StreamFrameKind {
  std::variant<T, std::monostate, StreamFrameDropped, std::monostate, StreamFrameError> value;

  static StreamFrameKind data(T item) { return {decltype(value)(std::in_place_index<0>, std::move(item))}; }
  static StreamFrameKind heartbeat() { return {decltype(value)(std::in_place_index<1>)}; }
  static StreamFrameKind dropped(std::uint64_t count) {
    return {decltype(value)(std::in_place_index<2>, StreamFrameDropped{count})};
  }
  static StreamFrameKind end() { return {decltype(value)(std::in_place_index<3>)}; }
  static StreamFrameKind error(StreamFrameError e) { return {decltype(value)(std::in_place_index<4>, std::move(e))}; }

  StreamFrameType type() const { return static_cast<StreamFrameType>(value.index()); }
  // End and error frames close a stream.
  bool terminal() const { return type() == StreamFrameType::End || type() == StreamFrameType::Error; }
  const T* item() const { return value.index() == 0 ? &std::get<0>(value) : nullptr; }
  std::optional<std::uint64_t> dropped_count() const {
    if (value.index() != 2) return std::nullopt;
    return std::get<2>(value).count;
  }
  const StreamFrameError* error() const { return value.index() == 4 ? &std::get<4>(value) : nullptr; }

  friend bool operator==(const StreamFrameKind&, const StreamFrameKind&) = default;
};

// One frame of a stream: one compact NDJSON line {"seq":n,"type":...,"payload":...}.
template <class T>
struct StreamFrameEnvelope {
  std::uint64_t seq = 0;
  StreamFrameKind<T> kind;

  friend bool operator==(const StreamFrameEnvelope&, const StreamFrameEnvelope&) = default;
};

// The frame as it goes on an NDJSON stream, appended: compact JSON, written
// straight from the records, and one line feed. (The JSON writer escapes
// every control character, so the text holds no raw line feed of its own.)
template <class T>
void append_stream_frame_line(std::string& out, const StreamFrameEnvelope<T>& frame) {
  json::append_declared_text(out, frame);
  out += '\n';
}

// The frame as a front-end channel message: the same compact JSON, no line
// feed.
template <class T>
std::string stream_frame_text(const StreamFrameEnvelope<T>& frame) {
  std::string text;
  text.reserve(128);
  json::append_declared_text(text, frame);
  return text;
}

template <class T>
std::string stream_frame_line(const StreamFrameEnvelope<T>& frame) {
  std::string line;
  line.reserve(128);
  append_stream_frame_line(line, frame);
  return line;
}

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
inline constexpr auto record<ipc::StreamFrameDropped> =
    record_def<ipc::StreamFrameDropped>("StreamFrameDropped", field("count", &ipc::StreamFrameDropped::count));

template <class T>
inline constexpr auto enumeration<ipc::StreamFrameKind<T>> =
    adjacently_tagged("StreamFrameKind", "type", "payload", &ipc::StreamFrameKind<T>::value, "data", "heartbeat",
                      "dropped", "end", "error");

template <class T>
inline constexpr auto record<ipc::StreamFrameEnvelope<T>> = record_def<ipc::StreamFrameEnvelope<T>>(
    "StreamFrameEnvelope", field("seq", &ipc::StreamFrameEnvelope<T>::seq),
    field("kind", &ipc::StreamFrameEnvelope<T>::kind).flatten());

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

// Compiled once, in stream.cpp.
#define TIDEWHARF_IPC_TYPES_STREAM_RECORDS(X) \
  X(ipc::StreamFrameError) \
  X(ipc::StreamFrameDropped) \
  X(ipc::EventsStreamParams) \
  X(ipc::FollowLogsParams) \
  X(ipc::StatsStreamParams)
TIDEWHARF_IPC_TYPES_STREAM_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
