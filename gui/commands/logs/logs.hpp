#pragma once

// Container logs for the front-end: the option records, the engine log
// requests made from them, one engine chunk as one log line with its own
// timestamp, the search filter, and the three commands (the live stream,
// a page of older lines, the export to a file).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/container/log_frames.hpp"
#include "core/container/logs.hpp"
#include "core/engine/client.hpp"
#include "core/k8s/time.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/logs/log_instant.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/log_filter.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace re2 {
class RE2;
}

namespace tidewharf::gui::commands {

// Restricts an export to one of the container's two output streams.
enum class LogStreamFilter { Stdout, Stderr };

struct ExportOption {
  std::string format;
  std::optional<::tidewharf::ipc::FilterState> filter;
  std::optional<LogInstant> since;
  std::optional<LogInstant> until;
  std::optional<std::string> tail;
  std::optional<LogStreamFilter> stream;
  // Read and checked, without effect: messages are written as the engine
  // sent them, escape sequences included.
  std::optional<bool> include_ansi;
};

struct LogsOption {
  std::optional<bool> timestamps;
  std::optional<std::string> tail;
  std::optional<LogInstant> since;
  std::optional<LogInstant> until;
  std::optional<bool> follow;
};

// One line as the front-end receives it.
struct ContainerLogLine {
  std::string id;
  std::string timestamp;
  std::string stream;
  std::string message;
  friend bool operator==(const ContainerLogLine&, const ContainerLogLine&) = default;
};

// One entry of a JSON export.
struct LogExportEntry {
  std::string timestamp;
  std::string stream;
  std::string message;
};

// Readers of the three option records and of the stream filter.
::tidewharf::ipc::FilterState deserialize_log_search_filter(const nlohmann::json& value);
ExportOption read_export_option(const nlohmann::json& value);
LogsOption read_logs_option(const nlohmann::json& value);
std::optional<LogStreamFilter> read_log_stream_filter(const nlohmann::json& value);

// "200" unless the text is an unsigned 32-bit decimal (one "+" allowed),
// which is capped at 10000.
std::string normalize_tail(const std::optional<std::string>& tail);

// Whole seconds since the epoch, the fraction dropped; 0 for none.
std::int64_t engine_seconds(const std::optional<LogInstant>& t);

// The live stream's request: follow and timestamps unless the option says
// otherwise, both streams.
core::container::EngineLogQuery to_engine_logs_request(const LogsOption& option);
// A page of older lines: not followed, up to `before`, the 200 newest.
core::container::EngineLogQuery history_logs_options(const LogsOption& option, const LogInstant& before);
// An export: not followed, timestamps on, the streams the option keeps.
core::container::EngineLogQuery export_logs_request(const ExportOption& option);

// Every CR and LF as the two characters backslash and "n".
std::string escape_line_breaks(std::string_view text);
// (timestamp, message) of one chunk's text: the leading RFC 3339 word when
// there is one, else the current time; trailing line breaks dropped.
std::pair<std::string, std::string> split_log_line(std::string_view text);
std::pair<std::string, std::string> split_log_line(std::string_view text, const LogInstant& now);

// The stream name and the text of a chunk; none for standard input.
std::optional<std::pair<std::string, std::string>> log_output_parts(const core::container::LogOutput& chunk);
// The chunk as the line "<prefix>-<counter+1>", counting it; none (and the
// counter left alone) for standard input.
std::optional<ContainerLogLine> log_output_to_line(std::string_view prefix, std::uint64_t& counter,
                                                   const core::container::LogOutput& chunk);
// A text line of another source, always "stdout".
ContainerLogLine text_line_to_log_line(std::string_view prefix, std::uint64_t& counter, std::string_view line);

// Thrown by build_filter_regex: "Invalid regex: " and the engine's reason.
class InvalidLogPattern : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The compiled pattern of a regex filter with a keyword; none otherwise.
std::shared_ptr<const re2::RE2> build_filter_regex(const std::optional<::tidewharf::ipc::FilterState>& filter);

// The keyword in Unicode lower case, once per run, for the plain search.
std::string lower_case_keyword(const std::optional<::tidewharf::ipc::FilterState>& filter);

// Whether the line passes the filter, searched as "<message> <stream> <timestamp>".
bool log_line_matches_filter(std::string_view timestamp, std::string_view stream, std::string_view message,
                             const std::optional<::tidewharf::ipc::FilterState>& filter, const re2::RE2* pattern,
                             const std::string* lowered_keyword);

std::string serialize_log_entry(const LogExportEntry& entry);
std::string serialize_log_lines(const std::vector<ContainerLogLine>& lines);

// The engine's log chunks of one request, read only when asked for. Throws
// CoreApiError (Docker) for an engine failure or broken framing.
class EngineLogChunks {
 public:
  EngineLogChunks(core::engine::EngineClient client, std::string container_id, core::container::EngineLogQuery query);
  // The next chunk; none at the end of the log.
  boost::asio::awaitable<std::optional<core::container::LogOutput>> next();
  // Whether next() answers without asking the engine.
  bool ready() const { return taken_ < pending_.size(); }

 private:
  core::engine::EngineClient client_;
  std::string container_id_;
  core::container::EngineLogQuery query_;
  std::unique_ptr<core::engine::EngineBodyReader> reader_;
  core::container::OutputSplitter splitter_;
  std::vector<core::container::LogOutput> pending_;
  std::size_t taken_ = 0;
  bool over_ = false;
};

// The answer of a failed export: a plain JSON string, as the shell answers
// a refused argument, not a CommandError.
class ExportLogsFailure : public InvalidArgs {
 public:
  using InvalidArgs::InvalidArgs;
};

// {"containerId", "option", "channel"}: (re)starts the live stream
// ("logs", containerId); null.
boost::asio::awaitable<nlohmann::json> handle_logs(const state::AppState& state, const nlohmann::json& args,
                                                   std::shared_ptr<shell::FrontendChannel> channel);
// {"containerId", "olderThan", "option"}: up to 200 lines before the moment.
// Throws CommandError Other "Failed to get log: ..." on an engine error.
boost::asio::awaitable<nlohmann::json> load_more_logs(const state::AppState& state, const nlohmann::json& args);
// {"containerId", "savePath", "option"}: null, or throws ExportLogsFailure.
boost::asio::awaitable<nlohmann::json> handle_export_logs(const state::AppState& state, const nlohmann::json& args);

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_logs = gui::commands;

template <>
inline constexpr auto enumeration<gui_logs::LogStreamFilter> =
    enum_values<gui_logs::LogStreamFilter>("LogStreamFilter", "stdout", "stderr");

template <>
inline constexpr auto record<gui_logs::ExportOption> = record_def<gui_logs::ExportOption>(
    "ExportOption", field("format", &gui_logs::ExportOption::format),
    field("filter", &gui_logs::ExportOption::filter),
    field("since", &gui_logs::ExportOption::since).with<gui_logs::log_instant_codec>(),
    field("until", &gui_logs::ExportOption::until).with<gui_logs::log_instant_codec>(),
    field("tail", &gui_logs::ExportOption::tail), field("stream", &gui_logs::ExportOption::stream),
    field("include_ansi", &gui_logs::ExportOption::include_ansi));

template <>
inline constexpr auto record<gui_logs::LogsOption> = record_def<gui_logs::LogsOption>(
    "LogsOption", field("timestamps", &gui_logs::LogsOption::timestamps),
    field("tail", &gui_logs::LogsOption::tail),
    field("since", &gui_logs::LogsOption::since).with<gui_logs::log_instant_codec>(),
    field("until", &gui_logs::LogsOption::until).with<gui_logs::log_instant_codec>(),
    field("follow", &gui_logs::LogsOption::follow));

template <>
inline constexpr auto record<gui_logs::ContainerLogLine> = record_def<gui_logs::ContainerLogLine>(
    "ContainerLogLine", field("id", &gui_logs::ContainerLogLine::id),
    field("timestamp", &gui_logs::ContainerLogLine::timestamp), field("stream", &gui_logs::ContainerLogLine::stream),
    field("message", &gui_logs::ContainerLogLine::message));

template <>
inline constexpr auto record<gui_logs::LogExportEntry> = record_def<gui_logs::LogExportEntry>(
    "LogExportEntry", field("timestamp", &gui_logs::LogExportEntry::timestamp),
    field("stream", &gui_logs::LogExportEntry::stream), field("message", &gui_logs::LogExportEntry::message));

// Compiled once, in logs.cpp.
#define TIDEWHARF_GUI_COMMANDS_LOGS_RECORDS(X) \
  X(gui_logs::ExportOption)                    \
  X(gui_logs::LogsOption)                      \
  X(gui_logs::ContainerLogLine)                \
  X(gui_logs::LogExportEntry)
TIDEWHARF_GUI_COMMANDS_LOGS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
