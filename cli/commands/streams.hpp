#pragma once

// The streamed commands of engine events and of a container's logs and
// statistics, and the log printing they share with the log snapshot.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/grammar/cli.hpp"
#include "cli/stream/client.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/stream.hpp"

namespace tidewharf::cli::commands {

// The --filter values of `events`: split at the first "=", every value of a
// key kept in order; none without filters. other_error "invalid --filter
// '<value>'" for a value without "=".
std::optional<std::map<std::string, std::vector<std::string>>> events_filters(const std::vector<std::string>& values);

ipc::EventsStreamParams events_params(const grammar::EventsCommand& command);
void run_events_command(const grammar::EventsCommand& command, const std::optional<std::string>& host);

// "timestamp line" (or the line alone) to standard error for the stream
// "stderr", to standard output for any other.
void print_log_line(const ipc::LogLine& line);

// The frame step of `container logs --follow`. With --json every frame is
// printed, and an error frame then ends with the already-reported
// stream_error; without it data frames go to print_log_line and an error
// frame ends with stream_error.
stream::StepAnswer handle_log_frame(const stream::Envelope<ipc::LogLine>& frame, bool json_output);

void run_container_logs_command(const grammar::LogsCommand& command, const std::optional<std::string>& host);
void run_container_stats_command(const std::string& container, const std::optional<std::string>& host);

}  // namespace tidewharf::cli::commands
