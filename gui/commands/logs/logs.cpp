/*
 * Turns log requests from the front-end into engine log queries, and the engine's answer into a
 * live stream, a page of lines or an export file. The commands share one path: arguments become an
 * option record, the record becomes an EngineLogQuery, and EngineLogChunks pulls the body and
 * splits it into chunks that each get a stream name, a timestamp and a one-line message. The live
 * stream hands that source to a batcher, while the page and the export read it to the end
 * themselves. Line numbers live in a counter the caller owns, so an id is unique only for one
 * prefix and one counter.
 */
#include "gui/commands/logs/logs.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/engine/engine_error.hpp"
#include "core/error/command_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/logs/log_batcher.hpp"
#include "gui/commands/logs/log_export.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "platform/logging.hpp"
#include "platform/temporary_file.hpp"
#include "platform/unicode_lower.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_LOGS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::container::EngineLogQuery;
using core::container::LogOutput;
using core::error::CommandError;
using core::error::CoreApiError;

namespace {

// A larger number is lowered to this, not replaced by the default: "50000" becomes "10000".
constexpr std::uint32_t kTailCap = 10000;
constexpr const char* kDefaultTail = "200";

std::shared_ptr<spdlog::logger> logs_log() { return platform::module_logger("tidewharf_lib::commands::logs"); }

}  // namespace

::tidewharf::ipc::FilterState deserialize_log_search_filter(const nlohmann::json& value) {
  return json::read_value<::tidewharf::ipc::FilterState>(value);
}
ExportOption read_export_option(const nlohmann::json& value) { return json::read_value<ExportOption>(value); }
LogsOption read_logs_option(const nlohmann::json& value) { return json::read_value<LogsOption>(value); }
std::optional<LogStreamFilter> read_log_stream_filter(const nlohmann::json& value) {
  return json::read_value<std::optional<LogStreamFilter>>(value);
}

// For example "+50" gives "50", "007" gives "7", and "all" or "-1" gives "200". The result is
// rebuilt from the parsed number, so signs and leading zeros never reach the engine.
std::string normalize_tail(const std::optional<std::string>& tail) {
  if (!tail) return kDefaultTail;
  std::string_view digits = *tail;
  // from_chars takes no plus sign, so one is dropped here; "++5" still holds one afterwards and
  // fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // The empty check is needed for "" and a lone "+", because all_of is true for an empty range.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultTail;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // With digits only, what can still fail is the range: 4294967295 parses and is capped,
  // 4294967296 does not fit 32 bits and gives the default.
  if (ec != std::errc() || end != digits.data() + digits.size()) return kDefaultTail;
  return std::to_string(std::min(value, kTailCap));
}

// An instant at the epoch itself also gives 0, so the query cannot tell it from an absent one.
std::int64_t engine_seconds(const std::optional<LogInstant>& t) { return t ? t->seconds : 0; }

EngineLogQuery to_engine_logs_request(const LogsOption& option) {
  EngineLogQuery q;
  q.follow = option.follow.value_or(true);
  q.stdout_lines = true;
  q.stderr_lines = true;
  q.since = engine_seconds(option.since);
  q.until = engine_seconds(option.until);
  q.timestamps = option.timestamps.value_or(true);
  q.tail = normalize_tail(option.tail);
  return q;
}

EngineLogQuery history_logs_options(const LogsOption& option, const LogInstant& before) {
  EngineLogQuery q = to_engine_logs_request(option);
  // Replaces the option's own upper bound, while its `since` stays as the lower one. The fraction
  // of `before` is dropped, as in engine_seconds.
  q.until = before.seconds;
  q.follow = false;
  // The page size is fixed: a tail in the option has no effect here.
  q.tail = kDefaultTail;
  return q;
}

EngineLogQuery export_logs_request(const ExportOption& option) {
  EngineLogQuery q;
  q.follow = false;
  q.timestamps = true;
  // An absent stream is unequal to both values, so both flags become true; Stdout clears only the
  // second and Stderr only the first.
  q.stdout_lines = option.stream != LogStreamFilter::Stderr;
  q.stderr_lines = option.stream != LogStreamFilter::Stdout;
  q.since = engine_seconds(option.since);
  q.until = engine_seconds(option.until);
  // An export without a tail therefore holds the last 200 lines, not the whole log.
  q.tail = normalize_tail(option.tail);
  return q;
}

// Keeps one entry on one line of a text export. CR and LF are replaced one by one, so a CRLF
// inside the text becomes two escapes.
std::string escape_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Runs without a break are copied whole: most lines hold none.
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find_first_of("\r\n", from);
    out.append(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    out += "\\n";
    // After a break at the very end this equals the size, which substr accepts: the next round
    // appends nothing and returns.
    from = at + 1;
  }
}

namespace {

// The clock is read only for a line without its own time.
std::pair<std::string, std::string> split_line_at(std::string_view text, const LogInstant* now) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  // Only the text before the first space is tried as a time. A time followed by a space and
  // nothing else gives an empty message; a time without the space is taken as the message.
  const auto space = text.find(' ');
  if (space != std::string_view::npos) {
    // A first word that is no time stays in the message: "ERROR two" keeps both words and gets the
    // clock's time.
    if (auto at = core::k8s::try_parse_rfc3339(text.substr(0, space))) {
      // The timestamp is formatted anew from the parsed instant, so engine times and clock times
      // come out in the same form.
      return {core::k8s::format_timestamp(*at), escape_line_breaks(text.substr(space + 1))};
    }
  }
  return {core::k8s::format_timestamp(now ? *now : core::k8s::now_utc()), escape_line_breaks(text)};
}

}  // namespace

std::pair<std::string, std::string> split_log_line(std::string_view text) { return split_line_at(text, nullptr); }

std::pair<std::string, std::string> split_log_line(std::string_view text, const LogInstant& now) {
  return split_line_at(text, &now);
}

std::optional<std::pair<std::string, std::string>> log_output_parts(const LogOutput& chunk) {
  if (chunk.kind == LogOutput::Kind::Stdin) return std::nullopt;
  // Whatever is neither standard input nor standard error is named "stdout", which includes the
  // output of a terminal container.
  std::string stream = chunk.kind == LogOutput::Kind::Stderr ? "stderr" : "stdout";
  // A container may write arbitrary bytes, but the text goes on into JSON, which has to be valid
  // UTF-8.
  return std::make_pair(std::move(stream), platform::utf8_lossy(chunk.bytes));
}

namespace {

ContainerLogLine numbered_line(std::string_view prefix, std::uint64_t& counter, std::string stream,
                               std::string_view text) {
  auto [timestamp, message] = split_log_line(text);
  // Counted before use, so a counter starting at 0 gives the first line the number 1.
  ++counter;
  std::string id;
  // Room for the dash and the 20 digits a 64-bit counter can reach.
  id.reserve(prefix.size() + 21);
  id.append(prefix).append("-").append(std::to_string(counter));
  return ContainerLogLine{std::move(id), std::move(timestamp), std::move(stream), std::move(message)};
}

}  // namespace

std::optional<ContainerLogLine> log_output_to_line(std::string_view prefix, std::uint64_t& counter,
                                                   const LogOutput& chunk) {
  auto parts = log_output_parts(chunk);
  // Returning before the numbering keeps the ids free of gaps when a chunk is skipped.
  if (!parts) return std::nullopt;
  return numbered_line(prefix, counter, std::move(parts->first), parts->second);
}

ContainerLogLine text_line_to_log_line(std::string_view prefix, std::uint64_t& counter, std::string_view line) {
  return numbered_line(prefix, counter, "stdout", line);
}

std::shared_ptr<const re2::RE2> build_filter_regex(const std::optional<::tidewharf::ipc::FilterState>& filter) {
  // An empty keyword gets no pattern even with use_regex set; log_line_matches_filter lets such a
  // filter pass before it looks at the pattern.
  if (!filter || !filter->use_regex || filter->keyword.empty()) return nullptr;
  // Case is ignored through an inline flag: "error" is compiled as "(?i)error".
  const std::string pattern = filter->case_sensitive ? filter->keyword : "(?i)" + filter->keyword;
  re2::RE2::Options options;
  // RE2 logs a bad pattern by itself unless told not to; here the reason travels in the exception.
  options.set_log_errors(false);
  auto compiled = std::make_shared<const re2::RE2>(pattern, options);
  if (!compiled->ok()) throw InvalidLogPattern("Invalid regex: " + compiled->error());
  return compiled;
}

std::string lower_case_keyword(const std::optional<::tidewharf::ipc::FilterState>& filter) {
  return filter ? platform::unicode_lower(filter->keyword) : std::string();
}

bool log_line_matches_filter(std::string_view timestamp, std::string_view stream, std::string_view message,
                             const std::optional<::tidewharf::ipc::FilterState>& filter, const re2::RE2* pattern,
                             const std::string* lowered_keyword) {
  if (!filter || filter->keyword.empty()) return true;
  std::string searched;
  searched.reserve(message.size() + stream.size() + timestamp.size() + 2);
  // The message comes first so that "^" anchors at its start. One pattern can span the fields:
  // "^out\d stdout" matches the line "out1" of standard output.
  searched.append(message).append(" ").append(stream).append(" ").append(timestamp);
  if (filter->use_regex) return pattern != nullptr && re2::RE2::PartialMatch(searched, *pattern);
  if (filter->case_sensitive) return searched.find(filter->keyword) != std::string::npos;
  // A caller searching without case must pass the lowered keyword: without it the search is for an
  // empty text, which every line contains.
  const std::string_view keyword = lowered_keyword ? std::string_view(*lowered_keyword) : std::string_view();
  return platform::unicode_lower(searched).find(keyword) != std::string::npos;
}

std::string serialize_log_entry(const LogExportEntry& entry) { return json::to_text(entry); }
std::string serialize_log_lines(const std::vector<ContainerLogLine>& lines) { return json::to_text(lines); }

EngineLogChunks::EngineLogChunks(core::engine::EngineClient client, std::string container_id, EngineLogQuery query)
    : client_(std::move(client)), container_id_(std::move(container_id)), query_(std::move(query)) {}

asio::awaitable<std::optional<LogOutput>> EngineLogChunks::next() {
  for (;;) {
    // Chunks are moved out, so entries before taken_ are spent and must not be read again.
    if (taken_ < pending_.size()) co_return std::move(pending_[taken_++]);
    pending_.clear();
    taken_ = 0;
    // Tested only after the pending chunks, so those the splitter yields at the end of the body
    // are still handed out.
    if (over_) co_return std::nullopt;
    std::optional<std::string> piece;
    try {
      // The request is built at the first read, so an id the engine path
      // refuses surfaces as the stream's first error.
      if (!reader_) {
        core::engine::EngineRequest request{.method = "GET",
                                            .target = core::container::log_target(container_id_, query_).str()};
        reader_ = std::make_unique<core::engine::EngineBodyReader>(co_await client_.open_stream(std::move(request)));
      }
      piece = co_await reader_->next();
    } catch (const core::engine::EngineError& e) {
      // Set before the throw, so a further call reports the end of the log instead of asking the
      // engine again.
      over_ = true;
      throw CoreApiError(core::error::DockerError(e));
    }
    try {
      if (piece) {
        // One piece may complete several chunks or none; with none the loop goes on to read the
        // next piece.
        pending_ = splitter_.feed(*piece);
      } else {
        over_ = true;
        pending_ = splitter_.finish();
      }
    } catch (const std::runtime_error& e) {
      // Broken framing ends the stream like a lost connection and is reported as a transport error
      // of this endpoint.
      over_ = true;
      throw CoreApiError(core::error::DockerError(
          core::engine::EngineError::transport(client_.endpoint().to_string(), e.what())));
    }
  }
}

// ---- The commands ---------------------------------------------------------

asio::awaitable<nlohmann::json> handle_logs(const state::AppState& state, const nlohmann::json& args,
                                            std::shared_ptr<shell::FrontendChannel> channel) {
  auto container_id = required_arg<std::string>(args, "handle_logs", "containerId");
  auto option = required_arg<LogsOption>(args, "handle_logs", "option");
  if (!channel) throw missing_arg_error("handle_logs", "channel");
  // The key depends on the container alone, so a second call for it replaces the running stream,
  // and stop_stream finds it by the same pair.
  streams::StreamKey key = streams::build_stream_key("logs", container_id);
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  LogBatcher producer = run_log_batcher(
      container_id, engine_log_source(EngineLogChunks(std::move(client), container_id, to_engine_logs_request(option))));
  co_await streaming::stream_to_channel(state.stream_registry, std::move(key), std::move(channel), std::move(producer));
  co_return nullptr;
}

namespace {

// Reads the text first and parses it here, so a bad time is reported as an invalid argument under
// its own key.
LogInstant required_instant_arg(const nlohmann::json& args, std::string_view command, const std::string& key) {
  const auto text = required_arg<std::string>(args, command, key);
  auto parsed = core::k8s::parse_rfc3339(text);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    throw invalid_arg_error(command, key, "invalid RFC 3339 date and time `" + text + "`: " + *failure);
  }
  return std::get<LogInstant>(parsed);
}

// For 1000 seconds and 250000000 nanoseconds this is 1000250; what is below a millisecond is cut
// off.
std::int64_t whole_millis(const LogInstant& t) { return t.seconds * 1000 + static_cast<std::int64_t>(t.nanos / 1000000); }

// Logs the failure and returns the text instead of throwing, because the page and the export wrap
// it in different exception types.
std::string log_failure_text(const std::exception& e) {
  std::string text = std::string("Failed to get log: ") + e.what();
  logs_log()->error("{}", text);
  return text;
}

}  // namespace

asio::awaitable<nlohmann::json> load_more_logs(const state::AppState& state, const nlohmann::json& args) {
  auto container_id = required_arg<std::string>(args, "load_more_logs", "containerId");
  const LogInstant older_than = required_instant_arg(args, "load_more_logs", "olderThan");
  auto option = required_arg<LogsOption>(args, "load_more_logs", "option");
  core::engine::EngineClient client = co_await state::current_docker_with_context(state);
  // The "-history-" part and the moment keep these ids apart from those of the live stream and of
  // pages for other moments, although each page counts from 1.
  const std::string prefix = container_id + "-history-" + std::to_string(whole_millis(older_than));
  EngineLogChunks chunks(std::move(client), container_id, history_logs_options(option, older_than));
  std::vector<ContainerLogLine> lines;
  std::uint64_t counter = 0;
  std::optional<std::string> failed;
  try {
    while (auto chunk = co_await chunks.next()) {
      if (auto line = log_output_to_line(prefix, counter, *chunk)) lines.push_back(std::move(*line));
    }
  } catch (const CoreApiError& e) {
    failed = log_failure_text(e);
  }
  // Lines read before the failure are dropped: the caller gets the whole page or an error, not a
  // part.
  if (failed) throw CommandError::other(std::move(*failed));
  co_return json::to_value(lines);
}

namespace {

asio::awaitable<void> log_export_task(const state::AppState& state, const std::string& container_id,
                                      const std::string& save_path, const ExportOption& option) {
  std::optional<core::engine::EngineClient> client;
  std::optional<std::string> no_engine;
  try {
    client.emplace(co_await state::current_docker_with_context(state));
  } catch (const CommandError& e) {
    // The export answers its failures as plain strings, so the CommandError is reduced to its
    // text.
    no_engine = e.what();
  }
  if (no_engine) throw ExportLogsFailure(*no_engine);
  EngineLogChunks chunks(std::move(*client), container_id, export_logs_request(option));
  // The file is opened before the first chunk is asked for, so a bad pattern or path is reported
  // without requesting the log.
  auto opening = LogExportWriter::open(std::filesystem::path(save_path), option.format, "container", container_id,
                                       option.filter);
  LogExportWriter file = co_await std::move(opening);
  std::optional<std::string> failed;
  try {
    while (auto chunk = co_await chunks.next()) {
      auto parts = log_output_parts(*chunk);
      if (!parts) continue;
      auto [timestamp, message] = split_log_line(parts->second);
      auto adding = file.add(std::move(timestamp), std::move(parts->first), std::move(message));
      co_await std::move(adding);
    }
  } catch (const CoreApiError& e) {
    failed = log_failure_text(e);
  }
  // Leaving without finish() means the rename never happens, so a file already at the path keeps
  // its content.
  if (failed) throw ExportLogsFailure(*failed);
  co_await file.finish();
}

}  // namespace

asio::awaitable<nlohmann::json> handle_export_logs(const state::AppState& state, const nlohmann::json& args) {
  auto container_id = required_arg<std::string>(args, "handle_export_logs", "containerId");
  auto save_path = required_arg<std::string>(args, "handle_export_logs", "savePath");
  auto option = required_arg<ExportOption>(args, "handle_export_logs", "option");
  // The task takes these values by reference; they live in this coroutine's frame, which waits
  // until the task has ended.
  co_await log_export_task(state, container_id, save_path, option);
  co_return nullptr;
}

}  // namespace tidewharf::gui::commands
