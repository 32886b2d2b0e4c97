/*
 * Runs the streamed commands for engine events, container logs and container statistics, plus the
 * one-shot log snapshot. The streamed ones build their parameters, resolve the host, and hand a
 * stream coroutine to run_interruptible under run_async_command. Logs take one of two paths:
 * without follow, a single call whose reply goes to print_log_snapshot; with it, follow_logs,
 * which passes frames to handle_log_frame. Both paths print plain lines through print_log_line.
 */
#include "cli/commands/streams.hpp"

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/stream/signals.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/system.hpp"
#include "json/record.hpp"

namespace tidewharf::cli::commands {

namespace {

// Filled by position, so the order must match the record's fields.
ipc::FetchLogsParams fetch_logs_params(const grammar::LogsCommand& c) {
  return {c.container, c.tail, c.since, c.until, c.timestamps, true, true};
}

// Has no place for an end time, which is why run_container_logs_command refuses --until together
// with --follow.
ipc::FollowLogsParams follow_logs_params(const grammar::LogsCommand& c) {
  return {c.container, c.tail, c.since, c.timestamps, true, true};
}

void print_log_snapshot(const nlohmann::json& reply, bool json_output) {
  if (!reply.is_array()) throw CliError::json("invalid type: " + std::string(reply.type_name()) + ", expected a sequence");
  // The whole reply is parsed before the first line is printed, so a malformed element ends the
  // command without partial output.
  std::vector<ipc::LogLine> lines;
  lines.reserve(reply.size());
  for (const auto& element : reply) {
    try {
      lines.push_back(json::read_value<ipc::LogLine>(element));
    } catch (const json::Error& e) {
      throw CliError::json(e.what());
    }
  }
  for (const auto& line : lines) {
    if (json_output) {
      // In JSON output the lines of the "stderr" stream go to standard output too; only plain
      // printing separates the two.
      stream::print_stdout_line(json::to_text(line));
    } else {
      print_log_line(line);
    }
  }
}

// A follow stream in JSON output has printed its closing error as a frame.
boost::asio::awaitable<void> follow_logs(ipc::FollowLogsParams params, std::string host, bool json_output) {
  auto call = stream::run_stream_call<ipc::LogLine>(
      std::move(host), "/v1/container/logs:stream", params, false, json_output,
      [json_output](const stream::Envelope<ipc::LogLine>& frame) { return handle_log_frame(frame, json_output); });
  try {
    co_await std::move(call);
  } catch (const CliError& e) {
    if (json_output) throw e.already_reported();
    throw;
  }
}

}  // namespace

std::optional<std::map<std::string, std::vector<std::string>>> events_filters(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> filters;
  for (const auto& value : values) {
    const auto eq = value.find('=');
    if (eq == std::string::npos) throw CliError::other("invalid --filter '" + value + "'");
    // Splits at the first "=" only: "type=a", "type=b" and "label=x=y" give type [a, b] and label
    // [x=y]. A value such as "=x" is accepted and lands under an empty key.
    filters[value.substr(0, eq)].push_back(value.substr(eq + 1));
  }
  return filters;
}

ipc::EventsStreamParams events_params(const grammar::EventsCommand& command) {
  return {command.since, command.until, events_filters(command.filter)};
}

void run_events_command(const grammar::EventsCommand& command, const std::optional<std::string>& host) {
  // Parsed before the host is resolved, so a malformed --filter fails first.
  auto params = events_params(command);
  auto host_id = resolve_cli_host(host).id;
  run_async_command(stream::run_interruptible(
      stream::stream_every_frame<ipc::DockerEvent>(std::move(host_id), "/v1/system/events:stream", std::move(params))));
}

void print_log_line(const ipc::LogLine& line) {
  const std::string text = line.timestamp ? *line.timestamp + " " + line.line : line.line;
  if (line.stream == "stderr") {
    stream::print_stderr_line(text);
  } else {
    stream::print_stdout_line(text);
  }
}

stream::StepAnswer handle_log_frame(const stream::Envelope<ipc::LogLine>& frame, bool json_output) {
  // Must come before the error check, which throws: this way an error frame is printed too before
  // it ends the stream.
  if (json_output) stream::print_stdout_line(stream::encode_stream_frame(frame));
  if (const auto* error = frame.kind.error()) throw stream::frame_error_to_cli(*error, json_output);
  if (const auto* item = frame.kind.item(); item && !json_output) print_log_line(*item);
  return stream::StepAnswer::Continue;
}

void run_container_logs_command(const grammar::LogsCommand& command, const std::optional<std::string>& host) {
  if (!command.follow) {
    print_log_snapshot(call_unary("fetch_logs", fetch_logs_params(command), false, host), command.json);
    return;
  }
  if (command.until) throw CliError::other("--until is incompatible with --follow");
  auto params = follow_logs_params(command);
  auto host_id = resolve_cli_host(host).id;
  run_async_command(stream::run_interruptible(follow_logs(std::move(params), std::move(host_id), command.json)));
}

void run_container_stats_command(const std::string& container, const std::optional<std::string>& host) {
  auto host_id = resolve_cli_host(host).id;
  run_async_command(stream::run_interruptible(stream::stream_every_frame<ipc::StatsSnapshot>(
      std::move(host_id), "/v1/container/stats:stream", ipc::StatsStreamParams{container})));
}

}  // namespace tidewharf::cli::commands
