/*
 * Builds the engine's log query from client parameters and turns the output into log lines.
 * Snapshot and follow parameters both become an EngineLogQuery, which log_target writes into the
 * request; log_line_from_output then converts one splitter item at a time. fetch_logs runs this
 * whole path for a log that is read to its end. The timestamps setting has to be the same in the
 * request and in the conversion.
 */
#include "core/container/logs.hpp"

#include "core/container/stats.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/core_api_error.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::container {
namespace {

using error::CoreApiError;

std::int64_t floor_seconds(std::int64_t nanos) {
  std::int64_t s = nanos / 1'000'000'000;
  // Division truncates towards zero, so a time before 1970 needs a step down: -1.5 s gives -1 with
  // a negative remainder, then -2.
  if (nanos % 1'000'000'000 < 0) --s;
  return s;
}

}  // namespace

std::int64_t parse_since_to_unix_seconds(const std::optional<std::string>& text) {
  if (!text) return 0;
  auto nanos = parse_rfc3339_nanos(*text);
  if (!nanos) {
    throw CoreApiError::invalid_param("since: input is not an RFC 3339 date-time: \"" + *text + "\"");
  }
  return floor_seconds(*nanos);
}

EngineLogQuery log_query_from_params(const ipc::FetchLogsParams& p) {
  EngineLogQuery q;
  // Absent parameters ask for the fullest log: all lines, both streams, with timestamps.
  q.tail = p.tail.value_or("all");
  q.since = parse_since_to_unix_seconds(p.since);
  q.until = parse_since_to_unix_seconds(p.until);
  q.stdout_lines = p.stdout_.value_or(true);
  q.stderr_lines = p.stderr_.value_or(true);
  q.timestamps = p.timestamps.value_or(true);
  return q;
}

EngineLogQuery log_query_from_follow_params(const ipc::FollowLogsParams& p) {
  EngineLogQuery q;
  q.follow = true;
  q.tail = p.tail.value_or("all");
  q.since = parse_since_to_unix_seconds(p.since);
  q.stdout_lines = p.stdout_lines.value_or(true);
  q.stderr_lines = p.stderr_lines.value_or(true);
  q.timestamps = p.timestamps.value_or(true);
  return q;
}

engine::Target log_target(std::string_view container_id, const EngineLogQuery& q) {
  auto target = engine::named_target("/containers", container_id).literal("/logs");
  target.flag("follow", q.follow)
      .flag("stdout", q.stdout_lines)
      .flag("stderr", q.stderr_lines)
      .query("since", std::to_string(q.since))
      .query("until", std::to_string(q.until))
      .flag("timestamps", q.timestamps)
      .query("tail", q.tail);
  return target;
}

std::optional<ipc::LogLine> log_line_from_output(const LogOutput& output, bool timestamps) {
  if (output.kind == LogOutput::Kind::Stdin) return std::nullopt;
  ipc::LogLine line;
  line.stream = output.kind == LogOutput::Kind::Stderr ? "stderr" : "stdout";
  // Cut on the bytes as they came, then made valid once: neither a line
  // feed nor a space is ever part of a replaced sequence, and a timestamp
  // that parses is plain ASCII, so the cuts fall where they would in the
  // made-valid text, without copying it again.
  std::string_view text = output.bytes;
  // Removes all trailing line feeds, not just one; text made only of them becomes an empty line
  // that is still handed out. Line feeds inside the item stay, so one item is one record.
  const auto end = text.find_last_not_of('\n');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  if (timestamps) {
    const auto space = text.find(' ');
    // The prefix is cut only if it parses as a date-time: "hello world" stays whole and gets no
    // timestamp.
    if (space != std::string_view::npos && parse_rfc3339_nanos(text.substr(0, space))) {
      line.timestamp = std::string(text.substr(0, space));
      text.remove_prefix(space + 1);
    }
  }
  line.line = platform::utf8_lossy(text);
  return line;
}

boost::asio::awaitable<std::vector<ipc::LogLine>> fetch_logs(engine::EngineClient& client, ipc::FetchLogsParams params) {
  // Query and target are built outside the try: a refused time or id is already a CoreApiError and
  // passes on unchanged.
  const EngineLogQuery query = log_query_from_params(params);
  engine::EngineRequest request{.method = "GET", .target = log_target(params.container_id, query).str()};
  std::vector<ipc::LogLine> lines;
  OutputSplitter splitter;
  auto take = [&](std::vector<LogOutput> items) {
    for (const auto& item : items) {
      if (auto line = log_line_from_output(item, query.timestamps)) lines.push_back(std::move(*line));
    }
  };
  try {
    auto reader = co_await client.open_stream(std::move(request));
    while (true) {
      auto piece = co_await reader.next();
      if (!piece) break;
      take(splitter.feed(*piece));
    }
    // Raw output shorter than a frame header is still held at this point and would be lost without
    // finish.
    take(splitter.finish());
  } catch (const engine::EngineError& e) {
    throw CoreApiError(error::DockerError(e));
  } catch (const MalformedOutput& e) {
    throw CoreApiError(error::DockerError(engine::EngineError::transport(client.endpoint().to_string(), e.what())));
  }
  co_return lines;
}

}  // namespace tidewharf::core::container
