// The starters of the tunnel streams: installing the tunnel executable and
// creating tunnels.

#include "core/async/spawn.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/streaming/runner.hpp"
#include "core/tunnel/install_task.hpp"
#include "core/tunnel/manager.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {
namespace {

namespace streaming = core::streaming;
namespace tunnel = core::tunnel;
using core::error::CoreApiError;

}  // namespace

// Starts the two tunnel streams, each made of work that reports progress and a stream runner that
// turns the producer's end into the HTTP response. The install spawns its task apart and gives the
// stop receiver to the runner, while the creation gives it to the run itself. Both move the
// receiver out of the StreamStart, so one StreamStart serves one call.
core::rpc::HttpResponse start_tunnel_install(StreamStart& start) {
  auto channel = streaming::make_progress_channel<ipc::TunnelInstallProgress, CoreApiError>(start.executor);
  core::async::spawn_logged(start.executor,
                            tunnel::cloudflared_install_task(
                                daemon_tunnel_manager(start.daemon).cloudflared_binary_ctx(), std::move(channel.sender)),
                            "tunnel install");
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(channel.producer), {}, std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_tunnel_create(StreamStart& start, ipc::TunnelCreateParams params,
                                            core::rpc::HostTarget target) {
  tunnel::TunnelCreateInput input{target.host_id, target.client, target.engine, std::move(params)};
  // The stop receiver is spent here, so the runner below listens to the run's own run_cancel
  // instead.
  auto run = tunnel::run_tunnel_create(start.executor, daemon_tunnel_manager(start.daemon), std::move(input),
                                       std::move(start.stop.receiver));
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(run.producer), {}, std::move(run.run_cancel)));
}

}  // namespace tidewharf::daemon
