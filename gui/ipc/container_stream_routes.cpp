// The container and engine streams the desktop program serves in process:
// a container's log and statistics, and the engine's events.

#include "core/stream_starts/starters.hpp"
#include "gui/ipc/stream_handler.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace rpc = core::rpc;
namespace starts = core::stream_starts;
using stream_routes::StreamCall;
using stream_routes::stream_handler;
using tidewharf::ipc::EventsStreamParams;
using tidewharf::ipc::FollowLogsParams;
using tidewharf::ipc::StatsStreamParams;

}  // namespace

// stream_handler does the work the three routes share and hands over a StreamCall with typed
// parameters, the target and the stop signal; the routes differ only in their parameter type and
// starter. The call is taken by value, so its members can be moved into the starter.
rpc::RouteHandler follow_logs_handler(GuiExecutionContext context) {
  return stream_handler<FollowLogsParams>(std::move(context), [](StreamCall<FollowLogsParams> call) {
    return starts::start_follow_logs_stream(call.executor, std::move(call.target.engine), call.params, std::move(call.stop));
  });
}

// Hands on the container id alone, unlike the other two routes, which pass their whole parameter
// record.
rpc::RouteHandler follow_stats_handler(GuiExecutionContext context) {
  return stream_handler<StatsStreamParams>(std::move(context), [](StreamCall<StatsStreamParams> call) {
    return starts::start_follow_stats_stream(call.executor, std::move(call.target.engine),
                                             std::move(call.params.container_id), std::move(call.stop));
  });
}

// The stop signal goes to the starter along with the engine, so the started stream holds both.
rpc::RouteHandler monitor_events_handler(GuiExecutionContext context) {
  return stream_handler<EventsStreamParams>(std::move(context), [](StreamCall<EventsStreamParams> call) {
    return starts::start_engine_events_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                              std::move(call.stop));
  });
}

}  // namespace tidewharf::gui::ipc
