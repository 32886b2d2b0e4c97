/*
 * Turns two long-running engine responses into streams of records that a runner polls one item at
 * a time. Both next() functions follow the same path: take a waiting item, otherwise read a body
 * piece through next_piece, feed it to the splitter and queue what it completed. The request is
 * sent by the first poll, not by the constructor. over_ marks the end, after an error as well as
 * after the body's end, so an error is followed by nullopt and the engine is not asked again. The
 * start functions check their input before the runner gets a stream.
 */
#include "core/container/container_streams.hpp"

#include "core/container/stats_snapshot.hpp"
#include "core/engine/engine_call.hpp"
#include "json/error.hpp"
#include "json/record.hpp"

namespace tidewharf::core::container {
namespace {

using error::CoreApiError;

// Gives failures found in the body's content the same type as engine failures: a transport error
// that names the client's endpoint.
CoreApiError docker(const engine::EngineClient& client, const std::string& detail) {
  return CoreApiError(error::DockerError(engine::EngineError::transport(client.endpoint().to_string(), detail)));
}

// Opens the request on first use (the target is only read then: callers
// build it only while no reader is open); the next piece of the body, or
// none at its end. Engine failures throw CoreApiError.
boost::asio::awaitable<std::optional<std::string>> next_piece(engine::EngineClient& client,
                                                              std::unique_ptr<engine::EngineBodyReader>& reader,
                                                              std::string target) {
  try {
    if (!reader) {
      engine::EngineRequest request{.method = "GET", .target = std::move(target)};
      auto opened = co_await client.open_stream(std::move(request));
      reader = std::make_unique<engine::EngineBodyReader>(std::move(opened));
    }
    auto piece = co_await reader->next();
    co_return piece;
  } catch (const engine::EngineError& e) {
    throw CoreApiError(error::DockerError(e));
  }
}

}  // namespace

ContainerStatsStream::ContainerStatsStream(engine::EngineClient client, std::string container_id)
    : client_(std::move(client)), container_id_(std::move(container_id)) {}

boost::asio::awaitable<std::optional<StatsResult>> ContainerStatsStream::next() {
  if (over_) co_return std::nullopt;
  try {
    // One piece may complete no document or several, so reading goes on until at least one is
    // queued; the others wait for later calls, which then need no read.
    while (pending_.empty()) {
      std::string target;
      if (!reader_) {
        auto stats = engine::named_target("/containers", container_id_).literal("/stats");
        target = stats.flag("stream", true).flag("one-shot", false).str();
      }
      auto piece = co_await next_piece(client_, reader_, std::move(target));
      if (!piece) {
        // Set before either return, so the error for a cut-off sample is delivered once and the
        // next call gives nullopt.
        over_ = true;
        if (splitter_.pending()) co_return StatsResult::fail(docker(client_, "the statistics stream ended inside a sample"));
        co_return std::nullopt;
      }
      for (auto& doc : splitter_.feed(*piece)) pending_.push_back(std::move(doc));
    }
    const std::string doc = std::move(pending_.front());
    pending_.pop_front();
    StatsSample sample;
    // The CoreApiError thrown from this handler lands in the outer catch, which ends the stream:
    // documents still queued are not handed out, since over_ is tested first.
    try {
      sample = json::read_text<StatsSample>(doc);
    } catch (const json::Error& e) {
      throw docker(client_, std::string("the engine's statistics sample is not readable: ") + e.what());
    }
    co_return StatsResult::ok(stats_snapshot_from_sample(sample));
  } catch (CoreApiError& e) {
    over_ = true;
    co_return StatsResult::fail(std::move(e));
  }
}

ContainerLogsStream::ContainerLogsStream(engine::EngineClient client, std::string container_id, EngineLogQuery query)
    : client_(std::move(client)), container_id_(std::move(container_id)), query_(std::move(query)) {}

boost::asio::awaitable<std::optional<LogResult>> ContainerLogsStream::next() {
  try {
    for (;;) {
      // Queued lines come before the over_ test because finish() can still yield lines after over_
      // is set; the other order would lose them.
      if (!pending_.empty()) {
        ipc::LogLine line = std::move(pending_.front());
        pending_.pop_front();
        co_return LogResult::ok(std::move(line));
      }
      if (over_) co_return std::nullopt;
      std::string target;
      if (!reader_) target = log_target(container_id_, query_).str();
      auto piece = co_await next_piece(client_, reader_, std::move(target));
      std::vector<LogOutput> items;
      try {
        if (piece) {
          items = splitter_.feed(*piece);
        } else {
          over_ = true;
          items = splitter_.finish();
        }
      } catch (const MalformedOutput& e) {
        throw docker(client_, e.what());
      }
      for (const auto& item : items) {
        if (auto line = log_line_from_output(item, query_.timestamps))
          pending_.push_back(std::move(*line));
      }
    }
  } catch (CoreApiError& e) {
    over_ = true;
    // Keeps the error last: a line left in the queue would be served by the next call, whatever
    // over_ says.
    pending_.clear();
    co_return LogResult::fail(std::move(e));
  }
}

streaming::StreamEvents<ipc::StatsSnapshot, error::CoreApiError> start_stats_stream(
    const boost::asio::any_io_executor& executor, engine::EngineClient client, std::string container_id,
    streaming::CancelReceiver cancel) {
  engine::named_target("/containers", container_id);  // refuses an id that would change the path, before the run
  return streaming::run_stream_task(executor, ContainerStatsStream(std::move(client), std::move(container_id)), {},
                                    std::move(cancel));
}

streaming::StreamEvents<ipc::LogLine, error::CoreApiError> start_logs_stream(
    const boost::asio::any_io_executor& executor, engine::EngineClient client, const ipc::FollowLogsParams& params,
    streaming::CancelReceiver cancel) {
  // A bad time or id throws to the caller directly, not as a stream item. params is only borrowed,
  // so the stream gets its own copy of the id.
  auto query = log_query_from_follow_params(params);
  engine::named_target("/containers", params.container_id);
  return streaming::run_stream_task(executor, ContainerLogsStream(std::move(client), params.container_id, std::move(query)),
                                    {.room_wait = kLogRoomWait}, std::move(cancel));
}

}  // namespace tidewharf::core::container
