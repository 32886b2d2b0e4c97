#pragma once

// What a streamed method's starter gets once its request has passed the
// checks, and how it answers: the 200 over its run's events. Internal to the
// stream endpoint and its starters.

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/context.hpp"
#include "core/rpc/router.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/stream_starts/ndjson_response.hpp"
#include "daemon/context.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/backup.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::daemon {

struct StreamStart {
  boost::asio::any_io_executor executor;
  const DaemonContext& daemon;
  // The stream's stop signal: the sender goes with the body (fired after
  // the last frame, dropped when the client goes); the receiver stops the
  // producer.
  core::streaming::CancelSignal stop;
  std::optional<core::backend_host::ActivityGuard> activity;

  // The answer over a run's events; takes the stop's sender and the activity.
  template <class Events>
  core::rpc::HttpResponse respond(Events events) {
    return core::stream_starts::ndjson_stream_response(std::move(events), std::move(stop.sender), std::move(activity));
  }
};

// The starters of the live producers. The host of every one of them is
// required, so the target is always there.
core::rpc::HttpResponse start_pull_image(StreamStart& start, ipc::PullImageParams params, core::rpc::HostTarget target);
core::rpc::HttpResponse start_push_image(StreamStart& start, ipc::PushImageParams params, core::rpc::HostTarget target);
core::rpc::HttpResponse start_build_image(StreamStart& start, ipc::BuildImageParams params,
                                          core::rpc::HostTarget target);
core::rpc::HttpResponse start_follow_logs(StreamStart& start, ipc::FollowLogsParams params,
                                          core::rpc::HostTarget target);
core::rpc::HttpResponse start_follow_stats(StreamStart& start, ipc::StatsStreamParams params,
                                           core::rpc::HostTarget target);
// Asks the engine for its kind (and, for a project named alone, its
// containers) before the stream starts, so it is awaited.
boost::asio::awaitable<core::rpc::HttpResponse> start_compose_pull(StreamStart& start, ipc::ComposePullParams params,
                                                                   core::rpc::HostTarget target);
core::rpc::HttpResponse start_backup_container(StreamStart& start, ipc::BackupContainerParams params,
                                               core::rpc::HostTarget target);
core::rpc::HttpResponse start_restore_container(StreamStart& start, ipc::RestoreContainerParams params,
                                                core::rpc::HostTarget target);
core::rpc::HttpResponse start_tunnel_create(StreamStart& start, ipc::TunnelCreateParams params,
                                            core::rpc::HostTarget target);
// The install takes no host.
core::rpc::HttpResponse start_tunnel_install(StreamStart& start);
// The scanner's install and update take no host.
core::rpc::HttpResponse start_trivy_install(StreamStart& start, ipc::TrivyInstallParams params);
core::rpc::HttpResponse start_trivy_update(StreamStart& start);

// The set-up of the daemon's own WSL2 engine; no host either.
core::rpc::HttpResponse start_wsl_setup(StreamStart& start);

// Claims the daemon's scan slot first, so it is awaited; binds no host.
boost::asio::awaitable<core::rpc::HttpResponse> start_trivy_scan(StreamStart& start, ipc::TrivyScanParams params);
core::rpc::HttpResponse start_monitor_events(StreamStart& start, ipc::EventsStreamParams params,
                                             core::rpc::HostTarget target);

}  // namespace tidewharf::daemon
