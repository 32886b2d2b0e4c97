// The starters of the container and engine feeds: logs, statistics,
// engine events, and container backup and restore.

#include "core/backup/backup_job.hpp"
#include "core/backup/restore_job.hpp"
#include "core/container/container_streams.hpp"
#include "core/engine/events.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace engine = core::engine;
using EventResult = core::streaming::StreamResult<ipc::DockerEvent, core::error::CoreApiError>;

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

core::rpc::HttpResponse start_follow_logs(StreamStart& start, ipc::FollowLogsParams params,
                                          core::rpc::HostTarget target) {
  return start.respond(core::container::start_logs_stream(start.executor, std::move(target.engine), params,
                                                          std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_follow_stats(StreamStart& start, ipc::StatsStreamParams params,
                                           core::rpc::HostTarget target) {
  return start.respond(core::container::start_stats_stream(start.executor, std::move(target.engine),
                                                           std::move(params.container_id),
                                                           std::move(start.stop.receiver)));
}

// The backup's host key is the resolved host id, so one container named
// through two of its aliases is still backed up once at a time.
core::rpc::HttpResponse start_backup_container(StreamStart& start, ipc::BackupContainerParams params,
                                               core::rpc::HostTarget target) {
  return start.respond(core::backup::run_backup_stream(start.executor, std::move(target.host_id),
                                                       std::move(target.engine), std::move(params),
                                                       start.daemon.shared().backup_helpers,
                                                       std::move(start.stop.receiver)));
}

// Restores are not registered: two may run at once.
core::rpc::HttpResponse start_restore_container(StreamStart& start, ipc::RestoreContainerParams params,
                                                core::rpc::HostTarget target) {
  return start.respond(core::backup::run_restore_stream(start.executor, std::move(target.engine), std::move(params),
                                                        std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_monitor_events(StreamStart& start, ipc::EventsStreamParams params,
                                             core::rpc::HostTarget target) {
  engine::EventOptions options{.since = std::move(params.since),
                               .until = std::move(params.until),
                               .filters = params.filters.value_or(std::map<std::string, std::vector<std::string>>{})};
  EventsProducer producer(engine::engine_events_stream(std::move(target.engine), std::move(options)));
  return start.respond(
      core::streaming::run_stream_task(start.executor, std::move(producer), {}, std::move(start.stop.receiver)));
}

}  // namespace tidewharf::daemon
