#pragma once

// The producers of the follow_stats and follow_logs streams, and their
// starts through the streaming runner. Each producer asks the engine for its
// next item only when the runner polls it, turns every engine item into one
// record, and yields its engine error as its last item.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/container/log_frames.hpp"
#include "core/container/logs.hpp"
#include "core/engine/client.hpp"
#include "core/engine/json_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/runner.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/stream.hpp"

namespace tidewharf::core::container {

using StatsResult = streaming::StreamResult<ipc::StatsSnapshot, error::CoreApiError>;
using LogResult = streaming::StreamResult<ipc::LogLine, error::CoreApiError>;

// GET /containers/{id}/stats with stream on and one-shot off; one snapshot
// per engine sample.
class ContainerStatsStream {
 public:
  ContainerStatsStream(engine::EngineClient client, std::string container_id);
  boost::asio::awaitable<std::optional<StatsResult>> next();

 private:
  engine::EngineClient client_;
  std::string container_id_;
  std::unique_ptr<engine::EngineBodyReader> reader_;
  engine::JsonStreamSplitter splitter_;
  std::deque<std::string> pending_;
  bool over_ = false;
};

// GET /containers/{id}/logs with the query; one line per output item,
// standard input skipped.
class ContainerLogsStream {
 public:
  ContainerLogsStream(engine::EngineClient client, std::string container_id, EngineLogQuery query);
  boost::asio::awaitable<std::optional<LogResult>> next();
  // next() answers without waiting: a line of the last read is left, or
  // the log is over.
  bool ready() const { return !pending_.empty() || over_; }

 private:
  engine::EngineClient client_;
  std::string container_id_;
  EngineLogQuery query_;
  std::unique_ptr<engine::EngineBodyReader> reader_;
  OutputSplitter splitter_;
  std::deque<ipc::LogLine> pending_;
  bool over_ = false;
};

// Runs the statistics stream with the system's capacity and heartbeat. An
// id that would change the request's path throws CoreApiError InvalidParam.
streaming::StreamEvents<ipc::StatsSnapshot, error::CoreApiError> start_stats_stream(
    const boost::asio::any_io_executor& executor, engine::EngineClient client, std::string container_id,
    streaming::CancelReceiver cancel);

// How long a followed log line waits for a reader that keeps reading. The
// engine hands a fast container's log over in large reads, far quicker than
// lines are written to the client; the engine keeps what is not read yet,
// so lines wait rather than being discarded, and only a reader that has
// taken nothing for this long loses lines (reported as dropped frames).
inline constexpr std::chrono::seconds kLogRoomWait{1};

// Builds the follow query (a since that is not RFC 3339 throws CoreApiError
// InvalidParam before anything is sent) and runs the log stream with the
// system's capacity and heartbeat and the log room wait.
streaming::StreamEvents<ipc::LogLine, error::CoreApiError> start_logs_stream(
    const boost::asio::any_io_executor& executor, engine::EngineClient client, const ipc::FollowLogsParams& params,
    streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::container
