#include "core/stream_starts/starters.hpp"

#include "core/async/spawn.hpp"
#include "core/container/container_streams.hpp"
#include "core/engine/events.hpp"
#include "core/image/progress_streams.hpp"

namespace tidewharf::core::stream_starts {
namespace {

namespace asio = boost::asio;
using EventResult = streaming::StreamResult<ipc::DockerEvent, error::CoreApiError>;

// When the answer's body has ended, finished or abandoned by its client, the
// pull's own registration leaves the registry (its sender, let go, stops a
// pull still running). A newer pull under the same task id keeps its entry.
asio::awaitable<void> release_pull_when_closed(streaming::CancelReceiver stop,
                                               std::shared_ptr<image::PullTaskRegistry> registry, std::string task_id,
                                               std::uint64_t ticket) {
  co_await stop.wait();
  if (!stop.dropped()) registry->release_task(task_id, ticket);
}

// The engine's events as a producer; its failures reach the runner as
// thrown core errors.
class EventsProducer {
 public:
  explicit EventsProducer(engine::EngineEventStream events) : events_(std::move(events)) {}
  asio::awaitable<std::optional<EventResult>> next() {
    std::optional<ipc::DockerEvent> event = co_await events_.next();
    if (!event) co_return std::nullopt;
    co_return EventResult::ok(std::move(*event));
  }

 private:
  engine::EngineEventStream events_;
};

}  // namespace

Events<ipc::PullImageProgress> start_pull_image_stream(const asio::any_io_executor& executor,
                                                       engine::EngineClient engine, ipc::PullImageParams params,
                                                       std::shared_ptr<image::PullTaskRegistry> registry,
                                                       streaming::CancelReceiver stop) {
  // Without a tag the engine would pull every tag of the repository.
  if (!params.options) params.options.emplace();
  if (!params.options->tag) params.options->tag = "latest";
  auto run = streaming::make_cancel_signal(executor);
  const std::uint64_t ticket = registry->register_task(params.task_id, std::move(run.sender));
  image::EngineProgressEvents progress(std::move(engine), image::pull_image_request(params));
  auto events = streaming::run_stream_task(
      executor, image::pull_progress_stream(params.task_id, std::move(progress), registry, ticket), {},
      std::move(run.receiver));
  async::spawn_logged(executor, release_pull_when_closed(std::move(stop), registry, params.task_id, ticket),
                      "pull registry watcher");
  return events;
}

Events<ipc::PushImageProgress> start_push_image_stream(const asio::any_io_executor& executor,
                                                       engine::EngineClient engine, ipc::PushImageParams params,
                                                       streaming::CancelReceiver stop) {
  auto producer = image::push_progress_stream(std::move(engine), params.image, params.tag, params.credentials);
  return streaming::run_stream_task(executor, std::move(producer), {}, std::move(stop));
}

Events<ipc::BuildImageProgress> start_build_image_stream(const asio::any_io_executor& executor,
                                                         engine::EngineClient engine, ipc::BuildImageParams params,
                                                         streaming::CancelReceiver stop) {
  auto producer = image::build_progress_stream(std::move(params), std::move(engine));
  return streaming::run_stream_task(executor, std::move(producer), {}, std::move(stop));
}

Events<ipc::LogLine> start_follow_logs_stream(const asio::any_io_executor& executor, engine::EngineClient engine,
                                              const ipc::FollowLogsParams& params, streaming::CancelReceiver stop) {
  return container::start_logs_stream(executor, std::move(engine), params, std::move(stop));
}

Events<ipc::StatsSnapshot> start_follow_stats_stream(const asio::any_io_executor& executor,
                                                     engine::EngineClient engine, std::string container_id,
                                                     streaming::CancelReceiver stop) {
  return container::start_stats_stream(executor, std::move(engine), std::move(container_id), std::move(stop));
}

Events<ipc::DockerEvent> start_engine_events_stream(const asio::any_io_executor& executor,
                                                    engine::EngineClient engine, ipc::EventsStreamParams params,
                                                    streaming::CancelReceiver stop) {
  engine::EventOptions options{.since = std::move(params.since),
                               .until = std::move(params.until),
                               .filters = params.filters.value_or(std::map<std::string, std::vector<std::string>>{})};
  EventsProducer producer(engine::engine_events_stream(std::move(engine), std::move(options)));
  return streaming::run_stream_task(executor, std::move(producer), {}, std::move(stop));
}

}  // namespace tidewharf::core::stream_starts
