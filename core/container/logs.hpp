#pragma once

// Container logs: the engine's log query built from the log parameters, the
// conversion of one output item into a log line, and the one-shot snapshot.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/log_frames.hpp"
#include "core/engine/client.hpp"
#include "core/engine/url.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/stream.hpp"

namespace tidewharf::core::container {

struct EngineLogQuery {
  bool follow = false;
  bool stdout_lines = true;
  bool stderr_lines = true;
  std::int64_t since = 0;  // Unix seconds; 0: no bound
  std::int64_t until = 0;
  bool timestamps = true;
  std::string tail = "all";

  friend bool operator==(const EngineLogQuery&, const EngineLogQuery&) = default;
};

// None gives 0; an RFC 3339 date-time gives its Unix time in whole seconds
// (a fraction dropped towards the earlier second). Anything else, plain
// numbers included, throws CoreApiError InvalidParam "since: ...".
std::int64_t parse_since_to_unix_seconds(const std::optional<std::string>& text);

// The snapshot's query (follow false).
EngineLogQuery log_query_from_params(const ipc::FetchLogsParams& params);
// The stream's query: follow true, no upper bound.
EngineLogQuery log_query_from_follow_params(const ipc::FollowLogsParams& params);

// GET /containers/{id}/logs with the query. Throws CoreApiError
// InvalidParam for an id that would change the path.
engine::Target log_target(std::string_view container_id, const EngineLogQuery& query);

// One output item as a log line, or none for standard input.
std::optional<ipc::LogLine> log_line_from_output(const LogOutput& output, bool timestamps);

// Reads the whole log up to its current end, one line per output item, in
// the engine's order. Throws CoreApiError (nothing read is kept).
boost::asio::awaitable<std::vector<ipc::LogLine>> fetch_logs(engine::EngineClient& client, ipc::FetchLogsParams params);

}  // namespace tidewharf::core::container
