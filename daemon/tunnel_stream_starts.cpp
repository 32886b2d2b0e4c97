// The starters of the tunnel streams: installing the tunnel executable and
// creating tunnels.

#include "core/async/spawn.hpp"
#include "core/streaming/progress_channel.hpp"
#include "core/streaming/runner.hpp"
#include "core/tunnel/manager.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace streaming = core::streaming;
namespace tunnel = core::tunnel;
using core::error::CoreApiError;
using InstallSender = streaming::ProgressSender<ipc::TunnelInstallProgress, CoreApiError>;

// The install's steps go out as they happen (offered: a consumer that
// stalls loses some, never their order); the outcome waits for room.
asio::awaitable<void> install_task(tunnel::CloudflaredBinaryContext context, InstallSender progress) {
  std::optional<CoreApiError> failure;
  std::optional<ipc::TunnelInstallCompleted> done;
  try {
    // Named before the co_await: GCC 12 destroys a temporary lambda of a
    // co_await expression twice.
    auto on_step = [offer = progress.offerer()](const ipc::TunnelInstallProgress& step) { offer(step); };
    done = co_await tunnel::ensure_cloudflared(std::move(context), std::move(on_step));
  } catch (const CoreApiError& e) {
    failure = e;
  }
  if (failure) {
    co_await progress.fail(std::move(*failure));
    co_return;
  }
  if (!co_await progress.send(ipc::TunnelInstallProgress::completed(std::move(*done)))) co_return;
  co_await progress.finish();
}

}  // namespace

core::rpc::HttpResponse start_tunnel_install(StreamStart& start) {
  auto channel = streaming::make_progress_channel<ipc::TunnelInstallProgress, CoreApiError>(start.executor);
  core::async::spawn_logged(start.executor,
                            install_task(daemon_tunnel_manager(start.daemon).cloudflared_binary_ctx(),
                                         std::move(channel.sender)),
                            "tunnel install");
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(channel.producer), {}, std::move(start.stop.receiver)));
}

core::rpc::HttpResponse start_tunnel_create(StreamStart& start, ipc::TunnelCreateParams params,
                                            core::rpc::HostTarget target) {
  tunnel::TunnelCreateInput input{target.host_id, target.client, target.engine, std::move(params)};
  auto run = tunnel::run_tunnel_create(start.executor, daemon_tunnel_manager(start.daemon), std::move(input),
                                       std::move(start.stop.receiver));
  return start.respond(
      streaming::run_stream_task(start.executor, std::move(run.producer), {}, std::move(run.run_cancel)));
}

}  // namespace tidewharf::daemon
