#pragma once

// The frames of a streamed call as the command line reads and prints them:
// one line of the reply body is one Envelope {seq, type, payload}, its type
// a FrameKind over the command's payload record P.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"
#include "json/record_struct_variant.hpp"

namespace tidewharf::cli::stream {

// The payload of an error frame. Null details read as none.
struct FrameError {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;

  friend bool operator==(const FrameError&, const FrameError&) = default;
};

// The payload of a "dropped" frame: items the daemon discarded.
struct FrameDropped {
  std::uint64_t count = 0;

  friend bool operator==(const FrameDropped&, const FrameDropped&) = default;
};

enum class FrameType { Data, Heartbeat, Dropped, End, Error };

template <class P>
struct FrameKind {
  std::variant<P, std::monostate, FrameDropped, std::monostate, FrameError> value;

  static FrameKind error(FrameError e) { return {decltype(value)(std::in_place_index<4>, std::move(e))}; }

  FrameType type() const { return static_cast<FrameType>(value.index()); }
  const P* item() const { return value.index() == 0 ? &std::get<0>(value) : nullptr; }
  const FrameError* error() const { return value.index() == 4 ? &std::get<4>(value) : nullptr; }

  friend bool operator==(const FrameKind&, const FrameKind&) = default;
};

template <class P>
struct Envelope {
  std::uint64_t seq = 0;
  FrameKind<P> kind;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

}  // namespace tidewharf::cli::stream

namespace tidewharf::json {

template <>
inline constexpr auto record<cli::stream::FrameError> = record_def<cli::stream::FrameError>(
    "FrameError", field("code", &cli::stream::FrameError::code),
    field("message", &cli::stream::FrameError::message),
    field("details", &cli::stream::FrameError::details).defaulted().skip_if_empty());

// Only an object: the count of a dropped frame has no array form.
template <>
inline constexpr auto record<cli::stream::FrameDropped> = record_def<cli::stream::FrameDropped>(
    "FrameKind::Dropped", field("count", &cli::stream::FrameDropped::count));
template <>
struct codec<cli::stream::FrameDropped> : struct_variant_codec<cli::stream::FrameDropped> {};

template <class P>
inline constexpr auto enumeration<cli::stream::FrameKind<P>> =
    adjacently_tagged("FrameKind", "type", "payload", &cli::stream::FrameKind<P>::value, "data", "heartbeat",
                      "dropped", "end", "error");

template <class P>
inline constexpr auto record<cli::stream::Envelope<P>> = record_def<cli::stream::Envelope<P>>(
    "Envelope", field("seq", &cli::stream::Envelope<P>::seq),
    field("kind", &cli::stream::Envelope<P>::kind).flatten());

// Compiled once, in frames.cpp.
#define TIDEWHARF_CLI_STREAM_FRAMES_RECORDS(X) X(cli::stream::FrameError)
TIDEWHARF_CLI_STREAM_FRAMES_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::cli::stream {

// One line (without its line break) as a frame. json_error with the
// reader's text and position when it is not one.
template <class P>
Envelope<P> deserialize_envelope(std::string_view line) {
  try {
    return json::read_text<Envelope<P>>(line);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

// The frame as one compact JSON line without its line break: "seq", "type",
// then "payload" for data, dropped and error frames.
template <class P>
std::string encode_stream_frame(const Envelope<P>& frame) {
  try {
    return json::to_text(frame);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

// The stream_error an error frame ends a stream with; its details are not
// carried.
CliError frame_error_to_cli(const FrameError& error, bool reported = false);

// Writes a line and flushes standard output at once, so that a reader on a
// pipe sees it while the stream is still open.
void print_stdout_line(std::string_view line);
void print_stderr_line(std::string_view line);

// In JSON output, a stream_error or heartbeat_timeout that ends the command
// is also printed on standard output, as an error frame with seq 0. Other
// errors print nothing. json_error when the frame cannot be written.
void print_stream_error_frame(const CliError& error);

// How long a streamed call waits for each next line, in milliseconds.
using HeartbeatTimeout = std::chrono::duration<std::uint64_t, std::milli>;
inline constexpr HeartbeatTimeout kDefaultHeartbeatTimeout{30'000};
inline constexpr const char* kHeartbeatTimeoutEnv = "TIDEWHARF_CLI_HEARTBEAT_TIMEOUT_MS";

// The value of the setting (none when unset or not valid UTF-8): "+"
// optional, then decimal digits fitting in 64 bits; anything else is the
// default of 30 s.
HeartbeatTimeout heartbeat_timeout_from(std::optional<std::string_view> text);
HeartbeatTimeout stream_heartbeat_timeout();

}  // namespace tidewharf::cli::stream
