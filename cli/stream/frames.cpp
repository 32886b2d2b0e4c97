/*
 * Writes lines and closing error frames to the standard streams, turns error frames into CliErrors
 * and reads the heartbeat setting. Both print functions go through write_line, and the closing
 * frame is encoded and printed like any received one. The setting is looked up in the environment
 * by one function and parsed by another, so that parsing can be run on plain text.
 */
#include "cli/stream/frames.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cli/output/print.hpp"
#include "platform/decimal_text.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::json {

// Provides the one instantiation that the extern declaration in frames.hpp refers to; a record
// added to that list is covered here as well.
TIDEWHARF_CLI_STREAM_FRAMES_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::cli::stream {

namespace {

void write_line(std::FILE* file, std::string_view line) {
  std::string text(line);
  text += '\n';
  // A short write or a failed flush raises an error for standard output only; on standard error it
  // is ignored.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0) {
    if (file == stdout) output::throw_stdout_error(errno);
  }
}

}  // namespace

CliError frame_error_to_cli(const FrameError& error, bool reported) {
  return CliError::stream_error(error.code, error.message, reported);
}

void print_stdout_line(std::string_view line) { write_line(stdout, line); }
void print_stderr_line(std::string_view line) { write_line(stderr, line); }

void print_stream_error_frame(const CliError& error) {
  FrameError frame_error;
  switch (error.kind()) {
    // Whether the error was already reported makes no difference to the frame, so both forms share
    // a case.
    case CliError::Kind::StreamError:
    case CliError::Kind::StreamErrorReported:
      frame_error = {error.stream_code(), error.stream_message(), std::nullopt};
      break;
    case CliError::Kind::HeartbeatTimeout:
    case CliError::Kind::HeartbeatTimeoutReported:
      frame_error = {"heartbeat_timeout", error.message(), std::nullopt};
      break;
    default:
      return;
  }
  // The payload type does not matter for an error frame; any one will do.
  const Envelope<nlohmann::json> frame{0, FrameKind<nlohmann::json>::error(std::move(frame_error))};
  print_stdout_line(encode_stream_frame(frame));
}

HeartbeatTimeout heartbeat_timeout_from(std::optional<std::string_view> text) {
  if (!text) return kDefaultHeartbeatTimeout;
  const auto value = platform::parse_plus_decimal_u64(*text);
  // A parsed 0 is kept as a zero timeout; only text that does not parse gives the default.
  return value ? HeartbeatTimeout(*value) : kDefaultHeartbeatTimeout;
}

HeartbeatTimeout stream_heartbeat_timeout() {
  const char* value = std::getenv(kHeartbeatTimeoutEnv);
  if (value == nullptr || !platform::valid_utf8(value)) return heartbeat_timeout_from(std::nullopt);
  return heartbeat_timeout_from(std::string_view(value));
}

}  // namespace tidewharf::cli::stream
